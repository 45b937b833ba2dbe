"""Least-squares segmentation of long signals in the library, near-linear in the length.

The exact programmes cost time quadratic in the length, so a long signal
takes another route (``Call_CandidateSegmentation``): greedy binary
segmentation proposes up to ``candidates`` cuts; the exact programme over
those cuts finds the best segmentation for every number of change points;
and each change point of each is then moved to its best place within
``radius`` observations, its neighbours held, until none moves.  A segment
costs its least-squares residual around its mean ("levels") or around its
line in time ("trends") in every dimension.

The answer is exact whenever the true change points are among the cuts
proposed, or within ``radius`` of one; a cut binary segmentation never
proposes (a small change hidden between two large ones of opposite sign,
say) is missed where the exact programme would find it.
"""

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..interface import whole_constant
from ..checks import as_int, as_min_size, as_signal, check_no_overflow
from ..results import CandidateSegmentation

#: Library model codes of the two segment costs.
MODELS = {"levels": 0, "trends": 1}
#: The library's defaults (TAVRIK_LONG_CANDIDATES, TAVRIK_LONG_RADIUS) under the
#: names this module gave them: cuts binary segmentation proposes, far more than a
#: signal's change points and far fewer than its observations, and observations
#: either side of a change point that its refinement searches.
_DEFAULTS = {"CANDIDATES": "long_candidates", "RADIUS": "long_radius"}


def __getattr__(name):
    if name in _DEFAULTS:
        return whole_constant(_DEFAULTS[name])
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def candidate_segmentation(
    signal: ArrayLike,
    n_change_points: int,
    representation: str = "levels",
    min_size: int = 5,
    candidates: Optional[int] = None,
    radius: Optional[int] = None,
    progress: Optional[native.Progress] = None,
) -> CandidateSegmentation:
    """Best segmentations for 0..n_change_points change points by the candidate route.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims).
        n_change_points: the table's largest number of change points (fewer
            rows when binary segmentation proposes fewer cuts).
        representation: "levels" (a mean per segment) or "trends" (a line
            in time per segment).
        min_size: least observations per segment.
        candidates: cuts binary segmentation proposes at most (default: the
            library's, 400).
        radius: how far the refinement moves a change point at most
            (default: the library's, 50).
        progress: a :class:`tavrik.Progress` to watch and cancel the
            call from another thread.

    Returns:
        a :class:`tavrik.results.CandidateSegmentation`.
    """
    x = np.ascontiguousarray(as_signal(signal))
    n, d = x.shape
    model = MODELS[representation]
    min_size = as_min_size(min_size, n)
    rows = as_int(n_change_points, "n_change_points", minimum=0) + 1
    candidates = (
        whole_constant("long_candidates")
        if candidates is None
        else as_int(candidates, "candidates", minimum=0)
    )
    radius = (
        whole_constant("long_radius") if radius is None else as_int(radius, "radius", minimum=0)
    )
    check_no_overflow(x, "signal")
    # Exactly rescaled to a largest magnitude in [0.5, 1): a line's sums of time
    # times value overflow on values whose squares do not; costs scale back exactly.
    exponent = int(np.frexp(np.max(np.abs(x), initial=0.0))[1])
    x = np.ldexp(x, -exponent)
    points = np.zeros((rows, max(rows - 1, 1)), dtype=np.int32)
    costs = np.full(rows, np.nan)
    found = np.zeros(1, dtype=np.int32)
    cells = (None, None) if progress is None else progress.cells()
    native.call(
        "Call_CandidateSegmentation",
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        native.int_ref(model),
        native.int_ref(min_size),
        native.int_ref(candidates),
        native.int_ref(radius),
        native.int_ref(rows),
        native.ints(points),
        native.doubles(costs),
        native.ints(found),
        *cells,
    )
    rows_found = int(found[0])
    return CandidateSegmentation(
        method="long_signal",
        n_samples=n,
        costs=np.ldexp(costs[:rows_found], 2 * exponent),
        complete=rows_found < rows,
        params={
            "representation": representation,
            "min_size": min_size,
            "candidates": candidates,
            "radius": radius,
        },
        point_table=points[:rows_found].astype(np.int64),
    )
