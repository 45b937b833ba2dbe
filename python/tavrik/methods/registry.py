"""The one place that knows the methods by name.

A record per method: its single-signal function, its options with their
defaults, how it counts, what it fits in a segment and its penalised route.
Estimators, the command line, batch runs and the default pipeline all go
through :func:`run` and :func:`penalised`, which speak in numbers of change
points whatever the method's own size parameter is.  The kernels have their
records in :mod:`tavrik.methods.kernels`.
"""

import inspect
from dataclasses import dataclass
from typing import Callable, Optional

from ..checks import as_int, as_penalty, as_signal, check_choice
from .binseg import binary_segmentation
from .kernel import kernel_segmentation
from .penalised import penalised_kernel, penalised_restricted, penalised_trend
from .grid import GRID_JUMP, GRID_MIN_SIZE, segment_ends
from .restricted import grid_segmentation, restricted_segmentation
from .trend import trend_limit, trend_segmentation


@dataclass(frozen=True)
class Method:
    """A segmentation method as every layer above sees it.

    ``function`` is the public single-signal function, as batch runs call it.
    ``table_function(signal, **{size: n}, **options)`` fills the tables
    for 0..n change points (default: ``function``); its parameters after the
    second, up to the keyword-only ones, are the method's options and their
    defaults.
    """

    name: str
    summary: str
    function: Callable
    #: The table function's keyword for the number of change points.
    size: str
    #: ``most(n_samples, **options)``, every option given: the most change
    #: points the signal allows under them.
    most: Callable
    table_function: Optional[Callable] = None
    #: What each segment is fitted with: "levels" (a mean, or a mean
    #: embedding) or "trends" (a line in time).
    representation: str = "levels"
    #: ``search(signal, pen, **options)``: the penalised optimum without
    #: tables, in the library, for methods whose costs allow it.
    search: Optional[Callable] = None

    @property
    def defaults(self):
        """Option name -> default, in the order of the table function's parameters."""
        parameters = inspect.signature(self.table_function or self.function).parameters
        return {
            p.name: p.default
            for p in list(parameters.values())[2:]
            if p.kind is not inspect.Parameter.KEYWORD_ONLY
        }

    @property
    def options(self):
        return list(self.defaults)

    def table(self, signal, n_change_points, **options):
        """A result whose tables cover 0..n_change_points change points."""
        return (self.table_function or self.function)(
            signal, **{self.size: n_change_points}, **options
        )

    def limit(self, n_samples, **options):
        """The most change points a signal of ``n_samples`` allows under ``options``."""
        return self.most(n_samples, **{**self.defaults, **options})


def _most_kernel(n, min_size, **_):
    return max(n // as_int(min_size, "min_size", minimum=1) - 1, 0)


def _most_binseg(n, **_):
    return n - 1


def _most_restricted(n, candidates, jump, min_size, **_):
    return len(segment_ends(n, candidates, jump, min_size)) - 1


def _search_restricted(
    signal, pen, candidates=None, jump=GRID_JUMP, min_size=GRID_MIN_SIZE, weights=None
):
    x = as_signal(signal)
    return penalised_restricted(
        x, segment_ends(len(x), candidates, jump, min_size), pen, weights=weights
    )


def _most_trend(n, min_size, jump, **_):
    return trend_limit(n, min_size, jump)


METHODS = {
    m.name: m
    for m in (
        Method(
            "kernel",
            "kernel dynamic programme over every position",
            kernel_segmentation,
            "max_change_points",
            _most_kernel,
            search=penalised_kernel,
        ),
        Method(
            "binseg",
            "greedy binary segmentation, least squares",
            binary_segmentation,
            "n_change_points",
            _most_binseg,
        ),
        Method(
            "restricted",
            "dynamic programme over candidate positions, least squares",
            restricted_segmentation,
            "max_change_points",
            _most_restricted,
            grid_segmentation,
            search=_search_restricted,
        ),
        Method(
            "trend",
            "dynamic programme, each segment its own straight line in time (least squares)",
            trend_segmentation,
            "max_change_points",
            _most_trend,
            representation="trends",
            search=penalised_trend,
        ),
    )
}


def get_method(name):
    """The record of method ``name``; refuses any other name."""
    return METHODS[check_choice(name, "method", METHODS)]


def checked_options(method, options):
    """``options`` when ``method`` takes every one of them."""
    unknown = sorted(set(options) - set(method.options))
    if unknown:
        check_choice(unknown[0], f"an option of method {method.name!r}", method.options)
    return options


def run(name, signal, n_change_points, **options):
    """Run method ``name`` with tables for 0..n_change_points change points."""
    method = get_method(name)
    return method.table(signal, n_change_points, **checked_options(method, options))


#: Tables start this large when a penalty decides the number of change points.
FIRST_TABLE_SIZE = 16


def next_table_size(size, needed, limit):
    """The table after one of ``size`` change points: at least double, at most ``limit``."""
    return min(max(2 * size, needed), limit)


def penalised(name, signal, pen, **options):
    """Result and number of change points chosen by penalty ``pen``.

    Methods with a pruned search (see :mod:`tavrik.methods.penalised`)
    return its single segmentation, exact and in time near-linear in the
    length.  The others grow their tables (at least doubling, or at once to
    the size that the best penalised cost so far calls for) until the
    result can vouch that no larger number of change points would do
    better (see ``Segmentation.penalised_change_points``), or until they
    hold every number the signal allows.
    """
    method = get_method(name)
    checked_options(method, options)
    pen = as_penalty(pen)
    x = as_signal(signal)
    if method.search is not None:
        result = method.search(x, pen, **options)
        return result, result.max_change_points
    limit = method.limit(len(x), **options)
    size = min(FIRST_TABLE_SIZE, limit)
    while True:
        result = method.table(x, size, **options)
        k = result.penalised_change_points(pen)
        if k is not None:
            return result, k
        size = next_table_size(size, result.table_size_for_penalty(pen), limit)
