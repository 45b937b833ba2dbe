"""Plots return Figures with what they promise; matplotlib only on demand."""

import subprocess
import sys

import numpy as np
import pytest

import tavrik

matplotlib = pytest.importorskip("matplotlib")


def test_segmentation_plot(clear_signal):
    x, truth = clear_signal
    fig = tavrik.plot_segmentation(x, [41, 80, 120], true_change_points=truth)
    ax = fig.axes[0]
    fits = [line for line in ax.lines if line.get_gid() == "fit"]
    others = [line for line in ax.lines if line.get_gid() != "fit"]
    assert len(fits) == 2 * 3  # each dimension's mean over each segment
    assert len(others) == 2 + 2  # one trace per dimension, two dashed lines
    assert [line.get_linestyle() for line in others[2:]] == ["--", "--"]
    assert len(ax.patches) == 3  # three shaded segments
    assert isinstance(fig, matplotlib.figure.Figure)


def test_plots_draw_into_a_given_axes(clear_signal):
    import matplotlib.pyplot as plt

    fig, (top, bottom) = plt.subplots(2)
    result = tavrik.kernel_segmentation(clear_signal[0], max_change_points=4, kernel="linear")
    assert tavrik.plot_segmentation(clear_signal[0], result.change_points(2), ax=top) is fig
    assert tavrik.plot_costs(result, ax=bottom, chosen=2) is fig
    assert list(bottom.lines[0].get_xdata()) == [1, 2, 3, 4, 5]
    plt.close(fig)


def test_bad_change_points_are_refused():
    with pytest.raises(tavrik.InvalidValueError, match="1..9"):
        tavrik.plot_segmentation(np.arange(10.0), [0, 5])
    with pytest.raises(tavrik.InvalidTypeError):
        tavrik.plot_costs("not a result")


def test_importing_tavrik_does_not_import_matplotlib():
    code = "import sys, tavrik; print('matplotlib' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "False"


def test_a_dated_multicolumn_plot_has_dates_names_and_panels():
    import matplotlib.dates
    import matplotlib.pyplot as plt
    import pandas as pd

    times = pd.date_range("2018-07-31 18:22", periods=120, freq="5s", name="timestamp")
    frame = pd.DataFrame(
        {"Pace": np.r_[np.full(60, 15.0), np.full(60, 9.0)], "Distance": np.linspace(0, 4300, 120)},
        index=times,
    )
    fig = tavrik.plot_segmentation(frame, [60])
    assert len(fig.axes) == 2  # scales differ: a panel per column
    assert [ax.get_ylabel() for ax in fig.axes] == ["Pace", "Distance"]
    legends = [[t.get_text() for t in ax.get_legend().get_texts()] for ax in fig.axes]
    # Every panel names its own lines, the fit of its column too.
    assert legends == [["found segments", "Pace", "segment means"], ["Distance", "segment means"]]
    assert isinstance(fig.axes[1].xaxis.get_major_locator(), matplotlib.dates.AutoDateLocator)
    assert fig.axes[1].get_xlabel() == "timestamp"
    means = [line.get_ydata() for line in fig.axes[0].lines if line.get_gid() == "fit"]
    assert [m[0] for m in means] == [15.0, 9.0]  # in the data's own units
    plt.close(fig)
    same_scale = tavrik.plot_segmentation(frame[["Pace"]].assign(Other=frame.Pace + 1), [60])
    assert len(same_scale.axes) == 1
    plt.close(same_scale)


def test_a_series_on_numeric_time_gets_its_trend_lines_in_its_units():
    import matplotlib.pyplot as plt
    import pandas as pd

    t = pd.Index(np.arange(100) * 0.5, name="t (s)")
    series = pd.Series(np.r_[np.linspace(0, 10, 50), np.linspace(10, 4, 50)], index=t, name="level")
    fig = tavrik.plot_segmentation(series, [50], fit="lines")
    ax = fig.axes[0]
    assert len(fig.axes) == 1 and ax.get_xlabel() == "t (s)" and ax.get_ylabel() == "level"
    assert [text.get_text() for text in ax.get_legend().get_texts()] == [
        "found segments",
        "level",
        "segment lines",
    ]
    fits = [line for line in ax.lines if line.get_gid() == "fit"]
    for fit, part in zip(fits, (slice(0, 50), slice(50, 100))):
        np.testing.assert_allclose(fit.get_xdata(), t[part])
        np.testing.assert_allclose(fit.get_ydata(), series.to_numpy()[part], atol=1e-9)
    plt.close(fig)


def test_zone_aware_times_are_drawn_in_order_with_ticks_on_their_own_clock():
    import matplotlib.dates
    import matplotlib.pyplot as plt
    import pandas as pd

    times = pd.date_range("2018-10-27 22:00", periods=48, freq="15min", tz="Europe/Berlin")
    series = pd.Series(np.r_[np.zeros(24), np.ones(24)], index=times, name="load")
    fig = tavrik.plot_segmentation(series, [24])
    ax = fig.axes[0]
    assert isinstance(ax.xaxis.get_major_locator(), matplotlib.dates.AutoDateLocator)
    # The clocks go back at 03:00: drawn in UTC, the line never turns back.
    drawn = matplotlib.dates.date2num(
        [line for line in ax.lines if line.get_gid() != "fit"][0].get_xdata()
    )
    assert np.all(np.diff(drawn) > 0)
    ticks = ax.get_xticks()
    labels = ax.xaxis.get_major_formatter().format_ticks(ticks)
    local = [matplotlib.dates.num2date(t, tz=times.tz) for t in ticks]
    hours = [
        (label, f"{t:%H:%M}") for label, t in zip(labels, local) if (t.hour, t.minute) != (0, 0)
    ]
    assert hours and all(label == clock for label, clock in hours)
    plt.close(fig)
