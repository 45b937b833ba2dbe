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
    fits = [l for l in ax.lines if l.get_gid() == "fit"]
    others = [l for l in ax.lines if l.get_gid() != "fit"]
    assert len(fits) == 2 * 3              # each dimension's mean over each segment
    assert len(others) == 2 + 2            # one trace per dimension, two dashed lines
    assert [l.get_linestyle() for l in others[2:]] == ["--", "--"]
    assert len(ax.patches) == 3            # three shaded segments
    assert isinstance(fig, matplotlib.figure.Figure)


def test_plots_draw_into_a_given_axes(clear_signal):
    import matplotlib.pyplot as plt
    fig, (top, bottom) = plt.subplots(2)
    result = tavrik.kernel_segmentation(clear_signal[0], 5, kernel="linear")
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
