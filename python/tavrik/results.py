"""Result objects: the tables a method filled, and what they say.

All results share one reading: ``costs[k]`` is the least total cost found
with ``k`` change points (``k + 1`` segments), ``change_points(k)`` lists those
change points and ``segments(k)`` the segments as half-open ``(start, stop)``
ranges.  Results hold only numpy arrays and plain values, so they pickle and
cross process boundaries unchanged.
"""

from dataclasses import dataclass, field
from typing import Optional

import numpy as np

from .checks import as_int, as_penalty
from .errors import InvalidValueError
from .time_axis import NO_LABELS, Labels


@dataclass(frozen=True, eq=False)
class Segmentation:
    """What every method's result offers.

    Attributes:
        method: name of the method that produced it ("kernel", "binseg", ...).
        n_samples: number of observations of the signal.
        costs: ``costs[k]`` is the total cost with ``k`` change points.
        complete: True when the tables cover every number of change points
            the signal allows, so that nothing beyond them can be better.
        params: the parameters the method ran with.
        labels: the signal's time labels and column names (a pandas
            signal's index and columns), see ``times`` and ``columns``.
    """

    method: str
    n_samples: int
    costs: np.ndarray
    complete: bool
    params: dict = field(default_factory=dict)
    labels: Labels = field(default=NO_LABELS, repr=False)

    @property
    def times(self):
        """The time label of every observation (a pandas Index), or None."""
        return self.labels.times

    @property
    def columns(self):
        """The column names of the signal, or None."""
        return self.labels.columns

    @property
    def max_change_points(self):
        """The largest number of change points the result can report."""
        return len(self.costs) - 1

    def change_points(self, k):
        """The ``k`` change points, ascending (first observations of segments 2..k+1)."""
        k = as_int(
            k,
            "k",
            minimum=0,
            maximum=self.max_change_points,
            why=" (the largest number of change points this result holds)",
        )
        return [int(c) for c in self._change_points(k)]

    def segments(self, k):
        """The ``k + 1`` segments as half-open ``(start, stop)`` index ranges."""
        bounds = [0] + self.change_points(k) + [self.n_samples]
        return list(zip(bounds[:-1], bounds[1:]))

    def change_times(self, k):
        """The time labels of the ``k`` change points (the positions without labels)."""
        return self.labels.time_of(self.change_points(k))

    def segment_times(self, k):
        """The ``k + 1`` segments as (first, last) time labels of their observations."""
        segments = self.segments(k)
        firsts = self.labels.time_of([start for start, _ in segments])
        lasts = self.labels.time_of([stop - 1 for _, stop in segments])
        return list(zip(firsts, lasts))

    def breakpoints(self, k):
        """The change points followed by ``n_samples``, as ruptures reports them."""
        return self.change_points(k) + [self.n_samples]

    def penalised_change_points(self, pen):
        """Number of change points minimising ``costs[k] + pen * k``, or None.

        Ties go to the smaller number.  The answer is exact over every number
        of change points, not only those in the table, when the table is
        complete or when no larger number could win: costs are never below
        zero (rounding aside), so ``k >= len(costs)`` costs at least
        ``pen * len(costs)`` plus the lowest cost seen.  Otherwise None says
        the table must grow before the answer is known.
        """
        pen = as_penalty(pen)
        penalised = self._penalised(pen)
        best = int(np.argmin(penalised))
        floor = min(0.0, float(np.min(self.costs)))
        if self.complete or penalised[best] <= floor + pen * len(self.costs):
            return best
        return None

    def table_size_for_penalty(self, pen):
        """Change points a table must cover for ``penalised_change_points(pen)``
        to vouch for its answer, judged from this table's best penalised cost."""
        pen = as_penalty(pen)
        # NaN marks the numbers a penalised search did not report.
        excess = float(np.nanmin(self._penalised(pen))) - min(0.0, float(np.nanmin(self.costs)))
        unbounded = np.iinfo(np.int32).max
        # A tiny penalty makes the quotient overflow to infinity: no bound then.
        needed = excess / pen if pen > 0 else np.inf
        return int(np.ceil(needed)) if needed < unbounded else unbounded

    def _penalised(self, pen):
        # A huge penalty overflows to +inf for k >= 1, which reads right: more
        # change points never pay.
        with np.errstate(over="ignore"):
            return self.costs + pen * np.arange(len(self.costs))

    def _change_points(self, k):
        raise NotImplementedError

    def __repr__(self):
        return (
            f"{type(self).__name__}(method={self.method!r}, n_samples={self.n_samples}, "
            f"max_change_points={self.max_change_points}, params={self.params})"
        )


@dataclass(frozen=True, eq=False, repr=False)
class KernelSegmentation(Segmentation):
    """Kernel dynamic programme over every position.

    ``cost_table`` and ``back_table`` are the library's tables (row r for r + 1
    segments, one column per observation); ``diagonal`` holds each
    observation's kernel with itself.  ``costs`` adds the diagonal's sum to
    the last column, giving the within-segment kernel scatter, which is zero
    for a perfect fit and never negative.
    """

    cost_table: Optional[np.ndarray] = None
    back_table: Optional[np.ndarray] = None
    diagonal: Optional[np.ndarray] = None

    def _change_points(self, k):
        points = []
        end = self.n_samples - 1
        for row in range(k, 0, -1):
            start = int(self.back_table[row, end])
            points.append(start)
            end = start - 1
        return points[::-1]


@dataclass(frozen=True, eq=False, repr=False)
class BinarySegmentation(Segmentation):
    """Greedy binary segmentation: splits in the order taken.

    ``positions[i]`` is the change point added by split ``i + 1`` and
    ``deltas[i]`` the change of the total cost it brought (``gains`` is its
    negative).  ``costs[k]`` is the total cost after the first ``k`` splits.
    """

    positions: Optional[np.ndarray] = None
    deltas: Optional[np.ndarray] = None

    @property
    def gains(self):
        return -self.deltas

    def _change_points(self, k):
        return sorted(self.positions[:k])

    def penalised_change_points(self, pen):
        """Splits taken before the first whose gain is not above ``pen``.

        None when every split in the result gains more than ``pen`` and more
        splits are possible: the greedy run must go on to tell.
        """
        pen = as_penalty(pen)
        stops = np.flatnonzero(self.gains <= pen)
        if stops.size:
            return int(stops[0])
        return self.max_change_points if self.complete else None

    def table_size_for_penalty(self, pen):
        """Unknown for a greedy run: the next split's gain is not yet known."""
        return 0


@dataclass(frozen=True, eq=False, repr=False)
class RestrictedSegmentation(Segmentation):
    """Dynamic programme whose segments end only at ``candidates``.

    ``candidates`` are last observations of segments (the last is
    ``n_samples - 1``), so each change point is a candidate plus one.  The
    tables have one column per candidate; ``back_table`` holds indices into
    ``candidates``.
    """

    candidates: Optional[np.ndarray] = None
    cost_table: Optional[np.ndarray] = None
    back_table: Optional[np.ndarray] = None

    def _change_points(self, k):
        points = []
        column = len(self.candidates) - 1
        for row in range(k, 0, -1):
            column = int(self.back_table[row, column])
            points.append(int(self.candidates[column]) + 1)
        return points[::-1]


@dataclass(frozen=True, eq=False, repr=False)
class PointTable(Segmentation):
    """Segmentations for every number of change points, listed row by row:
    ``point_table[k, :k]`` holds the ``k`` change points of row ``k``.

    What :func:`tavrik.detect` returns, whichever method made the table
    (``method`` names it).
    """

    point_table: Optional[np.ndarray] = None

    def _change_points(self, k):
        return self.point_table[k, :k]


@dataclass(frozen=True, eq=False, repr=False)
class CandidateSegmentation(PointTable):
    """Segmentations of a long signal for every number of change points, by the
    library's candidate route (the long-signal route of :func:`tavrik.detect`).

    ``complete`` is True when binary segmentation ran out of cuts that lower
    the cost before the table did, so the route has nothing beyond it.
    """


@dataclass(frozen=True, eq=False, repr=False)
class PenalisedSegmentation(Segmentation):
    """The one segmentation a penalty chose, found without tables.

    Only ``k = len(points)`` change points can be reported: ``costs[k]`` is
    its total cost and the cells before it are NaN.
    """

    penalty: Optional[float] = None
    points: Optional[np.ndarray] = None

    def _change_points(self, k):
        if k != len(self.points):
            raise InvalidValueError(
                f"this result holds only the segmentation with "
                f"{len(self.points)} change points chosen by penalty "
                f"{self.penalty}; run the method for {k}"
            )
        return self.points

    def penalised_change_points(self, pen):
        return len(self.points) if as_penalty(pen) == self.penalty else None


@dataclass(frozen=True, eq=False, repr=False)
class SearchedSegmentation(Segmentation):
    """The one segmentation a search over a segment cost returned for its stopping rule
    (``params``); only ``k = len(points)`` change points can be reported."""

    points: Optional[np.ndarray] = None

    def _change_points(self, k):
        if k != len(self.points):
            raise InvalidValueError(
                f"this result holds only the segmentation with "
                f"{len(self.points)} change points found for "
                f"{self.params}; predict again for {k}"
            )
        return self.points


@dataclass(frozen=True, eq=False)
class BlockSums:
    """Packed Gaussian block sums of a 1-D signal of ``n`` values.

    Cell (i, j), 0 <= i < j <= n - 1, is the sum of exp(-(x_k - x_l)**2 / h)
    over all ordered pairs k, l in [i, j).  ``packed`` holds the cells row by
    row in ascending i, then j.
    """

    n: int
    bandwidth: float
    packed: np.ndarray

    def offset(self, i, j):
        """Index of cell (i, j) in ``packed``."""
        i = as_int(i, "i", minimum=0, maximum=self.n - 2)
        j = as_int(j, "j", minimum=i + 1, maximum=self.n - 1)
        return i * (2 * self.n - i - 1) // 2 + (j - i - 1)

    def cell(self, i, j):
        """The block sum over [i, j)."""
        return float(self.packed[self.offset(i, j)])

    def matrix(self):
        """An n x n array with cell (i, j) above the diagonal and NaN elsewhere."""
        full = np.full((self.n, self.n), np.nan)
        full[np.triu_indices(self.n, k=1)] = self.packed
        return full
