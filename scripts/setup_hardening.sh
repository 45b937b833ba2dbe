#!/usr/bin/env bash
# Installs the tools of the hardening targets (make sanitize, tsan, fuzz-smoke,
# valgrind, lint) on a fresh Debian machine: clang with libFuzzer, clang-tidy,
# cppcheck and valgrind. Safe to run again: it only installs what is missing.
set -euo pipefail
packages=(clang libclang-rt-dev clang-tidy cppcheck valgrind)
# libFuzzer and the sanitizer runtimes of Debian's clang ship in a versioned package.
if version=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1) && [ -n "$version" ]; then
  packages[1]=libclang-rt-$version-dev
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
  else
    echo "setup: missing Debian packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
fi
