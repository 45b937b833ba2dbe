"""The piecewise-linear programme in numpy, as tavrik ran it before the library
took it over: the plain reference the library's tables are checked against.

Segment ends are filled ``COLUMN_BLOCK`` at a time, so the scratch is that
many columns of residuals; the tables do not depend on the block.
"""

import numpy as np

#: Segment ends filled at a time.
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


def trend_tables(x, ends, min_size, segments):
    """(cost, back) tables of trend_segmentation over segment ends ``ends``.

    Row r for r + 1 segments, one column per end; ``back`` holds the index
    of the end before the last segment (-1 in row 0).  Unreachable cells
    cost +inf; their ``back`` is whatever argmin made of a column of +inf.
    """
    ends = np.asarray(ends, dtype=np.int64)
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
            totals = cost[row - 1, : last - 1, np.newaxis] + residual[1:]
            best = np.argmin(totals, axis=0)
            cost[row, first:last] = totals[best, columns]
            back[row, first:last] = best
    return cost, back
