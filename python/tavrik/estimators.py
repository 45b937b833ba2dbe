"""Estimators with the fit / predict conventions of ruptures and scikit-learn.

``predict`` returns breakpoints: the change points followed by n_samples.
A parameter that cannot mean here what it means in ruptures raises
UnsupportedParameterError instead of being quietly reinterpreted.

As scikit-learn expects, a constructor stores its arguments as they are
(``get_params`` returns them, ``set_params`` replaces them, the repr is a
call that builds the same estimator, so ``sklearn.base.clone`` works);
``fit`` translates them into the options of the method.  They are also
checked at once, so that a misfit fails where it is written.

Every estimator: after ``fit(signal)`` (a pandas signal is taken by its
values; its index and columns label ``result_``), ``predict(n_bkps=None, pen=None)`` returns the breakpoints for
``n_bkps`` change points, for the penalty ``pen`` (the number minimising
total cost + pen x change points), or, with neither, for the number
:func:`tavrik.select_segments` chooses; ``fit_predict`` does both.  Fitted
attributes: ``n_samples``; ``result_``, the result whose tables the
predictions read (``result_.costs``, ``result_.change_points(k)``, and for a
pandas signal ``result_.change_times(k)``);
``selection_``, the choice of the last ``predict`` without n_bkps or pen.

Threads: one estimator serves one signal at a time and its calls take
turns.  ``fit_predict`` is safe from any number of threads, and so is
``predict`` after one ``fit``; a thread that fitted and finds another
thread's fit in its place gets :class:`tavrik.ConcurrentFitError` from
``predict`` instead of the other signal's answer.
"""

import inspect
import threading

import numpy as np

from . import methods
from .checks import as_int, as_jobs, as_penalty, as_signal, as_weights, check_choice
from .errors import (
    ConcurrentFitError,
    InvalidTypeError,
    InvalidValueError,
    UnsupportedParameterError,
)
from .methods import searches
from .methods.costs import as_cost, cost_factory
from .methods.costs import CostRbf, unit_rows
from .methods.grid import GRID_JUMP, GRID_MIN_SIZE
from .methods.penalised import penalised_kernel_on_grid
from .methods.searches import check_feasible
from .results import PenalisedSegmentation, SearchedSegmentation
from .selection.number import selected
from .time_axis import NO_LABELS, split_labels, with_labels


class _Estimator:
    """fit / predict over one method of the registry, with a table cache."""

    method = None

    def __init__(self, **arguments):
        for name, value in arguments.items():
            setattr(self, name, value)
        self._make_lock()
        self._options()
        self._forget()

    def _make_lock(self):
        # One call at a time; each thread remembers which fit it made (see _check_fitted).
        self._lock = threading.RLock()
        self._thread = threading.local()
        self._fits = 0

    def __getstate__(self):
        state = dict(self.__dict__)
        for name in ("_lock", "_thread"):
            state.pop(name, None)
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self._make_lock()

    @classmethod
    def _parameter_names(cls):
        return [p for p in inspect.signature(cls.__init__).parameters if p != "self"]

    def get_params(self, deep=True):
        """The constructor's arguments, as given (``deep`` has nothing to descend into)."""
        return {name: getattr(self, name) for name in self._parameter_names()}

    def set_params(self, **params):
        """Replace constructor arguments; the estimator must then be fitted again."""
        names = self._parameter_names()
        for name in params:
            check_choice(name, f"a parameter of {type(self).__name__}", names)
        type(self)(**{**self.get_params(), **params})  # refuses a misfit before any change
        with self._lock:
            for name, value in params.items():
                setattr(self, name, value)
            self._options()
            self._forget()
        return self

    def _options(self):
        """The method's options for these arguments; refuses what they cannot mean."""
        raise NotImplementedError

    def _forget(self):
        self._signal = None
        self._fitted_cost = None
        self._labels = NO_LABELS
        self._fit_options = None
        self.n_samples = None
        self._result = None
        self.selection_ = None

    @property
    def result_(self):
        """The result the predictions read; after ``fit`` alone, the default choice's tables.

        None before ``fit``.  For the library's methods, the first look after
        ``fit`` computes the tables :func:`tavrik.select_segments` reads;
        for the searches over other costs, it is the last prediction's
        segmentation (None before one).
        """
        with self._lock:
            if self._result is None and self._signal is not None and self.method is not None:
                result, self.selection_ = selected(self.method, self._signal, **self._fit_options)
                self._keep(result)
            return self._result

    def _fit(self, signal, weights=None):
        options = self._options()
        values, labels = split_labels(signal)
        self._signal, self._labels = as_signal(values), labels
        self.n_samples = len(self._signal)
        if weights is not None:
            options["weights"] = as_weights(weights, self.n_samples)
        self._fit_options = options
        self._result = None
        self.selection_ = None
        self._fits += 1
        self._thread.fit = self._fits
        return self

    def _check_fitted(self):
        """Refuse to predict before fit, or from a thread whose own fit another thread replaced.

        One estimator may serve many threads: ``fit_predict`` calls, and
        ``predict`` calls after one ``fit``, are safe.  A thread that called
        ``fit`` and then finds another thread's fit in its place would read
        the wrong signal's answer; it gets an error instead.
        """
        if self._signal is None:
            raise InvalidValueError(f"call {type(self).__name__}.fit(signal) before predict")
        mine = getattr(self._thread, "fit", None)
        if mine is not None and mine != self._fits:
            raise ConcurrentFitError(
                f"this {type(self).__name__} was fitted to another signal by another thread "
                "since this thread's fit: use one estimator per thread (sklearn.base.clone) "
                "or fit_predict, which fits and predicts in one call"
            )

    def fit(self, signal):
        """Keep the signal; the tables are computed by the first predict."""
        with self._lock:
            return self._fit(signal)

    def predict(self, n_bkps=None, pen=None):
        """Breakpoints for ``n_bkps`` change points, for penalty ``pen``, or chosen.

        With ``pen`` the number of change points minimises total cost +
        pen x (number of change points) (for Binseg: splits stop at the first
        whose gain is not above pen).  With neither, the number is chosen by
        :func:`tavrik.select_segments` with its default penalty, scaled to the
        fitted signal's noise; ``selection_`` then holds how.  Returns the
        sorted change points followed by n_samples.
        """
        with self._lock:
            self._check_fitted()
            return self._predict(n_bkps, pen)

    def _predict(self, n_bkps, pen):
        if n_bkps is not None and pen is not None:
            raise InvalidValueError(
                "give either n_bkps (the number of change points) or pen "
                "(a penalty per change point), not both"
            )
        if n_bkps is not None:
            return self.result_for(n_bkps).breakpoints(n_bkps)
        if pen is None:
            result, self.selection_ = selected(self.method, self._signal, **self._fit_options)
            self._keep(result)
            return result.breakpoints(self.selection_.n_change_points)
        kept = self._result
        k = kept.penalised_change_points(pen) if kept is not None else None
        if k is None:
            result, k = methods.penalised(self.method, self._signal, pen, **self._fit_options)
            self._keep(result)
            return result.breakpoints(k)
        return kept.breakpoints(k)

    def fit_predict(self, signal, n_bkps=None, pen=None):
        """``fit(signal)`` then ``predict(n_bkps=..., pen=...)``: the breakpoints."""
        with self._lock:
            return self.fit(signal).predict(n_bkps=n_bkps, pen=pen)

    def result_for(self, n_bkps):
        """A result whose tables hold ``n_bkps`` change points (cached)."""
        limit = methods.get_method(self.method).limit(self.n_samples, **self._fit_options)
        n_bkps = as_int(
            n_bkps,
            "n_bkps",
            minimum=0,
            maximum=limit,
            why=f" for {self.n_samples} samples with these parameters",
        )
        kept = self._result
        if (
            kept is None
            or isinstance(kept, PenalisedSegmentation)
            or kept.max_change_points < n_bkps
        ):
            self._keep(methods.run(self.method, self._signal, n_bkps, **self._fit_options))
        return self._result

    def _keep(self, result):
        """Keep the larger table; a penalised search's answer is kept until a table comes."""
        kept = self._result
        if (
            kept is None
            or isinstance(kept, PenalisedSegmentation)
            or (
                not isinstance(result, PenalisedSegmentation)
                and result.max_change_points > kept.max_change_points
            )
        ):
            self._result = with_labels(result, self._labels)

    def __repr__(self):
        """A call that builds this estimator: the arguments that differ from the defaults."""
        defaults = inspect.signature(type(self).__init__).parameters
        shown = [
            f"{name}={value!r}"
            for name, value in self.get_params().items()
            if not _same(value, defaults[name].default)
        ]
        return f"{type(self).__name__}({', '.join(shown)})"


def _same(value, default):
    """Whether an argument is its default, for values an array would make ambiguous."""
    if value is default:
        return True
    try:
        return type(value) is type(default) and bool(value == default)
    except (TypeError, ValueError):
        return False


def _refuse(condition, message):
    if condition:
        raise UnsupportedParameterError(message)


def _name(value, what):
    """A model or kernel name; anything but a string would compare elementwise or not hash."""
    if not isinstance(value, str):
        raise InvalidTypeError(f"{what} must be a name such as 'l2' or 'linear'; got {value!r}")
    return value


def _params(params):
    """The params dictionary, empty when None."""
    if params is None:
        return {}
    if not isinstance(params, dict):
        raise InvalidTypeError(f"params must be a dict such as {{'gamma': 0.5}}; got {params!r}")
    return dict(params)


#: The kernel KernelCPD computes through the linear kernel on scaled observations.
COSINE = "cosine"


def kernel_spellings():
    """Kernel name as KernelCPD takes it -> (record, its key in params, value -> our option).

    Every kernel by its own name, and by ruptures' where that differs.
    """
    spellings = {}
    for record in methods.KERNELS.values():
        spellings[record.name] = (record, record.parameter, None)
        if record.ruptures is not None:
            spellings.setdefault(record.ruptures[0], (record, *record.ruptures[1:]))
    return spellings


class KernelCPD(_Estimator):
    """Optimal kernel change-point detection, as ruptures.KernelCPD.

    kernel: "linear", "rbf" (params {"gamma": g}: ``exp(-g |x - y|^2)``; without
    gamma the median heuristic), "cosine" (``<x, y> / (|x| |y|)``; an observation
    of length zero counts as zero), or one of tavrik's own "gaussian"
    (params {"bandwidth": h}), "gaussian_sum" ({"bandwidth": h or [h_1..h_d]})
    and "energy" ({"alpha": a}).

    Parameters:
        kernel: default "linear".
        min_size: least observations per segment (default 2, as ruptures).
        jump: taken and not used, as in ruptures: every position is considered.
        params: the kernel's parameter, as above (default: none, the
            median heuristic for the Gaussian kernels).
        n_jobs: threads for one signal, as in
            :func:`tavrik.kernel_segmentation` (default: every core on long
            signals).

    ``fit``, ``predict``, ``fit_predict`` and the fitted attributes: see
    the description of the module ``tavrik.estimators``.

    Example::

        algo = tavrik.KernelCPD(kernel="rbf", min_size=5).fit(signal)
        algo.predict(n_bkps=3), algo.predict(pen=2.0), algo.predict()
    """

    method = "kernel"

    def __init__(self, kernel="linear", min_size=2, jump=1, params=None, n_jobs=None):
        super().__init__(kernel=kernel, min_size=min_size, jump=jump, params=params, n_jobs=n_jobs)

    def _fit(self, signal, weights=None):
        super()._fit(signal, weights)
        if self.kernel == COSINE:
            self._signal = unit_rows(self._signal)
        return self

    def _predict(self, n_bkps, pen):
        # As ruptures: a penalty asks for room for one change point at least.
        wanted = 1 if n_bkps is None else as_int(n_bkps, "n_bkps", minimum=0)
        check_feasible(self.n_samples, wanted, 1, self._fit_options["min_size"])
        return super()._predict(n_bkps, pen)

    def _options(self):
        kernel = _name(self.kernel, "kernel")
        spellings = kernel_spellings()
        if kernel == COSINE:
            # <x, y> / (|x| |y|): the linear kernel on observations scaled to unit length.
            kernel = "linear"
        else:
            check_choice(kernel, "kernel", [*spellings, COSINE])
        record, parameter, convert = spellings[kernel]
        as_int(self.jump, "jump", minimum=1)  # as in ruptures, every position is considered
        params = _params(self.params)
        unknown = sorted(set(params) - {parameter})
        if unknown:
            raise UnsupportedParameterError(f"kernel {kernel!r} takes no parameter {unknown[0]!r}")
        if self.n_jobs is not None:
            as_jobs(self.n_jobs, 1, lambda: 1)  # refused here, as the other arguments are
        options = {
            "kernel": record.name,
            "min_size": as_int(self.min_size, "min_size", minimum=1),
            "n_jobs": self.n_jobs,
        }
        if parameter in params:
            value = params[parameter]
            options[record.parameter] = convert(value) if convert and value is not None else value
        return options


def _grid_options(estimator):
    """The library's options for a search on the grid of ``estimator``'s jump and
    min_size, or None when the searches run (a grid finer than min_size, or params)."""
    jump, min_size = (
        as_int(estimator.jump, "jump", minimum=1),
        as_int(estimator.min_size, "min_size", minimum=1),
    )
    return (
        {"jump": jump, "min_size": min_size}
        if min_size <= jump and not _params(estimator.params)
        else None
    )


class _Searched(_Estimator):
    """An estimator over a segment cost: ruptures' model, custom_cost, min_size, jump, params.

    Least squares on the positions the library's own programmes cover runs
    there (with optional weights); every other cost runs the searches of
    :mod:`tavrik.methods.searches` over :mod:`tavrik.costs`.
    """

    #: The search of tavrik.methods.searches, and the stopping rules predict takes.
    search = None
    rules = ("n_bkps", "pen", "epsilon")
    #: Whether the search prices each end against every start before it, which a
    #: kernel cost answers from the whole Gram matrix's table.
    every_start = False

    def _cost(self):
        if self.custom_cost is not None:
            cost = as_cost(self.custom_cost)
        else:
            cost = cost_factory(_name(self.model, "model"), _params(self.params))
        if isinstance(cost, CostRbf):
            cost.gram_table = type(self).every_start
        return cost

    def _native(self):
        """The library's options for these arguments, or None when the searches run."""
        return None

    def _options(self):
        cost = self._cost()
        as_int(self.min_size, "min_size", minimum=1)
        as_int(self.jump, "jump", minimum=1)
        native = self._native() if cost.model == "l2" and self.custom_cost is None else None
        self.method = type(self).method if native is not None else None
        return native if native is not None else {}

    def fit(self, signal, weights=None):
        """Keep the signal (and, for least squares, optional positive weights)."""
        with self._lock:
            self._fit(
                signal,
                weights
                if weights is None or self._native_route()
                else _refused_weights(type(self).__name__),
            )
            self._fitted_cost = None if self.method is not None else self._cost().fit(self._signal)
            return self

    def _native_route(self):
        self._options()
        return self.method is not None

    def _search_options(self):
        min_size = max(as_int(self.min_size, "min_size", minimum=1), self._fitted_cost.min_size)
        return {"min_size": min_size, "jump": as_int(self.jump, "jump", minimum=1)}

    def _predict_rule(self, **rule):
        given = {name: value for name, value in rule.items() if value is not None}
        self._check_fitted()
        if self.method is not None and "epsilon" not in given:
            options = self._fit_options
            if "n_bkps" in given:
                check_feasible(
                    self.n_samples,
                    as_int(given["n_bkps"], "n_bkps", minimum=0),
                    options.get("jump", 1),
                    options.get("min_size", 1),
                )
            return _Estimator._predict(self, rule.get("n_bkps"), rule.get("pen"))
        if self._fitted_cost is None:  # epsilon on the library's route
            self._fitted_cost = self._cost().fit(self._signal)
        for name in sorted(set(given) - set(self.rules)):
            raise UnsupportedParameterError(
                f"{type(self).__name__} with model {self._fitted_cost.model!r} takes no {name}"
            )
        if "n_bkps" in given:
            given["n_bkps"] = as_int(given["n_bkps"], "n_bkps", minimum=0)
        for name in ("pen", "epsilon"):
            if name in given:
                given[name] = as_penalty(given[name])
        breakpoints = type(self).search(
            self._fitted_cost, self.n_samples, **self._search_options(), **self._extra(), **given
        )
        self._result = with_labels(
            SearchedSegmentation(
                method=type(self).__name__,
                n_samples=self.n_samples,
                costs=np.full(len(breakpoints), np.nan),
                complete=False,
                params=dict(given),
                points=np.array(breakpoints[:-1], dtype=np.int64),
            ),
            self._labels,
        )
        return breakpoints

    def _extra(self):
        return {}

    def fit_predict(self, signal, n_bkps=None, pen=None, epsilon=None, weights=None):
        """``fit(signal, weights)`` then ``predict``: the breakpoints."""
        with self._lock:
            return self.fit(signal, weights).predict(n_bkps=n_bkps, pen=pen, epsilon=epsilon)

    def predict(self, n_bkps=None, pen=None, epsilon=None):
        """Breakpoints for ``n_bkps`` change points, penalty ``pen`` or total cost ``epsilon``.

        With ``pen`` splits (merges, peaks) stop at the first whose gain is not
        above pen; with ``epsilon`` once the total cost is at most epsilon.
        For least squares on the library's route, neither chooses the number
        by :func:`tavrik.select_segments`.
        """
        with self._lock:
            return self._predict_rule(n_bkps=n_bkps, pen=pen, epsilon=epsilon)


def _refused_weights(name):
    raise UnsupportedParameterError(f"{name} takes weights with model='l2' only")


class Binseg(_Searched):
    """Greedy binary segmentation, as ruptures.Binseg, with its names and defaults.

    Parameters:
        model: the cost by name (see :mod:`tavrik.costs`), default "l2".
        custom_cost: a cost object with fit(signal) and error(start, end);
            one of ruptures' costs of a model tavrik has runs as tavrik's own.
        min_size: least observations per segment (default 2).
        jump: change points on its multiples (default 5).
        params: the cost's parameters, e.g. {"order": 10} for "ar".

    ``predict(n_bkps=None, pen=None, epsilon=None)``.  With model "l2",
    min_size=1 and jump=1 the library's binary segmentation runs, and
    ``fit(signal, weights=None)`` takes optional positive weights.

    Example::

        tavrik.Binseg(model="l1").fit(signal).predict(pen=3.0)
    """

    method = "binseg"
    search = searches.binseg

    def __init__(self, model="l2", custom_cost=None, min_size=2, jump=5, params=None):
        super().__init__(
            model=model, custom_cost=custom_cost, min_size=min_size, jump=jump, params=params
        )

    def _make_lock(self):
        super()._make_lock()
        # ruptures keeps this per estimator (a cached method); so does a copy here.
        self.single_bkp = self._single_bkp

    def __getstate__(self):
        state = super().__getstate__()
        state.pop("single_bkp", None)
        return state

    def _single_bkp(self, start, end):
        """The best split of ``[start, end)`` of the fitted signal: (split, gain), or
        (None, 0.0) when no split is admissible.  Only for the searches over costs."""
        if self._fitted_cost is None:
            raise InvalidValueError(
                "single_bkp reads a fitted cost: fit first, with a model "
                "other than least squares on every position"
            )
        options = self._search_options()
        splits = searches.candidates(start, end, options["jump"], options["min_size"])
        if not len(splits):
            return None, 0.0
        gains = searches.segment_gains(self._fitted_cost, start, end, splits)
        best = int(np.nanargmax(gains))
        return int(splits[best]), float(gains[best])

    def _native(self):
        if (
            as_int(self.min_size, "min_size", minimum=1) == 1
            and as_int(self.jump, "jump", minimum=1) == 1
            and not _params(self.params)
        ):
            return {}
        return None


class BottomUp(_Searched):
    """Bottom-up segmentation, as ruptures.BottomUp: a fine partition merged greedily.

    Parameters as :class:`Binseg`; ``predict(n_bkps=None, pen=None, epsilon=None)``.
    """

    search = searches.bottom_up

    def __init__(self, model="l2", custom_cost=None, min_size=2, jump=5, params=None):
        super().__init__(
            model=model, custom_cost=custom_cost, min_size=min_size, jump=jump, params=params
        )


class Window(_Searched):
    """Window-based detection, as ruptures.Window: peaks of a sliding window's gain.

    Parameters as :class:`Binseg`, and ``width`` (default 100), the window's
    length; ``predict(n_bkps=None, pen=None, epsilon=None)``.
    """

    search = searches.window

    def __init__(self, width=100, model="l2", custom_cost=None, min_size=2, jump=5, params=None):
        super().__init__(
            width=width,
            model=model,
            custom_cost=custom_cost,
            min_size=min_size,
            jump=jump,
            params=params,
        )

    def _options(self):
        as_int(self.width, "width", minimum=2)
        return super()._options()

    def _extra(self):
        return {"width": as_int(self.width, "width", minimum=2)}


class Pelt(_Searched):
    """The exact penalised segmentation, as ruptures.Pelt: ``predict(pen)``.

    The least total cost + pen x (number of change points) over change points
    on multiples of ``jump`` with segments of at least ``min_size``.  With
    model "l2" and min_size <= jump, and with "rbf" and "cosine", the
    library's pruned searches run.
    Parameters as :class:`Binseg`.
    """

    method = "restricted"
    search = searches.pelt
    rules = ("pen",)
    every_start = True

    def __init__(self, model="l2", custom_cost=None, min_size=2, jump=5, params=None):
        super().__init__(
            model=model, custom_cost=custom_cost, min_size=min_size, jump=jump, params=params
        )

    def _native(self):
        return _grid_options(self)

    def _kernel_search(self):
        """The library's penalised kernel search's options for rbf and cosine, or None."""
        params = _params(self.params)
        if (
            self.custom_cost is not None
            or self.model not in ("rbf", COSINE)
            or set(params) - ({"gamma"} if self.model == "rbf" else set())
        ):
            return None
        gamma = params.get("gamma")
        options = (
            {"kernel": "linear"}
            if self.model == COSINE
            else {"kernel": "gaussian", "bandwidth": None if gamma is None else 1.0 / gamma}
        )
        return options

    def predict(self, pen):
        """Breakpoints minimising total cost + pen x (number of change points)."""
        with self._lock:
            self._check_fitted()
            if self.method is not None:
                check_feasible(
                    self.n_samples, 0, self._fit_options["jump"], self._fit_options["min_size"]
                )
                return _Estimator._predict(self, None, pen)
            kernel = self._kernel_search()
            if kernel is not None:
                jump = as_int(self.jump, "jump", minimum=1)
                min_size = as_int(self.min_size, "min_size", minimum=1)
                check_feasible(self.n_samples, 0, jump, min_size)
                signal = self._signal if self.model == "rbf" else unit_rows(self._signal)
                result = penalised_kernel_on_grid(
                    signal, as_penalty(pen), jump, **kernel, min_size=min_size
                )
                self._result = with_labels(result, self._labels)
                return result.breakpoints(result.max_change_points)
            return self._predict_rule(pen=pen)

    def fit(self, signal, weights=None):
        """Keep the signal (and, for least squares, optional positive weights)."""
        with self._lock:
            if self._kernel_search() is None:
                return super().fit(signal, weights)
            self._fit(
                signal, _refused_weights(type(self).__name__) if weights is not None else None
            )
            self._fitted_cost = None  # the library's kernel search needs no table
            return self

    def fit_predict(self, signal, pen, weights=None):
        """``fit(signal, weights)`` then ``predict(pen)``: the breakpoints."""
        with self._lock:
            return self.fit(signal, weights).predict(pen)


class Dynp(_Searched):
    """Optimal segmentation with exactly ``n_bkps`` change points, as ruptures.Dynp.

    Change points lie on multiples of ``jump`` and every segment holds at
    least ``min_size`` observations.  With model "l2" and min_size <= jump
    the library's programme over candidates runs (and ``predict()`` without
    n_bkps chooses the number, ``predict(pen=...)`` takes a penalty, ``fit``
    optional weights).  Parameters as :class:`Binseg`.

    Example::

        tavrik.Dynp(jump=10, min_size=10).fit(signal).predict(n_bkps=2)
    """

    method = "restricted"
    search = searches.dynp
    rules = ("n_bkps",)
    every_start = True

    def __init__(
        self, model="l2", custom_cost=None, min_size=GRID_MIN_SIZE, jump=GRID_JUMP, params=None
    ):
        super().__init__(
            model=model, custom_cost=custom_cost, min_size=min_size, jump=jump, params=params
        )

    def _native(self):
        return _grid_options(self)

    def predict(self, n_bkps=None, pen=None):
        """Breakpoints for ``n_bkps`` change points (or, for least squares, penalty ``pen``)."""
        with self._lock:
            if self.method is None and n_bkps is None and pen is None:
                self._check_fitted()
                raise InvalidValueError(
                    f"Dynp(model={self.model!r}) needs n_bkps, the number of change points"
                )
            return self._predict_rule(n_bkps=n_bkps, pen=pen)

    def fit_predict(self, signal, n_bkps=None, pen=None, weights=None):
        """``fit(signal, weights)`` then ``predict(n_bkps)``: the breakpoints."""
        with self._lock:
            return self.fit(signal, weights).predict(n_bkps=n_bkps, pen=pen)
