"""Dynamic programming over caller-chosen segment ends (weighted least squares)."""

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..checks import (
    as_candidates,
    as_jobs,
    as_segments,
    as_signal,
    as_weights,
    check_no_overflow,
    counted,
)
from ..results import RestrictedSegmentation
from ..time_axis import labelled
from .grid import GRID_JUMP, GRID_MIN_SIZE, segment_ends

#: From this many candidates on the restricted programme uses every core by default.
LONG_RESTRICTED = 2000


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


@labelled
def restricted_segmentation(
    signal: ArrayLike,
    candidates: ArrayLike,
    max_segments: Optional[int] = None,
    weights: Optional[ArrayLike] = None,
    n_jobs: Optional[int] = None,
    *,
    max_change_points: Optional[int] = None,
) -> RestrictedSegmentation:
    """Optimal segmentations whose segments end only at ``candidates``.

    The cost of a segment is its weighted within-segment sum of squares, as
    in :func:`binary_segmentation`; prefix sums make each segment O(d).

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        candidates: strictly increasing indices of observations at which a
            segment may end; the last must be n_samples - 1.  A change point
            is therefore a candidate plus one.
        max_change_points: the most change points, 0..len(candidates) - 1;
            tables for K = max_change_points + 1 segments.
        max_segments: deprecated, K itself (max_change_points + 1); the
            third argument when given by position.
        weights: one positive weight per observation (default: all ones).
        n_jobs: threads (the tables are the same bits on any number): a
            count, -1 for every core, or None (default) for every core on
            LONG_RESTRICTED candidates or more and one thread on fewer.

    Returns:
        RestrictedSegmentation with tables over the candidates:
        ``costs[k]``, ``change_points(k)``, ``segments(k)`` (and
        ``change_times(k)`` for a pandas signal).

    Example::

        ends = np.append(np.arange(9, len(signal) - 1, 10), len(signal) - 1)
        result = tavrik.restricted_segmentation(signal, ends, max_change_points=4)

    Time O(m^2 (d + K)) for m candidates.
    """
    x = as_signal(signal)
    n, d = x.shape
    cand = as_candidates(candidates, n)
    m = len(cand)
    segments = as_segments(
        max_change_points,
        max_segments,
        m,
        why=f" (there {'is' if m == 1 else 'are'} {counted(m, 'candidate segment end')})",
    )
    w = as_weights(weights, n)
    check_no_overflow(x, "signal times weights", weights=w)
    sums, squares, totals = prefix_sums(x, w)
    back = np.full((segments, m), -1, dtype=np.int32)
    cost = np.full((segments, m), np.nan)
    cores = native.available_cores()
    threads = as_jobs(n_jobs, cores, lambda: cores if m >= LONG_RESTRICTED else 1)
    threaded = (native.int_ref(threads),) if threads > 1 else ()
    native.call(
        "Call_RestrictedDP" + (native.THREADED_SUFFIX if threaded else ""),
        native.doubles(sums),
        native.doubles(squares),
        native.doubles(totals),
        native.int_ref(n),
        native.int_ref(d),
        native.ints(cand),
        native.int_ref(m),
        native.int_ref(segments),
        native.ints(back),
        native.doubles(cost),
        *threaded,
    )
    return RestrictedSegmentation(
        method="restricted",
        n_samples=n,
        costs=cost[:, m - 1].copy(),
        complete=(segments == m),
        params={},
        candidates=cand,
        cost_table=cost,
        back_table=back,
    )


def grid_segmentation(
    signal, max_change_points, candidates=None, jump=GRID_JUMP, min_size=GRID_MIN_SIZE, weights=None
):
    """:func:`restricted_segmentation` over :func:`segment_ends`."""
    x = as_signal(signal)
    # The grid's routes (estimators, the command line) keep to one thread.
    return restricted_segmentation(
        x,
        segment_ends(len(x), candidates, jump, min_size),
        weights=weights,
        n_jobs=1,
        max_change_points=max_change_points,
    )
