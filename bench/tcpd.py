"""Accuracy of the default pipeline on the annotated real series of TCPD.

Runs tavrik's default pipeline (and a few alternatives) over every series,
nothing tuned per series, and prints per-series and average F1 (margin 5)
and covering beside the scores published for other methods run with their
default settings, and beside ruptures run here on the same series with
BIC-type penalties.

    python bench/tcpd.py [--root DATASET] [--library libtavrik.so] [--format text|markdown]
"""

import argparse
import math
import os
import sys
import time
import warnings

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavrik  # noqa: E402
from tavrik.metrics import covering, f1_score  # noqa: E402
from tavrik.pipeline import default_min_size, detect, prepare  # noqa: E402
from tavrik.selection import noise_variance  # noqa: E402

import tcpd_data  # noqa: E402

#: Every series has its gaps filled the same way; only uk_coal_employ has any.
MISSING = "interpolate"

#: label -> options of tavrik.pipeline.detect; the first is the default pipeline.
TAVRIK_CONFIGURATIONS = {
    "tavrik default": {},
    "tavrik linear kernel": {"kernel": "linear"},
    "tavrik bic, no refinement": {"refine": 0},
    "tavrik bic, self-consistent": {"refine": 50},
    "tavrik bic, noise of differences": {"noise": "differences"},
    "tavrik slope heuristic (fit)": {"selection": "slope"},
    "tavrik slope heuristic (jump)": {"selection": "slope", "calibration": "jump"},
}

#: Published default-setting methods shown per series (the strongest on these series).
PEERS = ("binseg", "pelt", "bocpd", "zero")


def ruptures_bic_l2(x):
    """PELT, least squares, pen = (d + 1) sigma^2 log n with sigma from differences (MAD)."""
    import ruptures
    n, d = x.shape
    sigma = np.median(np.abs(np.diff(x, axis=0) - np.median(np.diff(x, axis=0), axis=0)),
                      axis=0) / (0.6744897501960817 * math.sqrt(2))
    pen = (d + 1) * float(np.mean(sigma**2)) * math.log(n)
    algo = ruptures.Pelt(model="l2", min_size=default_min_size(n), jump=1).fit(x)
    return algo.predict(pen=max(pen, 1e-12))[:-1]


def ruptures_bic_normal(x):
    """PELT, Gaussian likelihood (mean and covariance change), BIC pen = params * log n."""
    import ruptures
    n, d = x.shape
    parameters = d + d * (d + 1) // 2 + 1
    algo = ruptures.Pelt(model="normal", min_size=default_min_size(n), jump=1).fit(x)
    return algo.predict(pen=parameters * math.log(n))[:-1]


RUPTURES_CONFIGURATIONS = {
    "ruptures Pelt l2, BIC": ruptures_bic_l2,
    "ruptures Pelt normal, BIC": ruptures_bic_normal,
}


def scores(series, change_points):
    return (f1_score(series.annotations, change_points),
            covering(series.annotations, change_points, series.n_samples))


def run_all(series_list):
    """{label: {series name: (f1, cover, n_change_points, seconds)}}."""
    runs = {}
    for label, options in TAVRIK_CONFIGURATIONS.items():
        runs[label] = {}
        for series in series_list:
            start = time.perf_counter()
            _, selection = detect(series.values, missing=MISSING, **options)
            seconds = time.perf_counter() - start
            runs[label][series.name] = scores(series, selection.change_points) + (
                selection.n_change_points, seconds)
    for label, method in RUPTURES_CONFIGURATIONS.items():
        runs[label] = {}
        for series in series_list:
            x = prepare(series.values, missing=MISSING)
            start = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                points = method(x)
            seconds = time.perf_counter() - start
            runs[label][series.name] = scores(series, points) + (len(points), seconds)
    return runs


def _cell(value):
    return "fail" if value is None else f"{value:.3f}"


def per_series_table(series_list, runs, published, markdown):
    default = next(iter(TAVRIK_CONFIGURATIONS))
    ruptures_labels = list(RUPTURES_CONFIGURATIONS)
    header = (["series", "n", "k", "F1", "cover"]
              + [f"{short(label)} F1/cover" for label in ruptures_labels]
              + [f"{peer} F1/cover" for peer in PEERS])
    rows = []
    for series in series_list:
        f1, cover, k, _ = runs[default][series.name]
        row = [series.name, str(series.n_samples), str(k), f"{f1:.3f}", f"{cover:.3f}"]
        for label in ruptures_labels:
            pf1, pcover, _, _ = runs[label][series.name]
            row.append(f"{pf1:.3f} / {pcover:.3f}")
        for peer in PEERS:
            row.append(f"{_cell(published['f1'][series.name][peer])} / "
                       f"{_cell(published['cover'][series.name][peer])}")
        rows.append(row)
    return render(header, rows, markdown)


def short(label):
    return label.replace("ruptures Pelt ", "rpt ")


def averages_table(series_list, runs, published, markdown):
    names = [s.name for s in series_list]
    header = ["method (default settings)", "series run", "mean F1", "mean cover",
              "tavrik default on the same series"]
    default = runs[next(iter(TAVRIK_CONFIGURATIONS))]
    rows = []
    for label, run in runs.items():
        f1 = np.mean([run[name][0] for name in names])
        cover = np.mean([run[name][1] for name in names])
        rows.append([label, str(len(names)), f"{f1:.3f}", f"{cover:.3f}", ""])
    methods = sorted(published["f1"][names[0]])
    for method in methods:
        ran = [name for name in names if published["f1"][name][method] is not None]
        f1 = np.mean([published["f1"][name][method] for name in ran])
        cover = np.mean([published["cover"][name][method] for name in ran])
        ours_f1 = np.mean([default[name][0] for name in ran])
        ours_cover = np.mean([default[name][1] for name in ran])
        rows.append([f"published {method}", str(len(ran)), f"{f1:.3f}", f"{cover:.3f}",
                     f"{ours_f1:.3f} / {ours_cover:.3f}"])
    return render(header, rows, markdown)


def best_k_per_series(series_list):
    """Default segmentation with the number of change points that scores best per series.

    Not a method (it reads the annotations): it bounds what any choice of the
    number of change points can reach with the default segmentation.
    """
    f1s, covers = [], []
    for series in series_list:
        x = prepare(series.values, missing=MISSING)
        n = x.shape[0]
        min_size = default_min_size(n)
        result = tavrik.kernel_segmentation(x, min(n // min_size, 40), min_size=min_size)
        best = max((scores(series, result.change_points(k))
                    for k in range(result.max_change_points + 1)), key=sum)
        f1s.append(best[0])
        covers.append(best[1])
    return float(np.mean(f1s)), float(np.mean(covers))


def oracle_row(series_list, published):
    """The best published default score per series: a bound no single method reached."""
    names = [s.name for s in series_list]
    best = {}
    for metric in ("f1", "cover"):
        best[metric] = np.mean([max(v for v in published[metric][name].values()
                                    if v is not None) for name in names])
    return best


def render(header, rows, markdown):
    if markdown:
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        return "\n".join(lines)
    widths = [max(len(r[i]) for r in [header] + rows) for i in range(len(header))]
    lines = ["  ".join(h.ljust(w) for h, w in zip(header, widths))]
    lines.append("  ".join("-" * w for w in widths))
    lines += ["  ".join(c.ljust(w) for c, w in zip(row, widths)) for row in rows]
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", help="TCPD folder (default: shared/datasets/tcpd beside "
                                       "the repository, or $TAVRIK_TCPD)")
    parser.add_argument("--library", help="libtavrik.so to load instead of the package's")
    parser.add_argument("--format", choices=("text", "markdown"), default="text")
    args = parser.parse_args(argv)
    if args.library:
        tavrik.load_library(args.library)
    series_list = tcpd_data.load_series(args.root)
    published = tcpd_data.published_scores(args.root)
    runs = run_all(series_list)
    markdown = args.format == "markdown"
    print("Per series: tavrik default pipeline (k = change points chosen), ruptures with "
          "BIC-type penalties, published default scores\n")
    print(per_series_table(series_list, runs, published, markdown))
    print("\nAverages (published: over the series each method ran on; the last column is "
          "tavrik's default over the same series)\n")
    print(averages_table(series_list, runs, published, markdown))
    best = oracle_row(series_list, published)
    print(f"\nBest published default score per series, averaged (no single method): "
          f"F1 {best['f1']:.3f}, cover {best['cover']:.3f}")
    f1, cover = best_k_per_series(series_list)
    print(f"tavrik default segmentation with the best number of change points per series "
          f"(reads the annotations): F1 {f1:.3f}, cover {cover:.3f}")
    seconds = [run[name][3] for run in list(runs.values())[:1] for name in run]
    print(f"tavrik default pipeline: median {np.median(seconds) * 1e3:.1f} ms per series")


if __name__ == "__main__":
    main()
