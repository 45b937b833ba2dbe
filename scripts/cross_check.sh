#!/usr/bin/env bash
# The same bits on another architecture: builds the library and the listing
# of every entry point's output bits (tests/hardening/entry_point_bits.cpp)
# for aarch64 with Debian's cross compiler, runs it under qemu-user against
# the target's C library, and compares its listing cell by cell with the
# x86 build's (tests/hardening/compare_bits.py).
# Usage: cross_check.sh BUILD_DIR [CASES]   (BUILD_DIR: the native build with its tests)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/apt_install.sh
install_missing g++-aarch64-linux-gnu qemu-user
build=$1
cases=${2:-200}
cross="$build-aarch64"
jobs=${JOBS:-4}

cmake --build "$build" -j "$jobs" --target entry_point_bits >/dev/null
cmake -S . -B "$cross" --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_EXAMPLES=OFF -DTAVRIK_BUILD_BIT_LISTING_ONLY=ON >/dev/null
cmake --build "$cross" -j "$jobs" --target entry_point_bits >/dev/null
readelf -h "$(readlink -f "$cross/libtavrik.so")" | grep -q "AArch64" ||
  { echo "cross_check: $cross/libtavrik.so is not an aarch64 library" >&2; exit 1; }

"$build/tests/entry_point_bits" "$cases" > "$build/entry_point_bits.txt"
qemu-aarch64 -L /usr/aarch64-linux-gnu "$cross/tests/entry_point_bits" "$cases" > "$cross/entry_point_bits.txt"
echo "cross_check: $(uname -m) against aarch64 (qemu-user)"
python3 tests/hardening/compare_bits.py "$build/entry_point_bits.txt" "$cross/entry_point_bits.txt"
