#!/usr/bin/env bash
# The tests that compare the library with numpy (marked numpy_reference), run
# with no OPENBLAS_* variable set (OpenBLAS picks its kernel for this CPU) and
# once under each of numpy's CPU dispatches: its best (AVX-512 where the CPU
# has it), without its AVX-512 kernels, and its baseline alone. Their
# assertions hold on every CPU, so each run must pass.
set -euo pipefail
python=${VENV:-.venv}/bin/python
unset $(env | sed -n 's/^\(OPENBLAS_[A-Za-z0-9_]*\)=.*/\1/p')
# numpy's dispatched targets on this machine, e.g. "X86_V3 X86_V4 AVX512_ICL AVX512_SPR".
targets=$("$python" -c 'from numpy._core._multiarray_umath import __cpu_dispatch__ as t; print(" ".join(t))')
wide=$(tr ' ' '\n' <<<"$targets" | grep -E '^(X86_V4|AVX512)' | paste -sd ' ' || true)
for disabled in "" "$wide" "$targets"; do
    if [[ -n "$disabled" && -z "${disabled// /}" ]]; then continue; fi
    echo "numpy dispatch with ${disabled:-nothing} disabled, OPENBLAS_* unset"
    NPY_DISABLE_CPU_FEATURES="$disabled" "$python" -m pytest -q -p no:cacheprovider \
        -m numpy_reference python/tests
done
