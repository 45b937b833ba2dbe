"""Defaults for segmenting a raw signal, from missing values to the chosen change points.

- Missing values (NaN): an error naming the first one, unless the caller
  asks for ``missing="interpolate"`` (linear in time within each column; the
  ends take the nearest observed value).  Infinities are always an error.
- Scaling: each column centred and divided by its standard deviation, so
  that no dimension dominates by its units alone (constant columns are only
  centred).
- Kernel: Gaussian, bandwidth by the median heuristic on the scaled signal;
  it sees changes in mean, spread and shape alike.
- Minimum segment length: :func:`default_min_size`.
- Number of change points: :func:`tavrik.selection.select_segments` with its
  default, the "bic" penalty.
- Levels or trends: many measured series drift or trend between their
  changes, and steps in the level alone would cut a trend into a staircase.
  So the levels' choice is weighed against a piecewise-linear segmentation
  (:mod:`tavrik.methods.trend`: each segment its own line in time), and the one
  with the lower Schwarz criterion is kept.  Both are priced with one noise
  level: the long-run variance of the residuals around a line within each of
  the levels' segments, which leaves out the steps found and the trends
  within them.  A change point costs (d + 1) noise variances times log n (d
  levels and a position, as in :func:`tavrik.selection.noise.bic_penalty`), and
  each slope a share of a level: ``TREND_SLOPE_PRICE`` when the trends' own
  number of change points is chosen, ``SLOPE_PRICE`` when the trends are
  weighed against the levels, so that steps stay steps.
"""

import dataclasses

import numpy as np

from .. import methods
from ..checks import as_numeric_array, as_signal, check_choice
from ..errors import InvalidValueError, NonFiniteValueError
from ..results import PenalisedSegmentation
from .noise import bic_penalty
from .number import Selection, selected

MISSING = ("error", "interpolate")
REPRESENTATIONS = ("auto", "levels", "trends", "differences")

#: What a slope costs, as a share of what a level costs (the noise variance
#: times log n), when the trends are weighed against the levels ...
SLOPE_PRICE = 0.75
#: ... and when the trends' own number of change points is chosen.  Annotated
#: changes of trend are often gentle: on the benchmark's annotated series any
#: comparison price from 0 to 0.875 scores the same (1 scores lower), and a
#: choice price above 0.375 misses gentle changes (0.125 scores best); signals
#: made of steps need a high comparison price, straight noisy lines a choice
#: price well above 0.
TREND_SLOPE_PRICE = 0.25

#: Observations a segment needs by default: enough that one outlier is never a segment.
DEFAULT_MIN_SIZE = 5


def default_min_size(n_samples):
    """``DEFAULT_MIN_SIZE``, reduced on short signals so at least 4 segments still fit."""
    return max(1, min(DEFAULT_MIN_SIZE, n_samples // 4))


def fill_missing(signal, missing="error", name="signal", option="missing='interpolate'"):
    """The signal as float64 (n, d) with its NaNs handled as ``missing`` says.

    ``name`` and ``option`` word the error: what the signal is called and how
    the caller asks for interpolation.
    """
    check_choice(missing, "missing", MISSING)
    x = np.array(as_numeric_array(signal, "signal"), dtype=np.float64)
    if x.ndim == 1:
        x = x[:, np.newaxis]
    gaps = np.isnan(x)
    if x.ndim != 2 or not gaps.any():
        return x
    first = np.unravel_index(np.flatnonzero(gaps)[0], x.shape)
    if missing == "error":
        raise NonFiniteValueError(
            f"{name} holds nan at observation {first[0]}, column {first[1]}: a missing "
            f"value ({int(gaps.sum())} in all); pass {option} to fill them linearly in time",
            (int(first[0]), int(first[1])))
    time = np.arange(x.shape[0])
    for column in range(x.shape[1]):
        holes = gaps[:, column]
        if holes.all():
            raise InvalidValueError(f"column {column} of {name} has no observed value to "
                                    f"interpolate from")
        if holes.any():
            x[holes, column] = np.interp(time[holes], time[~holes], x[~holes, column])
    return x


def standardise(signal):
    """Each column centred and divided by its standard deviation (if not zero)."""
    x = as_signal(signal)
    x = x - x.mean(axis=0)
    spread = x.std(axis=0)
    spread[spread == 0] = 1.0
    return x / spread


def prepare(signal, scale=True, missing="error"):
    """The signal ready to segment: missing values handled, then scaled if asked."""
    x = fill_missing(signal, missing)
    return standardise(x) if scale else as_signal(x)


def level_residual(signal, change_points):
    """Sum of squared deviations from the segment means (least squares of levels)."""
    x = as_signal(signal)
    bounds = [0] + list(change_points) + [x.shape[0]]
    return float(sum(np.sum((x[a:b] - x[a:b].mean(axis=0))**2)
                     for a, b in zip(bounds[:-1], bounds[1:])))


def detect(signal, method="kernel", kernel="gaussian", bandwidth=None, min_size=None,
           scale=True, missing="error", selection="bic", representation="auto", n_jobs=None,
           **selection_options):
    """Segment a raw signal with the defaults above; returns (result, selection).

    ``method`` is "kernel" (with ``kernel``, ``bandwidth`` and ``min_size``),
    "binseg" or "restricted" (least squares; the latter with change points
    on the multiples of ``min_size``): how the levels are segmented.
    ``selection`` and ``selection_options`` go to
    :func:`tavrik.selection.select_segments` for the levels.

    ``representation``: "levels" keeps the levels' choice; "trends" takes
    the piecewise-linear segmentation priced as described above; "auto" (the
    default) whichever of the two has the lower criterion, ties to the
    levels; with ``selection="slope"``, which measures no noise level, it
    keeps the levels.  "differences" segments the first differences by least
    squares (the kernel method with the linear kernel) with ``selection``:
    the result is then that of the differences (``n_samples - 1``
    observations), and the selection's change points are the signal's.
    ``selection.representation`` says which was kept.

    ``n_jobs``: threads for the kernel programme, as in
    :func:`tavrik.kernel_segmentation` (default: every core on long signals).
    """
    check_choice(representation, "representation", REPRESENTATIONS)
    x = prepare(signal, scale, missing)
    if representation == "differences":
        return _differences(x, method, min_size, scale, selection, selection_options, n_jobs)
    options = method_defaults(method, x.shape[0], kernel, bandwidth, min_size, n_jobs)
    result, chosen = selected(method, x, selection, selection_options, **options)
    if representation == "levels" or (representation == "auto" and selection != "bic"):
        return result, chosen
    noise = selection_options.get("noise", "long_run")
    pen = bic_penalty(x, estimate=noise, change_points=chosen.change_points, around="lines")
    # What a trend segment's d slopes cost, at a price per slope relative to a level.
    d = x.shape[1]
    level = pen / (d + 1)
    trend_pen = pen + TREND_SLOPE_PRICE * d * level
    trend_size = default_min_size(x.shape[0]) if min_size is None else min_size
    trends, k = methods.penalised("trend", x, trend_pen, min_size=trend_size)
    if isinstance(trends, PenalisedSegmentation):
        # The search fixed the number; a table around it is cheap and shows the cost curve.
        limit = methods.get_method("trend").limit(x.shape[0], min_size=trend_size)
        trends = methods.run("trend", x, min(limit, max(methods.FIRST_TABLE_SIZE, 2 * k)),
                             min_size=trend_size)
    trend_choice = Selection(k, trends.change_points(k), "bic",
                             trends.costs + trend_pen * np.arange(len(trends.costs)), trend_pen,
                             representation="trends")
    if representation == "trends":
        return trends, trend_choice
    levels = level_residual(x, chosen.change_points) + pen * chosen.n_change_points
    if trends.costs[k] + pen * k + SLOPE_PRICE * d * level * (k + 1) < levels:
        return trends, trend_choice
    return result, chosen


def _differences(x, method, min_size, scale, selection, selection_options, n_jobs):
    if x.shape[0] < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    differences = np.diff(x, axis=0)
    differences = standardise(differences) if scale else differences
    options = method_defaults(method, differences.shape[0], "linear", None, min_size, n_jobs)
    result, chosen = selected(method, differences, selection, selection_options, **options)
    return result, dataclasses.replace(chosen, representation="differences",
                                       change_points=[c + 1 for c in chosen.change_points])


def method_defaults(method, n_samples, kernel="gaussian", bandwidth=None, min_size=None,
                    n_jobs=None):
    """The options of ``method`` that the pipeline sets, as the dispatcher takes them."""
    min_size = default_min_size(n_samples) if min_size is None else min_size
    if method == "kernel":
        return {"kernel": kernel, "bandwidth": bandwidth, "min_size": min_size, "n_jobs": n_jobs}
    if method == "restricted":
        return {"min_size": min_size, "jump": min_size}
    methods.get_method(method)
    return {}
