"""Pictures of segmentations; matplotlib is imported only when one is drawn."""

import numbers
import os
import sys

import numpy as np

from .checks import as_int, as_signal, is_integer
from .errors import InvalidTypeError, InvalidValueError
from .results import Segmentation
from .selection.number import Selection

SEGMENT_COLOURS = ("#4c72b0", "#dd8452")


def pyplot():
    """matplotlib.pyplot, on the Agg backend where no display is available."""
    try:
        import matplotlib
    except ImportError:
        raise ImportError("plots need matplotlib: pip install 'tavrik[plot]'") from None
    headless = sys.platform.startswith("linux") and not (
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))
    if headless and "matplotlib.pyplot" not in sys.modules and not os.environ.get("MPLBACKEND"):
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def _figure_and_axes(ax, size):
    if ax is not None:
        return ax.figure, ax
    return pyplot().subplots(figsize=size, layout="constrained")


def _index(value, wrong):
    """A whole number as an int; int() alone would truncate 2.5 or drop an imaginary part."""
    if isinstance(value, (bool, np.bool_, np.timedelta64)):
        raise wrong
    if is_integer(value):
        return int(value)
    if isinstance(value, numbers.Real) and float(value).is_integer():
        return int(value)
    raise wrong


def as_change_points(points, n, name="change_points"):
    """Sorted change points in 1..n-1; a trailing n (ruptures' breakpoints) is dropped."""
    if points is None:
        return []
    wrong = InvalidTypeError(f"{name} must be a sequence of observation indices")
    if isinstance(points, (str, bytes)):
        raise wrong
    try:
        values = [_index(p, wrong) for p in points]
    except TypeError:
        raise wrong from None
    if values and values[-1] == n:
        values = values[:-1]
    outside = [p for p in values if not 0 < p < n]
    if outside:
        raise InvalidValueError(f"{name} must lie in 1..{n - 1}; got {outside[0]}")
    return sorted(set(values))


def plot_segmentation(signal, change_points, true_change_points=None, ax=None, title=None):
    """Plot each dimension of the signal over alternately shaded segments.

    ``change_points`` (or ruptures-style breakpoints ending with n_samples)
    shade the found segments; ``true_change_points`` are drawn dashed.
    Boundaries sit half-way between the last observation of a segment and
    the first of the next.  Returns the matplotlib Figure.
    """
    x = as_signal(signal)
    n, d = x.shape
    found = as_change_points(change_points, n)
    truth = as_change_points(true_change_points, n, "true_change_points")
    fig, ax = _figure_and_axes(ax, (10, 3.5))
    bounds = [0] + found + [n]
    for i, (start, stop) in enumerate(zip(bounds[:-1], bounds[1:])):
        ax.axvspan(start - 0.5, stop - 0.5, color=SEGMENT_COLOURS[i % 2], alpha=0.13, lw=0,
                   label="found segments" if i == 0 else None)
    time = np.arange(n)
    for j in range(d):
        ax.plot(time, x[:, j], lw=0.9, label=f"dimension {j}" if d <= 8 else None)
    for i, point in enumerate(truth):
        ax.axvline(point - 0.5, color="black", ls="--", lw=1.2,
                   label="true change points" if i == 0 else None)
    ax.set_xlim(-0.5, n - 0.5)
    ax.set_xlabel("observation")
    ax.set_title(title or f"{len(found)} change points found"
                 + (f", {len(truth)} true" if true_change_points is not None else ""))
    ax.set_ylabel("value")
    ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize="small", frameon=False)
    return fig


def plot_costs(result, ax=None, chosen=None):
    """Plot the best total cost against the number of segments.

    ``chosen`` is marked: a number of change points, or a
    :class:`~tavrik.selection.Selection`, whose penalised cost is drawn too.
    Returns the Figure.
    """
    if not isinstance(result, Segmentation):
        raise InvalidTypeError("plot_costs takes a result of a tavrik segmentation function")
    fig, ax = _figure_and_axes(ax, (6, 3.5))
    segments = np.arange(1, len(result.costs) + 1)
    ax.plot(segments, result.costs, marker="o", ms=4, lw=1.2, label="best cost")
    label = None
    if isinstance(chosen, Selection):
        ax.plot(segments, chosen.criterion, lw=1.2, ls="--", color="grey",
                label=f"penalised cost ({chosen.method})")
        label = f"selected: {chosen.n_segments} segments ({chosen.method})"
        chosen = chosen.n_change_points
    if chosen is not None:
        chosen = as_int(chosen, "chosen", minimum=0, maximum=result.max_change_points)
        ax.plot([chosen + 1], [result.costs[chosen]], marker="o", ms=10, mfc="none",
                mec="crimson", mew=2, ls="none", label=label or f"{chosen + 1} segments")
        ax.legend(fontsize="small")
    ax.set_xlabel("number of segments")
    ax.set_ylabel("total cost" + (" (greedy)" if result.method == "binseg" else " (optimal)"))
    kernel = result.params.get("kernel")
    ax.set_title(f"Cost by number of segments: {result.method}"
                 + (f", {kernel} kernel" if kernel else ""))
    from matplotlib.ticker import MaxNLocator
    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    return fig
