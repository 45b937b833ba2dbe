"""The ctypes binding: declarations against the header, loading, errno protocol."""

import ctypes
import errno
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import tavrik
from tavrik import methods, native

HEADER = Path(__file__).resolve().parents[2] / "include" / "tavrik.h"

C_TYPES = {
    "void": None,
    "int": ctypes.c_int,
    "double": ctypes.c_double,
    "char": ctypes.c_char,
    "longlong": ctypes.c_longlong,
}


def ctype_of(declaration):
    """ctypes type of a C type such as 'double *const *' (const ignored)."""
    text = re.sub(r"\bconst\b", "", declaration).replace(" ", "")
    base = C_TYPES[text.rstrip("*")]
    for _ in range(text.count("*")):
        base = ctypes.POINTER(base)
    return base


def header_signatures():
    source = HEADER.read_text()
    source = re.sub(r"/\*.*?\*/", "", source, flags=re.S)
    plain = source[source.index('extern "C" {') : source.index("#include <list>")]
    signatures = {}
    for restype, name, params in re.findall(
        r"TAVRIK_API\s+(\w[\w\s\*]*?)\s*\b(\w+)\s*\(([^)]*)\)\s*;", plain, flags=re.S
    ):
        argtypes = [ctype_of(re.sub(r"\w+\s*$", "", p.strip())) for p in params.split(",")]
        signatures[name] = (ctype_of(restype), argtypes)
    return signatures


def test_every_declaration_matches_the_header():
    expected = header_signatures()
    assert len(expected) >= 16
    assert set(native.SIGNATURES) == set(expected)
    for name, (restype, argtypes) in expected.items():
        assert native.SIGNATURES[name] == (restype, argtypes), name


def test_every_declared_function_is_exported_and_binds():
    library = native.load_library()
    for name, (restype, argtypes) in native.SIGNATURES.items():
        fn = library.function(name)
        assert fn.restype is restype and list(fn.argtypes) == argtypes


def test_kernel_functions_through_the_binding():
    x = np.array([1.0, 2.0])
    y = np.array([3.0, 5.0])
    h = np.array([13.0])
    assert native.call("kernel_dD_L2", native.doubles(x), native.doubles(y), 2) == 13.0
    assert native.call(
        "kernel_dD_Gaussian", native.doubles(x), native.doubles(y), 2, native.doubles(h)
    ) == pytest.approx(np.exp(-1))


#: The library's evaluation of one pair, per kernel record.
PAIR_FUNCTIONS = {
    "linear": "kernel_dD_L2",
    "gaussian": "kernel_dD_Gaussian",
    "gaussian_sum": "kernel_dD_CNandBAF",
    "energy": "kernel_dD_DivMatt",
}


@pytest.mark.parametrize("name", list(methods.KERNELS))
def test_kernel_formulas_are_the_library_s(name):
    """The numpy formula of each kernel record against the library's, on many pairs."""
    record = methods.KERNELS[name]
    rng = np.random.default_rng(len(name))
    for trial in range(40):
        d = int(rng.integers(1, 6))
        a, b = rng.standard_normal((2, d)) * rng.choice([1e-3, 1.0, 10.0])
        if trial % 5 == 0:
            b = a.copy()  # the diagonal
        x = rng.standard_normal((30, d))
        value = rng.uniform(0.1, 2.0, d if record.per_dimension else None)
        parameter = record.resolve(x, value if record.parameter else None)
        arguments = [native.doubles(a), native.doubles(b), d]
        if record.parameter is not None:
            arguments.append(native.doubles(parameter))
        expected = native.call(PAIR_FUNCTIONS[name], *arguments)
        assert record.formula(parameter, a, b) == pytest.approx(expected, rel=1e-12, abs=1e-12)


def libc_function(name, restype, argtypes):
    fn = getattr(ctypes.CDLL(None, use_errno=True), name)
    fn.restype, fn.argtypes = restype, argtypes
    return fn


def test_enomem_after_a_call_raises_memory_error():
    malloc = libc_function("malloc", ctypes.c_void_p, [ctypes.c_size_t])
    with pytest.raises(MemoryError, match="malloc"):
        native.invoke(malloc, "malloc", 2**62)


def test_errno_left_from_before_is_cleared():
    labs = libc_function("labs", ctypes.c_long, [ctypes.c_long])
    ctypes.set_errno(errno.ENOMEM)
    assert native.invoke(labs, "labs", -3) == 3


def test_range_error_of_exp_is_not_a_failure():
    # exp underflows for every pair of distinct observations here.
    x = np.array([0.0, 0.0, 100.0, 100.0, 200.0])
    result = tavrik.kernel_segmentation(x, max_change_points=2, kernel="gaussian", bandwidth=1e-3)
    assert result.change_points(2) == [2, 4]


def test_library_out_of_memory_reaches_python_as_memory_error():
    # The address space is capped as the library is entered, after the Python
    # side has made its copies (which a sanitizer's allocator may keep after
    # they are freed): room for small allocations, not for the row copies.
    script = """
import resource, numpy as np, tavrik
from tavrik import native
tavrik.load_library()
n = 10_000_000
x = np.arange(n, dtype=float) % 7
w = np.ones(n)
def vm():
    return int(next(l for l in open('/proc/self/status') if l.startswith('VmSize')).split()[1]) * 1024
unlimited = native.invoke
def capped(*args):
    limit = vm() + 32 * 2**20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return unlimited(*args)
native.invoke = capped
try:
    tavrik.binary_segmentation(x, 1, weights=w)
except MemoryError as exc:
    print("MemoryError", exc)
"""
    out = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120
    )
    assert "MemoryError tavrik: Call_BinSeg" in out.stdout, out.stdout + out.stderr


def test_explicit_path_that_does_not_exist_is_an_import_error(tmp_path):
    with pytest.raises(ImportError, match="no tavrik library"):
        tavrik.load_library(tmp_path / "libtavrik.so")


def test_missing_package_copy_says_where_it_looked(monkeypatch, tmp_path):
    monkeypatch.setattr(native, "_loaded", None)
    monkeypatch.setattr(
        native, "package_library_paths", lambda: [str(tmp_path / native.LIBRARY_NAME)]
    )
    with pytest.raises(ImportError, match=re.escape(str(tmp_path))):
        tavrik.kernel_segmentation([1.0, 2.0], max_change_points=0)


def test_load_library_with_a_path_replaces_the_package_copy(monkeypatch):
    package_copy = native.load_library().path
    monkeypatch.setattr(native, "_loaded", None)
    assert tavrik.load_library(package_copy).path == package_copy
    assert tavrik.kernel_segmentation([0.0, 0.0, 5.0, 5.0], max_change_points=1).change_points(
        1
    ) == [2]
