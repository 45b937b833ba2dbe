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


def mean_kernel_rows(kernel, parameter, x):
    """m[t] = mean over observations j of k(x[t], x[j]), and the mean of m.

    Exact for the linear kernel; otherwise over every observation, or over
    ``REFERENCE_SAMPLE`` evenly spaced ones on longer signals, so the cost
    stays linear in the length and the answer deterministic.
    """
    n = x.shape[0]
    if kernel == "linear":
        rows = x @ x.mean(axis=0)
        return rows, float(rows.mean())
    chosen = np.arange(n)
    if n > REFERENCE_SAMPLE:
        chosen = np.unique(np.linspace(0, n - 1, REFERENCE_SAMPLE).round().astype(np.int64))
    reference = x[chosen]
    chunk = max(1, 2**22 // (reference.shape[0] * x.shape[1]))
    rows = np.concatenate([
        paired_kernel(kernel, parameter, x[start:start + chunk, np.newaxis, :],
                      reference[np.newaxis, :, :]).mean(axis=1)
        for start in range(0, n, chunk)])
    return rows, float(rows[chosen].mean())

def lagged_centred_products(kernel, parameter, x, max_lag):
    """gamma[h] = (1/n) sum_t <phi(x_t) - mu, phi(x_t+h) - mu> for h = 0..max_lag.

    mu is the mean embedding of the whole signal: these are the feature-space
    autocovariances of the signal taken as one segment.
    """
    n = x.shape[0]
    rows, overall = mean_kernel_rows(kernel, parameter, x)
    gamma = np.zeros(max_lag + 1)
    for h in range(min(max_lag, n - 1) + 1):
        products = paired_kernel(kernel, parameter, x[:n - h], x[h:])
        gamma[h] = np.sum(products - rows[:n - h] - rows[h:] + overall) / n
    return gamma


def consecutive_distances(kernel, parameter, x):
    """|phi(x_t+1) - phi(x_t)|^2 for t = 0..n-2."""
    return (paired_kernel(kernel, parameter, x[1:], x[1:])
            + paired_kernel(kernel, parameter, x[:-1], x[:-1])
            - 2 * paired_kernel(kernel, parameter, x[1:], x[:-1]))
