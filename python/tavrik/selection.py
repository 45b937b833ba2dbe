"""Choosing the number of change points from a result's table of best costs.

Every method's result holds ``costs[k]``, the least total cost with ``k``
change points.  A cost always falls as change points are added, so the
number has to be chosen by a penalty on it.  Two penalties are offered:

- ``"bic"`` (the default): a linear penalty, ``costs[k] + pen * k``, with
  ``pen`` scaled to the signal's own noise level (see :func:`bic_penalty`).
- ``"slope"``: the model-selection penalty of the kernel change-point
  literature, ``pen(D) = C * (D / n) * (c1 + c2 * log(n / D))`` for ``D``
  segments, with ``C`` calibrated from the table by the slope heuristic
  (see :func:`slope_heuristic`).

Both read the table only; ``"bic"`` also needs the signal that was segmented,
to measure its noise.
"""

import math
from dataclasses import dataclass, field

import numpy as np

from ._checks import as_int, as_signal
from .errors import InvalidTypeError, InvalidValueError
from .features import consecutive_distances, kernel_parameters, lagged_centred_products
from .time_axis import NO_LABELS, Labels
from .trends import line_residuals

METHODS = ("bic", "slope")
NOISE_ESTIMATES = ("long_run", "differences")
RESIDUALS = ("means", "lines")
CALIBRATIONS = ("fit", "jump")

#: Lebarbier's constants for the Gaussian mean model: pen(D) = C (D/n) (5 + 2 log(n/D)).
LEBARBIER_C1 = 5.0
LEBARBIER_C2 = 2.0

#: Share of the table, from its largest numbers of segments, that the slope is fitted on.
SLOPE_FIT_SHARE = 0.4


class TableTooSmallError(InvalidValueError):
    """The table stops before the number of change points ``penalty`` could choose."""

    def __init__(self, message, penalty):
        super().__init__(message)
        self.penalty = penalty


@dataclass(frozen=True)
class Selection:
    """The chosen number of change points and how it was reached.

    Attributes:
        n_change_points: the number chosen.
        change_points: those change points, read off the result.
        method: "bic" or "slope".
        criterion: penalised cost for every number of change points in the
            table; the chosen number minimises it (ties go to fewer).
        penalty: the linear penalty per change point ("bic"), or the
            calibrated constant C of the model-selection penalty ("slope").
        representation: what the table segmented (see
            :func:`tavrik.pipeline.detect`): "levels", the signal itself;
            "trends", the signal with a line in time per segment; or
            "differences", the signal's first differences, in which case
            ``change_points`` are still the signal's, one more than the
            table's.
        labels: the signal's time labels and column names, if it had any.
        times: the time labels of ``change_points`` (the change points
            themselves when the signal has no time labels).
    """

    n_change_points: int
    change_points: list
    method: str
    criterion: np.ndarray
    penalty: float
    representation: str = "levels"
    labels: Labels = field(default=NO_LABELS, repr=False)

    @property
    def times(self):
        return self.labels.time_of(self.change_points)

    @property
    def n_segments(self):
        return self.n_change_points + 1

    @property
    def differenced(self):
        """True when the table is that of the signal's first differences."""
        return self.representation == "differences"


def newey_west_lag(n):
    """Bartlett window of the long-run variance: floor(4 (n / 100)^(2/9))."""
    return int(math.floor(4 * (n / 100.0)**(2.0 / 9.0)))


def noise_variance(signal, kernel="linear", parameter=None, estimate="long_run",
                   change_points=None, around="means"):
    """Noise variance per observation, in the units of the segmentation cost.

    The cost of a segment is the scatter of its observations in the kernel's
    feature space (for the linear kernel: the sum of squared deviations from
    the segment mean), so the noise is measured there too.

    ``estimate="long_run"``: the long-run variance of the residuals around
    the segments cut at ``change_points`` (none: the signal taken as one
    segment), the sum over lags h of their feature-space autocovariance with
    Bartlett weights 1 - |h| / (L + 1), L = :func:`newey_west_lag`.
    ``around="lines"`` (linear kernel only) takes the residuals around each
    segment's least-squares line in time instead of its mean, as the
    piecewise-linear cost of :mod:`tavrik.trends` measures them.  It
    allows serially dependent noise, as in most measured series, whose
    spurious cuts gain far more than independent noise of the same variance
    would.  Changes missing from ``change_points`` inflate it.

    ``estimate="differences"``: the median of |phi(x_t+1) - phi(x_t)|^2 / 2
    over consecutive observations, made consistent for independent Gaussian
    noise of equal variance in every dimension (divided by the median of a
    chi-square with d degrees of freedom, over d).  Robust to the changes
    themselves, but it assumes independent noise: on serially dependent
    series it is too small and the selection cuts far too often.

    Returns the total over dimensions; 0 for a constant signal.
    """
    x = as_signal(signal)
    n, d = x.shape
    if estimate not in NOISE_ESTIMATES:
        raise InvalidValueError(f"unknown noise estimate {estimate!r}; choose one of "
                                + ", ".join(repr(e) for e in NOISE_ESTIMATES))
    if around not in RESIDUALS:
        raise InvalidValueError(f"around must be one of {', '.join(map(repr, RESIDUALS))}, "
                                f"got {around!r}")
    if n < 2:
        return 0.0
    if estimate == "differences":
        half_squares = consecutive_distances(kernel, parameter, x) / 2
        return float(np.median(half_squares) * d / _chi_square_median(d))
    lag = newey_west_lag(n)
    if around == "lines":
        if kernel != "linear":
            raise InvalidValueError("residuals around lines are measured for least squares "
                                    f"(the linear kernel), not the {kernel!r} kernel")
        residuals = line_residuals(x, change_points or ())
        gamma = np.array([np.sum(residuals[h:] * residuals[:n - h]) / n
                          for h in range(min(lag, n - 1) + 1)])
        gamma = np.pad(gamma, (0, lag + 1 - len(gamma)))
    else:
        bounds = None if change_points is None else [0] + list(change_points) + [n]
        gamma = lagged_centred_products(kernel, parameter, x, lag, bounds)
    weights = 1 - np.arange(1, lag + 1) / (lag + 1)
    return max(0.0, float(gamma[0] + 2 * np.dot(weights, gamma[1:])))


def _chi_square_median(d):
    """Median of a chi-square with d degrees of freedom (Wilson-Hilferty; exact enough)."""
    if d == 1:
        return 0.45493642311957283
    if d == 2:
        return 2 * math.log(2)
    return d * (1 - 2 / (9 * d))**3


def bic_penalty(signal, kernel="linear", parameter=None, estimate="long_run",
                change_points=None, around="means"):
    """The default linear penalty: (d + 1) * sigma^2 * log(n) per change point.

    sigma^2 is the per-dimension noise variance, :func:`noise_variance` over
    d.  This is the Schwarz (BIC) penalty of a Gaussian change in mean: a
    change point adds d new means and one position, each worth sigma^2 log n
    in cost units.  For other kernels it keeps the same form in feature
    space, where d is the dimension of the observations.
    """
    x = as_signal(signal)
    n, d = x.shape
    variance = noise_variance(x, kernel, parameter, estimate, change_points, around)
    return (d + 1) * variance / d * math.log(max(n, 2))


def model_selection_shape(n_segments, n_samples, c1=LEBARBIER_C1, c2=LEBARBIER_C2):
    """(D / n) * (c1 + c2 * log(n / D)) for each number of segments D."""
    segments = np.asarray(n_segments, dtype=np.float64)
    return segments / n_samples * (c1 + c2 * np.log(n_samples / segments))


def slope_heuristic(costs, n_samples, c1=LEBARBIER_C1, c2=LEBARBIER_C2, calibration="fit"):
    """Calibrate C of pen(D) = C (D/n) (c1 + c2 log(n/D)); returns (k, C, criterion).

    Works on the risk costs[k] / n with D = k + 1 segments.  The slope
    heuristic (Birge and Massart; Lebarbier 2005 for the Gaussian mean model,
    Arlot, Celisse and Harchaoui 2019 for kernels) assumes that for the
    largest numbers of segments the best cost only fits noise, and then falls
    linearly in the penalty's shape with slope -C_min, the minimal penalty;
    twice that is the penalty chosen.  It assumes independent noise and a
    table reaching well past the true number of segments (Dmax of a few
    times the truth).

    ``calibration="fit"``: C_min from a least-squares line of the risk
    against the shape over the largest ``SLOPE_FIT_SHARE`` of the table (at
    least 3 numbers of segments).  ``calibration="jump"``: C_min where the
    minimiser of risk + C * shape makes its largest jump as C grows.
    """
    if calibration not in CALIBRATIONS:
        raise InvalidValueError(f"unknown calibration {calibration!r}; choose one of "
                                + ", ".join(repr(c) for c in CALIBRATIONS))
    costs = np.asarray(costs, dtype=np.float64)
    segments = np.arange(1, len(costs) + 1)
    risk = costs / n_samples
    shape = model_selection_shape(segments, n_samples, c1, c2)
    if calibration == "fit":
        first = min(len(costs) - 3, int(math.ceil((1 - SLOPE_FIT_SHARE) * len(costs))) - 1)
        if first < 1:
            raise InvalidValueError(
                f"the slope heuristic needs a table of at least 4 numbers of segments, "
                f"this one has {len(costs)}; compute more segments")
        slope = np.polyfit(shape[first:], risk[first:], 1)[0]
        minimal = max(0.0, -float(slope))
    else:
        minimal = _largest_jump_constant(risk, shape)
    criterion = risk + 2 * minimal * shape
    return int(np.argmin(criterion)), 2 * minimal, criterion * n_samples


def _largest_jump_constant(risk, shape):
    """C at which argmin(risk + C * shape) drops the most, over the lower convex hull."""
    hull = [0]
    for i in range(1, len(risk)):
        # Keep the hull of points (shape, risk) lower and convex, scanning from D = 1 up.
        while len(hull) >= 2 and _cross(shape, risk, hull[-2], hull[-1], i) <= 0:
            hull.pop()
        hull.append(i)
    # Vertices of decreasing risk only: C >= 0 never picks one with a higher risk.
    best = int(np.argmin(risk))
    hull = [v for v in hull if v <= best]
    if len(hull) < 2:
        return 0.0
    jumps = np.diff(hull)
    j = int(np.argmax(jumps[::-1]))  # ties go to the larger C: the later jump in C
    j = len(jumps) - 1 - j
    a, b = hull[j], hull[j + 1]
    return float((risk[a] - risk[b]) / (shape[b] - shape[a]))


def _cross(x, y, a, b, c):
    return (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a])


def select_segments(result, method="bic", signal=None, *, noise="long_run", refine=1,
                    c1=LEBARBIER_C1, c2=LEBARBIER_C2, calibration="fit"):
    """Choose the number of change points of ``result``; returns a :class:`Selection`.

    Args:
        result: what kernel_segmentation, binary_segmentation or
            restricted_segmentation returned.
        method: "bic" (linear penalty scaled to the noise, needs ``signal``)
            or "slope" (model-selection penalty calibrated by the slope
            heuristic).
        signal: the signal exactly as segmented (after any scaling).
        noise: noise estimate of "bic", "long_run" or "differences"
            (see :func:`noise_variance`).
        refine: with "long_run", how many times to measure the noise again
            around the last choice and choose again (stopping early once the
            choice stands).  The first measure takes the signal as one
            segment, which true changes inflate, so the first choice keeps
            only changes that stand out against the series' own slow
            wandering.  0 keeps it: most conservative, it misses smaller
            changes among large ones.  Many rounds reach the smallest
            self-consistent choice, whose noise is that of its own
            residuals: more changes, and smooth trends cut into steps.
        c1, c2, calibration: shape and calibration of "slope"
            (see :func:`slope_heuristic`).

    The least-squares costs of binary and restricted segmentation are read
    as the linear kernel's, with every observation weighing the same; those
    of trend segmentation as residuals around lines, where the noise is
    measured too.
    """
    if not isinstance(method, str) or method not in METHODS:
        raise InvalidValueError(f"unknown selection method {method!r}; choose one of "
                                + ", ".join(repr(m) for m in METHODS))
    refine = as_int(refine, "refine", minimum=0)
    representation = "trends" if result.method == "trend" else "levels"
    if method == "slope":
        k, constant, criterion = slope_heuristic(result.costs, result.n_samples, c1, c2,
                                                 calibration)
        return Selection(k, result.change_points(k), method, criterion, constant,
                         representation)
    if signal is None:
        raise InvalidTypeError("the 'bic' selection measures the noise of the signal: pass "
                               "signal=, the array that was segmented")
    x = as_signal(signal)
    if x.shape[0] != result.n_samples:
        raise InvalidValueError(f"signal has {x.shape[0]} observations but the result was "
                                f"computed on {result.n_samples}")
    kernel, parameter = kernel_parameters(result.params)
    around = "lines" if representation == "trends" else "means"
    pen = bic_penalty(x, kernel, parameter, noise, around=around)
    k = _penalised_choice(result, pen)
    for _ in range(refine if noise == "long_run" else 0):
        previous = k
        pen = bic_penalty(x, kernel, parameter, noise, result.change_points(k), around)
        k = _penalised_choice(result, pen)
        if k == previous:
            break
    criterion = result.costs + pen * np.arange(len(result.costs))
    return Selection(k, result.change_points(k), method, criterion, pen, representation)


def _penalised_choice(result, pen):
    k = result.penalised_change_points(pen)
    if k is None:
        raise TableTooSmallError(
            f"a table of {result.max_change_points} change points is too small to tell the "
            f"penalised optimum for penalty {pen:.6g}; compute more segments", pen)
    return k
