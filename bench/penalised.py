"""Penalised segmentation side by side with ruptures and fastcpd, in one run.

Sections (all by default):

- peers: least squares (d = 1, 3 and 10), the Gaussian and the linear kernel,
  each task timed for Tavrik and every peer in turn within every repetition;
  medians, each peer's time over Tavrik's (above 1: Tavrik is faster), the
  number of change points each finds and how far each peer's answer lies
  above the optimum of pen = 2 d log n (the least-squares cost of its
  segmentation plus pen per change point, less Tavrik's).
- growth: Tavrik's least squares at d = 1, 3 and 10, n = 10^4 .. 10^6, and
  the log-log slope at each d.
- memory: peak resident memory of Call_PenalisedLeastSquares beyond the
  process (bench/memory_probe) at n = 10^6 and d = 1, 3 and 10, against the
  signal's own bytes.
- tables: the pruned search against the table method it replaced, and ruptures.

    python bench/penalised.py [--build build] [--repeats 3] [--sections peers growth memory tables]
        [--peer-budget 300]

Each peer runs as its documentation tells users to run it and, where that
solves another problem than ours, once more in the mode that solves ours:

- fastcpd, default: ``fastcpd_mean(x, cp_only=True)``, its documented call;
  MBIC penalty and cost adjustment, Rice variance estimate, and its gradient
  steps (an approximate search).
- fastcpd, our penalty: ``detect_mean(x, beta=pen / 2, cost_adjustment=None,
  variance_estimation=I, cp_only=True)``: its mean cost is half the residual
  sum of squares, so beta = d log n is pen = 2 d log n.
- ruptures: ``KernelCPD(kernel, min_size=2).fit(x).predict(pen=pen)``, its
  documented call at its default min_size, which is our problem already.

Signals: piecewise constant, 10 segments, unit noise (compare.piecewise_signal).
Penalties: 2 d log n for least squares and the linear kernel, log n for the
Gaussian kernel (bandwidth 1, gamma 1). A peer is timed at every repetition
while its time, extrapolated from the smaller sizes of the task, fits
--peer-budget seconds for them all, once while one run fits, and not at all
beyond ("over budget").
"""

import argparse
import dataclasses
import json
import os
import statistics
import subprocess

import numpy as np

from compare import import_tavrik, piecewise_signal, slope, timed

# (task, d, sizes); the least-squares tasks run through the linear kernel's
# estimator, which is least squares with unit weights.
TASKS = [
    ("least squares", 1, (10_000, 100_000, 1_000_000)),
    ("least squares", 3, (10_000, 100_000, 1_000_000)),
    ("least squares", 10, (10_000, 100_000, 1_000_000)),
    ("gaussian kernel", 1, (2_000, 10_000)),
    ("gaussian kernel", 3, (2_000, 10_000)),
    ("linear kernel", 1, (2_000, 10_000)),
    ("linear kernel", 3, (2_000, 10_000)),
]

GROWTH_SIZES = (10_000, 30_000, 100_000, 300_000, 1_000_000)
GROWTH_DIMENSIONS = (1, 3, 10)

# Peers in the order of the table's columns.
PEERS = ("ruptures", "fastcpd default", "fastcpd our penalty")


def penalty(task, n, d):
    return float(np.log(n)) if task == "gaussian kernel" else 2.0 * d * float(np.log(n))


def runners(tavrik, task, x, pen):
    """name -> zero-argument callable giving the change points."""
    import fastcpd
    import ruptures as rpt

    kernel, params = ("rbf", {"gamma": 1.0}) if task == "gaussian kernel" else ("linear", {})
    ours = tavrik.KernelCPD(kernel=kernel, min_size=2, params=params)
    theirs = rpt.KernelCPD(kernel=kernel, min_size=2, params=params or None)
    run = {
        "tavrik": lambda: ours.fit(x).predict(pen=pen)[:-1],
        "ruptures": lambda: theirs.fit(x).predict(pen=pen)[:-1],
    }
    if task != "gaussian kernel":
        d = x.shape[1]
        run["fastcpd default"] = lambda: [
            int(p) for p in fastcpd.fastcpd_mean(x, cp_only=True).cp_set
        ]
        run["fastcpd our penalty"] = lambda: [
            int(p)
            for p in fastcpd.detect_mean(
                x, beta=pen / 2, cost_adjustment=None, variance_estimation=np.eye(d), cp_only=True
            ).cp_set
        ]
    return run


def least_squares_objective(x, points, pen):
    """Residual sum of squares of the segmentation at `points` plus pen per change point."""
    bounds = [0, *points, len(x)]
    total = sum(
        float(((x[a:b] - x[a:b].mean(axis=0)) ** 2).sum()) for a, b in zip(bounds, bounds[1:])
    )
    return total + pen * len(points)


def planned_runs(times, n, repeats, budget):
    """Runs of a peer at size n from its medians at the smaller sizes of the task:
    extrapolated along their log-log slope (2 from one size), every repetition
    while they fit the budget, once while one does, else none."""
    if not times:
        return repeats
    (n1, s1), (n0, s0) = (
        times[-1],
        times[-2] if len(times) > 1 else (times[-1][0] / 10, times[-1][1] / 100),
    )
    growth = np.log(s1 / s0) / np.log(n1 / n0) if s0 > 0 and s1 > 0 else 2.0
    estimate = s1 * (n / n1) ** max(growth, 1.0)
    return repeats if estimate * repeats <= budget else 1 if estimate <= budget else 0


def peers(tavrik, args):
    print(
        "\n| task | d | n | Tavrik (s) | "
        + " | ".join(f"{p} (s)" for p in PEERS)
        + " | "
        + " | ".join(f"{p} / Tavrik" for p in PEERS)
        + " | k: Tavrik, "
        + ", ".join(PEERS)
        + " | above the optimum: "
        + ", ".join(PEERS)
        + " |\n|---|---:|---:|---:|"
        + "---:|" * (2 * len(PEERS))
        + "---|---|"
    )
    for task, d, sizes in TASKS:
        history = {}  # peer -> [(n, median)] at the smaller sizes of this task
        for n in sizes:
            x = piecewise_signal(n, d, 9)
            pen = penalty(task, n, d)
            run = runners(tavrik, task, x, pen)
            planned = {
                name: args.repeats
                if name == "tavrik"
                else planned_runs(history.get(name, []), n, args.repeats, args.peer_budget)
                for name in run
            }
            times = {name: [] for name in run if planned[name] > 0}
            found = {}
            for rep in range(args.repeats):
                for name in times:
                    if rep < planned[name]:
                        times[name].append(timed(lambda: found.update({name: run[name]()})))
            med = {name: statistics.median(ts) for name, ts in times.items()}
            for name, m in med.items():
                history.setdefault(name, []).append((n, m))
            seconds, ratios, counts, above = [], [], [str(len(found["tavrik"]))], []
            optimum = (
                least_squares_objective(x, found["tavrik"], pen)
                if task != "gaussian kernel"
                else None
            )
            for name in PEERS:
                if name not in run:
                    seconds.append("-"), ratios.append("-"), counts.append("-"), above.append("-")
                elif name not in times:
                    (
                        seconds.append("over budget"),
                        ratios.append("-"),
                        counts.append("-"),
                        above.append("-"),
                    )
                else:
                    runs = len(times[name])
                    seconds.append(
                        f"{med[name]:.4f}" + ("" if runs == args.repeats else f" ({runs} run)")
                    )
                    ratios.append(f"{med[name] / med['tavrik']:.2f}")
                    counts.append(str(len(found[name])))
                    above.append(
                        "same"
                        if found[name] == found["tavrik"]
                        else "-"
                        if optimum is None
                        else f"{least_squares_objective(x, found[name], pen) - optimum:.1f}"
                    )
            print(
                f"| {task} | {d} | {n} | {med['tavrik']:.4f} | "
                + " | ".join(seconds)
                + " | "
                + " | ".join(ratios)
                + f" | {', '.join(counts)} | {', '.join(above)} |",
                flush=True,
            )


def growth(tavrik, args):
    for d in GROWTH_DIMENSIONS:
        points = []
        for n in GROWTH_SIZES:
            x = piecewise_signal(n, d, 9)
            estimator = tavrik.KernelCPD(kernel="linear", min_size=2)
            pen = penalty("least squares", n, d)
            s = statistics.median(
                timed(lambda: estimator.fit(x).predict(pen=pen)) for _ in range(args.repeats)
            )
            points.append((n, s))
            print(f"  growth least squares d={d:2d} n={n:8d} {s:9.4f} s", flush=True)
        print(f"  log-log slope, d = {d}, n = 10^4 .. 10^6: {slope(points, GROWTH_SIZES[0]):.2f}")


def memory(args):
    """The call's own peak: the process's high-water mark after it less before it (the
    caller's signal and room for the change points already resident)."""
    probe = os.path.join(args.build, "bench", "memory_probe")
    print(
        "\n| call | n | d | seconds | peak beyond the process (MiB) | signal (MiB) | ratio |"
        "\n|---|---:|---:|---:|---:|---:|---:|"
    )
    for n, d in ((1_000_000, 1), (1_000_000, 3), (1_000_000, 10)):
        r = json.loads(
            subprocess.run(
                [probe, "penalised", str(n), str(d)], check=True, capture_output=True, text=True
            ).stdout
        )
        peak = (r["peak_kib_after"] - r["peak_kib_before"]) / 1024
        signal = n * d * 8 / 2**20
        print(
            f"| Call_PenalisedLeastSquares | {n} | {d} | {r['seconds']:.2f} | {peak:.1f} | {signal:.1f} | "
            f"{peak / signal:.2f} |"
        )


def tables(tavrik, args):
    """The pruned search against the table method it replaced, and ruptures (d = 1)."""
    import ruptures as rpt
    from tavrik import methods

    searched = dict(methods.METHODS)
    without = {name: dataclasses.replace(m, search=None) for name, m in methods.METHODS.items()}
    print(
        f"\n{'case':<22}{'pen':>7}{'search':>10}{'tables':>10}{'ruptures':>10}"
        f"{'tables/search':>15}{'ruptures/search':>17}  same"
    )
    for n in (2000, 10000):
        x = piecewise_signal(n, 1, 10)
        for kind in ("linear", "dynp"):
            if kind == "dynp":
                ours, theirs = (
                    tavrik.Dynp(model="l2", jump=10, min_size=2).fit(x),
                    rpt.Pelt(model="l2", jump=10, min_size=2).fit(x),
                )
            else:
                ours, theirs = (
                    tavrik.KernelCPD(kernel="linear", min_size=2).fit(x),
                    rpt.KernelCPD(kernel="linear", min_size=2).fit(x),
                )
            for pen in (2.0, 20.0, 200.0):
                found, times = {}, {"search": [], "tables": [], "ruptures": []}

                def ours_with(name, table):
                    methods.METHODS.update(table)
                    ours.result_ = None
                    found[name] = ours.predict(pen=pen)

                for _ in range(args.repeats):
                    times["search"].append(timed(lambda: ours_with("search", searched)))
                    times["tables"].append(timed(lambda: ours_with("tables", without)))
                    times["ruptures"].append(
                        timed(lambda: found.update(ruptures=theirs.predict(pen=pen)))
                    )
                methods.METHODS.update(searched)
                med = {k: statistics.median(v) for k, v in times.items()}
                print(
                    f"{kind + ' n=' + str(n):<22}{pen:>7g}{med['search']:>10.4f}{med['tables']:>10.4f}"
                    f"{med['ruptures']:>10.4f}{med['tables'] / med['search']:>15.2f}"
                    f"{med['ruptures'] / med['search']:>17.2f}  tables={found['search'] == found['tables']} "
                    f"ruptures={found['search'] == found['ruptures']} (k={len(found['search']) - 1})",
                    flush=True,
                )


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--build", default="build")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--peer-budget", type=float, default=300.0)
    parser.add_argument(
        "--sections",
        nargs="+",
        default=["peers", "growth", "memory", "tables"],
        choices=["peers", "growth", "memory", "tables"],
    )
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    tavrik = import_tavrik(args.build)
    import fastcpd
    import ruptures

    print(
        f"ruptures {ruptures.__version__}, fastcpd {getattr(fastcpd, '__version__', '?')}, "
        f"load {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}"
    )
    sections = {
        "peers": lambda: peers(tavrik, args),
        "growth": lambda: growth(tavrik, args),
        "memory": lambda: memory(args),
        "tables": lambda: tables(tavrik, args),
    }
    for name in args.sections:
        sections[name]()
    print(f"load at the end {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
