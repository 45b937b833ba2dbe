#!/usr/bin/env bash
# Runs every C++ test binary of a build (default build/) under valgrind
# memcheck: any memory error or leaked block fails the script.
#
# The allocation probe of the tests replaces malloc in each test binary;
# nouserintercepts leaves it in place, and valgrind still tracks every block
# through the glibc allocator the probe forwards to.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "valgrind: not installed (apt-get install valgrind)" >&2; exit 1; }

mkdir -p "$build/valgrind"
status=0
printf '%-28s %s\n' binary result
for binary in "$build"/tests/test_*; do
  [ -x "$binary" ] && [ -f "$binary" ] || continue
  name=$(basename "$binary")
  log=$build/valgrind/$name.log
  if valgrind --soname-synonyms=somalloc=nouserintercepts --error-exitcode=99 \
       --leak-check=full --show-leak-kinds=definite,indirect,possible \
       --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
       "$binary" >"$log" 2>&1; then
    result="$(grep -oE 'ERROR SUMMARY: [0-9]+ errors' "$log" | tail -1), $(grep -oE 'total heap usage: [0-9,]+ allocs, [0-9,]+ frees' "$log" | tail -1 | sed 's/total heap usage: //'), $(grep -oE '\[  PASSED  \] [0-9]+ tests?' "$log" | sed 's/\[  PASSED  \] //')"
  else
    result="FAILED (see $log)"
    status=1
  fi
  printf '%-28s %s\n' "$name" "$result"
done
exit "$status"
