"""The penalised search as numpy once ran it: the reference of the library's.

Optimal partitioning with pruning, in numpy.

A penalty fixes the price of a change point, so the best segmentation solves
F(e) = min over starts s of F(s) + cost(s, e) + pen, one end at a time, with
no table per number of segments.  Splitting a segment never raises these
costs (least squares, and kernel scatter: a block's scatter is at least the
sum of its halves'), so a start that already loses to end e by more than
rounding, F(s) + cost(s, e) > F(e), loses to e for every later end that may
start a segment at e, and is dropped once such ends come (``min_gap``
boundaries later).  On signals whose segments are short next to the whole,
few starts survive and the search is close to linear in the length.

Ties: where two starts give the same value bit for bit, the earlier start
wins, so among equally good segmentations the one whose last change point is
earliest (and so on backwards) is returned.  Rounding can order two equally
good segmentations differently from the table method, whose costs are summed
in another order; both are then optimal to rounding.
"""

import numpy as np

from reference.trend import LineResiduals
from tavrik.checks import as_int, as_min_size, as_signal, as_weights, check_no_overflow
from tavrik.methods.grid import ends_on_grid
from tavrik.methods.kernels import resolve_kernel
from tavrik.methods.restricted import prefix_sums
from tavrik.methods.trend import default_jump
from tavrik.results import PenalisedSegmentation

#: Relative slack of the pruning test: a start is dropped only when it loses
#: by more than rounding of the costs could explain, so pruning never decides
#: between values that are equal up to rounding.
PRUNE_SLACK = 1e-9


class PrefixCosts:
    """Weighted least squares of segments between boundaries, from prefix sums."""

    def __init__(self, x, weights, boundaries):
        sums, squares, totals = prefix_sums(x, weights)
        sums = np.concatenate([np.zeros((1, x.shape[1])), sums])[boundaries]
        # One column needs no sum over columns, the dearest step per end.
        self.sums = sums[:, 0].copy() if x.shape[1] == 1 else sums
        self.squares = squares[boundaries]
        self.totals = totals[boundaries]
        self.scale = float(np.sum(weights * np.sum(np.abs(x) ** 2, axis=1)))

    def advance(self, end, starts):
        """Nothing to carry: prefix sums give every segment at once."""

    def costs(self, starts, end):
        spread = self.sums[end] - self.sums[starts]
        spread *= spread
        if spread.ndim == 2:
            spread = spread.sum(axis=1)
        return (self.squares[end] - self.squares[starts]) - spread / (
            self.totals[end] - self.totals[starts]
        )


class KernelBlockCosts:
    """Kernel scatter of segments [s, e) less its diagonal part, -B(s, e) / (e - s).

    B(s, e), the sum of the kernel over all pairs in [s, e), is carried for
    every surviving start and grown by one kernel row per end, so each end
    costs one row as long as the earliest survivor.
    """

    def __init__(self, x, kernel, parameter):
        self.x = x
        self.formula = kernel.formula
        self.parameter = parameter
        self.diagonal = kernel.formula(parameter, x, x)
        self.blocks = np.zeros(len(x) + 1)
        self.scale = float(np.sum(np.abs(self.diagonal)))

    def advance(self, end, starts):
        t = end - 1
        lo = int(starts[0])
        row = self.formula(self.parameter, self.x[lo:t], self.x[t])
        tail = np.cumsum(row[::-1])[::-1]
        across = np.append(tail, 0.0)[starts - lo]
        self.blocks[starts] += 2.0 * across + self.diagonal[t]

    def costs(self, starts, end):
        return -self.blocks[starts] / (end - starts)


class LineCosts:
    """Residuals around each segment's line in time, between boundaries."""

    def __init__(self, x, boundaries, min_size):
        self.lines = LineResiduals(x)
        self.boundaries = boundaries
        self.min_size = min_size
        self.scale = float(np.sum((x - x.mean(axis=0)) ** 2))

    def advance(self, end, starts):
        """Nothing to carry: prefix sums give every segment at once."""

    def costs(self, starts, end):
        stop = self.boundaries[end : end + 1]
        return self.lines.matrix(self.boundaries[starts], stop, self.min_size)[:, 0]


def optimal_partition(segment_costs, n_boundaries, min_gap, pen, ready=None):
    """Boundaries (indices 0..n_boundaries-1) of the least penalised partition.

    Segments run between boundaries at least ``min_gap`` indices apart; the
    first boundary starts the signal and the last ends it.  Returns the list
    of inner boundaries and their total cost (without the penalties, which a
    huge penalty would swamp).

    ``ready[b]``: the first end from which a segment may start at boundary b
    (default b + min_gap); a start that loses at end b is kept until then.
    Segments the costs forbid (+inf) never count as losing.
    """
    last = n_boundaries - 1
    best = np.full(n_boundaries, np.inf)
    best[0] = 0.0
    unpenalised = np.zeros(n_boundaries)
    previous = np.zeros(n_boundaries, dtype=np.int64)
    # Surviving starts, ascending, in the first `count` cells; a start that
    # lost at end e is still needed by ends before ready[e].
    survivors = np.zeros(n_boundaries, dtype=np.int64)
    count = 1
    dropped_at = np.full(n_boundaries, n_boundaries, dtype=np.int64)
    next_drop = n_boundaries
    if ready is None:
        ready = np.arange(n_boundaries) + min_gap
    scale = segment_costs.scale
    # A huge penalty overflows to +inf beyond one segment, which reads right.
    with np.errstate(over="ignore", invalid="ignore"):
        for end in range(1, n_boundaries):
            if end >= next_drop:
                kept = survivors[:count][dropped_at[survivors[:count]] > end]
                count = len(kept)
                survivors[:count] = kept
                next_drop = int(dropped_at[kept].min()) if count else n_boundaries
            starts = survivors[:count]
            segment_costs.advance(end, starts)
            usable = starts[: np.searchsorted(starts, end - min_gap, side="right")]
            if usable.size == 0:
                continue
            costs = segment_costs.costs(usable, end)
            values = best[usable] + costs
            pick = int(values.argmin())
            start = int(usable[pick])
            total = float(values[pick]) + pen
            best[end] = total
            previous[end] = start
            unpenalised[end] = unpenalised[start] + costs[pick]
            # A segment too short to be allowed yet (cost +inf) may serve later ends.
            losing = usable[
                (values > total + PRUNE_SLACK * (scale + abs(total))) & (costs < np.inf)
            ]
            if losing.size:
                dropped_at[losing] = np.minimum(dropped_at[losing], ready[end])
                next_drop = min(next_drop, int(ready[end]))
            survivors[count] = end
            count += 1
    inner = []
    boundary = last
    while boundary > 0:
        boundary = int(previous[boundary])
        inner.append(boundary)
    return inner[::-1][1:], float(unpenalised[last])


def _result(method, n, points, total, pen, costs_offset, params):
    k = len(points)
    cost = total + costs_offset
    return PenalisedSegmentation(
        method=method,
        n_samples=n,
        costs=np.append(np.full(k, np.nan), cost),
        complete=False,
        params=params,
        penalty=pen,
        points=np.asarray(points, dtype=np.int64),
    )


def penalised_kernel(signal, pen, kernel="gaussian", bandwidth=None, alpha=1.0, min_size=1):
    """Least kernel scatter + pen x (number of change points), every position a candidate."""
    x = as_signal(signal)
    n = len(x)
    min_size = as_min_size(min_size, n)
    record, parameter = resolve_kernel(kernel, x, bandwidth, alpha)
    params = {"kernel": kernel, "min_size": min_size, **record.params(parameter)}
    if kernel == "linear":
        costs = PrefixCosts(x, np.ones(n), np.arange(n + 1))
        offset = 0.0
    else:
        costs = KernelBlockCosts(x, record, parameter)
        offset = float(np.sum(costs.diagonal))
    points, total = optimal_partition(costs, n + 1, min_size, pen)
    return _result("kernel", n, points, total, pen, offset, params)


def penalised_restricted(signal, candidates, pen, weights=None):
    """Least weighted least squares + pen x (number of change points) over candidate ends."""
    x = as_signal(signal)
    n = len(x)
    w = as_weights(weights, n)
    check_no_overflow(x, "signal times weights", weights=w)
    boundaries = np.concatenate([[0], np.asarray(candidates, dtype=np.int64) + 1])
    costs = PrefixCosts(x, w, boundaries)
    inner, total = optimal_partition(costs, len(boundaries), 1, pen)
    points = [int(boundaries[b]) for b in inner]
    return _result("restricted", n, points, total, pen, 0.0, {})


def penalised_trend(signal, pen, min_size=3, jump=None):
    """Least line residual + pen x (number of change points), on the grid of ``jump``."""
    x = as_signal(signal)
    n = len(x)
    min_size = as_min_size(min_size, n)
    jump = default_jump(n) if jump is None else as_int(jump, "jump", minimum=1)
    check_no_overflow(x, "signal")
    if jump == 1:
        boundaries, gap, ready = np.arange(n + 1), min_size, None
    else:
        # On a grid, segments shorter than min_size cost +inf; a segment may
        # start at a boundary once the ends are min_size observations on.
        boundaries = np.concatenate([[0], ends_on_grid(n, jump, min_size) + 1])
        gap, ready = 1, np.searchsorted(boundaries, boundaries + min_size)
    inner, total = optimal_partition(
        LineCosts(x, boundaries, min_size), len(boundaries), gap, pen, ready
    )
    points = [int(boundaries[b]) for b in inner]
    return _result("trend", n, points, total, pen, 0.0, {"min_size": min_size, "jump": jump})
