"""The noise statistics of :mod:`tavrik.selection.noise` in numpy: the reference
the library's (``Call_NoiseVariance``, ``Call_LeastSquaresVariance``) is checked
against.

The kernels are evaluated on pairs of rows with the formulas the library uses:
where the result is compared bit for bit, by :func:`scalar_kernel` (the
C library's exp, pow and sqrt element by element, sums over the dimensions
one after another), since numpy's own exp and power, and BLAS products,
take a different kernel, and round differently, on each CPU; the sampled
mean kernels, compared to a tolerance, by the package's numpy formulas
(:attr:`tavrik.methods.Kernel.formula`) and a matrix product.  The
functions keep the package's former signatures; the constants restate the
library's.
"""

import math

import numpy as np

from tavrik.checks import as_signal, check_choice
from tavrik.errors import InvalidValueError
from tavrik.methods.kernels import get_kernel
from tavrik.methods.trend import line_residuals

NOISE_ESTIMATES = ("long_run", "differences")
RESIDUALS = ("means", "lines")

#: Observations used as the reference set for mean kernel values on long signals
#: (the library's kReferenceSample).
REFERENCE_SAMPLE = 2000

#: Kernel values evaluated at a time: bounds the scratch of the mean kernels here
#: (the library evaluates each where it is needed, with no such scratch).
KERNEL_BLOCK = 1 << 22


def kernel_array(kernel, parameter):
    """(record of ``kernel``, its parameter as the float64 array the formulas take)."""
    record = get_kernel(kernel)
    if record.parameter is None:
        return record, np.zeros(1)
    return record, np.atleast_1d(np.asarray(parameter, dtype=np.float64))


_c_exp = np.vectorize(math.exp, otypes=[np.float64])
_c_pow = np.vectorize(math.pow, otypes=[np.float64])


def scalar_kernel(kernel, parameter, a, b):
    """k(a[..., :], b[..., :]) as the library evaluates it, on every CPU alike.

    ``kernel`` is a :class:`tavrik.methods.Kernel`, ``parameter`` its array.
    Sums over the dimensions run from 0 one after another; exp and pow are
    the C library's, element by element (numpy's basic arithmetic and sqrt
    are correctly rounded everywhere, its exp and power are not).
    """
    a, b = np.broadcast_arrays(np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64))

    def total(term):
        s = np.zeros(a.shape[:-1])
        for k in range(a.shape[-1]):
            s = s + term(a[..., k], b[..., k])
        return s

    if kernel.name == "linear":
        return total(lambda u, v: u * v)
    if kernel.name == "gaussian":
        return _c_exp(-total(lambda u, v: (u - v) * (u - v)) / parameter[0])
    if kernel.name == "gaussian_sum":
        h = np.broadcast_to(parameter, (a.shape[-1],))
        s = np.zeros(a.shape[:-1])
        for k in range(a.shape[-1]):
            delta = a[..., k] - b[..., k]
            s = s + _c_exp(-(delta * delta) / h[k])
        return s
    alpha = parameter[0]
    norm_a = np.sqrt(total(lambda u, _: u * u))
    norm_b = np.sqrt(total(lambda _, v: v * v))
    distance = np.sqrt(total(lambda u, v: (u - v) * (u - v)))
    return (_c_pow(norm_a, alpha) + _c_pow(norm_b, alpha)) - _c_pow(distance, alpha)


def _evenly_spaced(start, stop, most):
    """Indices start..stop-1, or ``most`` of them evenly spaced when there are more."""
    if stop - start <= most:
        return np.arange(start, stop)
    return np.unique(np.linspace(start, stop - 1, most).round().astype(np.int64))


def segment_mean_kernels(kernel, parameter, x, bounds):
    """R[t, s] = mean over observations j of segment s of k(x[t], x[j]).

    ``kernel`` is a :class:`tavrik.methods.Kernel`, ``parameter`` its array.

    ``bounds`` are the segment boundaries 0 = b_0 < ... < b_S = n.  Exact for
    the linear kernel; otherwise each segment's mean runs over at most
    ``REFERENCE_SAMPLE`` / S of its observations, evenly spaced, so the cost
    stays linear in the length and the answer deterministic.
    """
    n, d = x.shape
    segments = len(bounds) - 1
    if kernel.name == "linear":
        means = np.array([x[a:b].mean(axis=0) for a, b in zip(bounds[:-1], bounds[1:])])
        return scalar_kernel(kernel, parameter, x[:, np.newaxis, :], means[np.newaxis, :, :])
    most = max(1, REFERENCE_SAMPLE // segments)
    chosen = [_evenly_spaced(a, b, most) for a, b in zip(bounds[:-1], bounds[1:])]
    reference = x[np.concatenate(chosen)]
    owner = np.repeat(np.arange(segments), [len(c) for c in chosen])
    # Each reference observation's share of its segment's mean, as a matrix product.
    counts = np.bincount(owner, minlength=segments)
    shares = np.zeros((reference.shape[0], segments))
    shares[np.arange(reference.shape[0]), owner] = 1.0 / counts[owner]
    chunk = max(1, KERNEL_BLOCK // (reference.shape[0] * d))
    rows = np.empty((n, segments))
    for first in range(0, n, chunk):
        values = kernel.formula(
            parameter, x[first : first + chunk, np.newaxis, :], reference[np.newaxis, :, :]
        )
        rows[first : first + chunk] = values @ shares
    return rows


def lagged_centred_products(kernel, parameter, x, max_lag, bounds=None):
    """gamma[h] = (1/n) sum_t <phi(x_t) - mu(t), phi(x_t+h) - mu(t+h)>, h = 0..max_lag.

    mu(t) is the mean embedding of the segment holding t (the whole signal
    when ``bounds`` is None): the feature-space autocovariances of the
    residuals of a segmentation.
    """
    n = x.shape[0]
    bounds = np.array([0, n] if bounds is None else bounds, dtype=np.int64)
    rows = segment_mean_kernels(kernel, parameter, x, bounds)
    owner = np.repeat(np.arange(len(bounds) - 1), np.diff(bounds))
    # means[s, s'] = mean of k over segment s times segment s'.
    means = np.array([rows[a:b].mean(axis=0) for a, b in zip(bounds[:-1], bounds[1:])])
    gamma = np.zeros(max_lag + 1)
    time = np.arange(n)
    for h in range(min(max_lag, n - 1) + 1):
        t, u = time[: n - h], time[h:]
        products = (
            scalar_kernel(kernel, parameter, x[t], x[u])
            - rows[t, owner[u]]
            - rows[u, owner[t]]
            + means[owner[t], owner[u]]
        )
        gamma[h] = np.sum(products) / n
    return gamma


def consecutive_distances(kernel, parameter, x):
    """|phi(x_t+1) - phi(x_t)|^2 for t = 0..n-2."""
    return (
        scalar_kernel(kernel, parameter, x[1:], x[1:])
        + scalar_kernel(kernel, parameter, x[:-1], x[:-1])
        - 2 * scalar_kernel(kernel, parameter, x[1:], x[:-1])
    )


def newey_west_lag(n):
    """Bartlett window of the long-run variance: floor(4 (n / 100)^(2/9))."""
    return int(math.floor(4 * (n / 100.0) ** (2.0 / 9.0)))


def noise_variance(
    signal, kernel="linear", parameter=None, estimate="long_run", change_points=None, around="means"
):
    """Noise variance per observation, in the units of the segmentation cost.

    The cost of a segment is the scatter of its observations in the kernel's
    feature space (for the linear kernel: the sum of squared deviations from
    the segment mean), so the noise is measured there too.

    ``estimate="long_run"``: the long-run variance of the residuals around
    the segments cut at ``change_points`` (none: the signal taken as one
    segment), the sum over lags h of their feature-space autocovariance with
    Bartlett weights 1 - |h| / (L + 1), L = :func:`newey_west_lag`, divided
    by what that sum is for independent noise of variance 1 around the same
    segments (:func:`independent_noise_share`).  Fitting the segments'
    means or lines takes their share out of the residuals, and the more so
    the shorter the segments; without the division the noise of a short
    series, or of one cut often, is measured far too low.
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

    Returns the total over dimensions; 0 for a constant signal.
    """
    x = as_signal(signal)
    n, d = x.shape
    check_choice(estimate, "estimate", NOISE_ESTIMATES)
    check_choice(around, "around", RESIDUALS)
    record, parameter = kernel_array(kernel, parameter)
    if n < 2:
        return 0.0
    if estimate == "differences":
        half_squares = consecutive_distances(record, parameter, x) / 2
        return float(np.median(half_squares) * d / _chi_square_median(d))
    lag = newey_west_lag(n)
    if around == "lines":
        if record.name != "linear":
            raise InvalidValueError(
                "residuals around lines are measured for least squares "
                f"(the linear kernel), not the {kernel!r} kernel"
            )
        gamma = residual_autocovariances(line_residuals(x, change_points or ()), lag)
    else:
        bounds = None if change_points is None else [0] + list(change_points) + [n]
        gamma = lagged_centred_products(record, parameter, x, lag, bounds)
    return long_run_variance(gamma, [0] + list(change_points or ()) + [n], around == "lines")


def residual_autocovariances(residuals, max_lag):
    """gamma[h] = (1/n) sum_t <r_t, r_t+h> for h = 0..max_lag (0 beyond the signal)."""
    n = residuals.shape[0]
    gamma = np.array(
        [np.sum(residuals[h:] * residuals[: n - h]) / n for h in range(min(max_lag, n - 1) + 1)]
    )
    return np.pad(gamma, (0, max_lag + 1 - len(gamma)))


def long_run_variance(gamma, bounds, lines=False):
    """The Bartlett-weighted sum of the residuals' autocovariances ``gamma`` (lags
    0..L), over the share of it that residuals of independent noise keep
    (:func:`independent_noise_share` of the segments between ``bounds``)."""
    weights = bartlett_weights(len(gamma) - 1)
    share = independent_noise_share(bounds, weights, lines=lines)
    if share <= 0:
        return 0.0  # every segment fitted exactly: nothing is left to measure the noise by
    # Added in order, as the library does: numpy's dot product is BLAS's, whose
    # order changes with the CPU.
    windowed = 0.0
    for weight, value in zip(weights, gamma[1:]):
        windowed += float(weight) * float(value)
    return max(0.0, float(gamma[0]) + 2 * windowed) / share


def bartlett_weights(lag):
    """Weights 1 - h / (lag + 1) of the autocovariances at lags h = 1..lag."""
    return 1 - np.arange(1, lag + 1) / (lag + 1)


def independent_noise_share(bounds, weights, lines=False):
    """Expected windowed autocovariance sum of residuals of independent unit noise.

    The residuals of segments [bounds[i], bounds[i+1]) around their means
    (or least-squares lines in time, ``lines``) are M e, with M the
    residual-maker of each segment; E[sum_t r_t r_t+h] = sum_t M[t, t+h], and
    pairs across segments add nothing.  Returns (1/n) (tr M + 2 sum_h
    weights[h-1] sum_t M[t, t+h]): the long-run variance estimate's mean over
    the true variance, 1 for a long segment, less the more is fitted.
    """
    n = bounds[-1]
    total = 0.0
    for start, stop in zip(bounds[:-1], bounds[1:]):
        m = stop - start
        time = np.arange(m) - (m - 1) / 2.0
        # Sums, not BLAS products: threaded BLAS stalls on a loaded machine.
        spread = float(np.sum(time * time))
        for h in range(min(len(weights), m - 1) + 1):
            # Residual-maker I - H: H's entries are 1/m (means) plus the line's term.
            fitted = (m - h) / m
            if lines and spread > 0:
                fitted += float(np.sum(time[: m - h] * time[h:])) / spread
            total += (m - fitted) if h == 0 else -2 * weights[h - 1] * fitted
    return total / n


def mean_residuals(signal, change_points=()):
    """The signal minus the mean of its segment, in every dimension."""
    x = as_signal(signal)
    bounds = [0] + [int(c) for c in change_points] + [x.shape[0]]
    residuals = np.empty_like(x)
    for start, stop in zip(bounds[:-1], bounds[1:]):
        residuals[start:stop] = x[start:stop] - x[start:stop].mean(axis=0)
    return residuals


def least_squares_penalty(signal, change_points=(), around="means"):
    """:func:`bic_penalty` of least squares from the residuals themselves, O(n d L).

    The long-run variance of the residuals around each segment's mean
    (``around="means"``) or line in time (``"lines"``) between
    ``change_points``.  For the means this is :func:`bic_penalty` with the
    linear kernel, summed in another order (the residuals' products instead
    of kernel values less segment means), so it needs no n x segments
    scratch; for the lines it is :func:`bic_penalty` itself.
    """
    check_choice(around, "around", RESIDUALS)
    x = as_signal(signal)
    n, d = x.shape
    if n < 2:
        return schwarz_penalty(0.0, n, d)
    residuals = (line_residuals if around == "lines" else mean_residuals)(x, change_points)
    gamma = residual_autocovariances(residuals, newey_west_lag(n))
    bounds = [0] + [int(c) for c in change_points] + [n]
    return schwarz_penalty(long_run_variance(gamma, bounds, around == "lines"), n, d)


def schwarz_penalty(variance, n_samples, n_dims):
    """(d + 1) * (variance / d) * log(n): d levels and a position per change point."""
    return (n_dims + 1) * variance / n_dims * math.log(max(n_samples, 2))


def _chi_square_median(d):
    """Median of a chi-square with d degrees of freedom (Wilson-Hilferty; exact enough)."""
    if d == 1:
        return 0.45493642311957283
    if d == 2:
        return 2 * math.log(2)
    return d * (1 - 2 / (9 * d)) ** 3


def bic_penalty(
    signal, kernel="linear", parameter=None, estimate="long_run", change_points=None, around="means"
):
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
