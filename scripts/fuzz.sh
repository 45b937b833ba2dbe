#!/usr/bin/env bash
# Runs the libFuzzer harnesses (fuzz/), each from its committed seed corpus
# (one archive per input format, fuzz/corpus/<format>.tar.gz, which the fuzz
# build unpacks into build-fuzz/fuzz/seeds/<format>).
#
#   scripts/fuzz.sh smoke [SECONDS]   every harness for SECONDS (default 10), as CI does
#   scripts/fuzz.sh long  [RUNS]      every harness for RUNS executions (default 1000000)
#   scripts/fuzz.sh seed  [SECONDS]   grow and minimise the committed seed archives
#
# FUZZ_JOBS harnesses run at once (default 6). Inputs that the runs discover go
# to build-fuzz/corpus/, never into the repository; a crash leaves its input
# in build-fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
jobs=${FUZZ_JOBS:-6}
case "$mode" in
  smoke) limit=(-max_total_time="${2:-10}") ;;
  long) limit=(-runs="${2:-1000000}") ;;
  seed) limit=(-max_total_time="${2:-30}") ;;
  *) echo "usage: $0 smoke|long|seed [amount]" >&2; exit 2 ;;
esac

command -v clang++ >/dev/null || { echo "fuzz: clang++ is needed (apt-get install clang)" >&2; exit 1; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

build=build-fuzz
harnesses=$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' )
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"

# The eight kernel programme harnesses read one input format and share seeds.
corpus_of() {
  case "$1" in
    fuzz_programme_*|fuzz_raccess_*) echo kernel_programme ;;
    *) echo "${1#fuzz_}" ;;
  esac
}

run_one() {
  local name=$1; shift
  local seeds=$build/fuzz/seeds/$(corpus_of "$name") work=$build/corpus/$name
  mkdir -p "$seeds" "$work"
  "$build/fuzz/$name" "$@" -max_len=1024 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$work" "$seeds" >"$build/logs/$name.log" 2>&1
}
export -f run_one corpus_of
export build

status=0
printf '%s\n' $harnesses | xargs -P "$jobs" -I{} bash -c 'run_one {} "$@"' _ "${limit[@]}" || status=$?

if [ "$mode" = seed ]; then
  # Keep only the inputs that add coverage; harnesses sharing a corpus merge
  # into it one after the other. Each archive is written the same way every
  # time (sorted names, no dates or owners), so only new seeds change it.
  fresh=$(mktemp -d)
  for name in $harnesses; do
    corpus=$(corpus_of "$name")
    mkdir -p "$fresh/$corpus"
    "$build/fuzz/$name" -merge=1 -max_len=1024 "$fresh/$corpus" "$build/fuzz/seeds/$corpus" \
      "$build/corpus/$name" >/dev/null 2>&1
  done
  for corpus in $(ls "$fresh"); do
    tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$fresh/$corpus" -cf - . |
      gzip -n -9 > "fuzz/corpus/$corpus.tar.gz.new"
    mv "fuzz/corpus/$corpus.tar.gz.new" "fuzz/corpus/$corpus.tar.gz"
  done
  rm -rf "$fresh"
fi

printf '%-26s %12s %8s %s\n' harness executions seconds result
for name in $harnesses; do
  log=$build/logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if grep -qE 'ERROR: |runtime error|expected .*got|SUMMARY: ' "$log"; then result=FAILED; status=1; else result=clean; fi
  printf '%-26s %12s %8s %s\n' "$name" "${runs:-?}" "${secs:-?}" "$result"
  [ "$result" = clean ] || tail -20 "$log"
done
exit "$status"
