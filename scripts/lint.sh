#!/usr/bin/env bash
# Static analysis of src/ and include/; any finding fails (make lint):
#   clang-tidy with the checked-in .clang-tidy (64-bit index products, no
#   silent narrowing), cppcheck, and a -Wconversion -Wsign-conversion
#   -Werror compile with both g++ and clang++.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in clang-tidy clang++ cppcheck; do
  command -v "$tool" >/dev/null || { echo "lint: $tool is needed (apt-get install clang clang-tidy cppcheck)" >&2; exit 1; }
done
sources=$(ls src/*.cpp src/*/*.cpp)

echo "lint: clang-tidy"
cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_EXAMPLES=OFF >/dev/null
# Findings in system headers are counted ("N warnings generated") but not shown.
if ! report=$(clang-tidy -p build-lint --quiet $sources 2>&1); then
  echo "$report" | grep -v 'warnings\? generated' >&2
  exit 1
fi

echo "lint: cppcheck"
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 \
  --inline-suppr --suppressions-list=.cppcheck-suppressions --quiet -I include -I src src include

echo "lint: -Wconversion"
# Each source as the build compiles it: a per-target source once per
# instruction set, with that target's name and flags.
variants=$(python3 - build-lint/compile_commands.json <<'PY'
import json, os, shlex, sys
for entry in json.load(open(sys.argv[1])):
    source = os.path.relpath(entry["file"], os.getcwd())
    if source.startswith("src/"):
        flags = [f for f in shlex.split(entry["command"]) if f.startswith(("-DTAVRIK_TARGET=", "-m"))]
        print(source, *flags)
PY
)
for compiler in g++ clang++; do
  while read -r source flags; do
    # shellcheck disable=SC2086 # flags are separate words
    "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Wconversion -Wsign-conversion -Werror \
      -Wno-psabi $flags -Iinclude -Isrc "$source"
  done <<< "$variants"
done
echo "lint: clean"
