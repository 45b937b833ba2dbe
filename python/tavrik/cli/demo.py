"""The built-in demonstration: every method on a generated signal with known changes."""

import os
import time

import numpy as np

from .. import methods
from ..datasets import piecewise_constant
from ..plots import plot_costs, plot_segmentation, pyplot, save_figure
from ..selection.pipeline import detect

#: Change points of the demonstration signal (multiples of 10, so that the
#: restricted programme on a grid of 10 can hit them exactly).
TRUE_CHANGE_POINTS = (120, 250, 330, 480)
SEGMENT_MEANS = np.array(
    [[0.0, 0.0, 0.0], [2.0, 0.0, -1.0], [2.0, -1.5, -1.0], [0.0, -1.5, 1.0], [0.5, 1.0, 1.0]]
)
N_SAMPLES = 600
NOISE = 0.6
#: Tables hold up to this many change points, so the cost curve shows its elbow.
TABLE_SIZE = 10

#: (label, method, options) of every run; the second is the one pictured.
RUNS = (
    ("kernel, linear", "kernel", {"kernel": "linear", "min_size": 5}),
    ("kernel, gaussian", "kernel", {"kernel": "gaussian", "min_size": 5}),
    ("kernel, gaussian_sum", "kernel", {"kernel": "gaussian_sum", "min_size": 5}),
    ("kernel, energy", "kernel", {"kernel": "energy", "min_size": 5}),
    ("binseg", "binseg", {}),
    ("restricted, grid of 10", "restricted", {"jump": 10, "min_size": 10}),
    ("trend (lines)", "trend", {"min_size": 5}),
)


def demo_signal(seed=0):
    """(signal, true change points): piecewise-constant means in 3 dimensions plus noise."""
    return piecewise_constant(
        N_SAMPLES,
        TRUE_CHANGE_POINTS,
        SEGMENT_MEANS.shape[1],
        means=SEGMENT_MEANS,
        noise=NOISE,
        seed=seed,
    )


def _row(cells, widths):
    return "  ".join(str(c).ljust(w) for c, w in zip(cells, widths)).rstrip()


def run_demo(out="tavrik-demo.png", seed=0, plot=True, echo=print):
    """Run every method, print the table of true against found change points, draw."""
    signal, truth = demo_signal(seed)
    n_change_points = len(truth)
    widths = (24, 26, 11, 8)
    echo(
        f"Signal: {len(signal)} observations, {signal.shape[1]} dimensions, seed {seed}, "
        f"{n_change_points} change points"
    )
    echo(_row(("method", "change points", "max error", "seconds"), widths))
    echo(_row(("true", " ".join(map(str, truth)), "", ""), widths))
    found = {}
    for label, method, options in RUNS:
        started = time.perf_counter()
        result = methods.run(method, signal, TABLE_SIZE, **options)
        seconds = time.perf_counter() - started
        points = result.change_points(n_change_points)
        found[label] = (result, points)
        error = max(abs(p - t) for p, t in zip(points, truth))
        echo(_row((label, " ".join(map(str, points)), error, f"{seconds:.3f}"), widths))
    started = time.perf_counter()
    _, chosen = detect(signal)
    echo(
        f"Default pipeline (tavrik.detect, number of change points chosen, "
        f"{time.perf_counter() - started:.3f} s): {chosen.n_change_points} change points, "
        f"{' '.join(map(str, chosen.change_points))}, kept the {chosen.representation}"
    )
    if plot:
        save_figure(draw_demo(signal, truth, found, RUNS[1][0]), out, dpi=110)
        echo(f"Picture written to {os.path.abspath(out)}")
    return found


def draw_demo(signal, truth, found, pictured):
    """Signal with one method's segments, every method's change points, its costs."""
    plt = pyplot()
    fig = plt.figure(figsize=(11, 9), layout="constrained")
    top, middle, bottom = fig.subfigures(3, 1, height_ratios=(1.3, 1.0, 1.0))
    result, points = found[pictured]
    plot_segmentation(
        signal,
        points,
        truth,
        ax=top.subplots(),
        title=f"Demonstration signal, segmented by {pictured}",
    )
    ax = middle.subplots()
    labels = list(found)
    for row, label in enumerate(labels):
        points = np.array(found[label][1]) - 0.5
        ax.plot(points, [row] * len(points), "|", ms=16, mew=2.5)
    for i, point in enumerate(truth):
        ax.axvline(
            point - 0.5,
            color="black",
            ls="--",
            lw=1.0,
            label="true change points" if i == 0 else None,
        )
    ax.set_yticks(range(len(labels)), labels)
    ax.set_ylim(len(labels) - 0.5, -0.5)
    ax.set_xlim(-0.5, len(signal) - 0.5)
    ax.set_xlabel("observation")
    ax.set_title("Change points found by every method")
    ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize="small", frameon=False)
    plot_costs(result, ax=bottom.subplots(), chosen=len(truth))
    return fig
