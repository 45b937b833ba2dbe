"""Kernel segmentation by dynamic programming over every position."""

import numpy as np

from . import _native
from ._checks import as_int, as_positive, as_signal, as_vector
from .errors import InvalidValueError
from .results import KernelSegmentation
from .time_axis import labelled

#: Kernel name -> (flat-matrix entry point, name of its parameter).
KERNELS = {
    "linear": ("KernDynProg_dD_L2_Raccess", None),
    "gaussian": ("KernDynProg_dD_Gaussian_Raccess", "bandwidth"),
    "gaussian_sum": ("KernDynProg_dD_CNBAF_Raccess", "bandwidth"),
    "energy": ("KernDynProg_dD_DivMatt_Raccess", "alpha"),
}

#: Other names of kernels, as in ruptures: "rbf" is the Gaussian kernel.
KERNEL_ALIASES = {"rbf": "gaussian"}

#: Observations used by the median heuristic on long signals.
HEURISTIC_SAMPLE = 1000


#: Values per block of pairwise distances: bounds the heuristic's memory.
PAIRWISE_BLOCK = 1 << 20


def _pairwise_squared_distances(x):
    """Squared distances of all pairs i < j, in no particular order.

    Pairs are taken by cyclic offset: for k = 1..n // 2, observation i meets
    (i + k) mod n, which lists every pair once (at k = n / 2 for even n, only
    i < n / 2).  Whole blocks of offsets leave the work to numpy's loops,
    which run without the GIL, so threads segmenting many signals at once do
    not queue for it.  Each distance is the one a row-by-row loop computes:
    only the sign of the differences can change, which squaring removes.
    """
    n, d = x.shape
    if n < 2:
        return np.zeros(1)
    twice = np.concatenate([x, x])
    offsets_per_block = max(1, PAIRWISE_BLOCK // (n * d))
    blocks = []
    for first in range(1, n // 2 + 1, offsets_per_block):
        stop = min(first + offsets_per_block, n // 2 + 1)
        shifted = np.lib.stride_tricks.as_strided(
            twice[first:], shape=(stop - first, n, d), strides=(twice.strides[0], *twice.strides),
            writeable=False)
        difference = shifted - x
        np.square(difference, out=difference)
        blocks.append(difference.sum(axis=-1).ravel())
    if n % 2 == 0:
        blocks[-1] = blocks[-1][:blocks[-1].size - n // 2]
    return np.concatenate(blocks)


def median_heuristic(signal, per_dimension=False):
    """Median squared distance between observations, the default bandwidth.

    On signals longer than ``HEURISTIC_SAMPLE`` observations it uses that many,
    evenly spaced, so the answer is deterministic.  With ``per_dimension`` it
    returns one median per column.  Where every distance is zero (a constant
    signal or column) the bandwidth falls back to 1.0: any value then gives
    the same segmentation.
    """
    x = as_signal(signal)
    n = x.shape[0]
    if n > HEURISTIC_SAMPLE:
        x = x[np.linspace(0, n - 1, HEURISTIC_SAMPLE).round().astype(np.int64)]
    columns = [x[:, [c]] for c in range(x.shape[1])] if per_dimension else [x]
    medians = np.array([np.median(_pairwise_squared_distances(c)) for c in columns])
    medians[medians == 0] = 1.0
    return medians if per_dimension else float(medians[0])


def kernel_parameter(kernel, signal, bandwidth=None, alpha=1.0):
    """The float64 array passed to the library as the kernel's parameter."""
    if kernel not in KERNELS:
        raise InvalidValueError(f"unknown kernel {kernel!r}; choose one of "
                                + ", ".join(repr(k) for k in KERNELS))
    d = signal.shape[1]
    if kernel == "linear":
        return np.zeros(1)
    if kernel == "energy":
        alpha = as_positive(alpha, "alpha")
        if alpha > 2:
            raise InvalidValueError(f"alpha must lie in (0, 2] for the energy kernel, got {alpha}")
        return np.array([alpha])
    if bandwidth is None:
        bandwidth = median_heuristic(signal, per_dimension=(kernel == "gaussian_sum"))
    if kernel == "gaussian":
        return np.array([as_positive(bandwidth, "bandwidth")])
    values = np.broadcast_to(bandwidth, (d,)) if np.ndim(bandwidth) == 0 else bandwidth
    values = as_vector(values, "bandwidth", length=d)
    for value in values:
        as_positive(value, "every bandwidth")
    return values


@labelled
def kernel_segmentation(signal, max_segments, kernel="gaussian", bandwidth=None, alpha=1.0,
                        min_size=1):
    """Optimal segmentations into 1..max_segments segments under a kernel cost.

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        max_segments: largest number of segments K; tables are filled for 1..K.
        kernel: "linear" (x.y), "gaussian" exp(-|x-y|^2 / bandwidth) (also
            called "rbf"),
            "gaussian_sum" (one Gaussian per dimension, each with its own
            bandwidth, summed) or "energy" (|x|^a + |y|^a - |x-y|^a, a = alpha).
        bandwidth: Gaussian bandwidth h, dividing the squared distance as it
            stands (no factor 2, not squared); for "gaussian_sum" one per
            dimension or one for all.  Default: the median heuristic, the
            median squared distance between observations (per dimension for
            "gaussian_sum"), on 1000 evenly spaced observations of longer
            signals.
        alpha: exponent of the energy kernel, in (0, 2].
        min_size: least number of observations in a segment (default 1:
            every split is allowed; :func:`tavrik.detect` and the command
            line default to 5, see :func:`tavrik.pipeline.default_min_size`).

    Returns:
        KernelSegmentation; ``costs[k]`` is the least within-segment kernel
        scatter with ``k`` change points, ``change_points(k)`` and
        ``segments(k)`` read the segmentation off the tables, and for a
        pandas signal ``change_times(k)`` gives its index labels.

    Time O(n^2 (d + K)), memory O(K n) for the tables.

    Example::

        result = tavrik.kernel_segmentation(signal, 5, kernel="linear")
        result.change_points(2)      # the best 3 segments
    """
    kernel = KERNEL_ALIASES.get(kernel, kernel) if isinstance(kernel, str) else kernel
    x = as_signal(signal)
    n, d = x.shape
    min_size = as_int(min_size, "min_size", minimum=1, maximum=n,
                      why=f" (the signal has {n} observations)")
    limit = n // min_size
    segments = as_int(max_segments, "max_segments", minimum=1, maximum=limit,
                      why=f" ({n} observations hold at most {limit} segments of "
                          f"min_size {min_size})")
    parameter = kernel_parameter(kernel, x, bandwidth, alpha)
    entry_point, parameter_name = KERNELS[kernel]

    back = np.full((segments, n), -1, dtype=np.int32)
    cost = np.full((segments, n), np.inf)
    diagonal = np.full(n, np.nan)
    arguments = [_native.doubles(x), _native.int_ref(n), _native.int_ref(d),
                 _native.int_ref(segments), _native.ints(back), _native.doubles(cost),
                 _native.doubles(parameter), _native.doubles(diagonal),
                 _native.int_ref(min_size - 1)]
    if kernel == "energy":
        arguments.append(_native.int_ref(0))
    _native.call(entry_point, *arguments)

    params = {"kernel": kernel, "min_size": min_size}
    if parameter_name == "bandwidth":
        params["bandwidth"] = float(parameter[0]) if kernel == "gaussian" else parameter.tolist()
    elif parameter_name == "alpha":
        params["alpha"] = float(parameter[0])
    return KernelSegmentation(
        method="kernel", n_samples=n, costs=cost[:, n - 1] + np.sum(diagonal),
        complete=(segments == limit), params=params,
        cost_table=cost, back_table=back, diagonal=diagonal)
