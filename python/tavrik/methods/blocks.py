"""Packed block sums of the one-dimensional Gaussian kernel."""

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..checks import as_jobs, as_positive, as_signal
from ..errors import InvalidValueError
from ..results import BlockSums

#: From this length on the block sums use every core by default: the n**4
#: terms then outweigh starting the threads many times over.
LONG_BLOCK_SUMS = 100


def gaussian_block_sums(x: ArrayLike, bandwidth: float, n_jobs: Optional[int] = None) -> BlockSums:
    """Block sums of exp(-(x_k - x_l)**2 / bandwidth) for every block [i, j).

    Cell (i, j), 0 <= i < j <= n - 1, sums over all ordered pairs k, l in
    [i, j), so the last value enters no cell.  The work grows as n**4
    (about n**4 / 12 exponentials): meant for short signals.

    Parameters:
        x: a one-dimensional signal of n values (or shape (n, 1)).
        bandwidth: h > 0 in exp(-(x_k - x_l)**2 / h).
        n_jobs: threads (the cells are the same bits on any number): a
            count, -1 for every core, or None (default) for every core from
            LONG_BLOCK_SUMS values on and one thread below.

    Returns:
        BlockSums, with ``cell(i, j)``, ``packed`` and ``matrix()``.

    Example::

        sums = tavrik.gaussian_block_sums(np.array([0.0, 0.1, 2.0, 2.1]), 1.0)
        sums.cell(0, 2)      # both orderings of the first two values, and themselves
    """
    values = as_signal(x, "x")
    if values.shape[1] != 1:
        raise InvalidValueError(f"x must be one-dimensional; got shape {np.shape(x)}")
    values = np.ascontiguousarray(values[:, 0])
    h = as_positive(bandwidth, "bandwidth")
    n = values.shape[0]
    packed = np.full(n * (n - 1) // 2, np.nan)
    cores = native.available_cores()
    threads = as_jobs(n_jobs, cores, lambda: cores if n >= LONG_BLOCK_SUMS else 1)
    threaded = (native.int_ref(threads),) if threads > 1 else ()
    native.call(
        "sumsBlock_Gaussian" + (native.THREADED_SUFFIX if threaded else ""),
        native.doubles(values),
        native.int_ref(n),
        native.doubles(packed),
        native.double_ref(h),
        *threaded,
    )
    return BlockSums(n=n, bandwidth=h, packed=packed)
