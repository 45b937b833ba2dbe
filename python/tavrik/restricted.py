"""Dynamic programming over caller-chosen segment ends (weighted least squares)."""

import numpy as np

from . import _native
from ._checks import as_candidates, as_int, as_signal, as_weights, check_no_overflow
from .errors import UnsupportedParameterError
from .results import RestrictedSegmentation
from .time_axis import labelled


def prefix_sums(x, weights):
    """The three prefix arrays of the restricted programme.

    S (column-major, n x d): weighted sums through each observation,
    inclusive.  Q and W (n + 1 each, entry 0 the empty prefix): weighted sums
    of squared norms and of weights over the first t observations.
    """
    weighted = x * weights[:, np.newaxis]
    sums = np.asfortranarray(np.cumsum(weighted, axis=0))
    squares = np.concatenate([[0.0], np.cumsum(weights * np.sum(x * x, axis=1))])
    totals = np.concatenate([[0.0], np.cumsum(weights)])
    return sums, squares, totals


def check_grid(jump, min_size):
    """Validated (jump, min_size); min_size must not exceed jump."""
    jump = as_int(jump, "jump", minimum=1)
    min_size = as_int(min_size, "min_size", minimum=1)
    if min_size > jump:
        raise UnsupportedParameterError(
            f"min_size={min_size} larger than jump={jump} cannot be enforced over candidate "
            f"positions; use jump >= min_size, or the kernel method with the linear kernel, "
            f"which optimises the same least-squares cost with a minimum segment length")
    return jump, min_size


def grid_candidates(n, jump, min_size):
    """Segment ends that keep change points on multiples of ``jump``.

    Change points (first observations of segments) are the multiples of
    ``jump`` that leave at least ``min_size`` observations on either side;
    the ends are those minus one, and the signal's last observation.  Every
    segment between two such change points is then at least ``jump`` long,
    so ``min_size`` holds everywhere only when ``min_size <= jump``.
    """
    jump, min_size = check_grid(jump, min_size)
    return ends_on_grid(n, jump, min_size)


def ends_on_grid(n, jump, min_size):
    """:func:`grid_candidates` without the check: min_size may exceed jump."""
    points = np.arange(jump, n, jump)
    points = points[(points >= min_size) & (points <= n - min_size)]
    return np.append(points - 1, n - 1).astype(np.int64)


@labelled
def restricted_segmentation(signal, candidates, max_segments, weights=None):
    """Optimal segmentations whose segments end only at ``candidates``.

    The cost of a segment is its weighted within-segment sum of squares, as
    in :func:`binary_segmentation`; prefix sums make each segment O(d).

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        candidates: strictly increasing indices of observations at which a
            segment may end; the last must be n_samples - 1.  A change point
            is therefore a candidate plus one.
        max_segments: largest number of segments K, 1..len(candidates).
        weights: one positive weight per observation (default: all ones).

    Returns:
        RestrictedSegmentation with tables over the candidates.

    Time O(m^2 (d + K)) for m candidates.
    """
    x = as_signal(signal)
    n, d = x.shape
    cand = as_candidates(candidates, n)
    m = len(cand)
    segments = as_int(max_segments, "max_segments", minimum=1, maximum=m,
                      why=f" (there are {m} candidate segment ends)")
    w = as_weights(weights, n)
    check_no_overflow(x, "signal times weights", weights=w)
    sums, squares, totals = prefix_sums(x, w)
    back = np.full((segments, m), -1, dtype=np.int32)
    cost = np.full((segments, m), np.nan)
    _native.call("Call_RestrictedDP", _native.doubles(sums), _native.doubles(squares),
                 _native.doubles(totals), _native.int_ref(n), _native.int_ref(d),
                 _native.ints(cand), _native.int_ref(m), _native.int_ref(segments),
                 _native.ints(back), _native.doubles(cost))
    return RestrictedSegmentation(
        method="restricted", n_samples=n, costs=cost[:, m - 1].copy(),
        complete=(segments == m), params={}, candidates=cand, cost_table=cost,
        back_table=back)
