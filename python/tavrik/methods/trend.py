"""Piecewise-linear segmentation: each segment its own straight line in time.

The cost of a segment is its least-squares residual around the line fitted
to it in every dimension, so a change point is where the level jumps, the
slope changes, or both.  Many measured series drift or trend between their
changes; steps in the level alone would cut such a drift into a staircase.

The dynamic programme runs in numpy over segment ends: every position on
signals of up to ``CANDIDATES_MOST`` observations, a regular grid beyond.
"""

import math

import numpy as np

from ..checks import as_int, as_min_size, as_signal, check_no_overflow
from ..results import RestrictedSegmentation
from ..time_axis import labelled
from .grid import ends_on_grid

#: Segment ends the programme considers at most, when the caller sets no ``jump``:
#: its time grows with their square.
CANDIDATES_MOST = 2000


class TrendSegmentation(RestrictedSegmentation):
    """Best piecewise-linear segmentations, over segment ends ``candidates``.

    The tables have the layout of :class:`RestrictedSegmentation`: row r for
    r + 1 segments, one column per candidate end, ``back_table`` holding
    column indices.  A cell that no segmentation obeying ``min_size`` reaches
    costs +inf.
    """


def default_jump(n_samples):
    """1 up to ``CANDIDATES_MOST`` observations, else the grid step that keeps that many ends."""
    return max(1, math.ceil(n_samples / CANDIDATES_MOST))


#: Segment ends filled at a time: bounds the scratch to this many columns of residuals.
COLUMN_BLOCK = 256


class LineResiduals:
    """Line residuals of any segments, from prefix sums."""

    def __init__(self, x):
        n = x.shape[0]
        # Centring time and values keeps the prefix sums small, so the
        # differences of sums below lose as little as possible.
        time = np.arange(n, dtype=np.float64) - (n - 1) / 2.0
        values = x - x.mean(axis=0)
        # Values divided by the power of two at their largest (exact, and
        # undone on the residuals): the squared sums of time times value
        # below stay finite whenever the residuals themselves are.
        self.exponent = int(np.frexp(np.max(np.abs(values)))[1])
        values = np.ldexp(values, -self.exponent)

        def prefix(v):
            return np.concatenate([np.zeros((1,) + v.shape[1:]), np.cumsum(v, axis=0)])

        self.time = prefix(time)
        self.time2 = prefix(time * time)
        self.square = prefix(np.sum(values * values, axis=1))
        self.value = prefix(values).T.copy()
        self.cross = prefix(time[:, np.newaxis] * values).T.copy()

    def matrix(self, starts, stops, min_size):
        """R[s, j]: residual of [starts[s], stops[j]), +inf where shorter than min_size."""
        def between(prefix):
            return prefix[np.newaxis, stops] - prefix[starts, np.newaxis]

        count = (stops[np.newaxis, :] - starts[:, np.newaxis]).astype(np.float64)
        with np.errstate(divide="ignore", invalid="ignore"):
            time = between(self.time)
            mean_time = time / count
            spread = between(self.time2) - time * mean_time
            residual = between(self.square)
            for value_prefix, cross_prefix in zip(self.value, self.cross):
                value = between(value_prefix)
                covariance = between(cross_prefix) - mean_time * value
                residual -= value * value / count
                residual -= np.where(spread > 0, covariance * covariance / spread, 0.0)
        residual = np.ldexp(np.maximum(residual, 0.0), 2 * self.exponent)
        return np.where(count >= min_size, residual, np.inf)


@labelled
def trend_segmentation(signal, max_segments, min_size=3, jump=None):
    """Best piecewise-linear least-squares segmentations with 1..max_segments segments.

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        max_segments: largest number of segments K.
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

        result = tavrik.trend_segmentation(signal, 4, min_size=10)
        result.change_points(1)      # where one line becomes another

    Time O(m^2 (d + K)) for m candidate ends; memory O(m (K + d + COLUMN_BLOCK)).
    """
    x = as_signal(signal)
    n = x.shape[0]
    min_size = as_int(min_size, "min_size", minimum=1)
    jump = default_jump(n) if jump is None else as_int(jump, "jump", minimum=1)
    check_no_overflow(x, "signal")
    ends = ends_on_grid(n, jump, min_size)
    limit = trend_limit(n, min_size, jump)
    segments = as_int(max_segments, "max_segments", minimum=1, maximum=limit + 1,
                      why=f" for {n} samples with min_size={min_size}, jump={jump}")
    stops = ends + 1
    starts = np.concatenate([[0], stops[:-1]])
    residuals = LineResiduals(x)
    m = len(ends)
    cost = np.full((segments, m), np.inf)
    back = np.full((segments, m), -1, dtype=np.int64)
    for first in range(0, m, COLUMN_BLOCK):
        last = min(first + COLUMN_BLOCK, m)
        # Segments ending in this block start at or before its last end.
        residual = residuals.matrix(starts[:last], stops[first:last], min_size)
        cost[0, first:last] = residual[0]
        columns = np.arange(last - first)
        # A block holding only the first end has no earlier end to continue from.
        for row in range(1, segments if last > 1 else 1):
            # Residual row i + 1 starts where candidate i ends; argmin takes the
            # earliest start among equal totals.
            totals = cost[row - 1, :last - 1, np.newaxis] + residual[1:]
            best = np.argmin(totals, axis=0)
            cost[row, first:last] = totals[best, columns]
            back[row, first:last] = best
    return TrendSegmentation(
        method="trend", n_samples=n, costs=cost[:, m - 1].copy(),
        complete=(segments == limit + 1),
        params={"min_size": min_size, "jump": jump}, candidates=ends,
        cost_table=cost, back_table=back)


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
        slope = (np.sum(time[:, np.newaxis] * centred, axis=0) / spread if spread > 0
                 else np.zeros(x.shape[1]))
        residuals[start:stop] = centred - np.outer(time, slope)
    return residuals
