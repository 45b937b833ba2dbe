"""Searches over any segment cost of :mod:`tavrik.costs`.

Change points lie on the multiples of ``jump`` and leave every segment at
least ``min_size`` observations.  Each search asks its cost for many segments
at once, so that a cost with prefix tables prices them in one numpy pass:

- :func:`pelt`: the least total cost + pen x (number of change points),
  exactly (optimal partitioning; starts that can no longer win are dropped
  when the cost is sub-additive, where that loses nothing);
- :func:`dynp`: the least total cost with exactly ``n_bkps`` change points;
- :func:`binseg`: greedy binary segmentation, the split of largest gain first;
- :func:`bottom_up`: a fine partition merged greedily, the merge of least
  loss first (with ``epsilon``: merges go on while the total cost is at most
  epsilon, so the last one may pass it);
- :func:`window`: the peaks of a sliding window's discrepancy.

The greedy ones stop at ``n_bkps`` change points, at the first step whose
gain is not above ``pen``, or once the total cost is at most ``epsilon``.
Every search returns breakpoints: the change points followed by n_samples.
Ties go to the earliest position.
"""

import math

import numpy as np

from ..errors import BadSegmentationParameters, InvalidValueError


#: A gain within this fraction of the total cost is rounding, not an improvement.
ROUNDING = 1e-12


def feasible(n, n_bkps, jump, min_size):
    """Whether ``n_bkps`` change points fit in ``n`` samples under ``jump`` and ``min_size``."""
    if n_bkps > n // jump:
        return False
    return n_bkps * math.ceil(min_size / jump) * jump + min_size <= n


def check_feasible(n, n_bkps, jump, min_size):
    if not feasible(n, n_bkps, jump, min_size):
        raise BadSegmentationParameters(
            f"{n_bkps} change point(s) do not fit in {n} samples with min_size={min_size} and "
            f"jump={jump}"
        )


def candidates(start, end, jump, min_size):
    """The admissible change points inside ``[start, end)``."""
    first = max(start + min_size, 1)
    first += -first % jump
    return np.arange(first, end - min_size + 1, jump, dtype=np.int64)


def stopping_rule(n_bkps, pen, epsilon):
    """The one rule given, as (name, value)."""
    given = [
        (name, value)
        for name, value in (("n_bkps", n_bkps), ("pen", pen), ("epsilon", epsilon))
        if value is not None
    ]
    if len(given) != 1:
        raise InvalidValueError(
            "give exactly one of n_bkps (the number of change points), pen "
            "(a penalty per change point) or epsilon (a bound on the total "
            f"cost); got {', '.join(n for n, _ in given) or 'none'}"
        )
    return given[0]


def pelt(cost, n, pen, min_size, jump):
    """Breakpoints minimising total cost + pen x (number of change points)."""
    check_feasible(n, 0, jump, min_size)
    points = np.append(0, np.append(candidates(0, n, jump, min_size), n))
    search = getattr(cost, "penalised_search", None)
    if search is not None:  # the library's costs are searched in the library, in one call
        return search(points, min_size, pen)
    best = np.full(len(points), np.inf)
    best[0] = 0.0
    previous = np.zeros(len(points), dtype=np.int64)
    # A start dropped at end t may still be needed by the ends before t + min_size, which
    # cannot follow t directly: it leaves the set of starts only then.
    expiry = np.full(len(points), np.iinfo(np.int64).max)
    alive = np.array([0], dtype=np.int64)
    for j in range(1, len(points)):
        end = points[j]
        alive = alive[expiry[alive] > end]
        usable = alive[end - points[alive] >= min_size]
        if len(usable):
            segment = cost.errors(points[usable], end)
            totals = best[usable] + segment + pen
            totals[np.isnan(totals)] = np.inf  # a total not a number never wins
            i = int(np.argmin(totals))
            best[j], previous[j] = totals[i], usable[i]
            if cost.sub_additive:
                # A start whose cost to here already exceeds the optimum never wins later.
                dropped = usable[best[usable] + segment > best[j]]
                expiry[dropped] = np.minimum(expiry[dropped], end + min_size)
        alive = np.append(alive, j)
    return _trace(points, previous, len(points) - 1)


def _trace(points, previous, j):
    breakpoints = []
    while j > 0:
        breakpoints.append(int(points[j]))
        j = previous[j]
    return breakpoints[::-1]


def dynp(cost, n, n_bkps, min_size, jump):
    """Breakpoints of least total cost with exactly ``n_bkps`` change points."""
    check_feasible(n, n_bkps, jump, min_size)
    points = np.append(0, np.append(candidates(0, n, jump, min_size), n))
    m, segments = len(points), n_bkps + 1
    best = np.full((segments + 1, m), np.inf)
    best[0, 0] = 0.0
    previous = np.zeros((segments + 1, m), dtype=np.int64)
    for j in range(1, m):
        starts = np.flatnonzero(points[j] - points[:j] >= min_size)
        if not len(starts):
            continue
        totals = best[:-1, starts] + cost.errors(points[starts], points[j])[None, :]
        chosen = np.argmin(totals, axis=1)
        best[1:, j] = totals[np.arange(segments), chosen]
        previous[1:, j] = starts[chosen]
    breakpoints, j = [], m - 1
    for k in range(segments, 0, -1):
        breakpoints.append(int(points[j]))
        j = previous[k, j]
    return breakpoints[::-1]


def segment_gains(cost, start, end, splits):
    """Cost of ``[start, end)`` minus the costs of its two parts at each split (broadcast),
    priced in one call."""
    start, end, splits = (a.ravel() for a in np.broadcast_arrays(start, end, splits))
    k = len(splits)
    prices = cost.errors(np.concatenate([start, start, splits]), np.concatenate([end, splits, end]))
    return prices[:k] - prices[k : 2 * k] - prices[2 * k :]


def binseg(cost, n, min_size, jump, n_bkps=None, pen=None, epsilon=None):
    """Greedy binary segmentation: split where the gain is largest, until the rule stops it."""
    rule, value = stopping_rule(n_bkps, pen, epsilon)
    check_feasible(n, n_bkps if rule == "n_bkps" else 0, jump, min_size)
    best_split = {}  # segment -> (gain, split), the segment's best cut

    def best_of(start, end):
        if (start, end) not in best_split:
            splits = candidates(start, end, jump, min_size)
            gains = segment_gains(cost, start, end, splits) if len(splits) else np.array([])
            finite = np.flatnonzero(~np.isnan(gains))
            best_split[start, end] = (
                (-np.inf, None)
                if not len(finite)
                else (
                    float(gains[finite[np.argmax(gains[finite])]]),
                    int(splits[finite[np.argmax(gains[finite])]]),
                )
            )
        return best_split[start, end]

    bounds = [0, n]
    total = cost.error(0, n)
    while True:
        if rule == "n_bkps" and len(bounds) - 2 >= value:
            break
        if rule == "epsilon" and total <= value:
            break
        options = [(best_of(a, b), a, b) for a, b in zip(bounds[:-1], bounds[1:])]
        (gain, split), _, _ = max(options, key=lambda o: o[0][0])
        # With pen or epsilon, a split that lowers nothing (beyond rounding) cannot help.
        least = value if rule == "pen" else ROUNDING * abs(total)
        if split is None or (rule != "n_bkps" and not gain > least):
            break
        bounds = sorted(bounds + [split])
        total -= gain
    return bounds[1:]


def _fine_partition(n, min_size, jump):
    """Change points halving each segment, at the admissible point nearest its middle
    (the earlier of two as near), until none can be halved; every segment of a level
    at once."""
    points = []
    starts, ends = np.array([0], dtype=np.int64), np.array([n], dtype=np.int64)
    while len(starts):
        first = np.maximum(starts + min_size, 1)
        first += -first % jump
        room = ends - min_size - first
        halved = room >= 0
        starts, ends, first, room = starts[halved], ends[halved], first[halved], room[halved]
        last = first + room // jump * jump
        twice_middle = starts + ends
        low = np.clip(first + (twice_middle // 2 - first) // jump * jump, first, last)
        high = np.minimum(low + jump, last)
        split = np.where(
            np.abs(2 * low - twice_middle) <= np.abs(2 * high - twice_middle), low, high
        )
        points.append(split)
        starts, ends = np.concatenate([starts, split]), np.concatenate([split, ends])
    return np.sort(np.concatenate(points)).tolist()


def bottom_up(cost, n, min_size, jump, n_bkps=None, pen=None, epsilon=None):
    """Greedy merging of a fine partition: merge where the loss is least, until the rule stops."""
    rule, value = stopping_rule(n_bkps, pen, epsilon)
    check_feasible(n, n_bkps if rule == "n_bkps" else 0, jump, min_size)
    bounds = np.array([0] + _fine_partition(n, min_size, jump) + [n], dtype=np.int64)
    merge = getattr(cost, "merge_bottom_up", None)
    if merge is not None:  # the library's costs merge in the library, in one call
        return merge(bounds, rule, value)

    def losses_at(i):
        """What merging the segments either side of bounds[i + 1] costs; NaN never merges."""
        loss = segment_gains(cost, bounds[i], bounds[i + 2], bounds[i + 1])
        return np.where(np.isnan(loss), np.inf, loss)

    losses = losses_at(np.arange(len(bounds) - 2))
    total = float(np.sum(cost.errors(bounds[:-1], bounds[1:])))
    while len(bounds) > 2:
        if rule == "n_bkps" and len(bounds) - 2 <= value:
            break
        i = int(np.argmin(losses))
        loss = float(losses[i])
        if (
            loss == np.inf
            or (rule == "pen" and loss > value)
            or (rule == "epsilon" and total > value)
        ):
            break
        bounds = np.delete(bounds, i + 1)
        total += loss
        losses = np.delete(losses, i)
        changed = np.arange(max(i - 1, 0), min(i + 1, len(bounds) - 2))
        losses[changed] = losses_at(changed)
    return [int(b) for b in bounds[1:]]


def _peaks(scores, order):
    """Positions strictly above their ``order`` neighbours on either side (wrapping round)."""
    peak = np.ones(len(scores), dtype=bool)
    for shift in range(1, order + 1):
        peak &= (scores > np.roll(scores, shift)) & (scores > np.roll(scores, -shift))
    return np.flatnonzero(peak)


def window(cost, n, width, min_size, jump, n_bkps=None, pen=None, epsilon=None):
    """Peaks of the gain of cutting a window of ``width`` in its middle, largest first."""
    rule, value = stopping_rule(n_bkps, pen, epsilon)
    check_feasible(n, n_bkps if rule == "n_bkps" else 0, jump, min_size)
    half = width // 2
    first = half + -half % jump
    positions = np.arange(first, n - half, jump, dtype=np.int64)
    with np.errstate(invalid="ignore"):
        scores = segment_gains(cost, positions - half, positions + half, positions)
    scores = np.nan_to_num(scores, nan=0.0, posinf=0.0, neginf=0.0)
    peaks = _peaks(scores, max(max(width, min_size) // (2 * jump), 1))
    peaks = [int(positions[i]) for i in peaks[np.argsort(-scores[peaks], kind="stable")]]
    if rule == "n_bkps":
        return sorted(peaks[:value]) + [n]
    chosen = []
    total = cost.error(0, n)
    for point in peaks:
        if rule == "epsilon" and total <= value:
            break
        trial = sorted(chosen + [point])
        bounds = [0] + trial + [n]
        new_total = float(np.sum(cost.errors(bounds[:-1], bounds[1:])))
        if rule == "pen" and not total - new_total > value:
            break
        chosen, total = trial, new_total
    return sorted(chosen) + [n]
