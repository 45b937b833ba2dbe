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
"""

import inspect

from . import methods
from .checks import as_int, as_jobs, as_signal, as_weights, check_choice
from .errors import InvalidTypeError, InvalidValueError, UnsupportedParameterError
from .methods.grid import GRID_JUMP, GRID_MIN_SIZE, check_grid
from .results import PenalisedSegmentation
from .selection.number import selected
from .time_axis import NO_LABELS, split_labels, with_labels


class _Estimator:
    """fit / predict over one method of the registry, with a table cache."""

    method = None

    def __init__(self, **arguments):
        for name, value in arguments.items():
            setattr(self, name, value)
        self._options()
        self._forget()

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
        for name, value in params.items():
            setattr(self, name, value)
        self._forget()
        return self

    def _options(self):
        """The method's options for these arguments; refuses what they cannot mean."""
        raise NotImplementedError

    def _forget(self):
        self._signal = None
        self._labels = NO_LABELS
        self._fit_options = None
        self.n_samples = None
        self.result_ = None
        self.selection_ = None

    def _fit(self, signal, weights=None):
        options = self._options()
        values, labels = split_labels(signal)
        self._signal, self._labels = as_signal(values), labels
        self.n_samples = len(self._signal)
        if weights is not None:
            options["weights"] = as_weights(weights, self.n_samples)
        self._fit_options = options
        self.result_ = None
        self.selection_ = None
        return self

    def fit(self, signal):
        """Keep the signal; the tables are computed by the first predict."""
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
        if self._signal is None:
            raise InvalidValueError(f"call {type(self).__name__}.fit(signal) before predict")
        if n_bkps is not None and pen is not None:
            raise InvalidValueError("give either n_bkps (the number of change points) or pen "
                                    "(a penalty per change point), not both")
        if n_bkps is not None:
            return self.result_for(n_bkps).breakpoints(n_bkps)
        if pen is None:
            result, self.selection_ = selected(self.method, self._signal, **self._fit_options)
            self._keep(result)
            return result.breakpoints(self.selection_.n_change_points)
        k = self.result_.penalised_change_points(pen) if self.result_ is not None else None
        if k is None:
            result, k = methods.penalised(self.method, self._signal, pen, **self._fit_options)
            if not isinstance(result, PenalisedSegmentation):
                self._keep(result)
            return result.breakpoints(k)
        return self.result_.breakpoints(k)

    def fit_predict(self, signal, n_bkps=None, pen=None):
        """``fit(signal)`` then ``predict(n_bkps=..., pen=...)``: the breakpoints."""
        return self.fit(signal).predict(n_bkps=n_bkps, pen=pen)

    def result_for(self, n_bkps):
        """A result whose tables hold ``n_bkps`` change points (cached)."""
        limit = methods.get_method(self.method).limit(self.n_samples, **self._fit_options)
        n_bkps = as_int(n_bkps, "n_bkps", minimum=0, maximum=limit,
                        why=f" for {self.n_samples} samples with these parameters")
        if self.result_ is None or self.result_.max_change_points < n_bkps:
            self._keep(methods.run(self.method, self._signal, n_bkps, **self._fit_options))
        return self.result_

    def _keep(self, result):
        if self.result_ is None or result.max_change_points > self.result_.max_change_points:
            self.result_ = with_labels(result, self._labels)

    def __repr__(self):
        """A call that builds this estimator: the arguments that differ from the defaults."""
        defaults = inspect.signature(type(self).__init__).parameters
        shown = [f"{name}={value!r}" for name, value in self.get_params().items()
                 if not _same(value, defaults[name].default)]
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
    gamma the median heuristic), or one of tavrik's own "gaussian"
    (params {"bandwidth": h}), "gaussian_sum" ({"bandwidth": h or [h_1..h_d]})
    and "energy" ({"alpha": a}).

    Parameters:
        kernel: default "linear".
        min_size: least observations per segment (default 2, as ruptures).
        jump: must be 1 (the default): every position is considered.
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
        super().__init__(kernel=kernel, min_size=min_size, jump=jump, params=params,
                         n_jobs=n_jobs)

    def _options(self):
        kernel = _name(self.kernel, "kernel")
        spellings = kernel_spellings()
        _refuse(kernel == "cosine", "the cosine kernel is not available; choose one of "
                + ", ".join(repr(k) for k in spellings))
        record, parameter, convert = spellings[check_choice(kernel, "kernel", spellings)]
        jump = as_int(self.jump, "jump", minimum=1)
        _refuse(jump != 1, f"KernelCPD considers every position: jump must be 1; got {jump!r}")
        params = _params(self.params)
        unknown = sorted(set(params) - {parameter})
        if unknown:
            raise UnsupportedParameterError(f"kernel {kernel!r} takes no parameter "
                                            f"{unknown[0]!r}")
        if self.n_jobs is not None:
            as_jobs(self.n_jobs, 1, lambda: 1)  # refused here, as the other arguments are
        options = {"kernel": record.name, "min_size": as_int(self.min_size, "min_size", minimum=1),
                   "n_jobs": self.n_jobs}
        if parameter in params:
            value = params[parameter]
            options[record.parameter] = convert(value) if convert and value is not None else value
        return options


class _LeastSquares(_Estimator):
    """The least-squares estimators: model "l2" only, optional weights in fit."""

    def _options(self):
        model = _name(self.model, "model")
        name = type(self).__name__
        _refuse(model != "l2", f"{name} supports model='l2' (weighted least squares) only; "
                               f"got model={model!r}")
        _refuse(self.custom_cost is not None,
                f"{name} takes no custom_cost: its cost is least squares")
        _refuse(bool(_params(self.params)), f"{name}(model='l2') takes no params")
        return self._grid_options()

    def _grid_options(self):
        """The options of min_size and jump."""
        raise NotImplementedError

    def fit(self, signal, weights=None):
        """Keep the signal and its optional positive weights, one per observation."""
        return self._fit(signal, weights)

    def fit_predict(self, signal, n_bkps=None, pen=None, weights=None):
        """``fit(signal, weights)`` then ``predict(n_bkps=..., pen=...)``: the breakpoints."""
        return self.fit(signal, weights).predict(n_bkps=n_bkps, pen=pen)


class Binseg(_LeastSquares):
    """Greedy binary segmentation, as ruptures.Binseg(model="l2", min_size=1, jump=1).

    Parameters:
        model: "l2" (the default and only cost: least squares).
        custom_cost: must be None.
        min_size, jump: must be 1 (the defaults): every position is a
            possible split.
        params: must be None.

    ``fit(signal, weights=None)`` takes optional positive weights.

    ``fit``, ``predict``, ``fit_predict`` and the fitted attributes: see
    the description of the module ``tavrik.estimators``.

    Example::

        tavrik.Binseg().fit(signal).predict(pen=3.0)
    """

    method = "binseg"

    def __init__(self, model="l2", custom_cost=None, min_size=1, jump=1, params=None):
        super().__init__(model=model, custom_cost=custom_cost, min_size=min_size, jump=jump,
                         params=params)

    def _grid_options(self):
        min_size = as_int(self.min_size, "min_size", minimum=1)
        jump = as_int(self.jump, "jump", minimum=1)
        _refuse(min_size != 1, f"Binseg splits at every position: min_size must be 1; "
                               f"got {min_size!r}; use Dynp or KernelCPD for a minimum length")
        _refuse(jump != 1, f"Binseg splits at every position: jump must be 1; got {jump!r}")
        return {}


class Dynp(_LeastSquares):
    """Optimal least-squares segmentation with change points on multiples of jump.

    As ruptures.Dynp(model="l2", min_size, jump): change points lie on
    multiples of ``jump`` and every segment holds at least ``min_size``
    observations, which requires min_size <= jump.

    Parameters:
        model: "l2" (the default and only cost: least squares).
        custom_cost: must be None.
        min_size: least observations per segment (default 2, as ruptures).
        jump: change points on its multiples (default 5, as ruptures).
        params: must be None.

    ``fit(signal, weights=None)`` takes optional positive weights.

    ``fit``, ``predict``, ``fit_predict`` and the fitted attributes: see
    the description of the module ``tavrik.estimators``.

    Example::

        tavrik.Dynp(jump=10, min_size=10).fit(signal).predict(n_bkps=2)
    """

    method = "restricted"

    def __init__(self, model="l2", custom_cost=None, min_size=GRID_MIN_SIZE, jump=GRID_JUMP,
                 params=None):
        super().__init__(model=model, custom_cost=custom_cost, min_size=min_size, jump=jump,
                         params=params)

    def _grid_options(self):
        jump, min_size = check_grid(self.jump, self.min_size)
        return {"jump": jump, "min_size": min_size}
