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
"""

import numpy as np

from . import methods
from ._checks import _numeric_array, as_signal
from .errors import InvalidValueError, NonFiniteValueError

MISSING = ("error", "interpolate")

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


def detect(signal, method="kernel", kernel="gaussian", bandwidth=None, min_size=None,
           scale=True, missing="error", selection="bic", **selection_options):
    """Segment a raw signal with the defaults above; returns (result, selection).

    ``method`` is "kernel" (with ``kernel``, ``bandwidth`` and ``min_size``),
    "binseg" or "restricted" (least squares; the latter with change points
    on the multiples of ``min_size``).  ``selection`` and
    ``selection_options`` go to :func:`tavrik.selection.select_segments`.
    """
    x = prepare(signal, scale, missing)
    options = method_defaults(method, x.shape[0], kernel, bandwidth, min_size)
    return methods.selected(method, x, selection, selection_options, **options)


def method_defaults(method, n_samples, kernel="gaussian", bandwidth=None, min_size=None):
    """The options of ``method`` that the pipeline sets, as the dispatcher takes them."""
    min_size = default_min_size(n_samples) if min_size is None else min_size
    if method == "kernel":
        return {"kernel": kernel, "bandwidth": bandwidth, "min_size": min_size}
    if method == "restricted":
        return {"min_size": min_size, "jump": min_size}
    methods.get_method(method)
    return {}
