"""The one place that knows the methods by name.

Estimators, the command line and batch runs all go through :func:`run` and
:func:`penalised`, which speak in numbers of change points whatever the
method's own size parameter is.
"""

import inspect
from dataclasses import dataclass
from typing import Callable

from ._checks import as_candidates, as_int, as_penalty, as_signal
from .binseg import binary_segmentation
from .errors import InvalidValueError
from .kernel import kernel_segmentation
from .penalised import penalised_kernel, penalised_restricted, penalised_trend
from .restricted import grid_candidates, restricted_segmentation
from .trends import trend_limit, trend_segmentation


@dataclass(frozen=True)
class Method:
    """A segmentation method as the dispatcher sees it.

    ``run(signal, n_change_points, **options)`` returns a result whose tables
    cover 0..n_change_points change points; ``limit(n_samples, **options)`` is
    the most change points the signal allows under those options.
    """

    name: str
    summary: str
    run: Callable
    limit: Callable
    #: ``search(signal, pen, **options)``: the penalised optimum without
    #: tables, for methods whose costs allow it, ...
    search: Callable = None
    #: ... taken where a table would exceed this many cells (change points x
    #: segment ends): a search costs about as much per end as this many cells.
    search_cells: int = 0

    @property
    def options(self):
        return [p for p in inspect.signature(self.run).parameters][2:]


def _run_kernel(signal, n_change_points, kernel="gaussian", bandwidth=None, alpha=1.0,
                min_size=1):
    return kernel_segmentation(signal, n_change_points + 1, kernel=kernel, bandwidth=bandwidth,
                               alpha=alpha, min_size=min_size)


def _limit_kernel(n, min_size=1, **_):
    return max(n // as_int(min_size, "min_size", minimum=1) - 1, 0)


def _run_binseg(signal, n_change_points, weights=None):
    return binary_segmentation(signal, n_change_points, weights=weights)


def _limit_binseg(n, **_):
    return n - 1


def _candidates(n, candidates, jump, min_size):
    if candidates is None:
        return grid_candidates(n, jump, min_size)
    return as_candidates(candidates, n)


def _run_restricted(signal, n_change_points, candidates=None, jump=1, min_size=1, weights=None):
    x = as_signal(signal)
    return restricted_segmentation(x, _candidates(len(x), candidates, jump, min_size),
                                   n_change_points + 1, weights=weights)


def _search_restricted(signal, pen, candidates=None, jump=1, min_size=1, weights=None):
    x = as_signal(signal)
    return penalised_restricted(x, _candidates(len(x), candidates, jump, min_size), pen,
                                weights=weights)


def _limit_restricted(n, candidates=None, jump=1, min_size=1, **_):
    return len(_candidates(n, candidates, jump, min_size)) - 1


def _run_trend(signal, n_change_points, min_size=3, jump=None):
    return trend_segmentation(signal, n_change_points + 1, min_size=min_size, jump=jump)


def _limit_trend(n, min_size=3, jump=None, **_):
    return trend_limit(n, min_size, jump)


METHODS = {
    "kernel": Method("kernel", "kernel dynamic programme over every position",
                     _run_kernel, _limit_kernel, penalised_kernel, 50_000),
    "binseg": Method("binseg", "greedy binary segmentation, least squares",
                     _run_binseg, _limit_binseg),
    "restricted": Method("restricted", "dynamic programme over candidate positions, "
                         "least squares", _run_restricted, _limit_restricted,
                         _search_restricted, 50_000),
    "trend": Method("trend", "dynamic programme, each segment its own straight line in time "
                    "(least squares)", _run_trend, _limit_trend, penalised_trend, 50_000),
}


def get_method(name):
    try:
        return METHODS[name]
    except (KeyError, TypeError):
        raise InvalidValueError(f"unknown method {name!r}; choose one of "
                                + ", ".join(repr(m) for m in METHODS)) from None


def _checked_options(method, options):
    unknown = sorted(set(options) - set(method.options))
    if unknown:
        raise InvalidValueError(f"method {method.name!r} takes no option {unknown[0]!r}; "
                                f"its options are " + ", ".join(method.options))
    return options


def run(name, signal, n_change_points, **options):
    """Run method ``name`` with tables for 0..n_change_points change points."""
    method = get_method(name)
    return method.run(signal, n_change_points, **_checked_options(method, options))


#: Tables start this large when a penalty decides the number of change points.
FIRST_TABLE_SIZE = 16


def penalised(name, signal, pen, **options):
    """Result and number of change points chosen by penalty ``pen``.

    The tables grow (at least doubling, or at once to the size that the best
    penalised cost so far calls for) until the result can vouch that no larger
    number of change points would do better (see
    ``Segmentation.penalised_change_points``), or until they hold every
    number the signal allows.  Where the next table would exceed the
    method's ``search_cells``, methods with a pruned search (see
    :mod:`tavrik.penalised`) return its single segmentation instead.  Both
    ways are exact; the choice depends only on sizes, so it is the same on
    every run.
    """
    method = get_method(name)
    _checked_options(method, options)
    pen = as_penalty(pen)
    x = as_signal(signal)
    limit = method.limit(len(x), **options)
    size = min(FIRST_TABLE_SIZE, limit)
    while True:
        if method.search is not None and (size + 1) * (limit + 1) > method.search_cells:
            result = method.search(x, pen, **options)
            return result, result.max_change_points
        result = method.run(x, size, **options)
        k = result.penalised_change_points(pen)
        if k is not None:
            return result, k
        size = min(max(2 * size, result.table_size_for_penalty(pen)), limit)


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
    """Result and :class:`~tavrik.selection.Selection` of method ``name``.

    For "bic" the tables grow as for :func:`penalised` until the choice is
    certain, so it is the one an unbounded table would give; for "slope"
    the table has :func:`slope_table_size` change points.
    """
    from .selection import TableTooSmallError, select_segments
    method = get_method(name)
    _checked_options(method, options)
    x = as_signal(signal)
    limit = method.limit(len(x), **options)
    selection_options = dict(selection_options or {})
    if selection == "slope":
        result = method.run(x, slope_table_size(limit), **options)
        return result, select_segments(result, "slope", **selection_options)
    size = min(FIRST_TABLE_SIZE, limit)
    while True:
        result = method.run(x, size, **options)
        try:
            return result, select_segments(result, selection, x, **selection_options)
        except TableTooSmallError as short:
            size = min(max(2 * size, result.table_size_for_penalty(short.penalty)), limit)
