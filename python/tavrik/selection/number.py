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

import ctypes
import errno
import math
from dataclasses import dataclass, field
from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import methods, native
from ..methods import registry
from ..checks import as_int, as_real, as_signal, check_choice, listed
from ..results import Segmentation
from ..errors import InvalidTypeError, InvalidValueError
from ..time_axis import NO_LABELS, Labels
from ..interface import constant, interface
from ..results import BinarySegmentation, KernelSegmentation, PointTable, RestrictedSegmentation

#: The rules that choose the number of change points.
RULES = ("bic", "slope")
CALIBRATIONS = ("fit", "jump")

#: c1, c2 by default: Lebarbier's constants for the Gaussian mean model,
#: pen(D) = C (D/n) (5 + 2 log(n/D)), as the library states them
#: (TAVRIK_SLOPE_C1, TAVRIK_SLOPE_C2), under the names this module gave them.
_SHAPE = {"LEBARBIER_C1": "slope_c1", "LEBARBIER_C2": "slope_c2"}


def __getattr__(name):
    if name in _SHAPE:
        return constant(_SHAPE[name])
    if name == "UNTIL_SETTLED":
        return until_settled()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def penalty_shape(c1=None, c2=None):
    """(c1, c2) of the slope rule's penalty, each the library's default when None."""
    return (constant("slope_c1") if c1 is None else c1, constant("slope_c2") if c2 is None else c2)


def until_settled():
    """The rounds of ``refine=None`` (detect's default), the library's TAVRIK_UNTIL_SETTLED:
    the noise is measured again until the choice settles.  The rounds stop at the first
    number chosen twice, so there are at most as many as distinct numbers and this bound,
    the library's largest int, is never reached.  The choice is then self-consistent: the
    noise measured around it picks it again."""
    return interface().options["refine"].default


#: The C library's log, element by element, as the library's rules take it:
#: numpy's own rounds differently on each CPU.
_c_log = np.vectorize(math.log, otypes=[np.float64])


def refine_rounds(refine, maximum=None):
    """The rounds of refinement ``refine`` asks for: :func:`until_settled` for None, else the
    integer, checked (at least 0, at most ``maximum``)."""
    return (
        until_settled() if refine is None else as_int(refine, "refine", minimum=0, maximum=maximum)
    )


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
            table's; "spread" or "covariance", segments each with their own
            mean and variance or covariance (the table the least-squares
            levels'); "seasonal", the signal less its seasonal profile.
        models: for :func:`tavrik.detect`, each model of the library's
            list (``tavrik.interface().models``) -> its Gaussian Schwarz
            criterion (lower fits better), NaN for a model not weighed on
            this signal; empty elsewhere.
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
    models: dict = field(default_factory=dict)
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
        times = (
            f", times=[{listed(map(repr, self.times))}]" if self.labels.times is not None else ""
        )
        return (
            f"Selection(n_change_points={self.n_change_points}, "
            f"change_points=[{listed(map(repr, self.change_points))}]{times}, "
            f"representation={self.representation!r}, method={self.method!r}, "
            f"penalty={self.penalty:.6g}{self._weighed()})"
        )

    def _weighed(self):
        # Brief: how many models were weighed and which weighs least; ``models`` has them all.
        weighed = {name: value for name, value in self.models.items() if not math.isnan(value)}
        if not weighed:
            return ""
        least = min(weighed, key=weighed.__getitem__)
        return f", models weighed={len(weighed)} (least {least} {weighed[least]:.6g})"


def model_selection_shape(
    n_segments: ArrayLike, n_samples: int, c1: Optional[float] = None, c2: Optional[float] = None
) -> np.ndarray:
    """(D / n) * (c1 + c2 * log(n / D)) for each number of segments D (c1, c2 by
    default :func:`penalty_shape`'s)."""
    c1, c2 = penalty_shape(c1, c2)
    segments = np.asarray(n_segments, dtype=np.float64)
    return segments / n_samples * (c1 + c2 * _c_log(n_samples / segments))


def slope_heuristic(
    costs: ArrayLike,
    n_samples: int,
    c1: Optional[float] = None,
    c2: Optional[float] = None,
    calibration: str = "fit",
) -> tuple[int, float, np.ndarray]:
    """Calibrate C of pen(D) = C (D/n) (c1 + c2 log(n/D)); returns (k, C, criterion).

    The library's rule (``Call_SlopeHeuristic``), the one :func:`tavrik.detect`
    applies.  It works on the risk costs[k] / n with D = k + 1 segments.  The
    slope heuristic (Birge and Massart; Lebarbier 2005 for the Gaussian mean
    model, Arlot, Celisse and Harchaoui 2019 for kernels) assumes that for
    the largest numbers of segments the best cost only fits noise, and then
    falls linearly in the penalty's shape with slope -C_min, the minimal
    penalty; twice that is the penalty chosen.  It assumes independent noise
    and a table reaching well past the true number of segments (Dmax of a
    few times the truth).

    ``calibration="fit"``: C_min from a least-squares line of the risk
    against the shape over the largest 40 % of the table (at least 3
    numbers of segments).  ``calibration="jump"``: C_min where the minimiser
    of risk + C * shape makes its largest jump as C grows.
    """
    check_choice(calibration, "calibration", CALIBRATIONS)
    costs = np.ascontiguousarray(costs, dtype=np.float64)
    shape = np.array(
        [as_real(value, name) for value, name in zip(penalty_shape(c1, c2), ("c1", "c2"))]
    )
    rows = len(costs)
    if rows == 0:
        raise InvalidValueError("the slope heuristic needs a table of costs; this one is empty")
    k = ctypes.c_int(0)
    constant = ctypes.c_double(0.0)
    criterion = np.empty(rows)
    native.call(
        "Call_SlopeHeuristic",
        native.doubles(costs),
        native.int_ref(rows),
        native.int_ref(as_int(n_samples, "n_samples", minimum=1)),
        native.doubles(shape),
        native.int_ref(CALIBRATIONS.index(calibration)),
        ctypes.byref(k),
        ctypes.byref(constant),
        native.doubles(criterion),
    )
    if ctypes.get_errno() == errno.EDOM:
        raise InvalidValueError(
            f"the slope heuristic needs a table of at least 4 numbers of segments, "
            f"this one has {rows}; compute more segments"
        )
    return int(k.value), float(constant.value), criterion


def select_segments(
    result: Segmentation,
    method: str = "bic",
    signal: Optional[ArrayLike] = None,
    *,
    noise: str = "long_run",
    refine: Optional[int] = 1,
    c1: Optional[float] = None,
    c2: Optional[float] = None,
    calibration: str = "fit",
) -> "Selection":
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
            (see :func:`slope_heuristic`; c1 and c2 by default the library's,
            5 and 2).

    The least-squares costs of binary and restricted segmentation are read
    as the linear kernel's, with every observation weighing the same; those
    of trend segmentation as residuals around lines, where the noise is
    measured too.  The Selection's fields (``n_change_points``,
    ``change_points``, ``penalty``, ``criterion``, ...) are described on
    the class.

    Example::

        result = tavrik.kernel_segmentation(signal, max_change_points=9, kernel="linear")
        chosen = tavrik.select_segments(result, "bic", signal)
        chosen.change_points
    """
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
    check_choice(noise, "estimate", interface().estimates)
    k, pen, criterion = _schwarz_choice(result, x, kernel, noise, representation, refine)
    return Selection(k, result.change_points(k), method, criterion, pen, representation)


def _schwarz_choice(result, x, kernel, noise, representation, refine):
    """(k, penalty, criterion) of the library's Schwarz choice (``Call_SchwarzChoice``) on
    ``result``'s table; raises TableTooSmallError when the table cannot tell."""
    costs = np.ascontiguousarray(result.costs, dtype=np.float64)
    rows = len(costs)
    ends = gains = None
    if isinstance(result, KernelSegmentation):
        # The start of the last segment, one past the end before it.
        layout, cells = 0, result.back_table - 1
    elif isinstance(result, RestrictedSegmentation):
        layout, cells, ends = 0, result.back_table, result.candidates
    elif isinstance(result, PointTable):
        layout, cells = 1, result.point_table
    elif isinstance(result, BinarySegmentation):
        layout, cells, gains = 2, result.positions[: rows - 1], result.gains[: rows - 1]
    else:
        raise InvalidTypeError(
            f"select_segments reads tables of best segmentations, not a {type(result).__name__}"
        )
    cells = np.ascontiguousarray(cells, dtype=np.int32)
    columns = cells.shape[1] if cells.ndim == 2 else 1
    ends = None if ends is None else np.ascontiguousarray(ends, dtype=np.int32)
    gains = None if gains is None else np.ascontiguousarray(gains, dtype=np.float64)
    parameter = np.ascontiguousarray(kernel.array_from(result.params), dtype=np.float64)
    n, d = x.shape
    declared = interface()
    k = ctypes.c_int(0)
    pen = ctypes.c_double(0.0)
    criterion = np.empty(rows)
    native.call(
        "Call_SchwarzChoice",
        native.doubles(np.ascontiguousarray(x)),
        native.int_ref(n),
        native.int_ref(d),
        native.int_ref(kernel.search_code),
        native.doubles(parameter),
        native.int_ref(declared.estimates[noise]),
        native.int_ref(declared.arounds["lines" if representation == "trends" else "means"]),
        native.int_ref(min(refine, until_settled())),
        native.doubles(costs),
        native.int_ref(rows),
        native.int_ref(int(bool(result.complete))),
        native.int_ref(layout),
        native.ints(cells),
        native.int_ref(columns),
        None if ends is None else native.ints(ends),
        None if gains is None else native.doubles(gains),
        ctypes.byref(k),
        ctypes.byref(pen),
        native.doubles(criterion),
    )
    if k.value < 0:
        raise TableTooSmallError(
            f"a table of {result.max_change_points} change points is too small to tell the "
            f"penalised optimum for penalty {pen.value:.6g}; compute more segments",
            pen.value,
        )
    return int(k.value), float(pen.value), criterion


#: Largest table the slope heuristic is fitted on.
SLOPE_TABLE_MOST = 200


def slope_table_size(limit):
    """Change points of the table the slope heuristic is fitted on.

    The heuristic fits the regime where extra segments only fit noise and
    the minimum segment length does not bind yet: a quarter of the segments
    the signal allows (at least 8, at most ``SLOPE_TABLE_MOST``).
    """
    return min(limit, SLOPE_TABLE_MOST, max(8, (limit + 1) // 4) - 1)


def selected(name, signal, selection="bic", selection_options=None, *, choose=None, **options):
    """Result and :class:`Selection` of method ``name``.

    For "bic" the tables grow until the choice is certain, so it is the one
    an unbounded table would give: where a table is too small for the
    penalty the choice reached, the next is sized by the library's exact
    penalised search for that penalty (methods that have one), else by the
    table's own best penalised cost.  For "slope" the table has
    :func:`slope_table_size` change points.  ``choose``: what reads the
    number off a table, called as :func:`select_segments` (None: it).
    """
    choose = select_segments if choose is None else choose
    method = methods.get_method(name)
    methods.checked_options(method, options)
    x = as_signal(signal)
    limit = method.limit(len(x), **options)
    selection_options = dict(selection_options or {})
    if selection == "slope":
        result = method.table(x, slope_table_size(limit), **options)
        return result, choose(result, "slope", **selection_options)
    size = min(registry.FIRST_TABLE_SIZE, limit)
    while True:
        result = method.table(x, size, **options)
        try:
            return result, choose(result, selection, x, **selection_options)
        except TableTooSmallError as short:
            judge = result if method.search is None else method.search(x, short.penalty, **options)
            size = methods.next_table_size(size, judge.table_size_for_penalty(short.penalty), limit)
