"""Piecewise-linear segmentation: each segment its own straight line in time.

The cost of a segment is its least-squares residual around the line fitted
to it in every dimension, so a change point is where the level jumps, the
slope changes, or both.  Many measured series drift or trend between their
changes; steps in the level alone would cut such a drift into a staircase.

The library runs the dynamic programme over segment ends: every position on
signals of up to ``CANDIDATES_MOST`` observations (the library's
TAVRIK_TREND_ENDS, 2,000: its time grows with their square), a regular grid
beyond.
"""

import ctypes
from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..interface import whole_constant
from ..checks import as_int, as_min_size, as_segments, as_signal, check_no_overflow
from ..results import RestrictedSegmentation
from ..time_axis import labelled
from .grid import ends_on_grid


def __getattr__(name):
    if name == "CANDIDATES_MOST":
        return whole_constant("trend_ends")
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


class TrendSegmentation(RestrictedSegmentation):
    """Best piecewise-linear segmentations, over segment ends ``candidates``.

    The tables have the layout of :class:`RestrictedSegmentation`: row r for
    r + 1 segments, one column per candidate end, ``back_table`` holding
    column indices.  A cell that no segmentation obeying ``min_size`` reaches
    costs +inf, and its ``back_table`` cell is -1.
    """


def default_jump(n_samples: int) -> int:
    """1 up to ``CANDIDATES_MOST`` observations, else the grid step that keeps that many ends
    (the library's rule, Call_DefaultJump)."""
    jump = ctypes.c_int(0)
    native.call(
        "Call_DefaultJump", native.int_ref(min(int(n_samples), 2**31 - 1)), ctypes.byref(jump)
    )
    return int(jump.value)


@labelled
def trend_segmentation(
    signal: ArrayLike,
    max_segments: Optional[int] = None,
    min_size: int = 3,
    jump: Optional[int] = None,
    *,
    max_change_points: Optional[int] = None,
) -> TrendSegmentation:
    """Best piecewise-linear least-squares segmentations with 0..max_change_points change points.

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        max_change_points: the most change points; tables for K =
            max_change_points + 1 segments.
        max_segments: deprecated, K itself (max_change_points + 1); the
            second argument when given by position.
        min_size: least observations per segment (default 3: the fewest
            whose line leaves a residual).
        jump: change points only on multiples of ``jump``; default
            :func:`default_jump`, so every position up to ``CANDIDATES_MOST``
            observations.

    Returns:
        TrendSegmentation; ``costs[k]`` is the least total residual with k
        change points, ``change_points(k)`` and ``segments(k)`` read them
        off (and ``change_times(k)`` for a pandas signal).  Ties go to the
        earliest segment start.

    Example::

        result = tavrik.trend_segmentation(signal, max_change_points=3, min_size=10)
        result.change_points(1)      # where one line becomes another

    Time O(m^2 (d + K)) for m candidate ends; memory O(m (K + d)).
    """
    x = as_signal(signal)
    n = x.shape[0]
    min_size = as_int(min_size, "min_size", minimum=1)
    jump = default_jump(n) if jump is None else as_int(jump, "jump", minimum=1)
    check_no_overflow(x, "signal")
    ends = ends_on_grid(n, jump, min_size)
    limit = trend_limit(n, min_size, jump)
    segments = as_segments(
        max_change_points,
        max_segments,
        limit + 1,
        why=f" for {n} samples with min_size={min_size}, jump={jump}",
    )
    m = len(ends)
    grid = np.ascontiguousarray(ends, dtype=np.int32)
    cost = np.empty((segments, m))
    back = np.empty((segments, m), dtype=np.int32)
    native.call(
        "Call_TrendSegmentation",
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(x.shape[1]),
        native.ints(grid),
        native.int_ref(m),
        native.int_ref(min_size),
        native.int_ref(segments),
        native.ints(back),
        native.doubles(cost),
    )
    return TrendSegmentation(
        method="trend",
        n_samples=n,
        costs=cost[:, m - 1].copy(),
        complete=(segments == limit + 1),
        params={"min_size": min_size, "jump": jump},
        candidates=ends,
        cost_table=cost,
        back_table=back.astype(np.int64),
    )


def trend_limit(n_samples, min_size=3, jump=None):
    """Most change points a signal allows under ``min_size`` and the grid of ``jump``."""
    min_size = as_min_size(min_size, n_samples)
    jump = default_jump(n_samples) if jump is None else as_int(jump, "jump", minimum=1)
    if jump == 1:
        return n_samples // min_size - 1
    # Cutting at the earliest grid point that leaves min_size behind makes the most cuts;
    # every grid point leaves min_size after it.
    last, cuts = 0, 0
    for point in ends_on_grid(n_samples, jump, min_size)[:-1] + 1:
        if point - last >= min_size:
            last, cuts = point, cuts + 1
    return cuts


def line_residuals(signal, change_points=()):
    """The signal minus the least-squares line of its segment, in every dimension."""
    x = as_signal(signal)
    n = x.shape[0]
    bounds = [0] + [int(c) for c in change_points] + [n]
    residuals = np.empty_like(x)
    for start, stop in zip(bounds[:-1], bounds[1:]):
        segment = x[start:stop]
        time = np.arange(stop - start, dtype=np.float64)
        time -= time.mean()
        centred = segment - segment.mean(axis=0)
        # Sums, not BLAS products: threaded BLAS stalls on a loaded machine.
        spread = float(np.sum(time * time))
        slope = (
            np.sum(time[:, np.newaxis] * centred, axis=0) / spread
            if spread > 0
            else np.zeros(x.shape[1])
        )
        residuals[start:stop] = centred - np.outer(time, slope)
    return residuals
