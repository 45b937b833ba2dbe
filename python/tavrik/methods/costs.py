"""Segment costs by name, for the searches of :mod:`tavrik.methods.searches`.

Every cost is the library's own (``Call_SegmentCosts``); cosine maps the signal
and prices it as l2.

Each cost is fitted to a whole signal once, then prices any segment
``[start, end)``: ``error(start, end)`` for one, ``errors(starts, end)`` for
many segments at once (the searches ask for them so).  Most
costs read prefix sums of the observations and of their outer products, so
one segment costs O(d^2) whatever its length; l1 looks at the segment's
values.  The names, parameters and values are ruptures':

- "l1": sum of absolute deviations from the column medians;
- "l2": sum of squared deviations from the mean;
- "normal": length x log det of the segment's covariance (Gaussian
  likelihood of a mean and a covariance); params ``add_small_diag``
  (default True) adds 1e-6 to the diagonal, so constant segments stay finite;
- "ar": residual squares of an autoregression of order ``order`` (default 4)
  with intercept fitted in the segment, lags before the signal's start read
  as its mean (on several columns, summed over each column's own);
- "rank": minus length x the Mahalanobis norm of the mean centred rank;
- "mahalanobis": l2 in the metric ``metric`` (default: the inverse of the
  signal's covariance);
- "linear": residual squares of the first column regressed on the others
  (from the normal equations: on columns far from zero next to their spread,
  accurate relative to the segment's sum of squares rather than to the
  residual);
- "clinear": squared deviations from the line joining the segment's ends
  (continuous linear changes; from prefix sums, accurate relative to the
  segment's sum of squares);
- "rbf": the Gaussian kernel's scatter, ``exp(-gamma |x - y|^2)``, gamma by
  default 1 / the median squared distance between observations (read at
  1,000 evenly spaced rows on longer signals);
- "cosine": the cosine kernel's scatter.

``sub_additive`` says the cost of a union is never below the costs of its
parts, which lets the penalised search prune exactly (the library decides so
for its own costs in the same way).
"""

from typing import Optional

import numpy as np

from .. import native
from ..checks import as_int, as_positive, as_signal
from ..errors import InvalidTypeError, InvalidValueError, UnsupportedParameterError
from .kernels import median_heuristic


class Cost:
    """A segment cost over one fitted signal."""

    model: Optional[str] = None
    min_size = 1
    sub_additive = True

    def fit(self, signal):
        """Prepare the prefix tables of ``signal`` (shape (n,) or (n, d))."""
        self.signal = as_signal(signal)
        self._fit(self.signal)
        return self

    def _fit(self, x):
        raise NotImplementedError

    def error(self, start, end):
        """The cost of the segment ``[start, end)``."""
        return float(self.errors(np.array([start]), np.array([end]))[0])

    def errors(self, starts, ends):
        """The costs of the segments ``[starts[i], ends[i])``, broadcast against each other."""
        starts, ends = np.broadcast_arrays(
            np.asarray(starts, dtype=np.int64), np.asarray(ends, dtype=np.int64)
        )
        return self._errors(starts.ravel(), ends.ravel())

    def _errors(self, starts, ends):
        raise NotImplementedError

    def sum_of_costs(self, breakpoints):
        """Total cost of the segmentation whose breakpoints end with n_samples."""
        bounds = [0] + list(breakpoints)
        return float(sum(self.error(a, b) for a, b in zip(bounds[:-1], bounds[1:])))


class _LibraryCost(Cost):
    """A cost the library prices from prefix tables this object keeps."""

    code: Optional[int] = None

    def _param(self):
        return np.zeros(1)

    def _fit(self, x):
        self._x = np.ascontiguousarray(x)
        n, d = x.shape
        size = np.zeros(1, dtype=np.int64)
        param = np.ascontiguousarray(self._param(), dtype=np.float64)
        native.call(
            "Call_CostTableSize",
            native.int_ref(self.code),
            native.int_ref(n),
            native.int_ref(d),
            native.doubles(param),
            native.longlongs(size),
        )
        if size[0] < 0:
            raise InvalidValueError(
                f"model {self.model!r} cannot price a signal of shape "
                f"{x.shape} with these parameters"
            )
        self._param_array = param
        self._tables = np.empty(max(int(size[0]), 1))
        native.call(
            "Call_CostTables",
            native.doubles(self._x),
            native.int_ref(n),
            native.int_ref(d),
            native.int_ref(self.code),
            native.doubles(param),
            native.doubles(self._tables),
        )
        self._fixed = None

    def _errors(self, starts, ends):
        if self._fixed is None:
            # The arguments every pricing shares, made once: searches price many small batches.
            n, d = self._x.shape
            self._fixed = (
                native.load_library().function("Call_SegmentCosts"),
                native.doubles(self._x),
                native.doubles(self._tables),
                native.int_ref(n),
                native.int_ref(d),
                native.int_ref(self.code),
                native.doubles(self._param_array),
            )
        price, *fixed = self._fixed
        starts = np.ascontiguousarray(starts, dtype=np.int32)
        ends = np.ascontiguousarray(ends, dtype=np.int32)
        out = np.empty(len(starts))
        native.invoke(
            price,
            "Call_SegmentCosts",
            *fixed,
            native.ints(starts),
            native.ints(ends),
            native.int_ref(len(starts)),
            native.doubles(out),
        )
        return out

    #: The stopping rules of :func:`merge_bottom_up` by the library's codes.
    _MERGING_RULES = {"n_bkps": 0, "pen": 1, "epsilon": 2}

    def merge_bottom_up(self, bounds, rule, value):
        """Breakpoints of the fine partition ``bounds`` (0 first, n last) merged greedily
        by the library, as :func:`tavrik.methods.searches.bottom_up` does."""
        self._errors(
            np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64)
        )  # the shared arguments
        _, *fixed = self._fixed
        bounds = np.ascontiguousarray(bounds, dtype=np.int32)
        points = np.empty(max(len(bounds) - 1, 1), dtype=np.int32)
        kept = np.zeros(1, dtype=np.int32)
        native.call(
            "Call_BottomUp",
            *fixed,
            native.ints(bounds),
            native.int_ref(len(bounds)),
            native.int_ref(self._MERGING_RULES[rule]),
            native.double_ref(float(value)),
            native.ints(points),
            native.ints(kept),
        )
        return [int(b) for b in points[: kept[0]]]

    def penalised_search(self, grid, min_size, pen):
        """Breakpoints over ``grid`` (0 first, n last) minimising total cost + pen x
        change points, found by the library as :func:`tavrik.methods.searches.pelt` does."""
        self._errors(np.zeros(0, dtype=np.int64), np.zeros(0, dtype=np.int64))
        _, *fixed = self._fixed
        grid = np.ascontiguousarray(grid, dtype=np.int32)
        points = np.empty(max(len(grid) - 1, 1), dtype=np.int32)
        kept = np.zeros(1, dtype=np.int32)
        least = np.zeros(1)
        native.call(
            "Call_PenalisedCost",
            *fixed,
            native.ints(grid),
            native.int_ref(len(grid)),
            native.int_ref(min_size),
            native.double_ref(float(pen)),
            native.ints(points),
            native.ints(kept),
            native.doubles(least),
        )
        return [int(b) for b in points[: kept[0]]]

    def __getstate__(self):
        # ctypes pointers neither pickle nor copy: they are made again on first use.
        return {**self.__dict__, "_fixed": None}


class CostL2(_LibraryCost):
    model = "l2"
    code = 0


class CostMahalanobis(_LibraryCost):
    """l2 in a metric: the given one (its symmetric part, negative eigenvalues set to
    zero), or else the pseudo-inverse of the signal's covariance."""

    model = "mahalanobis"
    code = 7
    min_size = 2

    def __init__(self, metric=None):
        self.metric = metric

    def _fit(self, x):
        if self.metric is None:
            self._metric_param = np.zeros(1)
        else:
            metric = np.atleast_2d(np.asarray(self.metric, dtype=np.float64))
            if metric.shape != (x.shape[1], x.shape[1]):
                raise InvalidValueError(
                    f"metric must be a {x.shape[1]} x {x.shape[1]} matrix; got shape {metric.shape}"
                )
            if not np.all(np.isfinite(metric)):
                raise InvalidValueError("metric must hold finite values only")
            self._metric_param = np.concatenate([[1.0], metric.ravel()])
        super()._fit(x)

    def _param(self):
        return self._metric_param


def unit_rows(x):
    """The observations scaled to unit length; one of length zero stays zero."""
    norms = np.linalg.norm(x, axis=1, keepdims=True)
    return np.divide(x, norms, out=np.zeros_like(x), where=norms > 0)


class CostCosine(CostL2):
    """The cosine kernel's scatter: l2 of the observations scaled to unit length."""

    model = "cosine"

    def _fit(self, x):
        super()._fit(unit_rows(x))


class CostNormal(_LibraryCost):
    model = "normal"
    code = 2
    min_size = 2
    sub_additive = False
    SMALL_DIAG = 1e-6

    def __init__(self, add_small_diag=True):
        self.add_small_diag = add_small_diag

    def _param(self):
        return [self.SMALL_DIAG if self.add_small_diag else 0.0]


class CostAR(_LibraryCost):
    """Autoregression with intercept; lags before the signal's start read as its mean.

    On several columns, the sum of each column's own autoregression.
    """

    model = "ar"
    code = 3

    def __init__(self, order=4):
        self.order = as_int(order, "order", minimum=1, maximum=1000)
        self.min_size = self.order + 1

    def _param(self):
        return [float(self.order)]


class CostLinear(_LibraryCost):
    """The first column regressed on the others, without intercept."""

    model = "linear"
    code = 4
    min_size = 2

    def _fit(self, x):
        if x.shape[1] < 2:
            raise InvalidValueError(
                "model 'linear' regresses the first column on the others: "
                "the signal needs at least two columns"
            )
        super()._fit(x)


class CostRank(_LibraryCost):
    model = "rank"
    code = 6
    min_size = 2
    sub_additive = False


class CostL1(_LibraryCost):
    model = "l1"
    code = 1
    min_size = 2


class CostCLinear(_LibraryCost):
    """A line held to the segment's ends may fit a part worse than the whole's line:
    not sub-additive."""

    model = "clinear"
    code = 5
    min_size = 3
    sub_additive = False


class CostRbf(_LibraryCost):
    """The Gaussian kernel's scatter, ``exp(-gamma |x - y|^2)``.

    Without gamma, 1 / the library's median heuristic.  A segment is priced
    from the kernel itself, in its length squared (runs of segments sharing a
    start or an end in their length each; bottom-up merges from the pairs
    across), without an n x n table, its kernel values summed exactly so that
    a price has the same bits however it is reached; with
    ``gram_table`` set before ``fit`` (the searches that price one end
    against every start set it), from the prefix table of the whole Gram
    matrix, (n + 1)^2 doubles, each segment in O(1).
    """

    model = "rbf"
    code = 8
    gram_table = False

    def __init__(self, gamma=None):
        self.gamma = gamma

    def _fit(self, x):
        if self.gamma is None:
            bandwidth = median_heuristic(x)
        else:
            gamma = as_positive(self.gamma, "gamma")
            bandwidth = 1.0 / gamma
        self.fitted_gamma = 1.0 / bandwidth
        self._bandwidth = bandwidth
        super()._fit(x)

    def _param(self):
        return [self._bandwidth, 1.0 if self.gram_table else 0.0]


COSTS = {
    c.model: c
    for c in (
        CostL1,
        CostL2,
        CostNormal,
        CostAR,
        CostRank,
        CostMahalanobis,
        CostLinear,
        CostCLinear,
        CostRbf,
        CostCosine,
    )
}

#: What a ruptures cost object keeps of each parameter, by model.
_PARAMETERS = {
    "ar": ("order",),
    "normal": ("add_small_diag",),
    "rbf": ("gamma",),
    "mahalanobis": ("metric",),
}


def cost_factory(model, params=None):
    """The cost named ``model`` with its ``params`` (a dict)."""
    if not isinstance(model, str):
        raise InvalidTypeError(f"model must be a name such as 'l2' or 'rbf'; got {model!r}")
    if model not in COSTS:
        raise UnsupportedParameterError(
            f"model {model!r} is not available; choose one of " + ", ".join(repr(m) for m in COSTS)
        )
    params = dict(params or {})
    allowed = _PARAMETERS.get(model, ())
    unknown = sorted(set(params) - set(allowed))
    if unknown:
        raise UnsupportedParameterError(
            f"model {model!r} takes no parameter {unknown[0]!r}"
            + (f" (it takes {', '.join(map(repr, allowed))})" if allowed else "")
        )
    return COSTS[model](**params)


class _ForeignCost(Cost):
    """A cost object with ruptures' fit / error methods, priced one segment at a time."""

    sub_additive = False

    def __init__(self, cost):
        self.cost = cost
        self.model = getattr(cost, "model", type(cost).__name__)
        self.min_size = as_int(getattr(cost, "min_size", 1), "custom_cost.min_size", minimum=1)

    def _fit(self, x):
        self.cost.fit(x[:, 0] if x.shape[1] == 1 and self.model == "ar" else x)

    def _errors(self, starts, ends):
        return np.array(
            [
                float(np.asarray(self.cost.error(int(s), int(e))).ravel()[0])
                for s, e in zip(starts, ends)
            ]
        )


def as_cost(custom_cost):
    """Our own cost for a ruptures cost object of a model we have, else a wrapper of it."""
    if isinstance(custom_cost, Cost):
        return custom_cost
    if not (
        callable(getattr(custom_cost, "fit", None))
        and callable(getattr(custom_cost, "error", None))
    ):
        raise InvalidTypeError(
            "custom_cost must have the methods fit(signal) and "
            f"error(start, end); got {custom_cost!r}"
        )
    model = getattr(custom_cost, "model", None)
    if isinstance(model, str) and model in COSTS:
        return cost_factory(
            model,
            {
                name: getattr(custom_cost, name)
                for name in _PARAMETERS.get(model, ())
                if hasattr(custom_cost, name)
            },
        )
    return _ForeignCost(custom_cost)
