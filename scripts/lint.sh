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
sources=$(ls src/*/*.cpp)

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
for compiler in g++ clang++; do
  for source in $sources; do
    "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Wconversion -Wsign-conversion -Werror \
      -Iinclude -Isrc "$source"
  done
done
echo "lint: clean"
