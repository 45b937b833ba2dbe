#!/usr/bin/env bash
# Installs what building and testing Tavrik needs on a fresh Debian machine:
# the compiler and CMake, GoogleTest, Python with venv, and the Python package
# (editable, with its test and plot extras, and those named as arguments) in
# the virtual environment $VENV.
# Safe to run again: it only installs what is missing or out of date.
set -euo pipefail
source "$(dirname "$0")/apt_install.sh"
cd "$(dirname "$0")/.."
PYTHON=${PYTHON:-python3}
VENV=${VENV:-.venv}

packages=(g++ cmake make pkg-config libgtest-dev)
# A Python that cannot make a virtual environment (Debian splits venv and
# ensurepip off) gets Debian's python3 with them.
if ! "$PYTHON" -c "import ensurepip, venv" >/dev/null 2>&1; then
  packages+=(python3 python3-venv python3-pip)
  PYTHON=/usr/bin/python3
fi
install_missing "${packages[@]}"

if [ ! -x "$VENV/bin/python" ]; then
  echo "setup: creating the virtual environment $VENV"
  "$PYTHON" -m venv "$VENV"
fi
# The package is installed in editable mode, so edits to its modules need
# nothing; the install is redone when the C++ side or the build changed, or
# when modules were added, moved or removed (the editable install lists them).
# Extras named as arguments (`setup.sh docs`) join the test and plot extras;
# the stamp records every extra installed so far, so none is dropped later.
stamp="$VENV/.tavrik-installed"
modules_stamp="$VENV/.tavrik-modules"
installed=$(cat "$stamp" 2>/dev/null || true)
extras=$(printf '%s\n' test plot "$@" ${installed//,/ } | sort -u | paste -sd, -)
modules=$(cd python && find tavrik -name '*.py' | LC_ALL=C sort)
if [ ! -f "$stamp" ] || [ "$extras" != "$installed" ] ||
   [ "$modules" != "$(cat "$modules_stamp" 2>/dev/null || true)" ] ||
   [ -n "$(find pyproject.toml CMakeLists.txt cmake src include -newer "$stamp" -print -quit)" ]; then
  echo "setup: installing the tavrik Python package into $VENV (pip install -e '.[$extras]')"
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check -e ".[$extras]"
  echo "$extras" > "$stamp"
  printf '%s' "$modules" > "$modules_stamp"
fi
# The numpy references of the tests, which the benchmarks import too
# (`import reference`): an editable install of python/tests.
if ! "$VENV/bin/python" -m pip show -q tavrik-reference >/dev/null 2>&1; then
  echo "setup: installing the numpy references (python/tests) into $VENV"
  "$VENV/bin/python" -m pip install -q --disable-pip-version-check -e python/tests
fi
