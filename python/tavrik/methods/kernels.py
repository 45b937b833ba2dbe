"""The kernels: one record each, read by everything that names or evaluates one.

A record holds the library's programme for the kernel, the option that sets
its parameter and how that option becomes the float64 array the library
takes, the spelling of ruptures' KernelCPD where it has one, and the kernel's
formula in numpy (for statistics in feature space).  The array is also what
:attr:`Kernel.formula` takes, and what a result's ``params`` are read back to.
"""

import ctypes
from dataclasses import dataclass
from typing import Callable, Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..interface import interface
from ..checks import as_positive, as_signal, as_vector, check_choice, check_interval


def median_heuristic(signal: ArrayLike, per_dimension: bool = False) -> Union[float, np.ndarray]:
    """Median squared distance between observations, the default bandwidth.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims).
        per_dimension: False (default) for one median over all columns,
            True for one per column (the "gaussian_sum" kernel's bandwidths).

    On signals longer than 1,000 observations it uses that many, evenly
    spaced, so the answer is deterministic.  Where every distance is
    zero (a constant signal or column) the bandwidth falls back to 1.0: any
    value then gives the same segmentation.

    Returns:
        A float, or an array of one per column with ``per_dimension``.

    Example::

        h = tavrik.median_heuristic(signal)
        tavrik.kernel_segmentation(signal, max_change_points=4, bandwidth=2 * h)
    """
    x = as_signal(signal)
    n, d = x.shape
    per_dimension = bool(per_dimension)
    medians = np.empty(d if per_dimension else 1)
    native.call(
        "Call_MedianHeuristic",
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        native.int_ref(per_dimension),
        native.doubles(medians),
    )
    return medians if per_dimension else float(medians[0])


def _no_parameter(x, value):
    return np.zeros(1)


def _bandwidth(x, value):
    if value is None:
        value = median_heuristic(x)
    return np.array([as_positive(value, "bandwidth")])


def _bandwidths(x, value):
    d = x.shape[1]
    if value is None:
        value = median_heuristic(x, per_dimension=True)
    values = np.broadcast_to(value, (d,)) if np.ndim(value) == 0 else value
    values = as_vector(values, "bandwidth", length=d)
    for each in values:
        as_positive(each, "every bandwidth")
    return values


def _exponent(x, value):
    return np.array(
        [
            check_interval(
                as_positive(value, "alpha"),
                "alpha",
                low=0,
                high=2,
                low_open=True,
                what="for the energy kernel",
            )
        ]
    )


def _linear(parameter, a, b):
    return np.sum(a * b, axis=-1)


def _gaussian(parameter, a, b):
    return np.exp(-np.sum((a - b) ** 2, axis=-1) / parameter[0])


def _gaussian_sum(parameter, a, b):
    return np.sum(np.exp(-((a - b) ** 2) / parameter), axis=-1)


def _energy(parameter, a, b):
    alpha = parameter[0]

    def power(v):
        return np.sqrt(np.sum(v * v, axis=-1)) ** alpha

    return power(a) + power(b) - power(a - b)


@dataclass(frozen=True)
class Kernel:
    """A kernel as the programme, the estimators and the statistics know it.

    ``resolve(x, value)`` turns the option ``parameter`` (None: its default)
    into the float64 array passed to ``entry_point``; ``formula(array, a, b)``
    is k(a[i], b[i]) for rows broadcast against each other (last axis:
    dimensions), with the library's arithmetic.  ``ruptures`` is
    (name, parameter, its value -> ours) in ruptures' KernelCPD, or None for a
    kernel of tavrik's own.
    """

    name: str
    entry_point: str
    parameter: Optional[str]
    resolve: Callable
    formula: Callable
    ruptures: Optional[tuple] = None
    #: Whether the parameter holds one value per dimension.
    per_dimension: bool = False
    #: Trailing int arguments of ``entry_point`` after the common ones.
    extra_arguments: tuple = ()

    @property
    def search_code(self):
        """The kernel's code in the library's entry points that take one
        (Call_PenalisedKernel, Call_NoiseVariance, Call_Detect)."""
        return interface().kernels[self.name]

    def default_threads(self, n_samples, n_dims, segments=0):
        """Threads kernel_segmentation uses by default for this kernel's
        programme: the library's rule (KernDynProg_dD_DefaultThreads), from
        the work per thread between the threads' meetings, up to every core;
        ``segments`` 0 when the table's size is not known yet."""
        threads = ctypes.c_int(0)
        counts = (
            min(int(v), 2**31 - 1) for v in (n_samples, n_dims, segments, native.available_cores())
        )
        native.call(
            "KernDynProg_dD_DefaultThreads",
            native.int_ref(self.search_code),
            *(native.int_ref(count) for count in counts),
            ctypes.byref(threads),
        )
        return threads.value

    def params(self, array):
        """The parameter as a result reports it in ``params``."""
        if self.parameter is None:
            return {}
        value = array.tolist() if self.per_dimension else float(array[0])
        return {self.parameter: value}

    def array_from(self, params):
        """The array of :meth:`params` back from a result's ``params``."""
        if self.parameter is None:
            return np.zeros(1)
        return np.atleast_1d(np.asarray(params[self.parameter], dtype=np.float64))


KERNELS = {
    k.name: k
    for k in (
        Kernel(
            "linear",
            "KernDynProg_dD_L2_Raccess",
            None,
            _no_parameter,
            _linear,
            ruptures=("linear", None, None),
        ),
        Kernel(
            "gaussian",
            "KernDynProg_dD_Gaussian_Raccess",
            "bandwidth",
            _bandwidth,
            _gaussian,
            ruptures=("rbf", "gamma", lambda gamma: 1.0 / as_positive(gamma, "gamma")),
        ),
        Kernel(
            "gaussian_sum",
            "KernDynProg_dD_CNBAF_Raccess",
            "bandwidth",
            _bandwidths,
            _gaussian_sum,
            per_dimension=True,
        ),
        Kernel(
            "energy",
            "KernDynProg_dD_DivMatt_Raccess",
            "alpha",
            _exponent,
            _energy,
            extra_arguments=(0,),
        ),
    )
}


#: ruptures' names of kernels that are named otherwise here: "rbf" is the Gaussian.
ALIASES = {
    k.ruptures[0]: k.name for k in KERNELS.values() if k.ruptures and k.ruptures[0] != k.name
}


def get_kernel(name):
    """The record of kernel ``name`` (or of its alias); refuses any other name."""
    check_choice(name, "kernel", list(KERNELS) + list(ALIASES))
    return KERNELS[ALIASES.get(name, name)]


def resolve_kernel(kernel, signal, bandwidth=None, alpha=1.0):
    """(record, the float64 array passed to the library as its parameter)."""
    record = get_kernel(kernel)
    value = {"bandwidth": bandwidth, "alpha": alpha}.get(record.parameter)
    return record, record.resolve(signal, value)
