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
- Long signals (``LONG_SIGNAL`` observations or more) take the library's
  candidate route (the long-signal route of :func:`tavrik.detect`): least squares of
  levels and of lines instead of the Gaussian kernel, binary segmentation's
  cuts as candidates, the exact programme over them and an exact refinement
  of each change point; the noise is measured from the residuals
  themselves (:func:`tavrik.selection.noise.least_squares_penalty`), in
  O(n d L) for L lags.  The choices follow the same rules and prices.
"""

import dataclasses
import inspect

import numpy as np

from .. import methods, native
from ..methods import registry
from ..methods.long_signal import CANDIDATES, candidate_segmentation
from ..checks import as_numeric_array, as_signal, check_choice
from ..errors import InvalidTypeError, InvalidValueError, NonFiniteValueError
from ..results import PenalisedSegmentation
from ..time_axis import NO_LABELS, split_labels, time_numbers, with_labels
from .noise import bic_penalty, least_squares_penalty
from .number import Selection, select_segments, selected, slope_heuristic, slope_table_size

MISSING = ("error", "interpolate")
REPRESENTATIONS = ("auto", "levels", "trends", "differences")
ROUTES = ("auto", "exact", "long")

#: From this length on, "auto" takes the long-signal route (see :func:`detect`).
#: Measured by bench/long_signals.py: the exact route's time grows with the
#: square of the length and passes a second here, the long route's stays
#: below a tenth of one.
LONG_SIGNAL = 5000
#: Kernels the long route stands in for: it segments by least squares, which
#: the Gaussian kernel's choice resembles on changes of level.
LONG_ROUTE_KERNELS = ("gaussian", "rbf", "linear")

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
            f"{name} holds nan at {row_name(int(first[0]))}, column "
            f"{column_name(int(first[1]))}: a missing "
            f"value ({int(gaps.sum())} in all); pass {option} to fill them linearly in time",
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
           scale=True, missing="error", selection="bic", representation="auto", n_jobs=None,
           route="auto", progress=None, **selection_options):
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
        n_jobs: threads for the kernel programme, as in
            :func:`tavrik.kernel_segmentation` (default: every core on long
            signals).
        route: "auto" (default) takes the long-signal route from
            ``LONG_SIGNAL`` observations on, when the levels are segmented
            by the default method with the Gaussian or linear kernel and
            the median heuristic's bandwidth (or for "differences"); "exact"
            always takes the exact programmes, "long" always the long route
            (least squares, near-linear in the length; see this module's
            description).
        progress: a :class:`tavrik.Progress` whose ``fraction()``
            another thread may read, and whose ``cancel()`` stops the long
            route (raising :class:`tavrik.Cancelled`) within a step.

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
    check_choice(route, "route", ROUTES)
    times = None if labels.times is None or missing != "interpolate" else \
        time_numbers(labels.times)
    outcome = _detect(values, method, kernel, bandwidth, min_size, scale, missing, selection,
                      representation, selection_options, times, n_jobs, route,
                      progress or native.Progress())
    return outcome if labels is NO_LABELS else with_labels(outcome, labels)


#: The keyword arguments of select_segments that detect passes on.
SELECTION_OPTIONS = tuple(name for name, parameter in
                          inspect.signature(select_segments).parameters.items()
                          if parameter.kind is inspect.Parameter.KEYWORD_ONLY)


def _detect(signal, method, kernel, bandwidth, min_size, scale, missing, selection,
            representation, selection_options, times, n_jobs, route, progress):
    x = prepare(signal, scale, missing, times)
    long = _long_route(route, x.shape[0], representation, method, kernel, bandwidth)
    if representation == "differences":
        return _differences(x, method, min_size, scale, selection, selection_options, n_jobs,
                            long, progress)
    if long:
        return _long_detect(x, min_size, selection, representation, selection_options,
                            progress)
    options = method_defaults(method, x.shape[0], kernel, bandwidth, min_size, n_jobs)
    result, chosen = selected(method, x, selection, selection_options, **options)
    if representation == "levels" or (representation == "auto" and selection != "bic"):
        return result, chosen
    noise = selection_options.get("noise", "long_run")
    pen = bic_penalty(x, estimate=noise, change_points=chosen.change_points, around="lines")
    trend_pen = _trend_penalty(pen, x.shape[1])
    trend_size = default_min_size(x.shape[0]) if min_size is None else min_size
    trends, k = methods.penalised("trend", x, trend_pen, min_size=trend_size)
    if isinstance(trends, PenalisedSegmentation):
        # The search fixed the number; a table around it is cheap and shows the cost curve.
        limit = methods.get_method("trend").limit(x.shape[0], min_size=trend_size)
        trends = methods.run("trend", x, min(limit, max(registry.FIRST_TABLE_SIZE, 2 * k)),
                             min_size=trend_size)
    return _levels_or_trends(x, representation, pen, (result, chosen), trends, k, trend_pen)


def _trend_penalty(pen, d):
    """What a trend segment costs: a level's pen plus its d slopes at TREND_SLOPE_PRICE."""
    return pen + TREND_SLOPE_PRICE * d * pen / (d + 1)


def _levels_or_trends(x, representation, pen, levels, trends, k, trend_pen):
    """The levels' (result, choice) or the trends', as ``representation`` and the
    Schwarz comparison say; the trends chose k change points under trend_pen."""
    result, chosen = levels
    trend_choice = Selection(k, trends.change_points(k), "bic",
                             trends.costs + trend_pen * np.arange(len(trends.costs)), trend_pen,
                             representation="trends")
    if representation == "trends":
        return trends, trend_choice
    d = x.shape[1]
    level = pen / (d + 1)
    levels_criterion = level_residual(x, chosen.change_points) + pen * chosen.n_change_points
    if trends.costs[k] + pen * k + SLOPE_PRICE * d * level * (k + 1) < levels_criterion:
        return trends, trend_choice
    return result, chosen


def _long_route(route, n_samples, representation, method, kernel, bandwidth):
    """Whether detect takes the long-signal route; refuses "long" where it cannot stand in."""
    fits = representation == "differences" or (
        method == "kernel" and kernel in LONG_ROUTE_KERNELS and bandwidth is None)
    if route == "long" and not fits:
        raise InvalidValueError("route='long' segments by least squares: it takes the "
                                "default method with the gaussian or linear kernel and no "
                                "bandwidth")
    return route == "long" or (route == "auto" and fits and n_samples >= LONG_SIGNAL)


def _long_detect(x, min_size, selection, representation, selection_options, progress):
    n, d = x.shape
    min_size = default_min_size(n) if min_size is None else min_size
    noise = selection_options.get("noise", "long_run")
    both = representation == "auto" and selection == "bic"
    progress.phase(0.0, 0.5 if both else 1.0)
    if representation == "trends":
        return _long_trends(x, min_size, _long_penalty(x, noise, around="lines"), progress)
    result, chosen = _long_levels(x, min_size, selection, selection_options, progress)
    if not both:
        return result, chosen
    pen = _long_penalty(x, noise, chosen.change_points, "lines")
    progress.phase(0.5, 1.0)
    trends, trend_choice = _long_trends(x, min_size, pen, progress)
    return _levels_or_trends(x, representation, pen, (result, chosen), trends,
                             trend_choice.n_change_points, trend_choice.penalty)


def _long_penalty(x, noise, change_points=(), around="means"):
    if noise == "differences":
        return bic_penalty(x, estimate=noise)
    check_choice(noise, "noise", ("long_run", "differences"))
    return least_squares_penalty(x, change_points, around)


def _long_levels(x, min_size, selection, selection_options, progress):
    """The long route's levels and the number chosen as select_segments would."""
    if selection == "slope":
        limit = x.shape[0] // min_size - 1
        table = candidate_segmentation(x, slope_table_size(limit), "levels", min_size,
                                       progress=progress)
        options = {name: selection_options[name] for name in ("c1", "c2", "calibration")
                   if name in selection_options}
        k, constant, criterion = slope_heuristic(table.costs, x.shape[0], **options)
        return table, Selection(k, table.change_points(k), "slope", criterion, constant)
    check_choice(selection, "selection", ("bic", "slope"))
    noise = selection_options.get("noise", "long_run")
    refine = selection_options.get("refine", 1)
    pen = _long_penalty(x, noise)
    table, k = _long_choice(x, "levels", min_size, pen, progress)
    for _ in range(refine if noise == "long_run" else 0):
        previous = k
        progress.check()
        pen = _long_penalty(x, noise, table.change_points(k))
        table, k = _long_choice(x, "levels", min_size, pen, progress, table)
        if k == previous:
            break
    criterion = table.costs + pen * np.arange(len(table.costs))
    return table, Selection(k, table.change_points(k), "bic", criterion, pen)


def _long_trends(x, min_size, pen, progress):
    trend_pen = _trend_penalty(pen, x.shape[1])
    table, k = _long_choice(x, "trends", min_size, trend_pen, progress)
    return table, Selection(k, table.change_points(k), "bic",
                            table.costs + trend_pen * np.arange(len(table.costs)), trend_pen,
                            representation="trends")


def _long_choice(x, representation, min_size, pen, progress, table=None):
    """(table, k): the table of every number of change points up to the cuts
    proposed (``table`` when given), and the number pen chooses from it."""
    if table is None:
        table = candidate_segmentation(x, CANDIDATES, representation, min_size,
                                       progress=progress)
    return table, int(np.argmin(table.costs + pen * np.arange(len(table.costs))))


def _differences(x, method, min_size, scale, selection, selection_options, n_jobs, long,
                 progress):
    if x.shape[0] < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    differences = np.diff(x, axis=0)
    differences = standardise(differences) if scale else differences
    if long:
        progress.phase(0.0, 1.0)
        size = default_min_size(differences.shape[0]) if min_size is None else min_size
        result, chosen = _long_levels(differences, size, selection, selection_options, progress)
    else:
        options = method_defaults(method, differences.shape[0], "linear", None, min_size,
                                  n_jobs)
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
