"""The default pipeline in numpy, as the package ran it before it moved into the library
(``Call_Detect``): the reference the library's pipeline is tested against, and the
model that bench/ varies rules in (bench/model.py).

- Missing values (NaN): an error naming the first one, unless the caller
  asks for ``missing="interpolate"`` (linear in time within each column; the
  ends take the nearest observed value).  Infinities are always an error.
- Scaling: each column centred and divided by its standard deviation, so
  that no dimension dominates by its units alone (constant columns are only
  centred); the answer does not depend on the signal's unit.
- Gross outliers (found before the mean and spread are taken, at any magnitude): a value far from the running median of its neighbours
  is replaced by that median (:func:`remove_spikes`): a spike is no segment,
  and least squares would otherwise pay a change point to fit it.
- Kernel: Gaussian, bandwidth by the median heuristic on the scaled signal;
  it sees changes in mean, spread and shape alike.
- Minimum segment length: :func:`default_min_size`.
- Number of change points: a Schwarz criterion.  Each fitted parameter
  costs sigma^2 log n, sigma^2 the noise variance per dimension (the
  long-run variance, see :func:`tavrik.selection.noise.noise_variance`): a change
  of level d levels and a position, a change of trend d levels, d slopes
  at ``SLOPE_PRICE`` each, and a position.
- Levels or trends: many measured series drift or trend between their
  changes, and steps in the level alone would cut a trend into a staircase.
  So the levels' choice is weighed against a piecewise-linear segmentation
  (:mod:`tavrik.methods.trend`: each segment its own line in time), and the one
  with the lower criterion is kept.  Both are priced with one noise level:
  that of the residuals around a line within each of the levels' segments,
  which leaves out the steps found and the trends within them.
- No change in noise: a change is reported only when the signal's trends
  or levels, weighed against a single line, pass a test calibrated by
  simulation (:func:`no_change`): on noise
  without change, independent or AR(1) with coefficient up to 0.5, around
  a constant or a straight line, at most ``NULL_LEVEL`` of the series of
  any length get a change.
- The noise is measured again around the choice, and the number chosen
  again, until a number comes back: the choice is self-consistent, the
  noise measured around it picks it again (``refine=None``).
- Dependent noise and wandering series: a chosen answer with change points
  is weighed again against AR(1) noise, smooth trends and a random walk
  (:func:`dependent_check`).
- Changes of spread: before that, segments each with its own mean and
  variance (:func:`spread_segmentation`) are weighed by the same criterion
  against every other description (:func:`spread_check`).
- Long signals (``LONG_SIGNAL`` observations or more) take the library's
  candidate route: least squares of levels and of lines instead of the
  Gaussian kernel, binary segmentation's cuts as candidates, the exact
  programme over them for every number of change points and an exact
  refinement of each change point; the noise is measured from the
  residuals themselves (:func:`tavrik.selection.noise.least_squares_penalty`),
  in O(n d L) for L lags.  The choices follow the same rules, prices and test.
"""

import dataclasses
import inspect
import math

import numpy as np

from tavrik import methods, native
from tavrik.methods import registry
from tavrik.methods.long_signal import CANDIDATES, RADIUS, candidate_segmentation
from tavrik.methods.trend import line_residuals
from tavrik.checks import as_int, as_signal, check_choice, check_no_overflow, check_not_too_small
from tavrik.errors import InvalidTypeError, InvalidValueError
from tavrik.interface import interface
from tavrik.results import PenalisedSegmentation
from tavrik.time_axis import NO_LABELS, split_labels, time_numbers, with_labels
from tavrik.selection import number
from tavrik.selection.number import (
    LEBARBIER_C1,
    LEBARBIER_C2,
    RULES,
    Selection,
    TableTooSmallError,
    refine_rounds,
    slope_table_size,
)
from reference import prepare as prepared
from reference.noise import bic_penalty, least_squares_penalty, mean_residuals
from reference.number import slope_heuristic

# The input as the package prepares it: its scaling is the numpy one to the bit
# (python/tests/test_prepare_native.py).
from tavrik.selection.pipeline import fill_missing, prepare  # noqa: F401 (bench reads prepare)

REPRESENTATIONS = ("auto", "levels", "trends", "differences", "spread", "seasonal", "covariance")
ROUTES = ("auto", "exact", "long")

#: From this length on, "auto" takes the long-signal route (see :func:`detect`).
#: Measured by bench/long_signals.py: the exact route's time grows with the
#: square of the length and passes a second here, the long route's stays
#: below a tenth of one.
LONG_SIGNAL = 5000
#: Kernels the long route stands in for: it segments by least squares, which
#: the Gaussian kernel's choice resembles on changes of level.
LONG_ROUTE_KERNELS = ("gaussian", "rbf", "linear")
#: The share of the long route's progress that preparing the signal stands for.
PREPARED = 0.1

#: What a slope costs, as a share of what a level costs, both when the trends'
#: own number of change points is chosen and when they are weighed against
#: the levels: 1, as the Schwarz criterion counts every fitted parameter
#: alike.  (On the benchmark's annotated series 0 scores higher, see
#: bench/tcpd.py, but then trends always fit at least as well as levels, and
#: a step followed by a short noisy stretch often comes back as trends with a
#: spurious change.)
SLOPE_PRICE = 1.0

#: Share of change-free series that may get a change (see :func:`no_change`) ...
NULL_LEVEL = 0.01
#: ... the most change points its test looks at ...
NULL_CHANGE_POINTS = 8
#: ... the tables whose evidence it weighs, each at half of ``NULL_LEVEL`` (so that
#: together they let at most that share through) ...
EVIDENCE = ("trends", "levels")
#: ... and the factors on their prices that let that share through, by signal length
#: (n, trends' factor, levels' factor): the (1 - NULL_LEVEL / 2) quantile of the least
#: factor that keeps a simulated series whole, the largest over independent and AR(1)
#: noise with coefficients 0.25 and 0.5, made non-increasing in n; 3,000 series of each
#: up to n = 50, 1,000 up to 1,000; longer signals take the last factors.
#: ``python bench/null.py calibrate`` simulates them and prints this.
NULL_FACTORS = (
    (6, 1173.59, 340.15),
    (7, 304.48, 340.15),
    (8, 217.13, 340.15),
    (9, 217.13, 340.15),
    (10, 73.36, 95.81),
    (11, 73.36, 95.81),
    (12, 73.36, 95.81),
    (13, 70.99, 94.11),
    (14, 52.36, 70.01),
    (16, 22.70, 25.63),
    (18, 17.95, 22.23),
    (20, 13.65, 14.84),
    (22, 12.70, 13.77),
    (25, 11.82, 12.80),
    (28, 11.03, 12.33),
    (32, 11.03, 10.97),
    (36, 9.25, 9.81),
    (40, 9.03, 8.30),
    (45, 7.18, 6.94),
    (50, 6.45, 6.76),
    (60, 5.19, 6.23),
    (70, 4.72, 5.17),
    (85, 3.75, 4.25),
    (100, 3.59, 4.24),
    (120, 2.98, 3.32),
    (150, 2.36, 3.21),
    (200, 1.99, 3.21),
    (250, 1.66, 2.77),
    (300, 1.62, 2.63),
    (400, 1.41, 2.59),
    (500, 1.34, 2.54),
    (700, 1.18, 2.40),
    (1000, 1.14, 2.27),
)

#: Observations a segment needs by default: enough that one outlier is never a segment ...
DEFAULT_MIN_SIZE = 5
#: ... and at least, on short signals: the fewest whose line leaves a residual.
SHORT_MIN_SIZE = 3


def default_min_size(n_samples):
    """``DEFAULT_MIN_SIZE``, down to ``SHORT_MIN_SIZE`` on signals shorter than 20
    (and to the signal's length on shorter ones still).

    n // 4 in between, so that 4 segments fit from 12 observations on; a
    signal shorter than twice ``SHORT_MIN_SIZE`` is never cut.  Never more
    than n (at least 1), so that a very short signal is one segment rather
    than refused.
    """
    return max(1, min(n_samples, max(SHORT_MIN_SIZE, min(DEFAULT_MIN_SIZE, n_samples // 4))))


def null_factor(n_samples, representation="trends"):
    """Factor on the prices of :func:`no_change` for the evidence of ``representation``
    ("trends" or "levels"), from ``NULL_FACTORS``.

    Linear in log n and log factor between the lengths simulated; the first
    and the last factor beyond them.
    """
    # The C library's log and exp, as the library takes them: numpy's round
    # differently on each CPU.
    table = np.array([[math.log(value) for value in row] for row in NULL_FACTORS])
    column = 1 + EVIDENCE.index(representation)
    return math.exp(float(np.interp(math.log(n_samples), table[:, 0], table[:, column])))


@dataclasses.dataclass(frozen=True)
class Evidence:
    """What one representation's table says against a single line (see :func:`change_evidence`).

    ``table`` is the segmentation table; ``unit[k]`` what its k change points
    cost at factor 1 beyond the line's parameters (``unit[0]`` = 0);
    ``gains[k]`` how much they lower the cost below the line's;
    ``least`` the smallest factor at which no k beats the line.
    """

    table: object
    unit: np.ndarray
    gains: np.ndarray

    @property
    def least(self):
        with np.errstate(divide="ignore", invalid="ignore"):
            ratios = np.where(self.gains[1:] > 0, self.gains[1:] / self.unit[1:], 0.0)
        return float(np.max(ratios, initial=0.0))

    def passing(self, factor):
        """The numbers of change points whose gain beats their price at ``factor``."""
        return [k for k in range(1, len(self.unit)) if self.gains[k] > factor * self.unit[k]]


def change_evidence(segmenter):
    """{"trends": Evidence, "levels": Evidence}: what :func:`no_change` weighs.

    Both against a single line in time, the model of no change (least
    squares, read up to ``NULL_CHANGE_POINTS`` change points): the trends'
    table of ``segmenter`` (the exact or the long route of :func:`detect`),
    whose k change points add k (2d + 1) parameters to the line's 2d, and its
    levels' table by least squares, whose k + 1 means and k positions stand
    for (k - 1) d + k parameters more than the line.  Each parameter costs
    sigma_k^2 log n, sigma_k^2 the long-run noise per dimension around the
    lines of those k + 1 segments
    (:func:`tavrik.selection.noise.noise_variance`).  The trends see changes
    of slope and of level; the levels see a change of level at the price of
    one, where the trends would pay for slopes as well.
    """
    d = segmenter.x.shape[1]
    trends = segmenter.trend_table(NULL_CHANGE_POINTS)
    levels = segmenter.level_table(NULL_CHANGE_POINTS)
    line = trends.costs[0]
    parameters = {"trends": lambda k: k * (2 * d + 1), "levels": lambda k: (k - 1) * d + k}
    out = {}
    for name, table in (("trends", trends), ("levels", levels)):
        most = min(NULL_CHANGE_POINTS, len(table.costs) - 1)
        # A parameter costs penalty / (d + 1): the penalty prices a change of level's d + 1.
        unit = np.array(
            [0.0]
            + [
                parameters[name](k)
                / (d + 1)
                * segmenter.penalty("long_run", table.change_points(k), "lines")
                for k in range(1, most + 1)
            ]
        )
        out[name] = Evidence(table, unit, line - np.asarray(table.costs[: most + 1]))
    return out


def no_change(segmenter):
    """((trends, selection) or None, change points, tables): the test for any change at all.

    Would any number k of change points, 1 to ``NULL_CHANGE_POINTS``, of the
    trends or of the levels lower the cost of a single line (least squares)
    by more than its parameters' price (see :func:`change_evidence`) times
    :func:`null_factor`?  The noise is measured around the lines of those
    k + 1 segments, and not around one line, so that it is not inflated by
    the changes and large changes pass in short signals too; a line added to
    the signal changes nothing.

    No: the trends and a selection of no change point, whose criterion holds
    the trends' prices for each k and whose penalty is the price of one
    change point, with no change points.  Yes: None and the change points of
    the k that passes whose gain most exceeds its price (the trends' first;
    ties to fewer), around which the levels' noise is first measured: noise
    measured around too few changes holds the rest and prices them out, and
    around too many it is measured low.  ``tables``: {"trends": table, "levels": table},
    the two it read (:func:`dependent_check` weighs their rows again).
    """
    evidence = change_evidence(segmenter)
    tables = {name: evidence[name].table for name in EVIDENCE}
    n = segmenter.x.shape[0]
    for name in EVIDENCE:
        passing = evidence[name].passing(null_factor(n, name))
        if passing:
            with np.errstate(divide="ignore"):  # a price of 0 (exact columns): infinitely strong
                strongest = max(
                    passing, key=lambda k: evidence[name].gains[k] / evidence[name].unit[k]
                )
            return None, evidence[name].table.change_points(strongest), tables
    trends = evidence["trends"]
    prices = null_factor(n) * trends.unit
    criterion = trends.table.costs[: len(prices)] + prices
    return (
        (
            trends.table,
            Selection(
                0,
                [],
                "bic",
                criterion,
                float(prices[1]) if len(prices) > 1 else 0.0,
                representation="trends",
            ),
        ),
        [],
        tables,
    )


# The choice from a table, as the package's number.py makes it, with the numpy noise.


def select_segments(
    result,
    method="bic",
    signal=None,
    *,
    noise="long_run",
    refine=1,
    c1=LEBARBIER_C1,
    c2=LEBARBIER_C2,
    calibration="fit",
):
    """:func:`tavrik.select_segments`, its arguments and its answer, in numpy: the noise
    of :mod:`reference.noise`, the slope heuristic of :mod:`reference.number` and the
    rounds of :func:`refined_choice`."""
    check_choice(method, "selection", RULES)
    refine = refine_rounds(refine)
    representation = methods.get_method(result.method).representation
    if method == "slope":
        k, constant, criterion = slope_heuristic(
            result.costs, result.n_samples, c1, c2, calibration
        )
        return Selection(k, result.change_points(k), method, criterion, constant, representation)
    if signal is None:
        raise InvalidTypeError(
            "the 'bic' selection measures the noise of the signal: pass "
            "signal=, the array that was segmented"
        )
    x = as_signal(signal)
    if x.shape[0] != result.n_samples:
        raise InvalidValueError(
            f"signal has {x.shape[0]} observations but the result was "
            f"computed on {result.n_samples}"
        )
    kernel = methods.get_kernel(result.params.get("kernel", "linear"))
    parameter = kernel.array_from(result.params)
    return _bic_selection(result, x, kernel, parameter, noise, refine, method, representation)


def _bic_selection(result, x, kernel, parameter, noise, refine, method, representation, start=()):
    """select_segments' "bic" choice, the noise first measured around ``start``."""
    around = "lines" if representation == "trends" else "means"
    pen = bic_penalty(x, kernel.name, parameter, noise, start, around=around)
    k, pen = refined_choice(
        _penalised_choice(result, pen),
        pen,
        refine if noise == "long_run" else 0,
        lambda k: _choice_and_penalty(
            result, bic_penalty(x, kernel.name, parameter, noise, result.change_points(k), around)
        ),
    )
    criterion = result.costs + pen * np.arange(len(result.costs))
    return Selection(k, result.change_points(k), method, criterion, pen, representation)


def refined_choice(k, pen, refine, remeasure):
    """(k, pen) after measuring the noise again around the choice, up to ``refine`` times.

    ``remeasure(k)`` gives the number chosen with the noise measured around
    k change points, and that penalty.  Stops as soon as a number comes back
    that was chosen before: the choice has settled, or cycles, and a cycle
    would otherwise run all ``refine`` rounds.
    """
    seen = {k}
    for _ in range(refine):
        k, pen = remeasure(k)
        if k in seen:
            break
        seen.add(k)
    return k, pen


def _choice_and_penalty(result, pen):
    return _penalised_choice(result, pen), pen


def _penalised_choice(result, pen):
    k = result.penalised_change_points(pen)
    if k is None:
        raise TableTooSmallError(
            f"a table of {result.max_change_points} change points is too small to tell the "
            f"penalised optimum for penalty {pen:.6g}; compute more segments",
            pen,
        )
    return k


def selected(name, signal, selection="bic", selection_options=None, start=(), **options):
    """:func:`tavrik.selection.selected`, the number read off each table by this module's
    :func:`select_segments`.  ``start``: the change points around which "bic" first
    measures the noise."""

    def choose(result, selection, x=None, **selection_options):
        if not start or selection == "slope":
            return select_segments(result, selection, x, **selection_options)
        options_used = {"noise": "long_run", "refine": 1, **selection_options}
        kernel = methods.get_kernel(result.params.get("kernel", "linear"))
        return _bic_selection(
            result,
            x,
            kernel,
            kernel.array_from(result.params),
            options_used["noise"],
            refine_rounds(options_used["refine"]) if options_used["noise"] == "long_run" else 0,
            selection,
            methods.get_method(result.method).representation,
            start,
        )

    return number.selected(name, signal, selection, selection_options, choose=choose, **options)


def standardise(signal):
    """Each column centred and divided by its standard deviation (if not zero)."""
    return prepared.standardise(as_signal(signal, check_magnitude=False))


def remove_spikes(signal):
    """The signal with its gross outliers replaced by their running medians."""
    return prepared.remove_spikes(as_signal(signal))


def level_residual(signal, change_points):
    """Sum of squared deviations from the segment means (least squares of levels)."""
    x = as_signal(signal)
    bounds = [0] + list(change_points) + [x.shape[0]]
    return float(
        sum(np.sum((x[a:b] - x[a:b].mean(axis=0)) ** 2) for a, b in zip(bounds[:-1], bounds[1:]))
    )


def detect(
    signal,
    method="kernel",
    kernel="gaussian",
    bandwidth=None,
    min_size=None,
    scale=True,
    missing="error",
    selection="bic",
    representation="auto",
    n_jobs=None,
    route="auto",
    progress=None,
    **selection_options,
):
    """tavrik.detect as numpy computed it (its parameters and answer as there)."""
    values, labels = split_labels(signal)
    unknown = sorted(set(selection_options) - set(SELECTION_OPTIONS))
    if unknown:
        raise InvalidTypeError(
            f"detect() got an unexpected keyword argument {unknown[0]!r}; "
            f"besides its own it takes "
            f"{', '.join(SELECTION_OPTIONS)}"
        )
    check_choice(representation, "representation", REPRESENTATIONS)
    check_choice(route, "route", ROUTES)
    # detect measures the noise until its choice settles.
    selection_options = {"refine": None, **selection_options}
    # Checked here: the test for any change reads it before any method would.
    min_size = None if min_size is None else as_int(min_size, "min_size", minimum=1)
    times = None if labels.times is None or missing != "interpolate" else time_numbers(labels.times)
    outcome = _detect(
        values,
        method,
        kernel,
        bandwidth,
        min_size,
        scale,
        missing,
        selection,
        representation,
        selection_options,
        times,
        n_jobs,
        route,
        progress or native.Progress(),
    )
    return outcome if labels is NO_LABELS else with_labels(outcome, labels)


#: The keyword arguments of select_segments that detect passes on.
SELECTION_OPTIONS = tuple(
    name
    for name, parameter in inspect.signature(select_segments).parameters.items()
    if parameter.kind is inspect.Parameter.KEYWORD_ONLY
)


def _detect(
    signal,
    method,
    kernel,
    bandwidth,
    min_size,
    scale,
    missing,
    selection,
    representation,
    selection_options,
    times,
    n_jobs,
    route,
    progress,
):
    x = _prepared_signal(signal, scale, missing, times)
    long = _long_route(route, x.shape[0], representation, method, kernel, bandwidth)
    if long:
        progress.phase(PREPARED, PREPARED)
    if representation == "differences":
        return _differences(
            x, method, min_size, scale, selection, selection_options, n_jobs, long, progress
        )
    size = default_min_size(x.shape[0]) if min_size is None else min_size
    levels_only = representation == "levels" or (representation == "auto" and selection != "bic")
    segmenter = (
        _LongRoute(x, size, progress, both=not levels_only)
        if long
        else _ExactRoute(
            x,
            method,
            method_defaults(method, x.shape[0], kernel, bandwidth, min_size, n_jobs),
            size,
        )
    )
    if levels_only:
        return segmenter.select(selection, selection_options)
    if representation in ASKED_MODELS:
        return _asked_model(x, representation, segmenter, size, long)
    noise = selection_options.get("noise", "long_run")
    # The test is calibrated for the long-run noise, the default.
    tested = selection == "bic" and noise == "long_run"
    whole, passed, tables = no_change(segmenter) if tested else (None, [], None)
    if whole is not None:
        return _weighed(
            x,
            whole,
            tables,
            representation,
            tested,
            size,
            scale,
            method,
            min_size,
            selection,
            selection_options,
            n_jobs,
            long,
            progress,
        )
    result, chosen = segmenter.select(selection, selection_options, passed)
    # Around the levels' changes, or, when they found none, those that passed the test.
    pen = segmenter.penalty(noise, chosen.change_points or passed, "lines")
    # A trend segment's d slopes, at a price per slope relative to a level.
    d = x.shape[1]
    slopes = SLOPE_PRICE * d * pen / (d + 1)
    trends, k = segmenter.trends(pen + slopes)
    trend_choice = Selection(
        k,
        trends.change_points(k),
        "bic",
        trends.costs + (pen + slopes) * np.arange(len(trends.costs)),
        pen + slopes,
        representation="trends",
    )
    if representation == "trends":
        return trends, trend_choice
    levels = level_residual(x, chosen.change_points) + pen * chosen.n_change_points
    answer = (
        (trends, trend_choice) if trend_choice.criterion[k] + slopes < levels else (result, chosen)
    )
    return _weighed(
        x,
        answer,
        tables,
        representation,
        tested,
        size,
        scale,
        method,
        min_size,
        selection,
        selection_options,
        n_jobs,
        long,
        progress,
    )


#: The representations that are one model's own answer when asked for.
ASKED_MODELS = ("spread", "seasonal", "covariance")


def _asked_model(x, representation, segmenter, size, long):
    """The answer of the model asked for: changes of spread or of covariance beside the
    least-squares levels' table, or the seasonal model's remainder and its row that weighs
    least (its criterion per row, and in ``models``)."""
    n, d = x.shape
    models = dict.fromkeys(interface().models, math.nan)
    if representation == "seasonal":
        table, k, criteria = seasonal_answer(x, seasonal_period(x, _line_variances(x)), size, long)
        if criteria:
            models["seasonal"] = criteria[k]
        chosen = Selection(
            k,
            table.change_points(k),
            "bic",
            np.array(criteria),
            SEASONAL_PRICE * (d + 1) * math.log(max(n - 1, 1)),
            representation="seasonal",
            models=models,
        )
        return table, chosen
    if n < 2:
        points = []
    elif representation == "spread":
        points = spread_segmentation(x, size)
    else:
        points = covariance_segmentation(x, size)
    table = segmenter.level_table(max(registry.FIRST_TABLE_SIZE, len(points)))
    pen = (
        SPREAD_PRICE * (2 * d + 1) * math.log(max(n - 1, 1))
        if representation == "spread"
        else covariance_penalty(n, d)
    )
    chosen = Selection(
        len(points), points, "bic", np.array([]), pen, representation=representation, models=models
    )
    return table, chosen


def _prepared_signal(signal, scale, missing, times):
    """Missing values handled; gross values removed, at any unit (each column first over the
    power of two at its largest magnitude, exactly), then the columns standardised."""
    x = fill_missing(signal, missing, times=times)
    if scale:
        x = as_signal(x, check_magnitude=False)
        x = np.ldexp(x, -np.frexp(np.max(np.abs(x), axis=0))[1])
        return standardise(remove_spikes(x))
    x = as_signal(x)
    check_not_too_small(x, "signal")
    return remove_spikes(x)


def _weighed(
    x,
    answer,
    tables,
    representation,
    tested,
    size,
    scale,
    method,
    min_size,
    selection,
    selection_options,
    n_jobs,
    long,
    progress,
):
    """The answer after the changes of spread (:func:`spread_check`) and dependent noise
    (:func:`dependent_check`) are weighed against it, then a seasonal profile and changes of
    covariance (:func:`more_models`), with the criterion of every model weighed (NaN for the
    others) as its ``models``."""
    if not tested or representation != "auto" or x.shape[0] < DEPENDENT_SHORTEST:
        return answer
    weighed = dict.fromkeys(interface().models, math.nan)
    table, chosen = _spread_and_dependence(
        x,
        answer,
        tables,
        size,
        scale,
        method,
        min_size,
        selection,
        selection_options,
        n_jobs,
        long,
        progress,
        weighed,
    )
    more = more_models(x, answer[1], tables, size, long, weighed)
    if more is not None:
        table, chosen = more[0], dataclasses.replace(chosen, **more[1])
    return table, dataclasses.replace(chosen, models=weighed)


def _spread_and_dependence(
    x,
    answer,
    tables,
    size,
    scale,
    method,
    min_size,
    selection,
    selection_options,
    n_jobs,
    long,
    progress,
    weighed,
):
    if SPREAD_SHORTEST <= x.shape[0] <= SPREAD_LONGEST:
        spread = spread_segmentation(x, size)
        kept = spread_check(x, spread, answer[1], tables, size, weighed)
        if kept is not None:
            # With the least-squares levels' table, the one the segments' means fit.
            levels = tables["levels"]
            return (
                levels,
                dataclasses.replace(
                    answer[1],
                    n_change_points=len(spread),
                    change_points=spread,
                    representation=kept,
                    criterion=levels.costs + answer[1].penalty * np.arange(len(levels.costs)),
                ),
            )
    if not answer[1].change_points:
        return answer[0], answer[1]
    lines = _line_variances(x)
    best, whole = _best_stationary(x, answer[1], tables, lines, weighed)
    weighed["walk"] = _walk_criterion(x, [], lines)
    # Changes fit best and no walk beats them: the walk's own changes are not weighed.
    walk_weighed = math.isfinite(best) and (whole <= best or weighed["walk"] < best)
    if not scale:
        # Unscaled differences whose costs would overflow have no answer: the choice stands.
        try:
            check_no_overflow(np.diff(x, axis=0), "the signal's differences")
        except InvalidValueError:
            return answer[0], answer[1]
    walk = _differences(
        x, method, min_size, scale, selection, selection_options, n_jobs, long, progress
    )
    if walk_weighed and walk[1].change_points:
        weighed["walk_changes"] = _walk_criterion(x, walk[1].change_points, lines)
    verdict = dependent_check(x, answer[1], tables, walk[1])
    if verdict == "walk":
        return walk[0], walk[1]
    if verdict == "whole":
        return answer[0], dataclasses.replace(answer[1], n_change_points=0, change_points=[])
    return answer[0], answer[1]


# Dependent noise and wandering series: the choice weighed again, by a Schwarz criterion.
#
# The test for any change measures the noise by a long-run variance whose window is fixed
# by the length alone, so strongly dependent noise (AR(1) near 1) and random walks pass it
# as changes.  After the choice, its segmentation and the test's own (their rows of 0 to
# NULL_CHANGE_POINTS change points) are weighed with AR(1) errors against a random walk
# (the first differences independent around the means of the differences' segments), all
# as Gaussian likelihoods of x_2..x_n given x_1 with log(n - 1) per parameter.

#: Shortest signal whose choice is weighed so: below it an AR(1) coefficient and a variance
#: per column next to the fit are too many parameters.
DEPENDENT_SHORTEST = 12
#: A column's residual variance is at least this share of that around one line (machine
#: epsilon: below it a fit is exact to rounding), which keeps a perfect fit finite and the
#: criteria scale-free.
FIT_FLOOR = 2.0**-52


def _line_variances(x):
    """Per column, the mean squared residual around one line in time: what the floors and
    the columns left out (0: exactly a line, no information) are read from."""
    return np.mean(line_residuals(x) ** 2, axis=0)


def _price(parameters, observations, d):
    """log(observations) per parameter, times v / (v - p - 1) for the v = observations * d values
    weighed: the corrected AIC's small-sample factor (Hurvich and Tsai 1989); infinite where
    the values number p + 1 or fewer."""
    values = float(observations * d)
    if values - parameters - 1.0 <= 0.0:
        return math.inf
    return parameters * math.log(observations) * (values / (values - parameters - 1.0))


def _gaussian_terms(errors, lines):
    """Sum over the columns kept of (n - 1)(log(2 pi s2) + 1), s2 the mean of a column's
    squared ``errors`` (its n - 1 rows) floored at ``FIT_FLOOR`` times its line's variance:
    -2 log likelihood of independent Gaussian errors, sigma fitted per column."""
    total = 0.0
    for j in np.flatnonzero(lines > 0):
        s2 = max(float(np.mean(errors[:, j] ** 2)), FIT_FLOOR * float(lines[j]))
        total += errors.shape[0] * (math.log(2 * math.pi * s2) + 1)
    return total


def _ar1_criterion(residuals, parameters, lines):
    """Criterion of a fit whose ``residuals`` (n x d) are one AR(1) process per column, its
    coefficient fitted to them; ``parameters`` those of the fit, phi and sigma per column
    added, each at :func:`_price`."""
    n, d = residuals.shape
    errors = np.empty((n - 1, d))
    for j in range(d):
        r = residuals[:, j]
        errors[:, j] = r[1:] - _ar1_coefficient(r) * r[:-1]
    return _gaussian_terms(errors, lines) + _price(parameters + 2 * d, n - 1, d)


#: Rounds of the joint fit of the segments' levels or lines and the AR(1) coefficient.
JOINT_ROUNDS = 4


def _ar1_coefficient(r):
    """Least squares of each residual of the column ``r`` on the one before."""
    y, z = r[1:], r[:-1]
    zz = float(np.sum(z * z))
    return float(np.sum(y * z)) / zz if zz > 0 else 0.0


def _segment_design(n, change_points, trends):
    """Regressors of the segments: an indicator each (and its centred time, for lines)."""
    bounds = [0, *change_points, n]
    columns = []
    for a, b in zip(bounds[:-1], bounds[1:]):
        indicator = np.zeros(n)
        indicator[a:b] = 1.0
        columns.append(indicator)
        if trends:
            centred = np.zeros(n)
            centred[a:b] = np.arange(b - a) - (b - a - 1) / 2.0
            columns.append(centred)
    return np.column_stack(columns)


def _joint_fit(y, design, r):
    """(residuals, phi): the column ``y`` fitted on ``design`` jointly with its AR(1) noise, by
    conditional least squares (the regression on the quasi-differences y_t - phi y_(t-1) given
    phi, phi from its residuals), ``JOINT_ROUNDS`` times from the least-squares residuals ``r``;
    a round whose normal equations are not positive definite ends the fit."""
    phi = _ar1_coefficient(r)
    for _ in range(JOINT_ROUNDS):
        trial = _ar1_coefficient(r)
        q = design[1:] - trial * design[:-1]
        try:
            factor = np.linalg.cholesky(q.T @ q)
        except np.linalg.LinAlgError:
            break
        rhs = q.T @ (y[1:] - trial * y[:-1])
        coefficients = np.linalg.solve(factor.T, np.linalg.solve(factor, rhs))
        r, phi = y - design @ coefficients, trial
    return r, phi


def _stationary_criterion(x, change_points, trends, lines):
    """Criterion of lines (``trends``) or means between ``change_points`` with AR(1) noise per
    column (across the change points too: the changes move the mean, not the noise), the
    coefficient fitted jointly with them (:func:`_joint_fit`)."""
    n, d = x.shape
    k = len(change_points)
    residuals = line_residuals(x, change_points) if trends else mean_residuals(x, change_points)
    design = _segment_design(n, change_points, trends)
    errors = np.empty((n - 1, d))
    for j in range(d):
        r, phi = residuals[:, j], 0.0
        if lines[j] > 0:
            r, phi = _joint_fit(x[:, j].astype(float), design, r)
        errors[:, j] = r[1:] - phi * r[:-1]
    parameters = (k + 1) * d * (2 if trends else 1) + k
    return _gaussian_terms(errors, lines) + _price(parameters + 2 * d, n - 1, d)


def _walk_criterion(x, change_points, lines):
    """Schwarz criterion of a random walk: the steps x[t+1] - x[t] independent Gaussian around
    the means of their segments, cut where the differences' answer cuts (its ``change_points``
    in the signal's indexing, one less in the steps'); a level per segment and a sigma per
    column, and the positions."""
    n, d = x.shape
    steps = np.diff(x, axis=0)
    cuts = [c - 1 for c in change_points]
    errors = mean_residuals(steps, cuts)
    parameters = (len(cuts) + 1) * d + len(cuts) + d
    return _gaussian_terms(errors, lines) + _price(parameters, n - 1, d)


def _polynomial_residuals(x, degree):
    """x minus its least-squares polynomial in time of ``degree``, per column (Gram-Schmidt on
    1, u, u^2, ..., u = t scaled into [-1, 1])."""
    n = x.shape[0]
    middle = (n - 1) / 2.0
    u = (np.arange(n) - middle) / max(middle, 1.0)
    r = np.array(x, dtype=float)
    basis = []
    for power in range(degree + 1):
        b = u**power
        for e in basis:
            b = b - float(b @ e) * e
        norm = float(b @ b)
        if norm <= 0:
            break
        b = b / math.sqrt(norm)
        r -= np.outer(b, b @ r)
        basis.append(b)
    return r


#: The degrees of the smooth trends weighed as descriptions without change (the line,
#: degree 1, is the trends' row without change).
SMOOTH_DEGREES = (2, 3)
SMOOTH_NAMES = {2: "quadratic", 3: "cubic"}


def _smooth_criteria(x, lines):
    """:func:`_ar1_criterion` of each smooth trend that the length allows."""
    n, d = x.shape
    return [
        _ar1_criterion(_polynomial_residuals(x, degree), (degree + 1) * d, lines)
        for degree in SMOOTH_DEGREES
        if degree < n - 2
    ]


def _best_stationary(x, chosen, tables, lines, weighed):
    """(S, the least criterion of a description without change): the stationary candidates
    are the chosen segmentation, every row of the test's ``tables`` and the smooth trends;
    each model's criterion (a table's least over its rows) into ``weighed``."""
    trends = chosen.representation == "trends"
    best = weighed["chosen"] = _stationary_criterion(x, chosen.change_points, trends, lines)
    whole = math.inf
    for name in EVIDENCE:
        table = tables[name]
        values = [
            _stationary_criterion(x, table.change_points(k), name == "trends", lines)
            for k in range(min(NULL_CHANGE_POINTS, len(table.costs) - 1) + 1)
        ]
        weighed[name] = min(values)
        best, whole = min(best, *values), min(whole, values[0])
    for degree, value in zip(SMOOTH_DEGREES, _smooth_criteria(x, lines)):
        weighed[SMOOTH_NAMES[degree]] = value
        best, whole = min(best, value), min(whole, value)
    return best, whole


# Changes of spread: segments each with its own mean and variance per column.

#: Shortest signal weighed for changes of spread: a variance per segment from fewer
#: observations lets too many change-free series through.
SPREAD_SHORTEST = 100
#: Nor longer ones than this: the search would double the long route's time at 10^6 (speed).
SPREAD_LONGEST = 100_000
#: Factor on the Schwarz price of the spread model's parameters when weighed against the
#: others, calibrated on change-free noise (the least of 1, 1.125, 1.25, 1.5 keeping its
#: false alarms within 0.5% from 100 to 2,000 observations).
SPREAD_PRICE = 1.25


def spread_segmentation(x, min_size):
    """Change points minimising the Schwarz criterion of independent Gaussian segments, each
    with its own mean and variance per column (``SPREAD_PRICE`` (2d + 1) log(n - 1) a
    change), by :func:`_candidate_search`."""
    n, d = x.shape
    lines = _line_variances(x)
    kept = [c for c in range(d) if lines[c] > 0]
    floor = _spread_floors(x, lines)
    sums = [[0.0] * (n + 1) for _ in range(d)]
    squares = [[0.0] * (n + 1) for _ in range(d)]
    for c in range(d):
        column, s1, s2 = x[:, c].tolist(), sums[c], squares[c]
        for t, v in enumerate(column):
            s1[t + 1] = s1[t] + v
            s2[t + 1] = s2[t] + v * v

    def cost(a, b):
        m = float(b - a)
        total = 0.0
        for c in kept:
            mean = (sums[c][b] - sums[c][a]) / m
            variance = (squares[c][b] - squares[c][a]) / m - mean * mean
            total += m * math.log(max(variance, floor[c]))
        return total

    beta = SPREAD_PRICE * (2 * d + 1) * math.log(n - 1)
    return _candidate_search(n, max(min_size, 2), beta, cost)


def _candidate_search(n, size, beta, cost):
    """The search the Gaussian segment models share: change points, each segment at least
    ``size`` long, minimising the sum of ``cost(a, b)`` plus ``beta`` a change, exactly over
    the cuts binary segmentation proposes (``CANDIDATES`` at most, the piece that gains most
    split first), then each moved to its best place between its neighbours within ``RADIUS``.
    Plain float arithmetic in the library's order, so that every comparison is the same."""

    def best_split(a, b):
        split, gain, whole = -1, 0.0, cost(a, b)
        for t in range(a + size, b - size + 1):
            value = whole - cost(a, t) - cost(t, b)
            if split < 0 or value > gain:
                split, gain = t, value
        return [a, b, split, gain]

    pieces, candidates = [best_split(0, n)], []
    while len(candidates) < CANDIDATES:
        most = None
        for i, piece in enumerate(pieces):
            if piece[2] >= 0 and (most is None or piece[3] > pieces[most][3]):
                most = i
        if most is None:
            break
        a, b, split, _ = pieces[most]
        candidates.append(split)
        pieces[most] = best_split(a, split)
        pieces.append(best_split(split, b))
    candidates = sorted(candidates) + [n]
    best, last, open_ = [], [], [-1]
    for j, stop in enumerate(candidates):
        values = [
            (-beta if i < 0 else best[i]) + cost(0 if i < 0 else candidates[i], stop) for i in open_
        ]
        least, argmin = math.inf, -1
        for i, value in zip(open_, values):
            if value + beta < least:
                least, argmin = value + beta, i
        best.append(least)
        last.append(argmin)
        open_ = [i for i, value in zip(open_, values) if value <= least] + [j]
    change_points, i = [], last[-1]
    while i >= 0:
        change_points.append(candidates[i])
        i = last[i]
    change_points.reverse()
    for j, point in enumerate(change_points):
        a = 0 if j == 0 else change_points[j - 1]
        b = n if j + 1 == len(change_points) else change_points[j + 1]
        least = cost(a, point) + cost(point, b)
        for t in range(max(a + size, point - RADIUS), min(b - size, point + RADIUS) + 1):
            moved = cost(a, t) + cost(t, b)
            if moved < least:
                least, change_points[j] = moved, t
    return change_points


def _spread_floors(x, lines):
    """Per column, the least variance a spread segment is credited with: ``FIT_FLOOR`` times
    its line's, and the variance of rounding to the values' resolution, q^2 / 12 for q the
    least positive gap between two values (values recorded to q vary by that much)."""
    floors = []
    for c in range(x.shape[1]):
        gaps = np.diff(np.unique(x[:, c]))
        rounding = float(gaps.min()) ** 2 / 12.0 if len(gaps) else 0.0
        floors.append(max(FIT_FLOOR * float(lines[c]), rounding))
    return floors


def _spread_criterion(x, change_points, lines, dependent, scale=1.0):
    """Schwarz criterion of segments with their own means and innovation variances per
    column; dependent: ``x`` the signal, AR(1) noise per column across the segments, its
    innovations from the second observation; else ``x`` the walk's steps, independent.
    (k + 1) d means, (k + 1) d variances, k positions (and d coefficients), price log(n - 1)
    each, over the same n - 1 observations."""
    n, d = x.shape
    k = len(change_points)
    bounds = [0, *change_points, n]
    r = mean_residuals(x, change_points)
    fit = 0.0
    floors = _spread_floors(x, lines)
    for c in np.flatnonzero(lines > 0):
        y, z = r[1:, c], r[:-1, c]
        zz = float(np.sum(z * z)) if dependent else 0.0
        phi = float(np.sum(y * z)) / zz if zz > 0 else 0.0
        innovations = r[:, c].copy()
        innovations[1:] -= phi * r[:-1, c]
        for a, b in zip(bounds[:-1], bounds[1:]):
            first = max(a, 1) if dependent else a
            e = innovations[first:b]
            s2 = max(float(np.sum(e * e)) / (b - first), floors[c])
            fit += (b - first) * (math.log(2 * math.pi * s2) + 1)
    observations = n - 1 if dependent else n
    parameters = (k + 1) * 2 * d + k + (d if dependent else 0)
    return fit + scale * _price(parameters, observations, d)


def spread_check(x, spread, chosen, tables, min_size, weighed):
    """ "spread", "levels" or None: whether the changes of mean and spread ``spread`` fit
    better (at ``SPREAD_PRICE``) than every stationary candidate (:func:`_best_stationary`),
    than a random walk without change and than a walk whose steps change in mean and spread
    (their own :func:`spread_segmentation`); "levels" when the same change points with one
    variance per column weigh no more."""
    if not spread:
        return None
    lines = _line_variances(x)
    criterion = weighed["spread"] = _spread_criterion(x, spread, lines, True, SPREAD_PRICE)
    if criterion >= _best_stationary(x, chosen, tables, lines, weighed)[0]:
        return None
    weighed["walk"] = _walk_criterion(x, [], lines)
    if criterion >= weighed["walk"]:
        return None
    steps = np.diff(x, axis=0)
    weighed["walk_spread"] = _spread_criterion(
        steps, spread_segmentation(steps, min_size), lines, False
    )
    if criterion >= weighed["walk_spread"]:
        return None
    return "levels" if _stationary_criterion(x, spread, False, lines) <= criterion else "spread"


# A seasonal profile with changes of level in what it leaves, and changes of covariance.

#: The periods tried, the calendar's: 2 to 24, then half- and quarter-hours a day, weeks a
#: year, minutes an hour, hours and half-hours a week, days a year (equal alternating
#: segments are periodic too, and read as changes).
PERIODS = (*range(2, 25), 48, 52, 60, 96, 168, 336, 365)
#: Signals of more columns are not weighed for changes of covariance (O(d^3) a segment).
COVARIANCE_WIDEST = 8
#: Factor on the Schwarz price of the covariance model's parameters: ``SPREAD_PRICE``, checked
#: on change-free correlated noise of 2 and 3 columns (bench/null.py models).
COVARIANCE_PRICE = 1.25
#: Factor on the Schwarz price of the seasonal model's changes (their level shifts and
#: positions; the profile and the period at log(n - 1) each): the least of 1, 1.25, 1.5, 2
#: keeping changes out of change-free seasonal series within 0.5% (bench/null.py models).
SEASONAL_PRICE = 2.0


def _profile(x, period):
    """Each column's mean per phase (t mod ``period``), repeated along the signal."""
    phases = np.arange(x.shape[0]) % period
    return np.array([x[phases == j].mean(axis=0) for j in range(period)])[phases]


def seasonal_criterion(x, period, change_points, lines):
    """The Schwarz criterion of a profile of ``period`` with levels between ``change_points``,
    fitted by one round of backfitting (the levels of x less its profile, then the profile of
    x less those levels), AR(1) noise per column; period d profile values, the period, and at
    ``SEASONAL_PRICE`` k d level shifts and k positions."""
    n, d = x.shape
    k = len(change_points)
    remainder = x - _profile(x, period)
    r = x - (remainder - mean_residuals(remainder, change_points))
    r = r - _profile(r, period)
    return _ar1_criterion(r, period * d + 1, lines) + SEASONAL_PRICE * (k * d + k) * math.log(n - 1)


def seasonal_period(x, lines):
    """Of 1 (the mean alone, no season) and the periods of ``PERIODS`` up to n / 3, the one
    whose profile weighs least, ties to the shorter."""
    best_period = 1
    best = seasonal_criterion(x, 1, [], lines) if x.shape[0] >= 3 else 0.0
    for period in (p for p in PERIODS if p <= x.shape[0] // 3):
        criterion = seasonal_criterion(x, period, [], lines)
        if criterion < best:
            best_period, best = period, criterion
    return best_period


def seasonal_answer(x, period, size, long):
    """(the remainder's levels table, the row that weighs least, the criterion of each row
    weighed) with the profile of ``period``."""
    lines = _line_variances(x)
    remainder = x - _profile(x, period)
    if long:
        table = _LongRoute(remainder, size, native.Progress()).table("levels")
    else:
        table = _ExactRoute(remainder, "kernel", {}, size).level_table(NULL_CHANGE_POINTS)
    most = min(NULL_CHANGE_POINTS, len(table.costs) - 1) if x.shape[0] >= 3 else -1
    criteria = [
        seasonal_criterion(x, period, table.change_points(k), lines) for k in range(most + 1)
    ]
    k = int(np.argmin(criteria)) if criteria else 0
    return table, k, criteria


def _floored_log_pivots(s, floor):
    """The logarithms' terms of a floored Cholesky factorisation of ``s`` (lists of lists,
    lower triangle read), plain floats in the library's order: each pivot at least floor[j]."""
    q = len(floor)
    low = [row[:] for row in s]
    pivots = []
    for j in range(q):
        pivot = low[j][j]
        for k in range(j):
            pivot -= low[j][k] * low[j][k]
        pivot = max(pivot, floor[j])
        pivots.append(pivot)
        root = math.sqrt(pivot)
        low[j][j] = root
        for i in range(j + 1, q):
            value = low[i][j]
            for k in range(j):
                value -= low[i][k] * low[j][k]
            low[i][j] = value / root
    return pivots


def covariance_penalty(n, d):
    return COVARIANCE_PRICE * (d + d * (d + 1) // 2 + 1) * math.log(max(n - 1, 1))


def covariance_segmentation(x, min_size):
    """Change points minimising sum n_i log det S_i (each segment's covariance around its
    mean, Cholesky pivots floored as the spread model's variances) plus
    :func:`covariance_penalty` a change, by :func:`_candidate_search`."""
    n, d = x.shape
    lines = _line_variances(x)
    kept = [c for c in range(d) if lines[c] > 0]
    floors = _spread_floors(x, lines)
    floor = [floors[c] for c in kept]
    q = len(kept)
    columns = [x[:, c].tolist() for c in kept]
    sums = [[0.0] * (n + 1) for _ in range(q)]
    products = [[[0.0] * (n + 1) for _ in range(i + 1)] for i in range(q)]
    for t in range(n):
        for i in range(q):
            u = columns[i][t]
            sums[i][t + 1] = sums[i][t] + u
            for j in range(i + 1):
                products[i][j][t + 1] = products[i][j][t] + u * columns[j][t]

    def cost(a, b):
        m = float(b - a)
        mean = [(sums[i][b] - sums[i][a]) / m for i in range(q)]
        s = [[0.0] * q for _ in range(q)]
        for i in range(q):
            for j in range(i + 1):
                s[i][j] = (products[i][j][b] - products[i][j][a]) / m - mean[i] * mean[j]
        total = 0.0
        for pivot in _floored_log_pivots(s, floor):
            total += m * math.log(pivot)
        return total

    return _candidate_search(n, max(min_size, 2), covariance_penalty(n, d), cost)


def covariance_criterion(x, change_points, lines, price):
    """Schwarz criterion of segments each with its own mean vector and innovations'
    covariance, AR(1) noise per column across them, over observations 2..n."""
    n, d = x.shape
    k = len(change_points)
    bounds = [0, *change_points, n]
    r = mean_residuals(x, change_points)
    kept = [c for c in range(d) if lines[c] > 0]
    floors = _spread_floors(x, lines)
    e = np.zeros((n, len(kept)))
    for j, c in enumerate(kept):
        y, z = r[1:, c], r[:-1, c]
        zz = float(np.sum(z * z))
        phi = float(np.sum(y * z)) / zz if zz > 0 else 0.0
        e[1:, j] = y - phi * z
    fit = 0.0
    for a, b in zip(bounds[:-1], bounds[1:]):
        first = max(a, 1)
        block = e[first:b]
        s = (block.T @ block / (b - first)).tolist()
        for pivot in _floored_log_pivots(s, [floors[c] for c in kept]):
            fit += (b - first) * (math.log(2 * math.pi * pivot) + 1)
    parameters = (k + 1) * (d + d * (d + 1) // 2) + k + d
    return fit + price * parameters * math.log(n - 1)


def more_models(x, chosen, tables, size, long, weighed):
    """(table, the choice's new fields) when the seasonal or the covariance model weighs
    less than every criterion weighed so far (after :func:`_best_stationary` and the walk),
    else None; each criterion into ``weighed``."""
    n, d = x.shape
    if n < SPREAD_SHORTEST or n > SPREAD_LONGEST:
        return None
    lines = _line_variances(x)
    _best_stationary(x, chosen, tables, lines, weighed)
    if math.isnan(weighed["walk"]):
        weighed["walk"] = _walk_criterion(x, [], lines)
    bar = min(value for value in weighed.values() if not math.isnan(value))
    answer = None
    # Weighed where a profile beats the mean alone: the remainder's table is made only then.
    period = seasonal_period(x, lines)
    if period > 1:
        table, k, criteria = seasonal_answer(x, period, size, long)
        weighed["seasonal"] = criteria[k]
        if criteria[k] < bar:
            bar = criteria[k]
            answer = (
                table,
                {
                    "n_change_points": k,
                    "change_points": table.change_points(k),
                    "representation": "seasonal",
                    "criterion": np.array(criteria),
                    "penalty": SEASONAL_PRICE * (d + 1) * math.log(n - 1),
                },
            )
    if 2 <= d <= COVARIANCE_WIDEST:
        points = covariance_segmentation(x, size)
        if points:
            criterion = weighed["covariance"] = covariance_criterion(
                x, points, lines, COVARIANCE_PRICE
            )
            if criterion < bar and criterion < covariance_criterion(x, [], lines, COVARIANCE_PRICE):
                levels = tables["levels"]
                pen = covariance_penalty(n, d)
                answer = (
                    levels,
                    {
                        "n_change_points": len(points),
                        "change_points": points,
                        "representation": "covariance",
                        "criterion": levels.costs + pen * np.arange(len(levels.costs)),
                        "penalty": pen,
                    },
                )
    return answer


def dependent_check(x, chosen, tables, walk):
    """ "walk", "whole" or None: whether the chosen answer (``chosen``, with change points)
    gives way to the differences' (``walk``), to no change, or stands.

    The stationary candidates are the chosen segmentation and every row of the test's
    ``tables`` ({"trends", "levels"}, rows 0 to ``NULL_CHANGE_POINTS``), each with AR(1)
    errors; S their least criterion.  The random walk (W) wins only when strictly lower,
    and is taken only when its differences hold no change: a walk that needs changes of
    drift leaves the choice standing.  Else no change when a row without change (a line
    or a constant) attains S: its ties win, as the simpler model.
    """
    lines = _line_variances(x)
    best, whole = _best_stationary(x, chosen, tables, lines, {})
    if not math.isfinite(best):
        # Every stationary description has as many parameters as values or more.
        return None
    if _walk_criterion(x, walk.change_points, lines) < best:
        return "walk" if not walk.change_points else None
    return "whole" if whole <= best else None


class _ExactRoute:
    """Levels by ``method`` and trends by the trend programme, tables grown as needed."""

    def __init__(self, x, method, options, trend_size):
        self.x, self.method, self.options, self.trend_size = x, method, options, trend_size

    def select(self, selection, selection_options, start=()):
        return selected(self.method, self.x, selection, selection_options, start, **self.options)

    def penalty(self, noise, change_points, around):
        return bic_penalty(self.x, estimate=noise, change_points=change_points, around=around)

    def trend_table(self, most):
        """The trends' table up to ``most`` change points (fewer if the length allows no more)."""
        return self._table("trend", most)

    def level_table(self, most):
        """The levels' table by least squares (the linear kernel), as :meth:`trend_table`."""
        return self._table("kernel", most, kernel="linear")

    def _table(self, method, most, **options):
        size = min(self.trend_size, self.x.shape[0])
        limit = methods.get_method(method).limit(self.x.shape[0], min_size=size)
        return methods.run(method, self.x, min(limit, most), min_size=size, **options)

    def trends(self, pen):
        x, size = self.x, self.trend_size
        trends, k = methods.penalised("trend", x, pen, min_size=size)
        if isinstance(trends, PenalisedSegmentation):
            # The search fixed the number; a table around it is cheap and shows the cost curve.
            limit = methods.get_method("trend").limit(x.shape[0], min_size=size)
            trends = methods.run(
                "trend", x, min(limit, max(registry.FIRST_TABLE_SIZE, 2 * k)), min_size=size
            )
        return trends, k


def _long_route(route, n_samples, representation, method, kernel, bandwidth):
    """Whether detect takes the long-signal route; refuses "long" where it cannot stand in."""
    fits = representation == "differences" or (
        method == "kernel" and kernel in LONG_ROUTE_KERNELS and bandwidth is None
    )
    if route == "long" and not fits:
        raise InvalidValueError(
            "route='long' segments by least squares: it takes the "
            "default method with the gaussian or linear kernel and no "
            "bandwidth"
        )
    return route == "long" or (route == "auto" and fits and n_samples >= LONG_SIGNAL)


class _LongRoute:
    """The library's candidate route: one table of levels and one of trends, each of
    every number of change points up to the cuts proposed, made when first needed;
    the number chosen as :func:`tavrik.select_segments` would, with the noise measured
    from the residuals (O(n d L) time, O(n d) memory)."""

    def __init__(self, x, min_size, progress, both=False):
        self.x, self.min_size, self.progress = x, min_size, progress
        # Each table's share of the progress, when both are made.
        self.share = (1.0 - PREPARED) / (2 if both else 1)
        self.tables = {}

    def table(self, representation, rows=CANDIDATES):
        if representation not in self.tables:
            # Shares in the order the tables are made, so the progress never runs back.
            first = min(PREPARED + self.share * len(self.tables), 1.0 - self.share)
            self.progress.phase(first, first + self.share)
            self.tables[representation] = candidate_segmentation(
                self.x, rows, representation, self.min_size, progress=self.progress
            )
        return self.tables[representation]

    def penalty(self, noise, change_points=(), around="means"):
        self.progress.check()
        if noise == "differences":
            return bic_penalty(self.x, estimate=noise)
        check_choice(noise, "noise", ("long_run", "differences"))
        return least_squares_penalty(self.x, change_points, around)

    def select(self, selection, selection_options, start=()):
        check_choice(selection, "selection", ("bic", "slope"))
        n = self.x.shape[0]
        if selection == "slope":
            table = self.table("levels", slope_table_size(n // self.min_size - 1))
            options = {
                name: selection_options[name]
                for name in ("c1", "c2", "calibration")
                if name in selection_options
            }
            k, constant, criterion = slope_heuristic(table.costs, n, **options)
            return table, Selection(k, table.change_points(k), "slope", criterion, constant)
        noise = selection_options.get("noise", "long_run")
        table = self.table("levels")
        pen = self.penalty(noise, start)
        refine = refine_rounds(selection_options.get("refine"))

        def remeasure(k):
            pen = self.penalty(noise, table.change_points(k))
            return _least_penalised(table, pen), pen

        k, pen = refined_choice(
            _least_penalised(table, pen), pen, refine if noise == "long_run" else 0, remeasure
        )
        criterion = table.costs + pen * np.arange(len(table.costs))
        return table, Selection(k, table.change_points(k), "bic", criterion, pen)

    def trend_table(self, most):
        """The candidates' table of trends; the test reads its first ``most`` rows."""
        return self.table("trends")

    def level_table(self, most):
        """The candidates' table of levels (least squares), as :meth:`trend_table`."""
        return self.table("levels")

    def trends(self, pen):
        table = self.table("trends")
        return table, _least_penalised(table, pen)


def _least_penalised(table, pen):
    """The number of change points minimising costs[k] + pen k, ties to fewer."""
    return int(np.argmin(table.costs + pen * np.arange(len(table.costs))))


def _differences(x, method, min_size, scale, selection, selection_options, n_jobs, long, progress):
    if x.shape[0] < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    differences = np.diff(x, axis=0)
    differences = standardise(differences) if scale else differences
    if long:
        size = default_min_size(differences.shape[0]) if min_size is None else min_size
        route = _LongRoute(differences, size, progress)
        result, chosen = route.select(selection, selection_options)
    else:
        options = method_defaults(method, differences.shape[0], "linear", None, min_size, n_jobs)
        result, chosen = selected(method, differences, selection, selection_options, **options)
    return result, dataclasses.replace(
        chosen, representation="differences", change_points=[c + 1 for c in chosen.change_points]
    )


def method_defaults(
    method, n_samples, kernel="gaussian", bandwidth=None, min_size=None, n_jobs=None
):
    """The options of ``method`` that the pipeline sets, as the dispatcher takes them."""
    min_size = default_min_size(n_samples) if min_size is None else min_size
    if method == "kernel":
        return {"kernel": kernel, "bandwidth": bandwidth, "min_size": min_size, "n_jobs": n_jobs}
    if method == "restricted":
        return {"min_size": min_size, "jump": min_size}
    methods.get_method(method)
    return {}
