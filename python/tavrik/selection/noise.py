"""The noise level of a signal, in the units of a segmentation cost.

The segmentation costs are sums of kernel values; estimating the noise
level in the same units needs the same kernels.  The library measures it
(``Call_NoiseVariance``, ``Call_LeastSquaresVariance`` in tavrik.h), with
the kernel formulas of its segmentations; this module checks the request
and reads the answer.
"""

import ctypes
from typing import Optional, Sequence

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..interface import interface
from ..checks import as_signal, check_choice, is_integer
from ..errors import InvalidTypeError, InvalidValueError
from ..methods.kernels import get_kernel, resolve_kernel


def kernel_array(kernel, parameter, signal):
    """(record of ``kernel``, its parameter as the float64 array the library takes).

    The parameter is checked as the kernel's option is (None: the kernel's
    default for ``signal``, as in :func:`tavrik.kernel_segmentation`); one
    value may come as an array of one, as a result's ``params`` are read
    back (:meth:`tavrik.methods.Kernel.array_from`).
    """
    if parameter is None:
        record, array = resolve_kernel(kernel, signal)
        return record, np.ascontiguousarray(array, dtype=np.float64)
    record = get_kernel(kernel)
    if not record.per_dimension and np.ndim(parameter) == 1 and np.size(parameter) == 1:
        parameter = parameter[0]
    return record, np.ascontiguousarray(record.resolve(signal, parameter), dtype=np.float64)


def _change_points(change_points, n):
    """The change points as the library takes them: int32, strictly increasing in 1..n-1."""
    points = np.asarray([] if change_points is None else change_points)
    if points.size == 0:
        return np.zeros(0, dtype=np.int32)
    if points.ndim != 1 or not all(is_integer(p) for p in points.tolist()):
        raise InvalidTypeError("change_points must be a sequence of observation indices")
    outside = [p for p in points.tolist() if not 0 < p < n]
    if outside:
        raise InvalidValueError(f"change_points must lie in 1..{n - 1}; got {outside[0]}")
    if np.any(np.diff(points) <= 0):
        raise InvalidValueError("change_points must be strictly increasing")
    return points.astype(np.int32)


def _variance(entry_point, x, points, *arguments):
    """The variance written by ``entry_point`` (X, n, d, arguments..., change points, count)."""
    n, d = x.shape
    variance = np.full(1, np.nan)
    native.call(
        entry_point,
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        *arguments,
        native.ints(points),
        native.int_ref(len(points)),
        native.doubles(variance),
    )
    return float(variance[0])


def noise_variance(
    signal: ArrayLike,
    kernel: str = "linear",
    parameter: Optional[ArrayLike] = None,
    estimate: str = "long_run",
    change_points: Optional[Sequence[int]] = None,
    around: str = "means",
) -> float:
    """Noise variance per observation, in the units of the segmentation cost.

    The cost of a segment is the scatter of its observations in the kernel's
    feature space (for the linear kernel: the sum of squared deviations from
    the segment mean), so the noise is measured there too.

    ``estimate="long_run"``: the long-run variance of the residuals around
    the segments cut at ``change_points`` (none: the signal taken as one
    segment), the sum over lags h of their feature-space autocovariance with
    Bartlett weights 1 - |h| / (L + 1), L = floor(4 (n / 100)^(2/9)) (Newey
    and West's window), divided by what that sum is for independent noise of
    variance 1 around the same segments.  Fitting the segments' means or
    lines takes their share out of the residuals, and the more so the
    shorter the segments; without the division the noise of a short series,
    or of one cut often, is measured far too low.  Under a kernel other than
    the linear one, each segment's mean kernel value with an observation
    runs over at most 2000 / (number of segments) of its observations,
    evenly spaced, so the cost stays linear in the length and the answer
    deterministic.
    ``around="lines"`` (linear kernel only) takes the residuals around each
    segment's least-squares line in time instead of its mean, as the
    piecewise-linear cost of :mod:`tavrik.methods.trend` measures them.  It
    allows serially dependent noise, as in most measured series, whose
    spurious cuts gain far more than independent noise of the same variance
    would.  Changes missing from ``change_points`` inflate it.

    ``estimate="differences"``: the median of |phi(x_t+1) - phi(x_t)|^2 / 2
    over consecutive observations, made consistent for independent Gaussian
    noise of equal variance in every dimension (divided by the median of a
    chi-square with d degrees of freedom, over d).  Robust to the changes
    themselves, but it assumes independent noise: on serially dependent
    series it is too small and the selection cuts far too often.

    ``parameter``: the kernel's (a bandwidth, one per dimension, or alpha);
    None for its default.

    Returns the total over dimensions; 0 for a constant signal.
    """
    x = as_signal(signal)
    n, d = x.shape
    declared = interface()
    check_choice(estimate, "estimate", declared.estimates)
    check_choice(around, "around", declared.arounds)
    record, parameter = kernel_array(kernel, parameter, x)
    if n < 2:
        return 0.0
    long_run = estimate == "long_run"
    if long_run and around == "lines" and record.name != "linear":
        raise InvalidValueError(
            "residuals around lines are measured for least squares "
            f"(the linear kernel), not the {kernel!r} kernel"
        )
    # The differences measure no segments: their change points and residuals go unread.
    points = _change_points(change_points if long_run else None, n)
    return _variance(
        "Call_NoiseVariance",
        x,
        points,
        native.int_ref(record.search_code),
        native.doubles(parameter),
        native.int_ref(declared.estimates[estimate]),
        native.int_ref(declared.arounds[around] if long_run else 0),
    )


def least_squares_penalty(
    signal: ArrayLike, change_points: Sequence[int] = (), around: str = "means"
) -> float:
    """:func:`bic_penalty` of least squares from the residuals themselves, O(n d L).

    The long-run variance of the residuals around each segment's mean
    (``around="means"``) or line in time (``"lines"``) between
    ``change_points``.  For the means this is :func:`bic_penalty` with the
    linear kernel, summed in another order (the residuals' products instead
    of kernel values less segment means), so it needs no n x segments
    scratch; for the lines it is :func:`bic_penalty` itself.
    """
    arounds = interface().arounds
    check_choice(around, "around", arounds)
    x = as_signal(signal)
    n, d = x.shape
    if n < 2:
        return schwarz_penalty(0.0, n, d)
    variance = _variance(
        "Call_LeastSquaresVariance",
        x,
        _change_points(change_points, n),
        native.int_ref(arounds[around]),
    )
    return schwarz_penalty(variance, n, d)


def schwarz_penalty(variance: float, n_samples: int, n_dims: int) -> float:
    """(d + 1) * (variance / d) * log(n): d levels and a position per change point
    (the library's rule, ``Call_SchwarzPenalty``)."""
    penalty = ctypes.c_double(0.0)
    native.call(
        "Call_SchwarzPenalty",
        native.double_ref(variance),
        native.int_ref(min(int(n_samples), 2**31 - 1)),
        native.int_ref(n_dims),
        ctypes.byref(penalty),
    )
    return float(penalty.value)


def bic_penalty(
    signal: ArrayLike,
    kernel: str = "linear",
    parameter: Optional[ArrayLike] = None,
    estimate: str = "long_run",
    change_points: Optional[Sequence[int]] = None,
    around: str = "means",
) -> float:
    """The default linear penalty: (d + 1) * sigma^2 * log(n) per change point.

    sigma^2 is the per-dimension noise variance, :func:`noise_variance` over
    d.  This is the Schwarz (BIC) penalty of a Gaussian change in mean: a
    change point adds d new means and one position, each worth sigma^2 log n
    in cost units.  For other kernels it keeps the same form in feature
    space, where d is the dimension of the observations.
    """
    x = as_signal(signal)
    n, d = x.shape
    return schwarz_penalty(
        noise_variance(x, kernel, parameter, estimate, change_points, around), n, d
    )
