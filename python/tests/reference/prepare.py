"""The signal preparation in numpy, as the package computed it before the library did.

Plain reference for the differential tests of ``Call_PrepareSignal`` and
``Call_MedianHeuristic``: the same steps in numpy's own arithmetic.
"""

import numpy as np

#: Running median of this many observations around each (fewer at the ends) ...
SPIKE_WINDOW = 5
#: ... from which a value lies more than this many robust noise units when it is a gross outlier.
SPIKE_LIMIT = 5.0
#: Observations used by the median heuristic on long signals.
HEURISTIC_SAMPLE = 1000
#: Values per block of pairwise distances: bounds the heuristic's memory.
PAIRWISE_BLOCK = 1 << 20


def standardise(x):
    """Each column of the (n, d) float64 array over the power of two at its largest
    magnitude, centred, and over its standard deviation unless 0."""
    x = np.ldexp(x, -np.frexp(np.max(np.abs(x), axis=0))[1])
    x = x - x.mean(axis=0)
    spread = x.std(axis=0)
    spread[spread == 0] = 1.0
    return x / spread


def running_median(x, window=SPIKE_WINDOW):
    """Median of the ``window`` observations centred on each, per column; fewer at the ends."""
    n = x.shape[0]
    half = window // 2
    out = np.empty_like(x)
    if n > 2 * half:
        windows = np.lib.stride_tricks.sliding_window_view(x, window, axis=0)
        out[half : n - half] = np.median(windows, axis=-1)
    for t in list(range(min(half, n))) + list(range(max(half, n - half), n)):
        out[t] = np.median(x[max(0, t - half) : t + half + 1], axis=0)
    return out


def remove_spikes(x):
    """Values more than ``SPIKE_LIMIT`` robust units from their running medians replaced by them."""
    median = running_median(x)
    residual = x - median
    noise = 1.4826 * np.median(np.abs(residual - np.median(residual, axis=0)), axis=0)
    spikes = np.abs(residual) > SPIKE_LIMIT * np.where(noise > 0, noise, np.inf)
    return np.where(spikes, median, x)


def pairwise_squared_distances(x, block=PAIRWISE_BLOCK):
    """Squared distances of all pairs i < j, in no particular order.

    Pairs are taken by cyclic offset: for k = 1..n // 2, observation i meets
    (i + k) mod n, which lists every pair once (at k = n / 2 for even n, only
    i < n / 2), ``block`` values at a time.
    """
    n, d = x.shape
    if n < 2:
        return np.zeros(1)
    twice = np.concatenate([x, x])
    offsets_per_block = max(1, block // (n * d))
    blocks = []
    for first in range(1, n // 2 + 1, offsets_per_block):
        stop = min(first + offsets_per_block, n // 2 + 1)
        shifted = np.lib.stride_tricks.as_strided(
            twice[first:],
            shape=(stop - first, n, d),
            strides=(twice.strides[0], *twice.strides),
            writeable=False,
        )
        difference = shifted - x
        np.square(difference, out=difference)
        blocks.append(difference.sum(axis=-1).ravel())
    if n % 2 == 0:
        blocks[-1] = blocks[-1][: blocks[-1].size - n // 2]
    return np.concatenate(blocks)


def heuristic_rows(n):
    """The rows the median heuristic reads: all, or ``HEURISTIC_SAMPLE`` evenly spaced."""
    if n <= HEURISTIC_SAMPLE:
        return np.arange(n)
    return np.linspace(0, n - 1, HEURISTIC_SAMPLE).round().astype(np.int64)


def median_heuristic(x, per_dimension=False):
    """Median squared distance between observations (1.0 where 0): a float, or one per column."""
    x = x[heuristic_rows(x.shape[0])]
    columns = [x[:, [c]] for c in range(x.shape[1])] if per_dimension else [x]
    medians = np.array([np.median(pairwise_squared_distances(c)) for c in columns])
    medians[medians == 0] = 1.0
    return medians if per_dimension else float(medians[0])
