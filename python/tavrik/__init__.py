"""Tavrik: exact change-point detection for multivariate signals.

Conventions, used by every function and result:

* A signal is an array of shape (n_samples,) or (n_samples, n_dims), one
  observation per row, in time order.
* A change point is the index of the first observation of a new segment, so
  change points lie in 1..n_samples - 1 and ``change_points(k)`` of a result
  lists ``k`` of them.  Estimators' ``predict`` returns breakpoints as ruptures
  does: the change points followed by n_samples.
* Segments are half-open ranges ``(start, stop)`` of observation indices.
* A pandas Series or DataFrame is a signal too: its index is the time
  axis and its columns name the dimensions.  Results then carry them:
  ``result.times``, ``result.columns``, ``result.change_times(k)``,
  ``result.segment_times(k)`` and ``selection.times``.  ``detect`` refuses
  missing values unless ``missing="interpolate"``, which fills them
  linearly in the index's time.
* ``min_size`` counts observations: every segment holds at least that many.
  Each function's default is the least its model allows, or the one ruptures
  uses where it mirrors ruptures: 1 for :func:`kernel_segmentation` and
  :func:`binary_segmentation` (every split allowed), 2 with change points on
  multiples of 5 for :func:`restricted_segmentation` and :class:`Dynp`, 2
  for :class:`KernelCPD`, 3 for :func:`trend_segmentation` (a line through
  two points fits them exactly).  :func:`detect` and the command line,
  which answer without being told, default to 5, fewer on signals shorter
  than 20, so that one outlier is never a segment
  (``tavrik.selection.pipeline.default_min_size``).
* ``costs[k]`` of a result is the least total cost found with ``k`` change
  points (``k + 1`` segments).

Functions (numpy in, results out): :func:`kernel_segmentation`,
:func:`binary_segmentation`, :func:`restricted_segmentation`,
:func:`trend_segmentation` (a line in time per segment),
:func:`gaussian_block_sums`.  Estimators, with ruptures' names and
signatures: :class:`KernelCPD`, :class:`Binseg`, :class:`Dynp`,
:class:`Pelt`, :class:`BottomUp`, :class:`Window` (their costs:
:mod:`tavrik.costs`).  Plots: :func:`plot_segmentation`,
:func:`plot_costs` (need matplotlib, ``pip install tavrik[plot]``).
Many signals at once, on threads, processes or a Dask cluster:
:func:`segment_many`, :func:`segment_stream`.
Choosing the number of change points: :func:`select_segments`; the whole
pipeline on raw data: :func:`detect`.  Recordings whose states differ in
shape, period or spectrum: :func:`regime_segmentation`, the window it reads
them by: :func:`regime_window`; pictures of them: :func:`plot_regimes`.
Accuracy against annotations:
:func:`f1_score`, :func:`covering`.  Seeded signals whose change points are
known: :mod:`tavrik.datasets`.
"""

from . import datasets, metrics
from .methods import costs
from .batch import segment_many, segment_stream
from .errors import (
    BadSegmentationParameters,
    Cancelled,
    ConcurrentFitError,
    InvalidTypeError,
    InvalidValueError,
    NonFiniteValueError,
    TavrikError,
    UnsupportedParameterError,
)
from .estimators import Binseg, BottomUp, Dynp, KernelCPD, Pelt, Window
from .methods.binseg import binary_segmentation
from .methods.blocks import gaussian_block_sums
from .methods.kernel import kernel_segmentation
from .methods.kernels import median_heuristic
from .selection.regimes import regime_segmentation, regime_window
from .methods.restricted import restricted_segmentation
from .methods.trend import TrendSegmentation, trend_segmentation
from .metrics import covering, f1_score
from .native import Progress, load_library
from .plots import display, plot_costs, plot_regimes, plot_segmentation
from .results import (
    BinarySegmentation,
    BlockSums,
    CandidateSegmentation,
    KernelSegmentation,
    PointTable,
    RestrictedSegmentation,
    Segmentation,
)
from .selection import Selection, detect, select_segments
from .version import __version__ as __version__


__all__ = [
    "kernel_segmentation",
    "binary_segmentation",
    "restricted_segmentation",
    "trend_segmentation",
    "gaussian_block_sums",
    "median_heuristic",
    "regime_segmentation",
    "regime_window",
    "segment_many",
    "segment_stream",
    "KernelCPD",
    "Binseg",
    "Dynp",
    "Pelt",
    "BottomUp",
    "Window",
    "plot_segmentation",
    "plot_costs",
    "plot_regimes",
    "display",
    "select_segments",
    "Selection",
    "detect",
    "f1_score",
    "covering",
    "Segmentation",
    "KernelSegmentation",
    "BinarySegmentation",
    "RestrictedSegmentation",
    "TrendSegmentation",
    "PointTable",
    "CandidateSegmentation",
    "BlockSums",
    "TavrikError",
    "InvalidValueError",
    "InvalidTypeError",
    "NonFiniteValueError",
    "UnsupportedParameterError",
    "BadSegmentationParameters",
    "ConcurrentFitError",
    "Cancelled",
    "Progress",
    "load_library",
    "datasets",
    "metrics",
    "costs",
]
