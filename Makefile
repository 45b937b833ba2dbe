# The two commands of the README: `make demo` and `make test`. Both install
# what a fresh machine lacks first (scripts/setup.sh), the Python package
# included, into the virtual environment $(VENV).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VENV ?= .venv
export VENV

.PHONY: setup build demo demo-c test test-cpp test-python bench clean

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# Every method on a generated signal; prints the table and writes tavrik-demo.png.
demo: setup
	$(VENV)/bin/tavrik demo

# The C++ example program.
demo-c: build
	$(BUILD)/examples/segment_demo

test: test-cpp test-python

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-python: setup
	$(VENV)/bin/python -m pytest -q python/tests

# The benchmark programs, then Tavrik against ruptures and our floor side by
# side (table of medians and ratios, bench/scaling.png, peak memory). Needs
# Google Benchmark (Debian: libbenchmark-dev); takes about ten minutes.
bench: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVRIK_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	for b in bench_floor bench_kernel_programmes bench_binseg bench_restricted; do \
	  $(BUILD)/bench/$$b --benchmark_repetitions=3 --benchmark_report_aggregates_only=true || exit 1; \
	done
	$(VENV)/bin/python bench/compare.py --build $(BUILD)

clean:
	rm -rf $(BUILD)
