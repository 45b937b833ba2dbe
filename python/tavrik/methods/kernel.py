"""Kernel segmentation by dynamic programming over every position."""

from typing import Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from .. import native
from ..checks import as_jobs, as_min_size, as_segments, as_signal, counted
from ..results import KernelSegmentation
from ..time_axis import labelled
from .kernels import resolve_kernel


@labelled
def kernel_segmentation(
    signal: ArrayLike,
    max_segments: Optional[int] = None,
    kernel: str = "gaussian",
    bandwidth: Union[float, Sequence[float], None] = None,
    alpha: float = 1.0,
    min_size: int = 1,
    n_jobs: Optional[int] = None,
    *,
    max_change_points: Optional[int] = None,
) -> KernelSegmentation:
    """Optimal segmentations with 0..max_change_points change points under a kernel cost.

    Args:
        signal: array of shape (n_samples,) or (n_samples, n_dims).
        max_change_points: the most change points; tables are filled for
            0..max_change_points, K = max_change_points + 1 segments.
        max_segments: deprecated, K itself (max_change_points + 1); the
            second argument when given by position.
        kernel: "linear" (x.y), "gaussian" ``exp(-|x-y|^2 / bandwidth)`` (also
            called "rbf"),
            "gaussian_sum" (one Gaussian per dimension, each with its own
            bandwidth, summed) or "energy" (``|x|^a + |y|^a - |x-y|^a``, a = alpha).
        bandwidth: Gaussian bandwidth h, dividing the squared distance as it
            stands (no factor 2, not squared); for "gaussian_sum" one per
            dimension or one for all.  Default: the median heuristic, the
            median squared distance between observations (per dimension for
            "gaussian_sum"), on 1000 evenly spaced observations of longer
            signals.
        alpha: exponent of the energy kernel, in (0, 2].
        min_size: least number of observations in a segment (default 1:
            every split is allowed; :func:`tavrik.detect` and the command
            line default to 5, see :func:`tavrik.selection.pipeline.default_min_size`).
        n_jobs: threads for the programme (the results are the same bits on
            any number): a count, -1 for every core, or None (default) for
            as many as get each a fixed least share of the work between the
            threads' meetings (more the longer the signal and the dearer the
            kernel, up to every core; one on short signals), so that a
            thread kept waiting by a busy machine delays the call little
            (:meth:`tavrik.methods.kernels.Kernel.default_threads`).  Batch runs
            (:func:`tavrik.segment_many`) give each signal one thread unless
            told otherwise.  The threads wait on one another many times
            over, so on a machine busy with other work a count below the
            idle cores may finish sooner.

    Returns:
        KernelSegmentation; ``costs[k]`` is the least within-segment kernel
        scatter with ``k`` change points, ``change_points(k)`` and
        ``segments(k)`` read the segmentation off the tables, and for a
        pandas signal ``change_times(k)`` gives its index labels.

    Time O(n^2 (d + K)), memory O(K n) for the tables; on several threads
    about 12.5 n doubles more per thread, and 200 n at the least.

    Example::

        result = tavrik.kernel_segmentation(signal, max_change_points=4, kernel="linear")
        result.change_points(2)      # the best 3 segments
    """
    x = as_signal(signal)
    n, d = x.shape
    min_size = as_min_size(min_size, n)
    limit = n // min_size
    segments = as_segments(
        max_change_points,
        max_segments,
        limit,
        why=f" (a signal of {counted(n, 'observation')} holds at most "
        f"{counted(limit, 'segment')} of min_size {min_size})",
    )
    record, parameter = resolve_kernel(kernel, x, bandwidth, alpha)
    threads = as_jobs(
        n_jobs, native.available_cores(), lambda: record.default_threads(n, d, segments)
    )

    back = np.full((segments, n), -1, dtype=np.int32)
    cost = np.full((segments, n), np.inf)
    diagonal = np.full(n, np.nan)
    threaded = (threads,) if threads > 1 else ()
    native.call(
        record.entry_point + (native.THREADED_SUFFIX if threaded else ""),
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        native.int_ref(segments),
        native.ints(back),
        native.doubles(cost),
        native.doubles(parameter),
        native.doubles(diagonal),
        native.int_ref(min_size - 1),
        *map(native.int_ref, record.extra_arguments + threaded),
    )
    return KernelSegmentation(
        method="kernel",
        n_samples=n,
        costs=cost[:, n - 1] + np.sum(diagonal),
        complete=(segments == limit),
        params={"kernel": kernel, "min_size": min_size, **record.params(parameter)},
        cost_table=cost,
        back_table=back,
        diagonal=diagonal,
    )
