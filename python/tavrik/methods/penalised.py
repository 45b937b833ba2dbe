"""Exact penalised segmentation without tables, in the library.

A penalty fixes the price of a change point, so the best segmentation is
found by optimal partitioning, F(e) = min over starts s of F(s) + cost(s, e)
+ pen, one segment end at a time and with no table per number of segments.
The library drops the starts that can no longer win: functional pruning for
one-dimensional least squares, near-linear in the length on signals whose
segments are long; inequality pruning for the rest, near-linear where the
segments are short next to the whole.  Either way the answer is exact up to
rounding.

Ties: among segmentations equally good up to rounding, the fewest change
points win, and among those the earliest (the last change point first), as
in the table method's choice of a number of change points.
"""

import numpy as np

from .. import native
from ..checks import as_int, as_min_size, as_penalty, as_signal, as_weights, check_no_overflow
from ..results import PenalisedSegmentation
from .grid import ends_on_grid
from .kernels import resolve_kernel
from .trend import default_jump


def _search(entry_point, x, ends, min_size, pen, weights=(), kernel=()):
    """(change points, total cost) from one of the library's penalised searches.

    ``ends``: the observations a segment may end at; None for every one.
    ``weights`` and ``kernel``: the entry point's own arguments, before and
    after the signal's size.
    """
    n, d = x.shape
    m = n if ends is None else len(ends)
    if ends is not None:
        ends = np.ascontiguousarray(ends, dtype=np.int32)
    # Pages never written take no memory: only the change points found are.
    points = np.empty(max(m - 1, 1), dtype=np.int32)
    count = np.full(1, -1, dtype=np.int32)
    costs = np.zeros(2)  # without penalties, and with them
    native.call(
        entry_point,
        native.doubles(x),
        *weights,
        native.int_ref(n),
        native.int_ref(d),
        *kernel,
        None if ends is None else native.ints(ends),
        native.int_ref(m),
        native.int_ref(min_size),
        native.double_ref(pen),
        native.ints(points),
        native.ints(count),
        native.doubles(costs),
        native.doubles(costs[1:]),
    )
    return points[: count[0]].astype(np.int64), float(costs[0])


def _result(method, n, points, cost, pen, params):
    k = len(points)
    return PenalisedSegmentation(
        method=method,
        n_samples=n,
        costs=np.append(np.full(k, np.nan), cost),
        complete=False,
        params=params,
        penalty=pen,
        points=points,
    )


def penalised_kernel(
    signal, pen, kernel="gaussian", bandwidth=None, alpha=1.0, min_size=1, n_jobs=None
):
    """Least kernel scatter + pen x (number of change points), every position a candidate.

    Takes the options of :func:`kernel_segmentation`; the search itself runs
    on one thread, whatever ``n_jobs`` says.
    """
    return penalised_kernel_on_grid(signal, pen, 1, kernel, bandwidth, alpha, min_size)


def penalised_kernel_on_grid(
    signal, pen, jump, kernel="gaussian", bandwidth=None, alpha=1.0, min_size=1
):
    """:func:`penalised_kernel` with change points on the multiples of ``jump`` only."""
    x = as_signal(signal, fresh=False)  # read only
    n = len(x)
    pen = as_penalty(pen)
    min_size = as_min_size(min_size, n)
    record, parameter = resolve_kernel(kernel, x, bandwidth, alpha)
    params = {"kernel": kernel, "min_size": min_size, **record.params(parameter)}
    if kernel == "linear":
        check_no_overflow(x, "signal")
    parameter = np.ascontiguousarray(parameter, dtype=np.float64)
    jump = as_int(jump, "jump", minimum=1)
    ends = None if jump == 1 else ends_on_grid(n, jump, min_size)
    points, cost = _search(
        "Call_PenalisedKernel",
        x,
        ends,
        min_size,
        pen,
        kernel=(native.int_ref(record.search_code), native.doubles(parameter)),
    )
    return _result("kernel", n, points, cost, pen, {**params, "jump": jump} if jump > 1 else params)


def penalised_restricted(signal, candidates, pen, weights=None):
    """Least weighted least squares + pen x (number of change points) over candidate ends."""
    x = as_signal(signal, fresh=False)  # read only
    n = len(x)
    pen = as_penalty(pen)
    w = np.ascontiguousarray(as_weights(weights, n))
    check_no_overflow(x, "signal times weights", weights=w)
    ends = np.asarray(candidates, dtype=np.int64)
    every = len(ends) == n  # strictly increasing ends within the signal: all of them
    points, cost = _search(
        "Call_PenalisedLeastSquares",
        x,
        None if every else ends,
        1,
        pen,
        weights=(native.doubles(w),),
    )
    return _result("restricted", n, points, cost, pen, {})


def penalised_trend(signal, pen, min_size=3, jump=None):
    """Least line residual + pen x (number of change points), on the grid of ``jump``."""
    x = as_signal(signal, fresh=False)  # read only
    n = len(x)
    pen = as_penalty(pen)
    min_size = as_min_size(min_size, n)
    jump = default_jump(n) if jump is None else as_int(jump, "jump", minimum=1)
    check_no_overflow(x, "signal")
    ends = None if jump == 1 else ends_on_grid(n, jump, min_size)
    points, cost = _search("Call_PenalisedTrend", x, ends, min_size, pen)
    return _result("trend", n, points, cost, pen, {"min_size": min_size, "jump": jump})
