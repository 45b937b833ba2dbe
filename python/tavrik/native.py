"""Loading libtavrik with ctypes and calling its plain-linkage entry points.

The library takes every argument by address and returns nothing, so a call is
a list of pointers; this module declares each function's argument and result
types once (``SIGNATURES``) and funnels every call through :func:`call`, which
turns the library's out-of-memory signal (errno ENOMEM) into ``MemoryError``.
"""

import ctypes
import errno
import importlib.util
import os
import threading
from typing import Union

from .errors import Cancelled, InvalidValueError

LIBRARY_NAME = "libtavrik.so"

_double = ctypes.c_double
_int = ctypes.c_int
_p_double = ctypes.POINTER(ctypes.c_double)
_p_int = ctypes.POINTER(ctypes.c_int)
_p_row = ctypes.POINTER(_p_double)
_p_longlong = ctypes.POINTER(ctypes.c_longlong)

# rows, n, d, K, back, cost, param, diag, w
_KERNEL_PROGRAMME = [_p_row] + [_p_int] * 4 + [_p_double] * 3 + [_p_int]
_FLAT_PROGRAMME = [_p_double] + _KERNEL_PROGRAMME[1:]
#: The threaded entry points take the same arguments and then a thread count.
THREADED_SUFFIX = "_Threads"
# S, Q, W, n, d, cand, m, K, back, cost
_RESTRICTED_PROGRAMME = [_p_double] * 3 + [_p_int] * 6 + [_p_double]
# ..., ends, m, min_size, pen, points, count, cost, penalised
_PENALISED_TAIL = [_p_int, _p_int, _p_int, _p_double, _p_int, _p_int, _p_double, _p_double]

#: name -> (restype, argtypes) for every plain-linkage function of tavrik.h.
SIGNATURES = {
    "kernel_dD_L2": (_double, [_p_double, _p_double, _int]),
    "kernel_dD_Gaussian": (_double, [_p_double, _p_double, _int, _p_double]),
    "kernel_dD_CNandBAF": (_double, [_p_double, _p_double, _int, _p_double]),
    "kernel_dD_DivMatt": (_double, [_p_double, _p_double, _int, _p_double]),
    "kernelBlock": (_double, [_double, _double, _double]),
    "sumsBlock_Gaussian": (None, [_p_double, _p_int, _p_double, _p_double]),
    "sumsBlock_Gaussian_Threads": (None, [_p_double, _p_int, _p_double, _p_double, _p_int]),
    "KernDynProg_dD_L2": (None, _KERNEL_PROGRAMME),
    "KernDynProg_dD_Gaussian": (None, _KERNEL_PROGRAMME),
    "KernDynProg_dD_CNBAF": (None, _KERNEL_PROGRAMME),
    "KernDynProg_dD_DivMatt_op0": (None, _KERNEL_PROGRAMME),
    "KernDynProg_dD_L2_Raccess": (None, _FLAT_PROGRAMME),
    "KernDynProg_dD_Gaussian_Raccess": (None, _FLAT_PROGRAMME),
    "KernDynProg_dD_CNBAF_Raccess": (None, _FLAT_PROGRAMME),
    "KernDynProg_dD_DivMatt_Raccess": (None, _FLAT_PROGRAMME + [_p_int]),
    # kernel, n, d, K, cores, threads
    "KernDynProg_dD_DefaultThreads": (None, [_p_int] * 6),
    "KernDynProg_dD_L2_Threads": (None, _KERNEL_PROGRAMME + [_p_int]),
    "KernDynProg_dD_Gaussian_Threads": (None, _KERNEL_PROGRAMME + [_p_int]),
    "KernDynProg_dD_CNBAF_Threads": (None, _KERNEL_PROGRAMME + [_p_int]),
    "KernDynProg_dD_DivMatt_op0_Threads": (None, _KERNEL_PROGRAMME + [_p_int]),
    "KernDynProg_dD_L2_Raccess_Threads": (None, _FLAT_PROGRAMME + [_p_int]),
    "KernDynProg_dD_Gaussian_Raccess_Threads": (None, _FLAT_PROGRAMME + [_p_int]),
    "KernDynProg_dD_CNBAF_Raccess_Threads": (None, _FLAT_PROGRAMME + [_p_int]),
    "KernDynProg_dD_DivMatt_Raccess_Threads": (None, _FLAT_PROGRAMME + [_p_int, _p_int]),
    "Call_BinSeg": (None, [_p_double, _p_double, _p_int, _p_int, _p_int, _p_int, _p_double]),
    "Call_RestrictedDP": (None, _RESTRICTED_PROGRAMME),
    "Call_RestrictedDP_Threads": (None, _RESTRICTED_PROGRAMME + [_p_int]),
    "Call_PenalisedLeastSquares": (None, [_p_double, _p_double, _p_int, _p_int] + _PENALISED_TAIL),
    "Call_PenalisedKernel": (
        None,
        [_p_double, _p_int, _p_int, _p_int, _p_double] + _PENALISED_TAIL,
    ),
    "Call_PenalisedTrend": (None, [_p_double, _p_int, _p_int] + _PENALISED_TAIL),
    # X, n, d, model, min_size, max_candidates, radius, max_segments, points, costs, found,
    # progress, cancel
    "Call_CandidateSegmentation": (
        None,
        [_p_double] + [_p_int] * 8 + [_p_double, _p_int, _p_longlong, _p_int],
    ),
    # X, n, d, options, param, shape, max_rows, chosen, penalty, change_points, costs,
    # criterion, table, parameter, models, progress, cancel
    "Call_Detect": (
        None,
        [
            _p_double,
            _p_int,
            _p_int,
            _p_int,
            _p_double,
            _p_double,
            _p_int,
            _p_int,
            _p_double,
            _p_int,
            _p_double,
            _p_double,
            _p_int,
            _p_double,
            _p_double,
            _p_longlong,
            _p_int,
        ],
    ),
    "Call_DefaultMinSize": (None, [_p_int, _p_int]),
    # model, n, d, param, size
    "Call_CostTableSize": (None, [_p_int, _p_int, _p_int, _p_double, _p_longlong]),
    # X, n, d, model, param, tables
    "Call_CostTables": (None, [_p_double, _p_int, _p_int, _p_int, _p_double, _p_double]),
    # X, tables, n, d, model, param, starts, ends, m, out
    "Call_SegmentCosts": (
        None,
        [_p_double, _p_double, _p_int, _p_int, _p_int, _p_double]
        + [_p_int, _p_int, _p_int, _p_double],
    ),
    # X, tables, n, d, model, param, grid, m, min_size, pen, points, kept, penalised
    "Call_PenalisedCost": (
        None,
        [_p_double, _p_double, _p_int, _p_int, _p_int, _p_double, _p_int, _p_int, _p_int]
        + [_p_double, _p_int, _p_int, _p_double],
    ),
    # X, tables, n, d, model, param, bounds, m, rule, value, points, kept
    "Call_BottomUp": (
        None,
        [_p_double, _p_double, _p_int, _p_int, _p_int, _p_double]
        + [_p_int, _p_int, _p_int, _p_double, _p_int, _p_int],
    ),
    # costs, rows, n, shape, calibration, k, constant, criterion
    "Call_SlopeHeuristic": (
        None,
        [_p_double, _p_int, _p_int, _p_double, _p_int, _p_int, _p_double, _p_double],
    ),
    # X, n, d, kernel, param, estimate, around, refine, costs, rows, complete, layout, cells,
    # columns, ends, gains, k, penalty, criterion
    "Call_SchwarzChoice": (
        None,
        [_p_double]
        + [_p_int] * 3
        + [_p_double]
        + [_p_int] * 3
        + [_p_double]
        + [_p_int] * 6
        + [_p_double, _p_int, _p_double, _p_double],
    ),
    # variance, n, d, penalty
    "Call_SchwarzPenalty": (None, [_p_double, _p_int, _p_int, _p_double]),
    # size, needed, text
    "Call_Interface": (None, [_p_int, _p_int, ctypes.POINTER(ctypes.c_char)]),
    # X, n, d, scale, out
    "Call_PrepareSignal": (None, [_p_double, _p_int, _p_int, _p_int, _p_double]),
    # X, n, d, out
    "Call_Standardise": (None, [_p_double, _p_int, _p_int, _p_double]),
    # X, n, d, per_dimension, out
    "Call_MedianHeuristic": (None, [_p_double, _p_int, _p_int, _p_int, _p_double]),
    # X, n, d, ends, m, min_size, K, back, cost
    "Call_TrendSegmentation": (None, [_p_double] + [_p_int] * 7 + [_p_double]),
    # n, jump
    "Call_DefaultJump": (None, [_p_int, _p_int]),
    # X, n, d, kernel, param, estimate, around, change_points, count, variance
    "Call_NoiseVariance": (
        None,
        [_p_double, _p_int, _p_int, _p_int, _p_double, _p_int, _p_int, _p_int, _p_int, _p_double],
    ),
    # X, n, d, around, change_points, count, variance
    "Call_LeastSquaresVariance": (
        None,
        [_p_double, _p_int, _p_int, _p_int, _p_int, _p_int, _p_double],
    ),
    # X, n, d, window
    "Call_RegimeWindow": (None, [_p_double, _p_int, _p_int, _p_int]),
    # X, n, d, window, max_rows, threads, found, change_points, costs, criterion, table,
    # penalty, bandwidth
    "Call_RegimeSegmentation": (
        None,
        [
            _p_double,
            _p_int,
            _p_int,
            _p_int,
            _p_int,
            _p_int,
            _p_int,
            _p_int,
            _p_double,
            _p_double,
            _p_int,
            _p_double,
            _p_double,
        ],
    ),
}


class Library:
    """A loaded libtavrik whose functions are bound on first use.

    Binding lazily lets a library that lacks some entry point still serve
    the others, with a clear ImportError naming what is missing.
    """

    def __init__(self, path):
        self.path = os.fspath(path)
        self._dll = ctypes.CDLL(self.path, use_errno=True)
        self._bound = {}

    def function(self, name):
        fn = self._bound.get(name)
        if fn is None:
            restype, argtypes = SIGNATURES[name]
            try:
                fn = getattr(self._dll, name)
            except AttributeError:
                raise ImportError(
                    f"{self.path} has no entry point {name}; it is older than "
                    f"this tavrik package, rebuild it"
                ) from None
            fn.restype = restype
            fn.argtypes = argtypes
            self._bound[name] = fn
        return fn

    def __repr__(self):
        return f"<tavrik.Library {self.path}>"


_lock = threading.Lock()
_loaded = None


def available_cores():
    """Cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def package_library_paths():
    """Where the package looks for its own copy of the library: each of its folders
    (an editable install keeps the sources in one and the library in another)."""
    folders = importlib.util.find_spec(__package__).submodule_search_locations
    return [os.path.join(folder, LIBRARY_NAME) for folder in folders]


def loaded_library():
    """The library in use, or None when none has been loaded yet."""
    return _loaded


def load_library(path: Union[str, "os.PathLike[str]", None] = None) -> Library:
    """Load libtavrik and use it for every later call; returns the Library.

    With a path, that file is loaded (and replaces any library loaded before);
    without one, the copy installed inside the package.  Calls load the
    installed copy by themselves; this is for a library built elsewhere.

    Example::

        tavrik.load_library("build/libtavrik.so")
    """
    global _loaded
    with _lock:
        if path is not None:
            path = os.path.abspath(os.fspath(path))
            if not os.path.isfile(path):
                raise ImportError(f"no tavrik library at {path}")
            _loaded = Library(path)
            return _loaded
        if _loaded is None:
            candidates = package_library_paths()
            found = [p for p in candidates if os.path.isfile(p)]
            if not found:
                raise ImportError(
                    "tavrik could not find its library; looked for "
                    + ", ".join(candidates)
                    + ". Install the package with `pip install .` (which builds it) or call "
                    "tavrik.load_library('/path/to/libtavrik.so')."
                )
            _loaded = Library(found[0])
        return _loaded


def call(name, *args):
    """Call entry point `name`; raises MemoryError when it reports ENOMEM and
    InvalidValueError when it refuses its arguments (EINVAL), Cancelled when
    its cancel cell stopped it (ECANCELED).

    errno is cleared first: the runtime's exp may leave ERANGE behind on a
    perfectly good call, and only the library's own ENOMEM means failure.
    """
    return invoke(load_library().function(name), name, *args)


def invoke(fn, name, *args):
    """Run a bound foreign function under the errno protocol of :func:`call`."""
    ctypes.set_errno(0)
    result = fn(*args)
    if ctypes.get_errno() == errno.ENOMEM:
        raise MemoryError(f"tavrik: {name} could not obtain its working memory")
    if ctypes.get_errno() == errno.EINVAL:
        raise InvalidValueError(f"tavrik: {name} refused its arguments")
    if ctypes.get_errno() == errno.ECANCELED:
        raise Cancelled(f"tavrik: {name} was cancelled")
    return result


def doubles(array):
    """Pointer to the first element of a float64 numpy array."""
    return array.ctypes.data_as(_p_double)


def ints(array):
    """Pointer to the first element of an int32 numpy array."""
    return array.ctypes.data_as(_p_int)


def longlongs(array):
    """Pointer to the first element of an int64 numpy array."""
    return array.ctypes.data_as(_p_longlong)


def int_ref(value):
    return ctypes.byref(ctypes.c_int(int(value)))


def double_ref(value):
    return ctypes.byref(ctypes.c_double(float(value)))


#: The value a call's progress cell reaches when its work is done.
PROGRESS_DONE = 1_000_000


class Progress:
    """The two cells a long call shares with other threads while it runs.

    ``done``, raised by the library from 0 to ``PROGRESS_DONE``, and
    ``stop``, read by it between steps: another thread reads
    :meth:`fraction` and calls :meth:`cancel`, after which the call (and
    the Python steps around it, through :meth:`check`) raise
    :class:`tavrik.Cancelled` and return nothing.  A run of several
    calls gives each its share of the whole, ``phase(start, stop)``.
    """

    def __init__(self):
        self.done = ctypes.c_longlong(0)
        self.stop = ctypes.c_int(0)
        self._phase = (0.0, 1.0)

    def phase(self, start, stop):
        """The next call's work is the share [start, stop) of the whole."""
        self.check()
        self._phase = (float(start), float(stop))
        self.done.value = 0

    def fraction(self):
        """How much of the whole is done, from 0 to 1."""
        start, stop = self._phase
        return start + (stop - start) * min(1.0, self.done.value / PROGRESS_DONE)

    def cancel(self):
        self.stop.value = 1

    @property
    def cancelled(self):
        return self.stop.value != 0

    def check(self):
        """Raise Cancelled once :meth:`cancel` has been called."""
        if self.cancelled:
            raise Cancelled("tavrik: cancelled")

    def cells(self):
        """The cells as the library takes them: (progress, cancel) addresses."""
        return ctypes.byref(self.done), ctypes.byref(self.stop)
