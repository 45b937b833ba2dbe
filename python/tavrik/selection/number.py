"""Choosing the number of change points from a result's table of best costs.

Every method's result holds ``costs[k]``, the least total cost with ``k``
change points.  A cost always falls as change points are added, so the
number has to be chosen by a penalty on it.  Two penalties are offered:

- ``"bic"`` (the default): a linear penalty, ``costs[k] + pen * k``, with
  ``pen`` scaled to the signal's own noise level (see :func:`tavrik.selection.noise.bic_penalty`).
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

from .. import methods
from ..methods import registry
from ..checks import as_int, as_signal, check_choice, listed
from ..errors import InvalidTypeError, InvalidValueError
from ..time_axis import NO_LABELS, Labels
from .noise import bic_penalty

#: The rules that choose the number of change points.
RULES = ("bic", "slope")
CALIBRATIONS = ("fit", "jump")

#: Lebarbier's constants for the Gaussian mean model: pen(D) = C (D/n) (5 + 2 log(n/D)).
LEBARBIER_C1 = 5.0
LEBARBIER_C2 = 2.0

#: Share of the table, from its largest numbers of segments, that the slope is fitted on.
SLOPE_FIT_SHARE = 0.4

#: ``refine=None`` (detect's default): the noise is measured again until the choice settles.
#: The rounds stop at the first number chosen twice (:func:`refined_choice`), so there
#: are at most as many as distinct numbers and this bound, the library's largest int,
#: is never reached.  The choice is then self-consistent: the noise measured around it
#: picks it again.
UNTIL_SETTLED = 2**31 - 1

#: The C library's log, element by element, as the library's rules take it:
#: numpy's own rounds differently on each CPU.
_c_log = np.vectorize(math.log, otypes=[np.float64])


def refine_rounds(refine, maximum=None):
    """The rounds of refinement ``refine`` asks for: ``UNTIL_SETTLED`` for None, else the
    integer, checked (at least 0, at most ``maximum``)."""
    return UNTIL_SETTLED if refine is None else as_int(refine, "refine", minimum=0,
                                                      maximum=maximum)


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
        method: "bic" or "slope"; "regimes" for
            :func:`tavrik.regime_segmentation`'s penalty.
        criterion: penalised cost for every number of change points in the
            table; the chosen number minimises it (ties go to fewer), except
            where :func:`tavrik.detect` found that dependent noise around a
            line or a constant fits better than any change: it then chose
            none, and the criterion is that of the changes alone.
        penalty: the linear penalty per change point ("bic"), or the
            calibrated constant C of the model-selection penalty ("slope").
        representation: what the table segmented (see
            :func:`tavrik.detect`): "levels", the signal itself;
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

    def __repr__(self):
        # A summary a person reads: the criterion array is one attribute away.
        times = (f", times=[{listed(map(repr, self.times))}]"
                 if self.labels.times is not None else "")
        return (f"Selection(n_change_points={self.n_change_points}, "
                f"change_points=[{listed(map(repr, self.change_points))}]{times}, "
                f"representation={self.representation!r}, method={self.method!r}, "
                f"penalty={self.penalty:.6g})")


def model_selection_shape(n_segments, n_samples, c1=LEBARBIER_C1, c2=LEBARBIER_C2):
    """(D / n) * (c1 + c2 * log(n / D)) for each number of segments D."""
    segments = np.asarray(n_segments, dtype=np.float64)
    return segments / n_samples * (c1 + c2 * _c_log(n_samples / segments))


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
    check_choice(calibration, "calibration", CALIBRATIONS)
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
        method: "bic" (the default: linear penalty scaled to the noise,
            needs ``signal``) or "slope" (model-selection penalty calibrated
            by the slope heuristic).
        signal: the signal exactly as segmented (after any scaling).
        noise: noise estimate of "bic", "long_run" (default) or
            "differences" (see :func:`tavrik.selection.noise.noise_variance`).
        refine: with "long_run", how many times to measure the noise again
            around the last choice and choose again, stopping as soon as a
            number comes back (default 1); None until it does, so that the
            choice is self-consistent: the noise measured around it picks it
            again (detect's default, where the test for any change and the
            weighing of levels against trends guard it).  The first measure
            takes the signal as one segment, which true changes inflate, so
            the first choice keeps only changes that stand out against the
            series' own slow wandering.  0 keeps it: most conservative, it
            misses smaller changes among large ones.  Many rounds on a table
            of trends, whose noise is measured around its own lines, can cut
            a clean step once more: there 1 is safer.
        c1, c2, calibration: shape and calibration of "slope"
            (see :func:`slope_heuristic`).

    The least-squares costs of binary and restricted segmentation are read
    as the linear kernel's, with every observation weighing the same; those
    of trend segmentation as residuals around lines, where the noise is
    measured too.  The Selection's fields (``n_change_points``,
    ``change_points``, ``penalty``, ``criterion``, ...) are described on
    the class.

    Example::

        result = tavrik.kernel_segmentation(signal, 10, kernel="linear")
        chosen = tavrik.select_segments(result, "bic", signal)
        chosen.change_points
    """
    check_choice(method, "selection", RULES)
    refine = refine_rounds(refine)
    representation = methods.get_method(result.method).representation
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
    kernel = methods.get_kernel(result.params.get("kernel", "linear"))
    parameter = kernel.array_from(result.params)
    around = "lines" if representation == "trends" else "means"
    pen = bic_penalty(x, kernel.name, parameter, noise, around=around)
    k, pen = refined_choice(
        _penalised_choice(result, pen), pen, refine if noise == "long_run" else 0,
        lambda k: _choice_and_penalty(result, bic_penalty(
            x, kernel.name, parameter, noise, result.change_points(k), around)))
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
            f"penalised optimum for penalty {pen:.6g}; compute more segments", pen)
    return k


#: Largest table the slope heuristic is fitted on.
SLOPE_TABLE_MOST = 200


def slope_table_size(limit):
    """Change points of the table the slope heuristic is fitted on.

    The heuristic fits the regime where extra segments only fit noise and
    the minimum segment length does not bind yet: a quarter of the segments
    the signal allows (at least 8, at most ``SLOPE_TABLE_MOST``).
    """
    return min(limit, SLOPE_TABLE_MOST, max(8, (limit + 1) // 4) - 1)


def selected(name, signal, selection="bic", selection_options=None, **options):
    """Result and :class:`Selection` of method ``name``.

    For "bic" the tables grow until the choice is certain, so it is the one
    an unbounded table would give: where a table is too small for the
    penalty the choice reached, the next is sized by the library's exact
    penalised search for that penalty (methods that have one), else by the
    table's own best penalised cost.  For "slope" the table has
    :func:`slope_table_size` change points.
    """
    method = methods.get_method(name)
    methods.checked_options(method, options)
    x = as_signal(signal)
    limit = method.limit(len(x), **options)
    selection_options = dict(selection_options or {})
    if selection == "slope":
        result = method.table(x, slope_table_size(limit), **options)
        return result, select_segments(result, "slope", **selection_options)
    size = min(registry.FIRST_TABLE_SIZE, limit)
    while True:
        result = method.table(x, size, **options)
        try:
            return result, select_segments(result, selection, x, **selection_options)
        except TableTooSmallError as short:
            judge = result if method.search is None else method.search(x, short.penalty, **options)
            size = methods.next_table_size(size, judge.table_size_for_penalty(short.penalty), limit)
