"""Kernel evaluations in numpy, for statistics of the signal in feature space.

The segmentation costs are sums of kernel values; estimating the noise level
in the same units needs the same kernels, evaluated here on pairs of rows
with the formulas the library uses.
"""

import numpy as np

from .errors import InvalidValueError

#: Observations used as the reference set for mean kernel values on long signals.
REFERENCE_SAMPLE = 2000


def kernel_parameters(params):
    """(kernel name, its parameter) from a result's ``params``; least squares is linear."""
    kernel = params.get("kernel", "linear")
    if kernel in ("gaussian", "gaussian_sum"):
        return kernel, np.asarray(params["bandwidth"], dtype=np.float64)
    if kernel == "energy":
        return kernel, float(params["alpha"])
    if kernel == "linear":
        return kernel, None
    raise InvalidValueError(f"unknown kernel {kernel!r}")


def paired_kernel(kernel, parameter, a, b):
    """k(a[i], b[i]) for rows broadcast against each other (last axis: dimensions)."""
    if kernel == "linear":
        return np.sum(a * b, axis=-1)
    if kernel == "gaussian":
        return np.exp(-np.sum((a - b)**2, axis=-1) / parameter)
    if kernel == "gaussian_sum":
        return np.sum(np.exp(-(a - b)**2 / parameter), axis=-1)
    if kernel == "energy":
        def power(v):
            return np.sqrt(np.sum(v * v, axis=-1))**parameter
        return power(a) + power(b) - power(a - b)
    raise InvalidValueError(f"unknown kernel {kernel!r}")


def _evenly_spaced(start, stop, most):
    """Indices start..stop-1, or ``most`` of them evenly spaced when there are more."""
    if stop - start <= most:
        return np.arange(start, stop)
    return np.unique(np.linspace(start, stop - 1, most).round().astype(np.int64))


def segment_mean_kernels(kernel, parameter, x, bounds):
    """R[t, s] = mean over observations j of segment s of k(x[t], x[j]).

    ``bounds`` are the segment boundaries 0 = b_0 < ... < b_S = n.  Exact for
    the linear kernel; otherwise each segment's mean runs over at most
    ``REFERENCE_SAMPLE`` / S of its observations, evenly spaced, so the cost
    stays linear in the length and the answer deterministic.
    """
    n, d = x.shape
    segments = len(bounds) - 1
    if kernel == "linear":
        means = np.array([x[a:b].mean(axis=0) for a, b in zip(bounds[:-1], bounds[1:])])
        return x @ means.T
    most = max(1, REFERENCE_SAMPLE // segments)
    chosen = [_evenly_spaced(a, b, most) for a, b in zip(bounds[:-1], bounds[1:])]
    reference = x[np.concatenate(chosen)]
    owner = np.repeat(np.arange(segments), [len(c) for c in chosen])
    # Each reference observation's share of its segment's mean, as a matrix product.
    counts = np.bincount(owner, minlength=segments)
    shares = np.zeros((reference.shape[0], segments))
    shares[np.arange(reference.shape[0]), owner] = 1.0 / counts[owner]
    chunk = max(1, 2**22 // (reference.shape[0] * d))
    rows = np.empty((n, segments))
    for first in range(0, n, chunk):
        values = paired_kernel(kernel, parameter, x[first:first + chunk, np.newaxis, :],
                               reference[np.newaxis, :, :])
        rows[first:first + chunk] = values @ shares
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
        t, u = time[:n - h], time[h:]
        products = (paired_kernel(kernel, parameter, x[t], x[u]) - rows[t, owner[u]]
                    - rows[u, owner[t]] + means[owner[t], owner[u]])
        gamma[h] = np.sum(products) / n
    return gamma


def consecutive_distances(kernel, parameter, x):
    """|phi(x_t+1) - phi(x_t)|^2 for t = 0..n-2."""
    return (paired_kernel(kernel, parameter, x[1:], x[1:])
            + paired_kernel(kernel, parameter, x[:-1], x[:-1])
            - 2 * paired_kernel(kernel, parameter, x[1:], x[:-1]))
