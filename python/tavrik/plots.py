"""Pictures of segmentations; matplotlib is imported only when one is drawn."""

import contextlib
import numbers
import os
import stat
import sys
import tempfile

import numpy as np

from .checks import as_int, as_signal, check_no_overflow, counted, is_integer
from .errors import InvalidTypeError, InvalidValueError
from .results import Segmentation
from .selection.number import Selection
from .time_axis import as_datetimes

SEGMENT_COLOURS = ("#4c72b0", "#dd8452")


def pyplot():
    """matplotlib.pyplot, on the Agg backend where no display is available."""
    try:
        import matplotlib
    except ImportError:
        raise ImportError("plots need matplotlib: pip install 'tavrik[plot]'") from None
    headless = sys.platform.startswith("linux") and not (
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    )
    if headless and "matplotlib.pyplot" not in sys.modules and not os.environ.get("MPLBACKEND"):
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def save_figure(figure, path, **options):
    """Write ``figure`` to ``path`` whole or not at all, and close it.

    The picture is drawn into a temporary file beside ``path`` and renamed
    over it: an earlier picture survives an interrupted or failed write (a
    full disk, Ctrl-C, a killed process), and nobody reads half a picture.
    A failure raises OSError naming ``path``.  ``options`` go to savefig.
    """
    path = os.fspath(path)
    # Through a symbolic link, the picture replaces the file the link points to.
    place = os.path.realpath(path)
    extension = os.path.splitext(path)[1]
    handle, temporary = _beside(place, extension)
    try:
        with os.fdopen(handle, "wb") as stream:
            figure.savefig(stream, format=extension.lstrip(".").lower() or None, **options)
            stream.flush()
            os.fsync(stream.fileno())
        os.chmod(temporary, _picture_mode(place))
        os.replace(temporary, place)
    except BaseException as exc:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(exc, OSError):
            raise OSError(
                exc.errno, f"cannot write the picture ({exc.strerror or exc})", path
            ) from None
        raise
    finally:
        pyplot().close(figure)


def check_picture_place(path):
    """Raise OSError unless :func:`save_figure` can make its temporary file beside
    ``path`` (which /proc, /sys or a read-only disk refuse)."""
    handle, probe = _beside(os.path.realpath(os.fspath(path)))
    os.close(handle)
    os.unlink(probe)


def _beside(place, extension=""):
    """(descriptor, path) of a new hidden file in the directory of ``place``."""
    directory, name = os.path.split(place)
    return tempfile.mkstemp(prefix=f".{name}.", suffix=extension, dir=directory)


def _picture_mode(path):
    """The permissions a picture gets: those of the one it replaces, else the umask's."""
    try:
        return stat.S_IMODE(os.stat(path).st_mode)
    except OSError:
        return 0o666 & ~_umask()


def _umask():
    """The process's umask, read without changing it where the system tells it."""
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    umask = os.umask(0o022)
    os.umask(umask)
    return umask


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


#: Fitted values drawn over each segment: its mean, or its least-squares line in time.
FITS = ("means", "lines", None)
#: Columns whose spreads differ by more than this factor get a panel each.
PANEL_SPREAD_RATIO = 5.0


def plot_segmentation(
    signal,
    change_points,
    true_change_points=None,
    ax=None,
    title=None,
    times=None,
    columns=None,
    fit="means",
    panels=None,
):
    """Plot each column of the signal over alternately shaded segments.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims), or a pandas
            Series or DataFrame, whose index then labels the x axis and
            whose column names the legend.
        change_points: the found change points (a trailing n_samples, as in
            ruptures' breakpoints, is dropped); they shade the segments.
        true_change_points: drawn as dashed vertical lines (default: none).
        ax: a matplotlib Axes to draw into (default: a new Figure).
        title: the title (default: how many change points were found).
        times: one x label per observation (dates, timestamps or numbers);
            default: the pandas index, else the observation number.
        columns: a legend name per column; default: the DataFrame's
            columns or the Series' name, else "column j".
        fit: "means" (default) draws each segment's mean, "lines" its
            least-squares line in time (for trends), None nothing.
        panels: True draws one panel per column, False one shared panel;
            None (default) gives panels when the columns' spreads differ by
            more than ``PANEL_SPREAD_RATIO`` (never into a given ``ax``).

    Boundaries sit half-way between the last observation of a segment and
    the first of the next.  Returns the matplotlib Figure.

    Example::

        fig = tavrik.plot_segmentation(prices, chosen.change_points)
        fig.savefig("prices.png")
    """
    from .time_axis import split_labels

    values, labels = split_labels(signal)
    # Values too small for their squares are drawn as they are; too large ones would
    # overflow the spreads that choose the panels.
    x = as_signal(values, check_magnitude=False)
    check_no_overflow(x, "signal")
    n, d = x.shape
    found = as_change_points(change_points, n)
    truth = as_change_points(true_change_points, n, "true_change_points")
    if fit not in FITS:
        raise InvalidValueError(f"fit must be one of 'means', 'lines', None; got {fit!r}")
    times = labels.times if times is None else times
    names = _column_names(columns, labels, d)
    position = _x_positions(times, n)
    spread = x.std(axis=0)
    positive = spread[spread > 0]
    if panels is None:
        panels = (
            ax is None
            and d > 1
            and positive.size == d
            and positive.max() > PANEL_SPREAD_RATIO * positive.min()
        )
    if ax is not None:
        fig, axes = ax.figure, [ax] * (d if panels else 1)
    elif panels and d > 1:
        fig, axes = pyplot().subplots(
            d, 1, sharex=True, figsize=(10, 1.2 + 1.8 * d), layout="constrained", squeeze=False
        )
        axes = list(axes[:, 0])
    else:
        fig, ax = _figure_and_axes(None, (10, 3.5))
        axes = [ax]
    bounds = [0] + found + [n]
    edges = _edges(position, bounds)
    panels_drawn = list(dict.fromkeys(axes))
    # Each panel's legend names what it draws, in the order drawn: the found
    # segments, its columns, their fits (one entry, in every fitted column's
    # colour), the true change points.
    legends = {panel: [] for panel in panels_drawn}
    for panel in panels_drawn:
        for i, (left, right) in enumerate(zip(edges[:-1], edges[1:])):
            shade = panel.axvspan(left, right, color=SEGMENT_COLOURS[i % 2], alpha=0.13, lw=0)
            if i == 0 and panel is axes[0]:
                legends[panel].append((shade, "found segments"))
    colours = [f"C{j % 10}" for j in range(d)]
    fits = {panel: [] for panel in panels_drawn}
    for j in range(d):
        panel = axes[j] if len(axes) > 1 else axes[0]
        # The data above their fit: a trend's line would otherwise hide them.
        (line,) = panel.plot(
            position, x[:, j], lw=0.9, color=colours[j], alpha=0.6 if fit else 1.0, zorder=3
        )
        if d <= 8 or len(panels_drawn) > 1:
            legends[panel].append((line, names[j]))
        if fit is not None:
            for start, stop in zip(bounds[:-1], bounds[1:]):
                (fitted,) = panel.plot(
                    position[start:stop],
                    _fitted(x[start:stop, j], fit),
                    lw=2.0,
                    color=colours[j],
                    alpha=0.9,
                    zorder=2,
                    solid_capstyle="butt",
                    gid="fit",
                )
            if len(fits[panel]) < 8:
                fits[panel].append(fitted)
    for panel in panels_drawn:
        if fits[panel]:
            legends[panel].append((tuple(fits[panel]), f"segment {fit}"))
        for i, point in enumerate(truth):
            mark = panel.axvline(_between(position, point), color="black", ls="--", lw=1.2)
            if i == 0 and panel is axes[0]:
                legends[panel].append((mark, "true change points"))
        panel.set_xlim(edges[0], edges[-1])
    if len(axes) > 1 and axes[0] is not axes[1]:
        for panel, name in zip(axes, names):
            panel.set_ylabel(name)
    else:
        axes[0].set_ylabel(names[0] if d == 1 else "value")
    bottom = axes[-1]
    bottom.set_xlabel(_time_name(times))
    _date_axis(bottom, times)
    axes[0].set_title(
        title
        or f"{counted(len(found), 'change point')} found"
        + (f", {len(truth)} true" if true_change_points is not None else "")
    )
    from matplotlib.legend_handler import HandlerTuple

    for panel in panels_drawn:
        if legends[panel]:
            handles, labels = zip(*legends[panel])
            panel.legend(
                handles,
                labels,
                loc="upper left",
                bbox_to_anchor=(1.0, 1.0),
                fontsize="small",
                frameon=False,
                handler_map={tuple: HandlerTuple(ndivide=None, pad=0)},
            )
    return fig


#: Windows of each segment drawn over one another in the side panel of plot_regimes.
WINDOWS_PER_SEGMENT = 5


def plot_regimes(
    signal,
    change_points,
    window,
    true_change_points=None,
    title=None,
    times=None,
    columns=None,
    windows=WINDOWS_PER_SEGMENT,
):
    """Plot a recording's regimes: the signal over segments shaded each in its
    own colour, and beside it a few windows of each segment drawn over one
    another, one row per segment, so that their shapes can be compared.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims), or a pandas
            Series or DataFrame (its index labels the x axis).
        change_points: the regimes' change points, e.g. the ``change_points``
            of :func:`tavrik.regime_segmentation`'s selection.
        window: observations per window drawn in the side panel, e.g. the
            result's ``params["window"]`` (the dominant period).
        true_change_points: drawn as dashed vertical lines (default: none).
        title: the title (default: how many regimes were found).
        times, columns: as :func:`plot_segmentation`.
        windows: windows per segment in the side panel, evenly spaced
            within it, each starting at the highest value of the window
            after its place so that a repeated pattern lines up (default 5);
            the side panel shows the first column.

    Returns the matplotlib Figure.

    Example::

        result, chosen = tavrik.regime_segmentation(signal)
        tavrik.plot_regimes(signal, chosen.change_points, result.params["window"])
    """
    from .time_axis import split_labels

    values, labels = split_labels(signal)
    x = as_signal(values)
    n, d = x.shape
    found = as_change_points(change_points, n)
    truth = as_change_points(true_change_points, n, "true_change_points")
    window = as_int(window, "window", minimum=1, maximum=n)
    windows = as_int(windows, "windows", minimum=1)
    times = labels.times if times is None else times
    names = _column_names(columns, labels, d)
    position = _x_positions(times, n)
    bounds = [0] + found + [n]
    edges = _edges(position, bounds)
    colours = [f"C{i % 10}" for i in range(len(bounds) - 1)]

    fig = pyplot().figure(figsize=(13, 3.8), layout="constrained")
    grid = fig.add_gridspec(1, 2, width_ratios=(3.2, 1))
    ax, side = fig.add_subplot(grid[0, 0]), fig.add_subplot(grid[0, 1])
    for i, (left, right) in enumerate(zip(edges[:-1], edges[1:])):
        ax.axvspan(left, right, color=colours[i], alpha=0.15, lw=0)
    for j in range(d):
        ax.plot(
            position,
            x[:, j],
            lw=0.7,
            color="black" if d == 1 else f"C{j % 10}",
            alpha=0.8,
            label=names[j] if 1 < d <= 8 else None,
        )
    for i, point in enumerate(truth):
        ax.axvline(
            _between(position, point),
            color="black",
            ls="--",
            lw=1.2,
            label="true change points" if i == 0 else None,
        )
    ax.set_xlim(edges[0], edges[-1])
    ax.set_xlabel(_time_name(times))
    ax.set_ylabel(names[0] if d == 1 else "value")
    _date_axis(ax, times)
    ax.set_title(
        title
        or f"{len(found) + 1} segments found"
        + (f", {len(truth) + 1} true" if true_change_points is not None else "")
    )
    if ax.get_legend_handles_labels()[0]:
        ax.legend(loc="upper left", fontsize="small", frameon=False)

    # Each segment's windows, evenly spaced within it and each moved to start at
    # the highest value of the window after it, so that repetitions of one
    # pattern line up; one row per segment.
    column = x[:, 0]
    step = 2.5 * (column.std() or 1.0)
    lag = np.arange(window)
    for i, (start, stop) in enumerate(zip(bounds[:-1], bounds[1:])):
        offset = -i * step
        last = stop - window
        if last < start:
            continue
        for first in np.unique(np.linspace(start, last, windows).round().astype(int)):
            peak = first + int(np.argmax(column[first : first + window]))
            first = peak if peak <= last else max(start, peak - window)
            piece = column[first : first + window]
            side.plot(lag, piece - piece.mean() + offset, color=colours[i], lw=0.9, alpha=0.7)
        side.text(
            window * 1.02, offset, f"{i + 1}", color=colours[i], va="center", fontsize="small"
        )
    side.set_yticks([])
    side.set_xlabel(f"lag in the window of {window}")
    side.set_title(f"windows per segment ({names[0]})", fontsize="medium")
    return fig


def _column_names(columns, labels, d):
    """The d columns' names: ``columns``, else the signal's labels, else "column j"."""
    names = list(columns) if columns is not None else labels.columns
    names = [str(c) for c in names] if names is not None else [f"column {j}" for j in range(d)]
    if len(names) != d:
        raise InvalidValueError(f"columns must name the {d} columns, got {len(names)} names")
    return names


def _x_positions(times, n):
    """x coordinates: the time labels (datetime64 or float), else 0..n-1."""
    if times is None:
        return np.arange(n, dtype=np.float64)
    if len(times) != n:
        raise InvalidValueError(f"times must label the {n} observations, got {len(times)}")
    dates = as_datetimes(times)
    if dates is not None:
        return dates[0].astype("datetime64[ns]")
    values = np.asarray(times)
    try:
        return values.astype(np.float64)
    except (TypeError, ValueError):
        raise InvalidTypeError("times must be dates or numbers") from None


def _between(position, point):
    """Half-way between observation point - 1 and point."""
    return position[point - 1] + (position[point] - position[point - 1]) / 2


def _edges(position, bounds):
    """Segment edges on the x axis, half a step outside the first and last observation."""
    n = len(position)
    step = (
        (position[1] - position[0])
        if n > 1
        else (np.timedelta64(1, "D") if position.dtype.kind == "M" else 1.0)
    )
    last_step = (position[-1] - position[-2]) if n > 1 else step
    inner = [_between(position, b) for b in bounds[1:-1]]
    return [position[0] - step / 2] + inner + [position[-1] + last_step / 2]


def _fitted(values, fit):
    if fit == "means" or len(values) < 2:
        return np.full(len(values), values.mean())
    t = np.arange(len(values), dtype=np.float64)
    slope, intercept = np.polyfit(t, values, 1)
    return intercept + slope * t


def _time_name(times):
    if times is None:
        return "observation"
    name = getattr(times, "name", None)
    return "time" if name is None else str(name)


def _date_axis(ax, times):
    """Date ticks, on the clock of the times' own zone where they have one."""
    dates = None if times is None else as_datetimes(times)
    if dates is not None:
        import matplotlib.dates as mdates

        locator = mdates.AutoDateLocator(tz=dates[1])
        ax.xaxis.set_major_locator(locator)
        ax.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator, tz=dates[1]))


def plot_costs(result, ax=None, chosen=None):
    """Plot the best total cost against the number of segments.

    Parameters:
        result: what a tavrik segmentation function returned.
        ax: a matplotlib Axes to draw into (default: a new Figure).
        chosen: marked on the curve (default: nothing): a number of change
            points, or a :class:`~tavrik.selection.Selection`, whose
            penalised cost is drawn too.

    Returns the matplotlib Figure.

    Example::

        result, chosen = tavrik.detect(signal)
        tavrik.plot_costs(result, chosen=chosen).savefig("costs.png")
    """
    if not isinstance(result, Segmentation):
        raise InvalidTypeError("plot_costs takes a result of a tavrik segmentation function")
    fig, ax = _figure_and_axes(ax, (6, 3.5))
    segments = np.arange(1, len(result.costs) + 1)
    ax.plot(segments, result.costs, marker="o", ms=4, lw=1.2, label="best cost")
    label = None
    if isinstance(chosen, Selection):
        ax.plot(
            segments,
            chosen.criterion,
            lw=1.2,
            ls="--",
            color="grey",
            label=f"penalised cost ({chosen.method})",
        )
        label = f"selected: {chosen.n_segments} segments ({chosen.method})"
        chosen = chosen.n_change_points
    if chosen is not None:
        chosen = as_int(chosen, "chosen", minimum=0, maximum=result.max_change_points)
        ax.plot(
            [chosen + 1],
            [result.costs[chosen]],
            marker="o",
            ms=10,
            mfc="none",
            mec="crimson",
            mew=2,
            ls="none",
            label=label or f"{chosen + 1} segments",
        )
        ax.legend(fontsize="small")
    ax.set_xlabel("number of segments")
    ax.set_ylabel("total cost" + (" (greedy)" if result.method == "binseg" else " (optimal)"))
    kernel = result.params.get("kernel")
    ax.set_title(
        f"Cost by number of segments: {result.method}" + (f", {kernel} kernel" if kernel else "")
    )
    from matplotlib.ticker import MaxNLocator

    ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    return fig


#: The shading of alternate true regimes in :func:`display`.
DISPLAY_COLOURS = ("#4286f4", "#f44174")


def display(
    signal,
    true_chg_pts,
    computed_chg_pts=None,
    computed_chg_pts_color="k",
    computed_chg_pts_linewidth=3,
    computed_chg_pts_linestyle="--",
    computed_chg_pts_alpha=1.0,
    **kwargs,
):
    """ruptures' picture, by its name and arguments: one panel per column, the true
    regimes shaded in turn, the computed change points as vertical lines.

    ``true_chg_pts`` and ``computed_chg_pts`` are breakpoints (a trailing
    n_samples is dropped); ``kwargs`` go to ``matplotlib.pyplot.subplots``
    (default figsize (10, 2 x columns)).  Returns (figure, axes), the axes
    as ``pyplot.subplots`` gives them: one Axes for one column, else an array.
    """
    x = as_signal(signal)
    n, d = x.shape
    truth = as_change_points(true_chg_pts, n, "true_chg_pts")
    computed = (
        as_change_points(computed_chg_pts, n, "computed_chg_pts")
        if computed_chg_pts is not None
        else []
    )
    kwargs.setdefault("figsize", (10, 2 * d))
    fig, axarr = pyplot().subplots(d, sharex=True, **kwargs)
    axes = [axarr] if d == 1 else list(axarr)
    bounds = [0] + truth + [n]
    for j, ax in enumerate(axes):
        ax.plot(range(n), x[:, j])
        for i, (start, stop) in enumerate(zip(bounds[:-1], bounds[1:])):
            ax.axvspan(max(0, start - 0.5), stop - 0.5, facecolor=DISPLAY_COLOURS[i % 2], alpha=0.2)
        for point in computed:
            ax.axvline(
                x=point - 0.5,
                color=computed_chg_pts_color,
                linewidth=computed_chg_pts_linewidth,
                linestyle=computed_chg_pts_linestyle,
                alpha=computed_chg_pts_alpha,
            )
    fig.tight_layout()
    return fig, axarr
