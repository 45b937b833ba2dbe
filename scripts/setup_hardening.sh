#!/usr/bin/env bash
# Installs the tools of the hardening targets (make sanitize, tsan, fuzz-smoke,
# valgrind, lint) on a fresh Debian machine: clang with libFuzzer, clang-tidy,
# cppcheck and valgrind. Safe to run again: it only installs what is missing.
set -euo pipefail
source "$(dirname "$0")/apt_install.sh"
packages=(clang libclang-rt-dev clang-tidy cppcheck valgrind)
# libFuzzer and the sanitizer runtimes of Debian's clang ship in a versioned package.
if version=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1) && [ -n "$version" ]; then
  packages[1]=libclang-rt-$version-dev
fi
install_missing "${packages[@]}"
