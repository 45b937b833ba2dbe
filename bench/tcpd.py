"""Accuracy of the default pipeline on the annotated real series of TCPD.

Runs tavrik's default pipeline (and a few alternatives) over every series,
nothing tuned per series, and prints per-series and average F1 (margin 5)
and covering beside the scores published for other methods run with their
default settings, and beside ruptures run here on the same series with
BIC-type penalties.  The default takes no constant from these series (its
slope price is the Schwarz criterion's 1, its test for any change is
calibrated on simulated noise), so its in-sample score is also its
leave-one-out score.  The price of a trend segment's slopes is swept, and
also chosen on all series but one and scored on that one, in turn: the
leave-one-out score of choosing it on data.

    python bench/tcpd.py [--root DATASET] [--library libtavrik.so] [--format text|markdown]
"""

import argparse
import contextlib
import math
import os
import sys
import time
import warnings
from dataclasses import astuple, dataclass

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavrik  # noqa: E402
from tavrik.methods.trend import trend_limit, trend_segmentation  # noqa: E402
from tavrik.metrics import covering, f1_score  # noqa: E402
from model import pipeline  # noqa: E402
from tavrik.selection.pipeline import default_min_size, detect, prepare  # noqa: E402

import tcpd_data  # noqa: E402
from variants import VARIANTS  # noqa: E402

#: Every series has its gaps filled the same way; only uk_coal_employ has any.
MISSING = "interpolate"

#: label -> options of tavrik.detect; the first is the default pipeline.
TAVRIK_CONFIGURATIONS = {
    **{f"tavrik {label}": options for label, options in VARIANTS.items()},
    "tavrik bic, no refinement": {"refine": 0},
    "tavrik bic, one refinement (the former default)": {"refine": 1},
    "tavrik slope heuristic (fit)": {"selection": "slope"},
}
DEFAULT, LEVELS, TRENDS = list(TAVRIK_CONFIGURATIONS)[:3]

#: Values of the numpy model's SLOPE_PRICE (bench/model.py) swept and chosen from when one series is left out.
PRICES = (0.0, 0.125, 0.25, 0.375, 0.5, 0.75, 1.0, 1.5)

#: Largest number of segments of the tables read for the best number per series.
BEST_K_SEGMENTS = 40

#: Published default-setting methods shown per series (the strongest on these series).
PEERS = ("binseg", "pelt", "bocpd", "zero")


@dataclass(frozen=True)
class Run:
    f1: float
    cover: float
    change_points: list
    seconds: float
    representation: str = "levels"

    @property
    def tag(self):
        """Number of change points and the representation kept, as "2t", "1l" or "3d"."""
        return f"{len(self.change_points)}{self.representation[0]}"


def ruptures_bic_l2(x):
    """PELT, least squares, pen = (d + 1) sigma^2 log n with sigma from differences (MAD)."""
    import ruptures

    n, d = x.shape
    sigma = np.median(
        np.abs(np.diff(x, axis=0) - np.median(np.diff(x, axis=0), axis=0)), axis=0
    ) / (0.6744897501960817 * math.sqrt(2))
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


def scored(series, change_points, seconds=0.0, representation="levels"):
    return Run(
        f1_score(series.annotations, change_points),
        covering(series.annotations, change_points, series.n_samples),
        list(change_points),
        seconds,
        representation,
    )


def below_no_change(series_list, runs):
    """Names of the series whose F1 + cover fall below that of no change point."""
    return [
        series.name
        for series, run in zip(series_list, runs)
        if run.f1 + run.cover < sum(astuple(scored(series, []))[:2])
    ]


def run_detect(series, detector=detect, **options):
    start = time.perf_counter()
    _, selection = detector(series.values, missing=MISSING, **options)
    return scored(
        series, selection.change_points, time.perf_counter() - start, selection.representation
    )


def run_all(series_list):
    """{label: {series name: Run}}."""
    runs = {
        label: {s.name: run_detect(s, **options) for s in series_list}
        for label, options in TAVRIK_CONFIGURATIONS.items()
    }
    for label, method in RUPTURES_CONFIGURATIONS.items():
        runs[label] = {}
        for series in series_list:
            x = prepare(series.values, missing=MISSING)
            start = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                points = method(x)
            runs[label][series.name] = scored(series, points, time.perf_counter() - start)
    return runs


def _cell(value):
    return "fail" if value is None else f"{value:.3f}"


def _pair(run):
    return f"{run.f1:.3f} / {run.cover:.3f}"


def per_series_table(series_list, runs, published, markdown):
    ruptures_labels = list(RUPTURES_CONFIGURATIONS)
    header = (
        ["series", "n", "k", "F1", "cover", "levels F1/cover", "trends F1/cover"]
        + [f"{short(label)} F1/cover" for label in ruptures_labels]
        + [f"{peer} F1/cover" for peer in PEERS]
    )
    rows = []
    for series in series_list:
        run = runs[DEFAULT][series.name]
        row = [
            series.name,
            str(series.n_samples),
            run.tag,
            f"{run.f1:.3f}",
            f"{run.cover:.3f}",
            _pair(runs[LEVELS][series.name]),
            _pair(runs[TRENDS][series.name]),
        ]
        row += [_pair(runs[label][series.name]) for label in ruptures_labels]
        row += [
            f"{_cell(published['f1'][series.name][peer])} / "
            f"{_cell(published['cover'][series.name][peer])}"
            for peer in PEERS
        ]
        rows.append(row)
    return render(header, rows, markdown)


def short(label):
    return label.replace("ruptures Pelt ", "rpt ")


def averages_table(series_list, runs, published, markdown):
    names = [s.name for s in series_list]
    header = [
        "method (default settings)",
        "series run",
        "mean F1",
        "mean cover",
        "tavrik default on the same series",
    ]
    default = runs[DEFAULT]
    rows = []
    for label, run in runs.items():
        f1 = np.mean([run[name].f1 for name in names])
        cover = np.mean([run[name].cover for name in names])
        rows.append([label, str(len(names)), f"{f1:.3f}", f"{cover:.3f}", ""])
    for method in sorted(published["f1"][names[0]]):
        ran = [name for name in names if published["f1"][name][method] is not None]
        f1 = np.mean([published["f1"][name][method] for name in ran])
        cover = np.mean([published["cover"][name][method] for name in ran])
        ours_f1 = np.mean([default[name].f1 for name in ran])
        ours_cover = np.mean([default[name].cover for name in ran])
        rows.append(
            [
                f"published {method}",
                str(len(ran)),
                f"{f1:.3f}",
                f"{cover:.3f}",
                f"{ours_f1:.3f} / {ours_cover:.3f}",
            ]
        )
    return render(header, rows, markdown)


@contextlib.contextmanager
def slope_price(price):
    """The model's SLOPE_PRICE set for the block, restored after."""
    saved = pipeline.SLOPE_PRICE
    pipeline.SLOPE_PRICE = price
    try:
        yield
    finally:
        pipeline.SLOPE_PRICE = saved


def price_runs(series_list):
    """[price index][series index] -> Run of the default pipeline at that slope price."""
    table = []
    for price in PRICES:
        with slope_price(price):
            table.append([run_detect(series, pipeline.detect) for series in series_list])
    return table


def _scores(table):
    """(prices, series, 2) array of F1 and cover."""
    return np.array([[(run.f1, run.cover) for run in row] for row in table])


def leave_one_out(scores):
    """Choose the price on all series but one (best mean F1 + mean cover), score that one.

    Ties go to the price nearest the default.  Returns the held-out scores
    (series, 2) and the prices chosen.
    """
    nearest_first = sorted(range(len(PRICES)), key=lambda i: abs(PRICES[i] - pipeline.SLOPE_PRICE))
    held_out, chosen = [], []
    for j in range(scores.shape[1]):
        rest = np.delete(scores, j, axis=1).mean(axis=1).sum(axis=1)
        best = max(nearest_first, key=lambda i: rest[i])
        held_out.append(scores[best, j])
        chosen.append(PRICES[best])
    return np.array(held_out), chosen


def price_report(series_list, markdown):
    table = price_runs(series_list)
    scores = _scores(table)
    header = [
        "slope price",
        "mean F1",
        "mean cover",
        "series kept as trends",
        "series below no change",
    ]
    rows = [
        [
            f"{price:g}",
            f"{f1:.3f}",
            f"{cover:.3f}",
            str(sum(run.representation == "trends" for run in row)),
            str(len(below_no_change(series_list, row))),
        ]
        for price, (f1, cover), row in zip(PRICES, scores.mean(axis=1), table)
    ]
    held_out, chosen = leave_one_out(scores)
    f1, cover = held_out.mean(axis=0)
    return "\n".join(
        [
            f"Slope price swept (in-sample, all {len(series_list)} series; default "
            f"{pipeline.SLOPE_PRICE:g}; 'below no change': F1 + cover under that of no change "
            f"point)\n",
            render(header, rows, markdown),
            f"\nLeave one series out (price chosen on the other {len(series_list) - 1}, best mean "
            f"F1 + mean cover): F1 {f1:.3f}, cover {cover:.3f}; prices chosen "
            + ", ".join(f"{p:g} x{chosen.count(p)}" for p in sorted(set(chosen))),
        ]
    )


def levels_table(x):
    """The default pipeline's kernel segmentation of the levels, up to BEST_K_SEGMENTS."""
    n = x.shape[0]
    min_size = default_min_size(n)
    return tavrik.kernel_segmentation(
        x,
        max_change_points=min(n // min_size, BEST_K_SEGMENTS) - 1,
        kernel="gaussian",
        min_size=min_size,
    )


def trends_table(x):
    """The default pipeline's piecewise-linear segmentation, up to BEST_K_SEGMENTS."""
    min_size = default_min_size(x.shape[0])
    segments = min(trend_limit(x.shape[0], min_size) + 1, BEST_K_SEGMENTS)
    return trend_segmentation(x, max_change_points=segments - 1, min_size=min_size)


def best_k_per_series(series_list):
    """{"levels" | "trends" | "either": (mean F1, mean cover)} at the best number per series.

    Not a method (it reads the annotations): it bounds what any choice of the
    number of change points can reach with the default segmentations, and
    "either" what choosing both the number and the representation can.
    """
    best = {"levels": [], "trends": []}
    for series in series_list:
        x = prepare(series.values, missing=MISSING)
        for name, table in (("levels", levels_table(x)), ("trends", trends_table(x))):
            run = max(
                (
                    scored(series, table.change_points(k))
                    for k in range(table.max_change_points + 1)
                ),
                key=lambda r: r.f1 + r.cover,
            )
            best[name].append((run.f1, run.cover))
    best["either"] = [max(pair, key=sum) for pair in zip(best["levels"], best["trends"])]
    return {name: tuple(np.mean(values, axis=0)) for name, values in best.items()}


def oracle_row(series_list, published):
    """The best published default score per series: a bound no single method reached."""
    names = [s.name for s in series_list]
    best = {}
    for metric in ("f1", "cover"):
        best[metric] = np.mean(
            [max(v for v in published[metric][name].values() if v is not None) for name in names]
        )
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
    parser.add_argument(
        "--root",
        help="TCPD folder (default: shared/datasets/tcpd beside the repository, or $TAVRIK_TCPD)",
    )
    parser.add_argument("--library", help="libtavrik.so to load instead of the package's")
    parser.add_argument("--format", choices=("text", "markdown"), default="text")
    args = parser.parse_args(argv)
    start = time.perf_counter()
    if args.library:
        tavrik.load_library(args.library)
    series_list = tcpd_data.load_series(args.root)
    published = tcpd_data.published_scores(args.root)
    runs = run_all(series_list)
    markdown = args.format == "markdown"
    default = [runs[DEFAULT][series.name] for series in series_list]
    below = below_no_change(series_list, default)
    print(
        f"Headline: tavrik default, leave-one-out (the same as in-sample: no constant of "
        f"the default is chosen on these series): F1 {np.mean([r.f1 for r in default]):.3f}, "
        f"cover {np.mean([r.cover for r in default]):.3f}; below no change on "
        f"{len(below)} series ({', '.join(below) or 'none'})\n"
    )
    print(
        "Per series: tavrik default pipeline (k = change points chosen, with the "
        "representation kept: l levels, t trends, d first differences), levels only, trends "
        "only, ruptures with BIC-type penalties, published default scores\n"
    )
    print(per_series_table(series_list, runs, published, markdown))
    print(
        "\nAverages (published: over the series each method ran on; the last column is "
        "tavrik's default over the same series)\n"
    )
    print(averages_table(series_list, runs, published, markdown))
    best = oracle_row(series_list, published)
    print(
        f"\nBest published default score per series, averaged (no single method): "
        f"F1 {best['f1']:.3f}, cover {best['cover']:.3f}\n"
    )
    print(price_report(series_list, markdown))
    print()
    for label, (f1, cover) in best_k_per_series(series_list).items():
        print(
            f"Best number of change points per series (reads the annotations), {label}: "
            f"F1 {f1:.3f}, cover {cover:.3f}"
        )
    seconds = [run.seconds for run in runs[DEFAULT].values()]
    print(
        f"\ntavrik default pipeline: median {np.median(seconds) * 1e3:.1f} ms per series; "
        f"whole benchmark {time.perf_counter() - start:.1f} s"
    )


if __name__ == "__main__":
    main()
