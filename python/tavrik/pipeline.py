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
- Levels or differences: when the residuals around the chosen level
  segments are still persistent (:func:`residual_persistence` at least
  ``PERSISTENCE_LIMIT``), the series wanders or trends in a way that steps
  in its level do not describe: steps would cut a trend into a staircase.
  Its first differences are segmented instead, by least squares, so that the
  change points are where the slope changes.
"""

import dataclasses

import numpy as np

from . import methods
from ._checks import _numeric_array, as_signal
from .errors import InvalidValueError, NonFiniteValueError

MISSING = ("error", "interpolate")
REPRESENTATIONS = ("auto", "levels", "differences")

#: Residual lag-1 autocorrelation from which the levels are taken to trend or wander.
#: Shocks then keep a third of their size five observations on (0.8^5), the
#: default minimum segment length, and the long-run variance is nine times the
#: variance: level segments no longer describe the noise.  Any value from 0.70
#: to 0.90 does about as well on the annotated series of the benchmark.
PERSISTENCE_LIMIT = 0.8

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
    if missing not in MISSING:
        raise InvalidValueError(f"missing must be one of {', '.join(map(repr, MISSING))}, "
                                f"got {missing!r}")
    x = np.array(_numeric_array(signal, "signal"), dtype=np.float64)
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


def residual_persistence(signal, change_points):
    """Lag-1 autocorrelation of the residuals around the segment means.

    Pooled over the columns: sum of products of consecutive residuals over
    the sum of their squares.  Near 0 for independent noise around true
    steps; near 1 when the segments leave a trend or a random walk behind.
    0 for a signal without any residual.
    """
    x = as_signal(signal)
    bounds = [0] + list(change_points) + [x.shape[0]]
    residuals = np.concatenate([x[a:b] - x[a:b].mean(axis=0)
                                for a, b in zip(bounds[:-1], bounds[1:])])
    total = float(np.sum(residuals * residuals))
    if total == 0:
        return 0.0
    return float(np.sum(residuals[1:] * residuals[:-1])) / total


def detect(signal, method="kernel", kernel="gaussian", bandwidth=None, min_size=None,
           scale=True, missing="error", selection="bic", representation="auto",
           **selection_options):
    """Segment a raw signal with the defaults above; returns (result, selection).

    ``method`` is "kernel" (with ``kernel``, ``bandwidth`` and ``min_size``),
    "binseg" or "restricted" (least squares; the latter with change points
    on the multiples of ``min_size``).  ``selection`` and
    ``selection_options`` go to :func:`tavrik.selection.select_segments`.

    ``representation``: "levels" segments the signal itself; "differences"
    its first differences, by least squares (the kernel method with the
    linear kernel), so that changes of slope are found; "auto" segments the
    levels and turns to the differences when :func:`residual_persistence`
    of the levels' choice is at least ``PERSISTENCE_LIMIT``.  With
    differences the result is that of the differences (``n_samples - 1``
    observations) and ``selection.differenced`` is True; the selection's
    change points are the signal's all the same.
    """
    if representation not in REPRESENTATIONS:
        raise InvalidValueError(f"representation must be one of "
                                f"{', '.join(map(repr, REPRESENTATIONS))}, got {representation!r}")
    x = prepare(signal, scale, missing)
    if representation != "differences":
        options = method_defaults(method, x.shape[0], kernel, bandwidth, min_size)
        result, chosen = methods.selected(method, x, selection, selection_options, **options)
        if (representation == "levels"
                or residual_persistence(x, chosen.change_points) < PERSISTENCE_LIMIT):
            return result, chosen
    if x.shape[0] < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    differences = np.diff(x, axis=0)
    differences = standardise(differences) if scale else differences
    options = method_defaults(method, differences.shape[0], "linear", None, min_size)
    result, chosen = methods.selected(method, differences, selection, selection_options,
                                      **options)
    return result, dataclasses.replace(chosen, differenced=True,
                                       change_points=[c + 1 for c in chosen.change_points])


def method_defaults(method, n_samples, kernel="gaussian", bandwidth=None, min_size=None):
    """The options of ``method`` that the pipeline sets, as the dispatcher takes them."""
    min_size = default_min_size(n_samples) if min_size is None else min_size
    if method == "kernel":
        return {"kernel": kernel, "bandwidth": bandwidth, "min_size": min_size}
    if method == "restricted":
        return {"min_size": min_size, "jump": min_size}
    methods.get_method(method)
    return {}
