"""Greedy binary segmentation under the weighted least-squares cost."""

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..checks import as_int, as_signal, as_weights, check_no_overflow, counted, uses_old_name
from ..results import BinarySegmentation
from ..time_axis import labelled


def weighted_cost(x, weights):
    """Q - |S|^2 / W of the whole signal: the cost before any split."""
    total = np.sum(weights)
    weighted_sum = weights @ x
    return float(np.sum(weights * np.sum(x * x, axis=1)) - weighted_sum @ weighted_sum / total)


@labelled
def binary_segmentation(
    signal: ArrayLike,
    n_change_points: Optional[int] = None,
    weights: Optional[ArrayLike] = None,
    *,
    n_splits: Optional[int] = None,
) -> BinarySegmentation:
    """Greedy binary segmentation: ``n_change_points`` cuts, each where the cost falls most.

    The cost of a segment is its weighted within-segment sum of squares,
    ``sum w_i |x_i|^2 - |sum w_i x_i|^2 / sum w_i``.  Every position is a possible
    cut (there is no minimum segment length).

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        n_change_points: number of cuts, 0..n_samples - 1.
        n_splits: deprecated name of ``n_change_points``.
        weights: one positive weight per observation (default: all ones).

    Returns:
        BinarySegmentation: ``positions`` and ``deltas`` in the order the cuts
        were taken; ``costs[k]`` the total cost after k cuts;
        ``change_points(k)`` gives the first k cuts, sorted (and
        ``change_times(k)`` their index labels for a pandas signal).

    Time O(n d log n) for a balanced split tree, O(n d K) at worst.

    Example::

        result = tavrik.binary_segmentation(signal, 10)
        result.change_points(3), result.gains[:3]
    """
    if uses_old_name(n_change_points, "n_change_points", n_splits, "n_splits"):
        n_change_points = n_splits
    x = as_signal(signal)
    n, d = x.shape
    splits = as_int(
        n_change_points,
        "n_change_points",
        minimum=0,
        maximum=n - 1,
        why=f" (a signal of {counted(n, 'observation')} has {counted(n - 1, 'place')} to cut)",
    )
    w = as_weights(weights, n)
    check_no_overflow(x, "signal times weights", weights=w)
    columns = np.asfortranarray(x)
    positions = np.full(splits, -1, dtype=np.int32)
    deltas = np.full(splits, np.nan)
    native.call(
        "Call_BinSeg",
        native.doubles(columns),
        native.doubles(w),
        native.int_ref(splits),
        native.int_ref(n),
        native.int_ref(d),
        native.ints(positions),
        native.doubles(deltas),
    )
    costs = weighted_cost(x, w) + np.concatenate([[0.0], np.cumsum(deltas)])
    return BinarySegmentation(
        method="binseg",
        n_samples=n,
        costs=costs,
        complete=(splits == n - 1),
        params={},
        positions=positions,
        deltas=deltas,
    )
