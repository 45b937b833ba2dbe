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
import inspect

import numpy as np

from .. import methods
from ..methods import registry
from ..checks import as_numeric_array, as_signal, check_choice
from ..errors import InvalidTypeError, InvalidValueError, NonFiniteValueError
from ..results import PenalisedSegmentation
from ..time_axis import NO_LABELS, split_labels, time_numbers, with_labels
from .noise import bic_penalty
from .number import Selection, select_segments, selected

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


def fill_missing(signal, missing="error", name="signal", option="missing='interpolate'",
                 times=None, row_name=None, columns=None):
    """The signal as float64 (n, d) with its NaNs handled as ``missing`` says.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims); NaN is missing.
        missing: "error" (default) refuses a NaN, naming the first;
            "interpolate" fills each column linearly in time, the ends
            taking the nearest observed value.
        name, option: how the error calls the signal and the way to ask
            for interpolation.
        times: the time of each observation (numbers, increasing), so that
            a gap is filled in proportion to the time it spans; default:
            the observations are evenly spaced.
        row_name: ``row_name(r)`` words where observation r is (default:
            "observation r"), e.g. its line in a file.
        columns: the columns' names for the error (default: their numbers).
    """
    check_choice(missing, "missing", MISSING)
    x = np.array(as_numeric_array(signal, "signal"), dtype=np.float64)
    if x.ndim == 1:
        x = x[:, np.newaxis]
    gaps = np.isnan(x)
    if x.ndim != 2 or not gaps.any():
        return x
    first = np.unravel_index(np.flatnonzero(gaps)[0], x.shape)
    row_name = row_name or (lambda row: f"observation {row}")
    column_name = (lambda j: repr(columns[j])) if columns else str
    if missing == "error":
        raise NonFiniteValueError(
            f"{name} holds a missing value at {row_name(int(first[0]))}, column "
            f"{column_name(int(first[1]))} ({int(gaps.sum())} in all); pass {option} to "
            f"fill them linearly in time",
            (int(first[0]), int(first[1])))
    time = np.arange(x.shape[0]) if times is None else np.asarray(times, dtype=np.float64)
    for column in range(x.shape[1]):
        holes = gaps[:, column]
        if holes.all():
            raise InvalidValueError(f"column {column_name(column)} of {name} has no observed "
                                    f"value to "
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


def prepare(signal, scale=True, missing="error", times=None):
    """The signal ready to segment: missing values handled, then scaled if asked."""
    x = fill_missing(signal, missing, times=times)
    return standardise(x) if scale else as_signal(x)


def level_residual(signal, change_points):
    """Sum of squared deviations from the segment means (least squares of levels)."""
    x = as_signal(signal)
    bounds = [0] + list(change_points) + [x.shape[0]]
    return float(sum(np.sum((x[a:b] - x[a:b].mean(axis=0))**2)
                     for a, b in zip(bounds[:-1], bounds[1:])))


def detect(signal, method="kernel", kernel="gaussian", bandwidth=None, min_size=None,
           scale=True, missing="error", selection="bic", representation="auto",
           **selection_options):
    """Segment a raw signal and choose the number of change points.

    The defaults are the ones in this module's description: missing values
    refused, columns standardised, a Gaussian kernel with the median
    heuristic's bandwidth, segments of ``default_min_size`` observations or
    more, the number chosen by the "bic" penalty, and levels weighed
    against trends.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims), or a pandas
            Series or DataFrame: its index is then the time axis (missing
            values are interpolated in time, results carry the labels) and
            its columns name the dimensions.
        method: how the levels are segmented: "kernel" (default, with
            ``kernel``, ``bandwidth``, ``min_size``), "binseg" or
            "restricted" (least squares; change points on the multiples of
            ``min_size``).
        kernel: "gaussian" (default; "rbf" is the same), "linear",
            "gaussian_sum" or "energy".
        bandwidth: the Gaussian bandwidth; default: the median heuristic on
            the scaled signal.
        min_size: least observations per segment; default
            :func:`default_min_size` (5, fewer on signals shorter than 20).
        scale: standardise each column first (default True).
        missing: "error" (default) or "interpolate" (linearly in time).
        selection: "bic" (default) or "slope": how the number of change
            points is chosen (:func:`tavrik.selection.select_segments`,
            which also takes ``selection_options`` such as ``noise`` and
            ``refine``).
        representation: "auto" (default) keeps the levels or the trends
            (a line in time per segment), whichever has the lower
            criterion, ties to the levels, and the levels with
            ``selection="slope"``, which measures no noise level; "levels"
            or "trends" keeps that one; "differences" segments the first
            differences by least squares (the result then has
            ``n_samples - 1`` observations; the selection's change points
            are still the signal's).

    Returns:
        (result, selection): ``result`` is the table of best segmentations
        (``result.costs[k]``, ``result.change_points(k)``,
        ``result.change_times(k)``); ``selection`` the choice:
        ``n_change_points``, ``n_segments``, ``change_points``, ``times``
        (their labels), ``representation`` ("levels", "trends" or
        "differences"), ``penalty`` and ``criterion``.

    Example::

        result, chosen = tavrik.detect(prices)        # a Series by date
        chosen.change_points, chosen.times
    """
    values, labels = split_labels(signal)
    unknown = sorted(set(selection_options) - set(SELECTION_OPTIONS))
    if unknown:
        raise InvalidTypeError(f"detect() got an unexpected keyword argument {unknown[0]!r}; "
                               f"besides its own it takes "
                               f"{', '.join(SELECTION_OPTIONS)}")
    check_choice(representation, "representation", REPRESENTATIONS)
    times = None if labels.times is None or missing != "interpolate" else \
        time_numbers(labels.times)
    outcome = _detect(values, method, kernel, bandwidth, min_size, scale, missing, selection,
                      representation, selection_options, times)
    return outcome if labels is NO_LABELS else with_labels(outcome, labels)


#: The keyword arguments of select_segments that detect passes on.
SELECTION_OPTIONS = tuple(name for name, parameter in
                          inspect.signature(select_segments).parameters.items()
                          if parameter.kind is inspect.Parameter.KEYWORD_ONLY)


def _detect(signal, method, kernel, bandwidth, min_size, scale, missing, selection,
            representation, selection_options, times):
    x = prepare(signal, scale, missing, times)
    if representation == "differences":
        return _differences(x, method, min_size, scale, selection, selection_options)
    options = method_defaults(method, x.shape[0], kernel, bandwidth, min_size)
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
        trends = methods.run("trend", x, min(limit, max(registry.FIRST_TABLE_SIZE, 2 * k)),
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


def _differences(x, method, min_size, scale, selection, selection_options):
    if x.shape[0] < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    differences = np.diff(x, axis=0)
    differences = standardise(differences) if scale else differences
    options = method_defaults(method, differences.shape[0], "linear", None, min_size)
    result, chosen = selected(method, differences, selection, selection_options, **options)
    return result, dataclasses.replace(chosen, representation="differences",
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
