"""Accuracy of the default pipeline on the annotated real series of TCPD.

Runs tavrik's default pipeline (and a few alternatives) over every series,
nothing tuned per series, and prints per-series and average F1 (margin 5)
and covering beside the scores published for other methods run with their
default settings, and beside ruptures run here on the same series with
BIC-type penalties.  The default's one free constant, the residual
persistence from which it segments first differences instead of levels, is
also chosen on all series but one and scored on that one, in turn.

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
from tavrik.pipeline import (PERSISTENCE_LIMIT, default_min_size, detect, prepare,  # noqa: E402
                             residual_persistence)

import tcpd_data  # noqa: E402

#: Every series has its gaps filled the same way; only uk_coal_employ has any.
MISSING = "interpolate"

#: label -> options of tavrik.pipeline.detect; the first is the default pipeline.
TAVRIK_CONFIGURATIONS = {
    "tavrik default": {},
    "tavrik levels only (first default)": {"representation": "levels"},
    "tavrik differences only": {"representation": "differences"},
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
    """{label: {series name: (f1, cover, n_change_points, seconds, change points,
    differenced)}}."""
    runs = {}
    for label, options in TAVRIK_CONFIGURATIONS.items():
        runs[label] = {}
        for series in series_list:
            start = time.perf_counter()
            _, selection = detect(series.values, missing=MISSING, **options)
            seconds = time.perf_counter() - start
            runs[label][series.name] = scores(series, selection.change_points) + (
                selection.n_change_points, seconds, selection.change_points,
                selection.differenced)
    for label, method in RUPTURES_CONFIGURATIONS.items():
        runs[label] = {}
        for series in series_list:
            x = prepare(series.values, missing=MISSING)
            start = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                points = method(x)
            seconds = time.perf_counter() - start
            runs[label][series.name] = scores(series, points) + (len(points), seconds, points,
                                                                 False)
    return runs


def _cell(value):
    return "fail" if value is None else f"{value:.3f}"


def per_series_table(series_list, runs, published, markdown):
    default = next(iter(TAVRIK_CONFIGURATIONS))
    ruptures_labels = list(RUPTURES_CONFIGURATIONS)
    header = (["series", "n", "k", "F1", "cover", "levels F1/cover"]
              + [f"{short(label)} F1/cover" for label in ruptures_labels]
              + [f"{peer} F1/cover" for peer in PEERS])
    rows = []
    for series in series_list:
        f1, cover, k, _, _, differenced = runs[default][series.name]
        lf1, lcover = runs[LEVELS][series.name][:2]
        row = [series.name, str(series.n_samples), f"{k}{'d' if differenced else ''}",
               f"{f1:.3f}", f"{cover:.3f}", f"{lf1:.3f} / {lcover:.3f}"]
        for label in ruptures_labels:
            pf1, pcover = runs[label][series.name][:2]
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


LEVELS = "tavrik levels only (first default)"
DIFFERENCES = "tavrik differences only"


def best_k_per_series(series_list, differenced):
    """Default segmentation with the number of change points that scores best per series.

    Not a method (it reads the annotations): it bounds what any choice of the
    number of change points can reach with the default segmentations, of the
    levels or, where ``differenced[name]``, of the first differences.
    """
    f1s, covers = [], []
    for series in series_list:
        x = prepare(series.values, missing=MISSING)
        kernel, offset = "gaussian", 0
        if differenced[series.name]:
            x, kernel, offset = prepare(np.diff(x, axis=0)), "linear", 1
        n = x.shape[0]
        min_size = default_min_size(n)
        result = tavrik.kernel_segmentation(x, min(n // min_size, 40), kernel=kernel,
                                            min_size=min_size)
        best = max((scores(series, [c + offset for c in result.change_points(k)])
                    for k in range(result.max_change_points + 1)), key=sum)
        f1s.append(best[0])
        covers.append(best[1])
    return float(np.mean(f1s)), float(np.mean(covers))


def persistences(series_list, runs):
    """Residual persistence around each series' level segmentation, as the default measures it."""
    return {s.name: residual_persistence(prepare(s.values, missing=MISSING),
                                         runs[LEVELS][s.name][4]) for s in series_list}


def limit_scores(names, runs, persistence, limit):
    """(n, 2) F1 and cover per series when the persistence limit is ``limit``."""
    return np.array([runs[DIFFERENCES if persistence[name] >= limit else LEVELS][name][:2]
                     for name in names])


def leave_one_out(names, runs, persistence):
    """Choose the limit on all series but one (best mean F1 + mean cover), score that one.

    Candidate limits are the midpoints between the measured persistences; ties
    go to the limit nearest the default.  Returns the held-out scores and the
    limits chosen.
    """
    values = sorted(set(persistence.values()))
    candidates = [(a + b) / 2 for a, b in zip(values[:-1], values[1:])] + [values[-1] + 1]
    candidates.sort(key=lambda c: abs(c - PERSISTENCE_LIMIT))
    held_out, chosen = [], []
    for i, name in enumerate(names):
        rest = names[:i] + names[i + 1:]
        limit = max(candidates,
                    key=lambda c: limit_scores(rest, runs, persistence, c).mean(axis=0).sum())
        held_out.append(limit_scores([name], runs, persistence, limit)[0])
        chosen.append(limit)
    return np.array(held_out), chosen


def persistence_report(series_list, runs):
    names = [s.name for s in series_list]
    persistence = persistences(series_list, runs)
    held_out, chosen = leave_one_out(names, runs, persistence)
    lines = [f"Leave one series out (limit chosen on the other 20): F1 {held_out[:, 0].mean():.3f}, "
             f"cover {held_out[:, 1].mean():.3f}; limits chosen {min(chosen):.3f} to "
             f"{max(chosen):.3f} (default {PERSISTENCE_LIMIT})",
             "Persistence limit swept (in-sample, all 21 series): limit  F1  cover"]
    for limit in np.arange(0.60, 1.001, 0.05):
        f1, cover = limit_scores(names, runs, persistence, limit).mean(axis=0)
        lines.append(f"  {limit:.2f}  {f1:.3f}  {cover:.3f}")
    return "\n".join(lines), persistence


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
    print("Per series: tavrik default pipeline (k = change points chosen, d: found on the "
          "first differences), the levels only, ruptures with BIC-type penalties, published "
          "default scores\n")
    print(per_series_table(series_list, runs, published, markdown))
    print("\nAverages (published: over the series each method ran on; the last column is "
          "tavrik's default over the same series)\n")
    print(averages_table(series_list, runs, published, markdown))
    best = oracle_row(series_list, published)
    print(f"\nBest published default score per series, averaged (no single method): "
          f"F1 {best['f1']:.3f}, cover {best['cover']:.3f}")
    report, persistence = persistence_report(series_list, runs)
    print("\nLevels or differences: residual persistence of each series' level segments")
    print("  " + ", ".join(f"{name} {value:.2f}" for name, value in persistence.items()))
    print(report)
    differenced = {name: run[5] for name, run in runs["tavrik default"].items()}
    for label, choice in (("levels", {name: False for name in differenced}),
                          ("default's levels or differences", differenced)):
        f1, cover = best_k_per_series(series_list, choice)
        print(f"Best number of change points per series (reads the annotations), {label}: "
              f"F1 {f1:.3f}, cover {cover:.3f}")
    seconds = [run[name][3] for run in list(runs.values())[:1] for name in run]
    print(f"tavrik default pipeline: median {np.median(seconds) * 1e3:.1f} ms per series")


if __name__ == "__main__":
    main()
