# The two commands of the README: `make demo` and `make test`. Both install
# what a fresh machine lacks first (scripts/setup.sh), the Python package
# included, into the virtual environment $(VENV).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VENV ?= .venv
export VENV

.PHONY: setup build demo demo-c test test-cpp test-python test-numpy-dispatch test-r docs bench clean check format
.PHONY: r-package r-check bench-r cross-check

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

test: test-cpp test-python test-r

test-cpp: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-python: setup
	$(VENV)/bin/python -m pytest -q python/tests

# The tests that compare with numpy once more under each of numpy's CPU
# dispatches, OPENBLAS_* unset: they hold on every CPU.
test-numpy-dispatch: setup
	bash scripts/numpy_dispatch_tests.sh

# The library cross-built for aarch64 (g++-aarch64-linux-gnu), every exported
# function on its seeded cases run under qemu-user, and each output cell
# compared with this build's, bit for bit (scripts/cross_check.sh).
cross-check: build
	bash scripts/cross_check.sh $(BUILD)

# The R package (r/): a self-contained source tarball with the library's
# sources copied in, $(BUILD)/tavrik_VERSION.tar.gz; then R CMD check on it
# (its tests included) as CRAN checks it, with no ERROR, WARNING or NOTE (the
# system clock trusted: this machine cannot ask the network for the time),
# the same signals through R and Python compared, the README's quick start,
# the out-of-memory error with the library's scratch refused, and the
# documentation's examples with R's among them.
R_CHECK = $(BUILD)/r-check
r-package:
	@bash scripts/setup_r.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	bash scripts/r_package.sh $(BUILD)

r-check: r-package
	rm -rf $(R_CHECK) && mkdir -p $(R_CHECK)
	cd $(R_CHECK) && _R_CHECK_FORCE_SUGGESTS_=true _R_CHECK_SYSTEM_CLOCK_=FALSE \
		R CMD check --as-cran --no-manual $(abspath $(BUILD))/tavrik_*.tar.gz
	@! grep -q "Status:.*\(ERROR\|WARNING\|NOTE\)" $(R_CHECK)/tavrik.Rcheck/00check.log

test-r: setup r-check
	R_LIBS=$(abspath $(R_CHECK))/tavrik.Rcheck $(VENV)/bin/python tests/r/cross_host.py
	R_LIBS=$(abspath $(R_CHECK))/tavrik.Rcheck $(VENV)/bin/python tests/r/readme.py
	R_LIBS=$(abspath $(R_CHECK))/tavrik.Rcheck $(VENV)/bin/python tests/r/out_of_memory.py
	R_LIBS=$(abspath $(R_CHECK))/tavrik.Rcheck $(VENV)/bin/python -m pytest -q \
	  python/tests/test_docs_examples.py

# The R package against strucchange's breakpoints() (the same least-squares
# breaks; strucchange takes about two minutes) and the R layer's overhead over
# its compiled calls, from the package r-check installed.
bench-r: r-check
	@bash scripts/setup_r.sh r-cran-strucchange
	R_LIBS=$(abspath $(R_CHECK))/tavrik.Rcheck Rscript bench/r_bench.R

# The gates: ruff's lint and its format over the Python (package, tests,
# benchmarks), mypy over the package, clang-format over the C++ and the C++
# lint (scripts/lint.sh). `make format` applies both formatters.
CXX_SOURCES = $(shell git ls-files -- '*.cpp' '*.h' '*.c')
check: setup-hardening
	@bash scripts/setup.sh lint
	$(VENV)/bin/ruff check python bench
	$(VENV)/bin/ruff format --check python bench
	$(VENV)/bin/mypy
	clang-format --dry-run -Werror $(CXX_SOURCES)
	bash scripts/lint.sh

format:
	@bash scripts/setup.sh lint
	$(VENV)/bin/ruff format python bench
	clang-format -i $(CXX_SOURCES)

# The documentation (docs/), built afresh with Sphinx into $(BUILD)/docs/html;
# every warning is an error.
docs:
	@bash scripts/setup.sh docs
	$(VENV)/bin/python -m sphinx -E -W --keep-going -b html docs $(BUILD)/docs/html

# The benchmark programs, then Tavrik against ruptures and our floor side by
# side (table of medians and ratios, build/bench/scaling.png, peak memory). Needs
# Google Benchmark (Debian: libbenchmark-dev); takes about ten minutes.
bench: setup
	@bash -c 'source scripts/apt_install.sh && install_missing libbenchmark-dev'
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTAVRIK_BUILD_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	for b in bench_floor bench_kernel_programmes bench_binseg bench_restricted; do \
	  $(BUILD)/bench/$$b --benchmark_repetitions=3 --benchmark_report_aggregates_only=true || exit 1; \
	done
	$(VENV)/bin/python bench/compare.py --build $(BUILD)

# The pictures the documentation shows (docs/images/), measured afresh: the
# long route's growth and the kernel programmes' threads (about twenty
# minutes; run on a quiet machine). Benchmarks otherwise draw into build/bench/.
.PHONY: docs-pictures
docs-pictures: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVRIK_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	$(VENV)/bin/python bench/long_signals.py --sections table growth --plot docs/images/long_signals.png
	$(VENV)/bin/python bench/threads.py --build build-bench --plot docs/images/threads.png

clean:
	rm -rf $(BUILD)

# ---- hardening: sanitizers, fuzzing, memcheck, large sizes, static analysis ----
ASAN_RUNTIME = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libubsan.so)
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: setup-hardening sanitize tsan fuzz-smoke fuzz-long valgrind large lint hardening-ci

setup-hardening:
	@bash scripts/setup_hardening.sh

# Every C++ test under ASan + UBSan, then every Python test against that
# library (the runtime preloaded into Python; CPython's own leaks not counted).
sanitize: setup setup-hardening
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize
	LD_PRELOAD="$(ASAN_RUNTIME)" $(SANITIZER_ENV) TAVRIK_TEST_LIBRARY=build-sanitize/libtavrik.so \
		$(VENV)/bin/python -m pytest -q python/tests

# Every C++ test, the 16-thread concurrency test among them, under TSan.
tsan: setup
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan
	ctest --preset tsan

# Each libFuzzer harness briefly (FUZZ_SECONDS each), or for 10^6 runs.
FUZZ_SECONDS ?= 10
fuzz-smoke: setup-hardening
	bash scripts/fuzz.sh smoke $(FUZZ_SECONDS)

fuzz-long: setup-hardening
	bash scripts/fuzz.sh long

valgrind: build setup-hardening
	bash scripts/valgrind.sh $(BUILD)

# The largest calls that fit (about half a minute).
large: build
	$(BUILD)/tests/test_large_sizes --gtest_also_run_disabled_tests

lint: setup-hardening
	bash scripts/lint.sh

# What CI runs besides `make test`.
hardening-ci: check sanitize tsan fuzz-smoke

