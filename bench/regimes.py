"""Regimes: tavrik.regime_segmentation on the annotated recordings, beside the
published scores and claspy on the same series and machine; how often
change-free recordings are left whole; time and memory on long recordings.

    .venv/bin/python bench/regimes.py [--claspy-python PATH] [--seeds 200]
        [--long 100000,1000000] [--json FILE]

Sections:

1. The 25 annotated series of shared/datasets/tssb: segmentation covering
   of our default; leave-one-out over what was chosen on these series (the
   bound of the window's search, n / 20 in the library; the window as the
   dominant period times a factor; the slope factor of the penalty, 1.75 in
   the library: each series scored with the choice best on the other 24); of
   no change at all; the published
   figures (number of segments unknown) and claspy's BinaryClaSPSegmentation
   with its defaults, run here; time per series as claspy's over ours,
   measured one after the other on the same series (claspy's compilation
   excluded: one warm-up call first).
2. Change-free recordings (tavrik.datasets.recording with no change point:
   repeated patterns with jitter, sines in noise, AR(1) noise, random
   periods, noise levels and coefficients) at several lengths, of one and of
   three columns: the share left whole.  Seeds here are not the ones the penalty was calibrated on.
3. Long recordings (datasets.recording, five changes of pattern) of 10^5 and
   10^6 observations: time, peak memory of a fresh process, covering.

claspy runs in the interpreter given by --claspy-python (a virtual
environment with `pip install claspy`), or in this one when it imports
claspy; without either the claspy columns are left out.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

import tavrik
from tavrik import datasets

HERE = os.path.dirname(os.path.abspath(__file__))
TSSB = os.path.join(HERE, "..", "..", "..", "shared", "datasets", "tssb")
if not os.path.isdir(TSSB):
    TSSB = "/work/shared/datasets/tssb"
PUBLISHED = ("ClaSP", "BinSeg", "PELT", "FLOSS", "ESPRESSO", "BOCD", "Window")
#: Factors of the dominant period the leave-one-out chooses the window among ...
WINDOW_FACTORS = (0.5, 0.75, 1.0, 1.5, 2.0)
#: ... and slope factors of the penalty (the library's is 1.75) ...
SLOPE_FACTORS = (1.25, 1.5, 1.75, 2.0, 2.5)
LIBRARY_SLOPE_FACTOR = 1.75
#: ... and bounds n / b of the window's search (the library's b is 20).
SEARCH_BOUNDS = (10, 20, 30)
LIBRARY_SEARCH_BOUND = 20


def period_within(x, bound):
    """The library's window rule (tavrik.h, Call_RegimeWindow) with the search
    bounded by n / bound instead of n / 20."""
    n = len(x)
    last = min(n // bound, 1000)
    if last <= 10:
        return max(2, last)
    z = (x - x.mean(axis=0)) / np.where(x.std(axis=0) > 0, x.std(axis=0), 1.0)
    spectrum = np.fft.rfft(z, 2 * n, axis=0)
    acf = np.fft.irfft(spectrum * np.conj(spectrum), axis=0)[: last + 1].sum(axis=1)
    below = np.nonzero(acf[1:last] < 0)[0]
    lag = below[0] + 1 if len(below) else last
    peaks = [
        t for t in range(max(lag, 10) + 1, last) if acf[t] > acf[t - 1] and acf[t] >= acf[t + 1]
    ]
    return max(peaks, key=lambda t: acf[t]) if peaks else 10


def chosen_with(result, n, slope_factor):
    """The number the library's rule (tavrik.h, Call_RegimeSegmentation) picks
    from the result's costs with another slope factor."""
    costs, m = result.costs, result.params["points"]
    fit = m * np.log(costs / m)
    penalty = 4.0 * n**-0.227 * np.log(m)
    if len(costs) >= 3:
        gains = -np.diff(fit)
        penalty = max(penalty, slope_factor * np.median(gains[len(gains) // 2 :]))
    return int(np.argmin(fit + penalty * np.arange(len(costs))))


NULL_LENGTHS = (200, 500, 1000, 3000, 10000, 30000)
#: Columns of the change-free recordings (three: each with its own pattern).
NULL_COLUMNS = (1, 3)

CLASPY_WORKER = r"""
import json, sys, time
import numpy as np
from claspy.segmentation import BinaryClaSPSegmentation
paths = json.loads(sys.argv[1])
BinaryClaSPSegmentation().fit_predict(np.loadtxt(paths[0], delimiter=",", skiprows=1))
out = {}
for path in paths:
    x = np.loadtxt(path, delimiter=",", skiprows=1)
    start = time.perf_counter()
    points = BinaryClaSPSegmentation().fit_predict(x)
    out[path] = {"seconds": time.perf_counter() - start, "points": [int(p) for p in points]}
print(json.dumps(out))
"""


def load_tssb():
    with open(os.path.join(TSSB, "annotations.json")) as f:
        annotations = json.load(f)
    published = {}
    with open(os.path.join(TSSB, "published_covering_unknown.csv")) as f:
        header = f.readline().strip().split(",")
        for line in f:
            cells = line.strip().split(",")
            published[cells[0]] = {name: float(v) for name, v in zip(header[1:], cells[1:])}
    return annotations, published


def series_path(name):
    return os.path.join(TSSB, "series", f"{name}.csv")


def read_series(name):
    return np.loadtxt(series_path(name), delimiter=",", skiprows=1)


def covering(points, truth, n):
    return tavrik.covering({"truth": truth}, list(points), n)


def claspy_runs(python, names):
    if python is None:
        try:
            import claspy  # noqa: F401
        except ImportError:
            return None
        python = sys.executable
    paths = [series_path(name) for name in names]
    done = subprocess.run(
        [python, "-c", CLASPY_WORKER, json.dumps(paths)], check=True, capture_output=True, text=True
    )
    runs = json.loads(done.stdout.strip().splitlines()[-1])
    return {name: runs[series_path(name)] for name in names}


def timed_regimes(x, **options):
    start = time.perf_counter()
    result, chosen = tavrik.regime_segmentation(x, **options)
    return result, chosen, time.perf_counter() - start


def annotated(claspy_python):
    annotations, published = load_tssb()
    names = sorted(annotations)
    claspy = claspy_runs(claspy_python, names)
    rows, scores_by_factor = [], []
    for name in names:
        x = read_series(name)
        truth, n = annotations[name]["change_points"], len(x)
        result, chosen, seconds = timed_regimes(x)
        period = result.params["window"]
        assert chosen_with(result, n, LIBRARY_SLOPE_FACTOR) == chosen.n_change_points
        assert period_within(x[:, None], LIBRARY_SEARCH_BOUND) == period
        by_factor = []
        for bound in SEARCH_BOUNDS:
            found = period_within(x[:, None], bound)
            for factor in WINDOW_FACTORS:
                window = min(n, max(2, int(round(factor * found))))
                other, _ = tavrik.regime_segmentation(x, window=window)
                by_factor.extend(
                    covering(other.change_points(chosen_with(other, n, slope)), truth, n)
                    for slope in SLOPE_FACTORS
                )
        scores_by_factor.append(by_factor)
        row = {
            "series": name,
            "n": n,
            "window": period,
            "true": len(truth),
            "found": chosen.n_change_points,
            "ours": covering(chosen.change_points, truth, n),
            "no_change": covering([], truth, n),
            "seconds": seconds,
            **{f"published {m}": published[name][m] for m in PUBLISHED},
        }
        if claspy is not None:
            run = claspy[name]
            row["claspy"] = covering(run["points"], truth, n)
            row["claspy_seconds"] = run["seconds"]
            row["claspy_over_ours"] = run["seconds"] / seconds
        rows.append(row)
    # Leave-one-out: each series scored with the (search bound, window factor,
    # slope factor) best on the other 24 (ties to the first in the grid).
    scores = np.array(scores_by_factor)
    pairs = [(b, w, s) for b in SEARCH_BOUNDS for w in WINDOW_FACTORS for s in SLOPE_FACTORS]
    for i, row in enumerate(rows):
        others = np.delete(scores, i, axis=0).mean(axis=0)
        best = int(np.argmax(others))
        row["loo_factors"] = pairs[best]
        row["ours_loo"] = float(scores[i, best])
    return rows


def null_rates(seeds):
    table = []
    for columns in NULL_COLUMNS:
        for n in NULL_LENGTHS:
            for kind in datasets.RECORDING_KINDS:
                table.append(null_rate(seeds, n, columns, kind))
    return table


def null_rate(seeds, n, columns, kind):
    rng = np.random.default_rng([2027, n, datasets.RECORDING_KINDS.index(kind), columns])
    whole = 0
    for _ in range(seeds):
        period = rng.uniform(10, max(11.0, min(200.0, n / 10)))
        signal = datasets.recording(
            n,
            0,
            columns,
            kind=kind,
            period=period,
            noise=rng.uniform(0.05, 1.0),
            ar=rng.uniform(0.0, 0.95),
            jitter=rng.uniform(0.0, 0.2),
            seed=rng,
        ).signal
        whole += tavrik.regime_segmentation(signal)[1].n_change_points == 0
    return {"n": n, "columns": columns, "kind": kind, "seeds": seeds, "whole": whole / seeds}


LONG_WORKER = r"""
import json, resource, sys, time
import tavrik
from tavrik import datasets
n = int(sys.argv[1])
signal, truth = datasets.recording(n, 5, kind="pattern", period=60, seed=7)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
result, chosen = tavrik.regime_segmentation(signal)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"n": n, "seconds": seconds, "peak_mib": peak / 1024,
                  "growth_mib": (peak - before) / 1024, "signal_mib": signal.nbytes / 2**20,
                  "window": result.params["window"], "points": result.params["points"],
                  "found": chosen.n_change_points,
                  "covering": tavrik.covering({"t": truth}, chosen.change_points, n)}))
"""


def long_signals(lengths):
    out = []
    for n in lengths:
        done = subprocess.run(
            [sys.executable, "-c", LONG_WORKER, str(n)], check=True, capture_output=True, text=True
        )
        out.append(json.loads(done.stdout.strip().splitlines()[-1]))
    return out


def report(rows, nulls, longs):
    has_claspy = "claspy" in rows[0]
    print("Annotated recordings (TSSB, 25 series): segmentation covering")
    head = f"{'series':30s} {'n':>6s} {'w':>4s} {'k':>5s} {'ours':>6s} {'LOO':>6s} {'ClaSP*':>6s}"
    head += f" {'claspy':>6s} {'ratio':>7s}" if has_claspy else ""
    print(head)
    for r in rows:
        line = (
            f"{r['series']:30s} {r['n']:6d} {r['window']:4d} {r['found']:2d}/{r['true']:<2d} "
            f"{r['ours']:6.3f} {r['ours_loo']:6.3f} {r['published ClaSP']:6.3f}"
        )
        if has_claspy:
            line += f" {r['claspy']:6.3f} {r['claspy_over_ours']:7.0f}"
        print(line)
    mean = lambda key: float(np.mean([r[key] for r in rows]))  # noqa: E731
    chosen = sorted({r["loo_factors"] for r in rows})
    print(
        f"\nmean covering: ours {mean('ours'):.3f}, ours leave-one-out {mean('ours_loo'):.3f} "
        f"(search bound, window and slope factors chosen: {chosen}), "
        f"no change {mean('no_change'):.3f}"
    )
    print(
        "published (number unknown): "
        + ", ".join(f"{m} {mean('published ' + m):.3f}" for m in PUBLISHED)
    )
    if has_claspy:
        ratios = np.array([r["claspy_over_ours"] for r in rows])
        print(
            f"claspy here: {mean('claspy'):.3f}; time per series claspy / ours: median "
            f"{np.median(ratios):.0f}, least {ratios.min():.0f}, most {ratios.max():.0f} "
            f"(ours {sum(r['seconds'] for r in rows):.2f} s in all, claspy "
            f"{sum(r['claspy_seconds'] for r in rows):.1f} s)"
        )
    print("\nChange-free recordings left whole")
    for columns in NULL_COLUMNS:
        for kind in datasets.RECORDING_KINDS:
            cells = [c for c in nulls if c["kind"] == kind and c["columns"] == columns]
            print(
                f"  {kind:8s} d={columns} "
                + "  ".join(f"n={c['n']}: {c['whole']:.3f}" for c in cells)
                + f"  ({cells[0]['seeds']} seeds each)"
            )
    print(f"  lowest: {min(c['whole'] for c in nulls):.3f}")
    print("\nLong recordings (pattern, five changes)")
    for c in longs:
        print(
            f"  n={c['n']:>8d}: {c['seconds']:.2f} s, peak memory {c['peak_mib']:.0f} MiB "
            f"(the call raised it by {c['growth_mib']:.0f} MiB; the signal is "
            f"{c['signal_mib']:.0f} MiB), "
            f"window {c['window']}, {c['points']} descriptions, {c['found']} changes found, "
            f"covering {c['covering']:.3f}"
        )
    if len(longs) >= 2:
        a, b = longs[0], longs[-1]
        print(
            f"  time grows {b['seconds'] / a['seconds']:.1f}x for {b['n'] / a['n']:.0f}x the length"
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--claspy-python", help="an interpreter that imports claspy")
    parser.add_argument(
        "--seeds",
        type=int,
        default=200,
        help="change-free recordings per family and length (default 200)",
    )
    parser.add_argument(
        "--long",
        default="100000,1000000",
        help="lengths of the long recordings (default 100000,1000000)",
    )
    parser.add_argument("--json", help="also write every figure to this file")
    args = parser.parse_args(argv)
    rows = annotated(args.claspy_python)
    nulls = null_rates(args.seeds)
    longs = long_signals([int(v) for v in args.long.split(",") if v])
    report(rows, nulls, longs)
    if args.json:
        with open(args.json + ".part", "w") as f:
            json.dump({"annotated": rows, "change_free": nulls, "long": longs}, f, indent=1)
        os.replace(args.json + ".part", args.json)


if __name__ == "__main__":
    main()
