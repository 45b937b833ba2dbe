"""Defaults for segmenting a raw signal, from missing values to the chosen change points.

The pipeline runs in the library (``Call_Detect``), so that every host gets
the same answer; this module prepares the input and presents the answer.

- Missing values (NaN): an error naming the first one, unless the caller
  asks for ``missing="interpolate"`` (linear in time within each column; the
  ends take the nearest observed value).  Infinities are always an error.
- Scaling: each column centred and divided by its standard deviation, so
  that no dimension dominates by its units alone (constant columns are only
  centred); the answer does not depend on the signal's unit.
- Gross outliers: a value far from the running median of its neighbours
  (5 observations) by more than 5 robust noise units is replaced by that
  median (:func:`remove_spikes`): a spike is no segment, and least squares
  would otherwise pay a change point to fit it.
- Kernel: Gaussian, bandwidth by the median heuristic on the scaled signal;
  it sees changes in mean, spread and shape alike.
- Minimum segment length: :func:`default_min_size`.
- Number of change points: a Schwarz criterion.  Each fitted parameter
  costs sigma^2 log n, sigma^2 the noise variance per dimension (the
  long-run variance, see :func:`tavrik.selection.noise.noise_variance`): a change
  of level d levels and a position, a change of trend d levels, d slopes
  and a position.
- Levels or trends: many measured series drift or trend between their
  changes, and steps in the level alone would cut a trend into a staircase.
  So the levels' choice is weighed against a piecewise-linear segmentation
  (:mod:`tavrik.methods.trend`: each segment its own line in time), and the one
  with the lower criterion is kept.  Both are priced with one noise level:
  that of the residuals around a line within each of the levels' segments,
  which leaves out the steps found and the trends within them.
- No change in noise: a change is reported only when the signal's trends
  or levels, weighed against a single line, pass a test calibrated by
  simulation: on noise without change, independent or AR(1) with
  coefficient up to 0.5, around a constant or a straight line, at most 1 %
  of the series of any length get a change (docs/guide/choosing.md lists
  the factors and where they come from).
- The noise is measured again around the choice, and the number chosen
  again, until a number comes back: the choice is self-consistent, the
  noise measured around it picks it again (``refine=None``).
- Dependent noise and wandering series: a chosen answer with change points
  is weighed again (representation "auto", with the test), by Schwarz
  criteria with AR(1) errors per column (each price times the corrected
  AIC's small-sample factor, the coefficient fitted jointly with the
  segments' levels or lines): its segmentation and the test's
  (0 to 8 change points of the trends and of the levels) against a random
  walk whose differences are cut where the differences' answer cuts them.
  The walk wins: the differences' answer if it holds no change (else the
  choice stands); else no change if a segmentation without change fits
  best (docs/guide/choosing.md).
- Long signals (5,000 observations or more) take the library's candidate
  route: least squares of levels and of lines instead of the Gaussian
  kernel, binary segmentation's cuts as candidates, the exact programme
  over them for every number of change points and an exact refinement of
  each change point; the noise is measured from the residuals themselves,
  in O(n d L) for L lags.  The choices follow the same rules, prices and test.
"""

import ctypes
import errno
import inspect
import math
from typing import Any, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..interface import codes, interface
from ..checks import (
    as_int,
    as_jobs,
    as_min_size,
    as_numeric_array,
    as_real,
    as_signal,
    check_choice,
    check_no_overflow,
    check_not_too_small,
)
from ..errors import InvalidTypeError, InvalidValueError, NonFiniteValueError
from ..methods.kernels import get_kernel
from ..results import PointTable
from ..time_axis import NO_LABELS, split_labels, time_numbers, with_labels
from .number import Selection, penalty_shape, select_segments
from .regimes import regime_segmentation

MISSING = ("error", "interpolate")
#: Representations detect hands to a function of their own rather than to the
#: pipeline: "regimes", states that differ in shape, period or spectrum
#: (:func:`tavrik.regime_segmentation`).
OWN_REPRESENTATIONS = ("regimes",)
#: The default method's name where the whole pipeline is meant (the command line's
#: ``--method auto``): the kernel's levels, weighed against trends.
AUTO_METHOD = "auto"
#: Kernels the long route stands in for: it segments by least squares, which
#: the Gaussian kernel's choice resembles on changes of level.
LONG_ROUTE_KERNELS = ("gaussian", "linear")

#: The names this module gave the library's codes before it read them from the
#: library (tavrik.interface), kept for code that imports them.
_DECLARED = {
    "METHODS": lambda i: i.options["method"].codes,
    "REPRESENTATIONS": lambda i: i.options["representation"].codes,
    "ROUTES": lambda i: i.options["route"].codes,
    "KERNEL_CODES": lambda i: dict(i.kernels),
    "CHOSEN_REPRESENTATIONS": lambda i: dict(
        list(enumerate(i.options["representation"].codes))[1:]
    ),
    "DETECT_OPTIONS": lambda i: tuple(i.options),
    "CHOSEN_FIELDS": lambda i: i.chosen,
    # The most rows of the table the answer carries (the choice itself is never cut).
    "TABLE_ROWS": lambda i: int(i.constants["detect_rows"]),
}


def __getattr__(name):
    if name in _DECLARED:
        return _DECLARED[name](interface())
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def default_min_size(n_samples: int) -> int:
    """Observations a segment needs by default: 5, enough that one outlier is never
    a segment; down to 3, the fewest whose line leaves a residual, on signals
    shorter than 20 (n // 4 in between, so that 4 segments fit from 12 on); never
    more than n (at least 1), so that a very short signal is one segment rather
    than refused."""
    n = as_int(n_samples, "n_samples", minimum=0)
    size = ctypes.c_int(0)
    native.call("Call_DefaultMinSize", native.int_ref(min(n, 2**31 - 1)), ctypes.byref(size))
    return int(size.value)


def fill_missing(
    signal,
    missing="error",
    name="signal",
    option="missing='interpolate'",
    times=None,
    row_name=None,
    columns=None,
):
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
    x = np.array(as_numeric_array(signal, "signal", masked="missing"), dtype=np.float64)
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
            (int(first[0]), int(first[1])),
        )
    time = np.arange(x.shape[0]) if times is None else np.asarray(times, dtype=np.float64)
    for column in range(x.shape[1]):
        holes = gaps[:, column]
        if holes.all():
            raise InvalidValueError(
                f"column {column_name(column)} of {name} has no observed value to interpolate from"
            )
        if holes.any():
            x[holes, column] = np.interp(time[holes], time[~holes], x[~holes, column])
    return x


def standardise(signal: ArrayLike) -> np.ndarray:
    """Each column centred and divided by its standard deviation (if not zero).

    Each column is first divided by the power of two at its largest
    magnitude, which is exact, so that the squares of the standard
    deviation neither underflow nor overflow: c times a signal standardises
    to the signal's own values, to rounding, for any c.
    """
    return _prepared("Call_Standardise", as_signal(signal, check_magnitude=False))


def prepare(
    signal: ArrayLike, scale: bool = True, missing: str = "error", times: Optional[ArrayLike] = None
) -> np.ndarray:
    """The signal ready to segment: missing values handled, then scaled if asked.

    Unscaled, a signal that varies by too little for its squares is refused
    (:func:`tavrik.checks.check_not_too_small`): its costs would be rounding.
    """
    x = fill_missing(signal, missing, times=times)
    if scale:
        return standardise(x)
    return as_signal(x)


def remove_spikes(signal: ArrayLike) -> np.ndarray:
    """The signal with its gross outliers replaced by their running medians.

    A value is a gross outlier when it lies more than 5 robust noise units
    (1.4826 times the median absolute deviation of all values from their
    running medians) from the running median of the 5 observations around
    it (fewer at the ends).  Gaussian noise loses about 6 values in 10,000
    so, t noise with 3 degrees of freedom about 2 in 100.  Steps and slopes
    move the running median with them, so they stay; columns whose values
    mostly equal their running medians (a robust noise of 0) are left as
    they are.
    """
    return _prepared("Call_PrepareSignal", as_signal(signal), 0)


def _prepared(entry_point, x, *options):
    """``x``, a checked (n, d) array, as the library's ``entry_point`` prepares it."""
    n, d = x.shape
    out = np.empty_like(x)
    native.call(
        entry_point,
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        *(native.int_ref(option) for option in options),
        native.doubles(out),
    )
    return out


def detect(
    signal: ArrayLike,
    method: str = "auto",
    kernel: str = "gaussian",
    bandwidth: Union[float, Sequence[float], None] = None,
    min_size: Optional[int] = None,
    scale: bool = True,
    missing: str = "error",
    selection: str = "bic",
    representation: str = "auto",
    n_jobs: Optional[int] = None,
    route: str = "auto",
    progress: Optional[native.Progress] = None,
    **selection_options: Any,
) -> tuple[PointTable, Selection]:
    """Segment a raw signal and choose the number of change points.

    The defaults are the ones in this module's description: missing values
    refused, columns standardised, a Gaussian kernel with the median
    heuristic's bandwidth, segments of ``default_min_size`` observations or
    more, the number chosen by the "bic" penalty, and levels weighed
    against trends.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims), or a pandas
            Series or DataFrame: its index is then the time axis (the time
            ``missing="interpolate"`` fills gaps in; results carry the
            labels) and its columns name the dimensions, by position (two
            columns may share a name).  A masked array's masked values are
            missing values.
        method: how the levels are segmented: "auto" (default; the command
            line's name) or "kernel", the same: the kernel's levels (with
            ``kernel``, ``bandwidth``, ``min_size``), weighed against trends
            as ``representation`` says; "binseg" or "restricted" (least
            squares; change points on the multiples of ``min_size``).
        kernel: "gaussian" (default; "rbf" is the same), "linear",
            "gaussian_sum" or "energy".
        bandwidth: the Gaussian bandwidth (one, or one per column for
            "gaussian_sum"); default: the median heuristic on the scaled
            signal.  The other kernels take none.
        min_size: least observations per segment; default
            :func:`default_min_size` (5, down to 3 on signals shorter than 20).
        scale: standardise each column first (default True).
        missing: "error" (default: a missing value, NaN or masked, is
            refused, the first named) or "interpolate" (linearly in time:
            the index's time for a pandas signal, else evenly spaced).
        selection: "bic" (default) or "slope": how the number of change
            points is chosen (as :func:`tavrik.selection.select_segments`,
            whose options ``noise``, ``refine``, ``c1``, ``c2`` and
            ``calibration`` it takes too).
        representation: "auto" (default) keeps the levels or the trends
            (a line in time per segment), whichever has the lower
            criterion, ties to the levels, and the levels with
            ``selection="slope"``, which measures no noise level; "levels"
            or "trends" keeps that one; "differences" segments the first
            differences by least squares (the result then has
            ``n_samples - 1`` observations; the selection's change points
            are still the signal's).  "auto" and "trends" report no change
            unless the test for any change finds one (with
            ``selection="bic"`` and the long-run noise); "auto" then weighs
            its changes against dependent noise, smooth trends and a random
            walk, and reports a wandering series as the differences' answer
            without change; before that, from 100 observations on, it weighs
            segments each with its own mean and variance by the same
            criterion, and reports them as "spread" when they fit best
            ("levels" when one variance per column weighs no more).
            "spread" asks for those segments alone (the table is then the
            least-squares levels').  From 100 observations on it also
            weighs a seasonal profile (one mean per phase of a period found
            from the data) with changes of level in what it leaves, and,
            for 2 to 8 columns, segments each with their own mean vector
            and covariance, reported as "seasonal" and "covariance" when
            they fit best; either can be asked for ("seasonal": the table
            is that of the signal less its profile; "covariance": the
            least-squares levels', at most 8 columns).  "regimes" reads each observation with
            the window of the signal's dominant period around it and
            segments by shape, period or spectrum
            (:func:`tavrik.regime_segmentation`, which it returns;
            ``method``, ``kernel``, ``bandwidth``, ``min_size`` and the
            selection options are its own there).  It does not join "auto"
            yet.
        n_jobs: threads for the kernel programme, as in
            :func:`tavrik.kernel_segmentation` (default: every core on long
            signals).
        route: "auto" (default) takes the long-signal route from 5,000
            observations on, when the levels are segmented by the default
            method with the Gaussian or linear kernel and the median
            heuristic's bandwidth (or for "differences"); "exact" always
            takes the exact programmes, "long" always the long route
            (least squares, near-linear in the length; see this module's
            description).
        progress: a :class:`tavrik.Progress` whose ``fraction()`` another
            thread may read, and whose ``cancel()`` stops the call
            (raising :class:`tavrik.Cancelled`) within a step.

    Returns:
        (result, selection): ``result`` is the table of best segmentations
        the choice was read from (``result.costs[k]``,
        ``result.change_points(k)``, ``result.change_times(k)``; its
        ``method`` says which: "kernel", "binseg", "restricted", "trend" or
        "long_signal"); ``selection`` the choice: ``n_change_points``,
        ``n_segments``, ``change_points``, ``times`` (their labels),
        ``representation`` ("levels", "trends", "differences", "spread",
        "seasonal" or "covariance"), ``penalty``, ``criterion`` and
        ``models`` (each model weighed -> its criterion).

    Example::

        result, chosen = tavrik.detect(prices)        # a Series by date
        chosen.change_points, chosen.times
    """
    values, labels = split_labels(signal)
    unknown = sorted(set(selection_options) - set(SELECTION_OPTIONS))
    if unknown:
        raise InvalidTypeError(
            f"detect() got an unexpected keyword argument {unknown[0]!r}; "
            f"besides its own it takes "
            f"{', '.join(SELECTION_OPTIONS)}"
        )
    method = (
        "kernel"
        if check_choice(method, "method", (AUTO_METHOD,) + codes("method")) == AUTO_METHOD
        else method
    )
    check_choice(representation, "representation", codes("representation") + OWN_REPRESENTATIONS)
    if representation == "regimes":
        given = {
            "method": method != "kernel",
            "kernel": get_kernel(kernel).name != "gaussian",
            "bandwidth": bandwidth is not None,
            "min_size": min_size is not None,
            "selection": selection != "bic",
            "route": route != "auto",
            **{name: True for name in selection_options},
        }
        refused = [name for name, asked in given.items() if asked]
        if refused:
            raise InvalidValueError(
                f"representation='regimes' chooses its own {refused[0]}; leave it at its default"
            )
    check_choice(route, "route", codes("route"))
    check_choice(selection, "selection", codes("rule"))
    record = get_kernel(kernel)
    min_size = None if min_size is None else as_int(min_size, "min_size", minimum=1)
    options = _selection_codes(selection_options)
    fits = representation == "differences" or (
        method == "kernel" and record.name in LONG_ROUTE_KERNELS and bandwidth is None
    )
    if route == "long" and not fits:
        raise InvalidValueError(
            "route='long' segments by least squares: it takes the "
            "default method with the gaussian or linear kernel and no "
            "bandwidth"
        )
    times = None if labels.times is None or missing != "interpolate" else time_numbers(labels.times)
    # The library standardises; unscaled, the checks of prepare() hold here.
    x = as_signal(fill_missing(values, missing, times=times), check_magnitude=False)
    if representation == "regimes":
        outcome = regime_segmentation(x, n_jobs=n_jobs)
        return outcome if labels is NO_LABELS else with_labels(outcome, labels)
    if not scale:
        check_no_overflow(x, "signal")
        check_not_too_small(x, "signal", "rescale it, or let it be standardised (scale=True)")
    outcome = _detect(
        x,
        method,
        record,
        bandwidth,
        min_size,
        scale,
        selection,
        representation,
        route,
        options,
        n_jobs,
        progress or native.Progress(),
    )
    return outcome if labels is NO_LABELS else with_labels(outcome, labels)


#: The keyword arguments of select_segments that detect passes on.
SELECTION_OPTIONS = tuple(
    name
    for name, parameter in inspect.signature(select_segments).parameters.items()
    if parameter.kind is inspect.Parameter.KEYWORD_ONLY
)


def _selection_codes(options):
    """{noise, refine, calibration, shape}: the selection options, checked."""
    declared = interface().options
    noise = check_choice(options.get("noise", "long_run"), "noise", codes("noise"))
    calibration = check_choice(
        options.get("calibration", "fit"), "calibration", codes("calibration")
    )
    refine = options.get("refine")
    return {
        "noise": declared["noise"].code(noise),
        "refine": declared["refine"].default
        if refine is None
        else as_int(refine, "refine", minimum=0, maximum=declared["refine"].default),
        "calibration": declared["calibration"].code(calibration),
        "shape": np.array(
            [
                as_real(value, name)
                for value, name in zip(
                    penalty_shape(options.get("c1"), options.get("c2")), ("c1", "c2")
                )
            ]
        ),
    }


def _detect(
    x,
    method,
    record,
    bandwidth,
    min_size,
    scale,
    selection,
    representation,
    route,
    options,
    n_jobs,
    progress,
):
    n, d = x.shape
    differences = representation == "differences"
    if differences and n < 2:
        raise InvalidValueError("differences need a signal of at least 2 observations")
    # A library from before the covariance model declares no widest signal (bench --library).
    widest = interface().constants.get("covariance_widest", math.inf)
    if representation == "covariance" and d > widest:
        raise InvalidValueError(
            f"representation='covariance' takes at most {widest:.0f} columns; the signal has {d}"
        )
    length = n - 1 if differences else n
    if differences and not scale:
        check_no_overflow(np.diff(x, axis=0), "the signal's differences")
    if min_size is not None:
        as_min_size(min_size, length)
    kernel = get_kernel("linear") if differences else record
    parameter = None
    if (
        method == "kernel"
        and not differences
        and bandwidth is not None
        and record.parameter == "bandwidth"
    ):
        parameter = np.ascontiguousarray(record.resolve(x, bandwidth), dtype=np.float64)
    threads = (
        as_jobs(n_jobs, native.available_cores(), lambda: kernel.default_threads(length, d))
        if method == "kernel"
        else 1
    )
    declared = interface()
    option = declared.options
    values = {
        "method": option["method"].code(method),
        "scale": int(bool(scale)),
        "kernel": declared.kernels[kernel.name],
        "min_size": min_size or 0,
        "representation": option["representation"].code(representation),
        "route": option["route"].code(route),
        "rule": option["rule"].code(selection),
        "threads": threads,
        **options,
    }
    rows = min(length, int(declared.constants["detect_rows"]) - 1) + 1
    chosen = np.zeros(len(declared.chosen), dtype=np.int32)
    penalty = np.zeros(1)
    change_points = np.zeros(max(length, 1), dtype=np.int32)
    costs = np.full(rows, np.nan)
    criterion = np.full(rows, np.nan)
    table = np.zeros((rows, max(rows - 1, 1)), dtype=np.int32)
    used = np.zeros(d)
    models = np.full(len(declared.models), np.nan)
    progress.phase(0.0, 1.0)
    native.call(
        "Call_Detect",
        native.doubles(np.ascontiguousarray(x)),
        native.int_ref(n),
        native.int_ref(d),
        native.ints(np.array([values[name] for name in option], dtype=np.int32)),
        None if parameter is None else native.doubles(parameter),
        native.doubles(options["shape"]),
        native.int_ref(rows),
        native.ints(chosen),
        native.doubles(penalty),
        native.ints(change_points),
        native.doubles(costs),
        native.doubles(criterion),
        native.ints(table),
        native.doubles(used),
        native.doubles(models),
        *progress.cells(),
    )
    if ctypes.get_errno() == errno.EDOM:
        raise InvalidValueError(
            "the slope heuristic needs a table of at least 4 numbers of "
            "segments, and this signal allows fewer; pass a longer "
            "signal or a smaller min_size"
        )
    return _presented(
        dict(zip(declared.chosen, chosen.tolist())),
        penalty[0],
        change_points,
        costs,
        criterion,
        table,
        used,
        n,
        method,
        kernel,
        selection,
        dict(zip(declared.models, models.tolist())),
    )


def _presented(
    chosen,
    penalty,
    change_points,
    costs,
    criterion,
    table,
    used,
    n,
    method,
    kernel,
    selection,
    models,
):
    """(result, Selection) from Call_Detect's outputs (``n`` the signal's length)."""
    rows = chosen["rows"]
    kept = codes("representation")[chosen["representation"]]
    # The differences' answer comes back for "auto" too, where a random walk fits best.
    if kept == "differences":
        n, kernel = n - 1, get_kernel("linear")
    min_size = chosen["min_size"]
    if codes("route")[chosen["route"]] == "long":
        name, params = (
            "long_signal",
            {"representation": "trends" if kept == "trends" else "levels", "min_size": min_size},
        )
    elif kept == "trends":
        name, params = "trend", {"min_size": min_size}
    elif kept in ("spread", "covariance", "seasonal"):
        # Changes of spread and of covariance come with the least-squares levels' table; a
        # seasonal answer with that of the signal less its profile.
        name, params = "kernel", {"kernel": "linear", "min_size": min_size}
    elif method == "kernel":
        name, params = (
            "kernel",
            {
                "kernel": kernel.name,
                "min_size": min_size,
                **kernel.params(used[: len(used) if kernel.per_dimension else 1]),
            },
        )
    else:
        name, params = method, {"min_size": min_size}
    result = PointTable(
        method=name,
        n_samples=n,
        costs=costs[:rows].copy(),
        complete=bool(chosen["complete"]),
        params=params,
        point_table=table[:rows].astype(np.int64),
    )
    k = chosen["count"]
    return result, Selection(
        k,
        [int(c) for c in change_points[:k]],
        selection,
        criterion[: chosen["criterion"]].copy(),
        float(penalty),
        representation=kept,
        models=models,
    )
