#!/usr/bin/env python3
"""Tavrik against ruptures and against our floor, side by side in one run.

Every case is timed in turn within each repetition, so that the load of a
shared machine falls on all of them alike; the table gives medians and the
ratios of medians.  Tavrik runs through its Python front end (estimators with
ruptures' conventions), on the library of the build directory.  Then the
scaling of the Gaussian kernel programme and of binary segmentation with n is
timed and drawn on log-log axes, and the peak memory of two calls is measured
with bench/memory_probe.

    python3 bench/compare.py [--build build] [--repetitions 5] [--quick]

Needs ruptures and matplotlib (pip install ruptures matplotlib) and a build
with -DTAVRIK_BUILD_BENCH=ON (for bench_floor and memory_probe).
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def import_tavrik(build):
    try:
        import tavrik
    except ImportError:
        sys.path.insert(0, os.path.join(ROOT, "python"))
        import tavrik
    tavrik.load_library(os.path.join(build, "libtavrik.so"))
    return tavrik


def piecewise_signal(n, d, n_bkps, seed=7):
    """Gaussian noise around means drawn in [-3, 3] that jump at n_bkps evenly spread points."""
    from tavrik import datasets  # after import_tavrik has found the package

    rng = np.random.default_rng(seed)
    means = rng.uniform(-3, 3, size=(n_bkps + 1, d))
    evenly = [-(-k * n // (n_bkps + 1)) for k in range(1, n_bkps + 1)]
    return datasets.piecewise_constant(n, evenly, d, means=means, seed=rng).signal


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def floor_seconds(build):
    """One run of the floor benchmark (C++), in seconds."""
    out = subprocess.run(
        [
            os.path.join(build, "bench", "bench_floor"),
            "--benchmark_filter=^Floor$",
            "--benchmark_min_time=0.01",
            "--benchmark_format=json",
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    bench = json.loads(out)["benchmarks"][0]
    assert bench["time_unit"] == "ms"
    return bench["real_time"] / 1000.0


def cases(tavrik, rpt, args):
    """name -> zero-argument callable, in the order they are timed."""
    n, d, h = 10_000, 3, 6.0
    x = piecewise_signal(n, d, 9)
    x_binseg = piecewise_signal(20_000, 3, 50)
    x_dynp = piecewise_signal(2_000, 3, 5)
    c = {
        "tavrik gaussian": lambda: (
            tavrik.KernelCPD(kernel="rbf", min_size=1, n_jobs=1, params={"gamma": 1 / h})
            .fit(x)
            .predict(n_bkps=9)
        ),
        "floor gaussian": lambda: floor_seconds(args.build),
        "tavrik linear": lambda: (
            tavrik.KernelCPD(kernel="linear", min_size=1, n_jobs=1).fit(x).predict(n_bkps=9)
        ),
        "tavrik energy a=1": lambda: (
            tavrik.KernelCPD(kernel="energy", min_size=1, n_jobs=1, params={"alpha": 1.0})
            .fit(x)
            .predict(n_bkps=9)
        ),
        "tavrik energy a=0.5": lambda: (
            tavrik.KernelCPD(kernel="energy", min_size=1, n_jobs=1, params={"alpha": 0.5})
            .fit(x)
            .predict(n_bkps=9)
        ),
        "tavrik gaussian_sum": lambda: (
            tavrik.KernelCPD(kernel="gaussian_sum", min_size=1, n_jobs=1, params={"bandwidth": h})
            .fit(x)
            .predict(n_bkps=9)
        ),
        "tavrik binseg": lambda: (
            tavrik.Binseg(model="l2", min_size=1, jump=1).fit(x_binseg).predict(n_bkps=50)
        ),
        "tavrik dynp": lambda: (
            tavrik.Dynp(model="l2", min_size=1, jump=10).fit(x_dynp).predict(n_bkps=5)
        ),
        "ruptures rbf": lambda: (
            rpt.KernelCPD(kernel="rbf", min_size=1, params={"gamma": 1 / h})
            .fit(x)
            .predict(n_bkps=9)
        ),
        "ruptures linear": lambda: (
            rpt.KernelCPD(kernel="linear", min_size=1).fit(x).predict(n_bkps=9)
        ),
        "ruptures dynp": lambda: (
            rpt.Dynp(model="l2", min_size=1, jump=10).fit(x_dynp).predict(n_bkps=5)
        ),
    }
    if not args.quick:
        # About two and a half minutes a run: timed once, not every repetition.
        c["ruptures binseg"] = lambda: (
            rpt.Binseg(model="l2", min_size=1, jump=1).fit(x_binseg).predict(n_bkps=50)
        )
    return c


# (label, numerator, denominator, goal as "at least x faster" or "within x")
RATIOS = [
    ("gaussian: ruptures rbf / tavrik", "ruptures rbf", "tavrik gaussian", ">= 4"),
    ("gaussian: tavrik / floor", "tavrik gaussian", "floor gaussian", "<= 1.3"),
    ("linear: ruptures / tavrik", "ruptures linear", "tavrik linear", ">= 10"),
    ("energy a=1: tavrik / tavrik gaussian", "tavrik energy a=1", "tavrik gaussian", "<= 2"),
    ("energy a=0.5: tavrik / tavrik gaussian", "tavrik energy a=0.5", "tavrik gaussian", "<= 2"),
    ("gaussian_sum: tavrik / tavrik gaussian", "tavrik gaussian_sum", "tavrik gaussian", "report"),
    ("binseg: ruptures / tavrik", "ruptures binseg", "tavrik binseg", ">= 200"),
    ("dynp: ruptures / tavrik", "ruptures dynp", "tavrik dynp", ">= 100"),
]


def side_by_side(tavrik, rpt, args):
    c = cases(tavrik, rpt, args)
    once = {"ruptures binseg"}
    times = {name: [] for name in c}
    for rep in range(args.repetitions):
        for name, fn in c.items():
            if name in once and rep > 0:
                continue
            seconds = fn() if name.startswith("floor") else timed(fn)
            times[name].append(seconds)
            print(f"  run {rep + 1}/{args.repetitions} {name:24s} {seconds:9.4f} s", flush=True)
    medians = {name: statistics.median(ts) for name, ts in times.items() if ts}
    print("\n| case | median (s) | runs |\n|---|---:|---:|")
    for name, m in medians.items():
        print(f"| {name} | {m:.4f} | {len(times[name])} |")
    print("\n| ratio of medians | measured | goal |\n|---|---:|---:|")
    for label, num, den, goal in RATIOS:
        if num in medians and den in medians:
            print(f"| {label} | {medians[num] / medians[den]:.2f} | {goal} |")
    return medians


def scaling(tavrik, args):
    """Seconds against n for the Gaussian programme (K = 10) and binary segmentation (50 splits)."""
    kernel_ns = [1_000, 2_000, 5_000, 10_000] + ([] if args.quick else [20_000, 50_000, 100_000])
    binseg_ns = [1_000, 3_000, 10_000, 30_000, 100_000, 300_000, 1_000_000]
    result = {"kernel": [], "binseg": []}
    for n in kernel_ns:
        x = piecewise_signal(n, 3, 9)
        reps = 3 if n <= 10_000 else 1
        s = statistics.median(
            timed(
                lambda: (
                    tavrik.KernelCPD(kernel="rbf", min_size=1, n_jobs=1, params={"gamma": 1 / 6.0})
                    .fit(x)
                    .predict(n_bkps=9)
                )
            )
            for _ in range(reps)
        )
        result["kernel"].append((n, s))
        print(f"  scaling kernel   n={n:8d} {s:9.4f} s", flush=True)
    for n in binseg_ns:
        x = piecewise_signal(n, 3, 50)
        s = statistics.median(
            timed(lambda: tavrik.Binseg().fit(x).predict(n_bkps=50)) for _ in range(3)
        )
        result["binseg"].append((n, s))
        print(f"  scaling binseg   n={n:8d} {s:9.4f} s", flush=True)
    return result


def slope(points, n_min):
    pts = [(n, s) for n, s in points if n >= n_min]
    if len(pts) < 2:
        pts = points
    ln = np.log([p[0] for p in pts])
    ls = np.log([p[1] for p in pts])
    return float(np.polyfit(ln, ls, 1)[0])


def plot(result, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 5))
    for key, label, n_min in [
        ("kernel", "Gaussian kernel programme, d = 3, K = 10", 5_000),
        ("binseg", "binary segmentation, d = 3, 50 splits", 30_000),
    ]:
        ns, ss = zip(*result[key])
        ax.loglog(ns, ss, "o-", label=f"{label} (slope {slope(result[key], n_min):.2f})")
    for power, style in [(2, ":"), (1, "--")]:
        ns = np.array([1e3, 1e6])
        ref = result["kernel" if power == 2 else "binseg"][-1]
        ax.loglog(
            ns,
            ref[1] * (ns / ref[0]) ** power,
            style,
            color="grey",
            linewidth=0.8,
            label=f"n^{power}",
        )
    ax.set_xlabel("n (observations)")
    ax.set_ylabel("seconds (median)")
    ax.set_title("Tavrik: time against signal length")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=120)
    print(f"  wrote {path}")


def memory(args):
    """Peak memory of the Gaussian programme and of Call_BinSeg through bench/memory_probe."""
    probe = os.path.join(args.build, "bench", "memory_probe")
    baseline = json.loads(
        subprocess.run(
            [probe, "gaussian", "1", "1"], check=True, capture_output=True, text=True
        ).stdout
    )["peak_kib_after"]
    runs = [
        ("gaussian", 100_000 if not args.quick else 20_000, 5),
        ("binseg", 10_000_000 if not args.quick else 1_000_000, 1000),
    ]
    print(
        "\n| call | n | K | seconds | peak over process baseline (MiB) | arguments (MiB) | ratio |"
        "\n|---|---:|---:|---:|---:|---:|---:|"
    )
    for call, n, K in runs:
        r = json.loads(
            subprocess.run(
                [probe, call, str(n), str(K)], check=True, capture_output=True, text=True
            ).stdout
        )
        peak = (r["peak_kib_after"] - baseline) / 1024
        held = r["argument_kib"] / 1024
        if (
            call == "binseg"
        ):  # the goal counts the input plus its row-pointer copy (values and addresses)
            held += (n * 8 + n * 8) / 2**20
            label = "Call_BinSeg (vs arguments + row-pointer copy)"
        else:
            label = "Gaussian programme, flat input (vs arguments)"
        print(
            f"| {label} | {n} | {K} | {r['seconds']:.2f} | {peak:.1f} | {held:.1f} | {peak / held:.3f} |"
        )


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument(
        "--build", default=os.path.join(ROOT, "build"), help="build directory (default: build)"
    )
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument(
        "--quick", action="store_true", help="skip the slowest runs (ruptures Binseg, n = 10^5)"
    )
    parser.add_argument("--plot", default=os.path.join(ROOT, "build", "bench", "scaling.png"))
    parser.add_argument("--skip", nargs="*", default=[], choices=["compare", "scaling", "memory"])
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    tavrik = import_tavrik(args.build)
    import ruptures as rpt

    print(
        f"machine: {platform.processor() or platform.machine()}, {os.cpu_count()} logical CPUs, "
        f"Python {platform.python_version()}, numpy {np.__version__}, ruptures {rpt.__version__}"
    )
    try:
        model = [
            line.split(":", 1)[1].strip()
            for line in open("/proc/cpuinfo")
            if line.startswith("model name")
        ][0]
        print(f"cpu: {model}")
    except (OSError, IndexError):
        pass
    if "compare" not in args.skip:
        side_by_side(tavrik, rpt, args)
    if "scaling" not in args.skip:
        print()
        result = scaling(tavrik, args)
        print(
            f"  slope kernel {slope(result['kernel'], 5_000):.2f}, binseg {slope(result['binseg'], 30_000):.2f}"
        )
        plot(result, args.plot)
    if "memory" not in args.skip:
        memory(args)


if __name__ == "__main__":
    main()
