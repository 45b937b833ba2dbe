#!/usr/bin/env python3
"""The kernel programmes on several threads, side by side with the one-thread call.

For each kernel and each length, the one-thread entry point and the threaded
one at each thread count run in turn within each repetition, so that the
load of a shared machine falls on all of them alike; ruptures' KernelCPD rbf
runs beside them at the shortest length. Every threaded result is checked bit
for bit against the one-thread call. Prints a table of medians and speed-ups
with the load average and the cores each call kept busy (the process's CPU
time over the wall time: on a shared machine, fewer than its threads when
other work takes the cores; waiting threads spin briefly, which counts),
writes build/bench/threads.png (docs/images/threads.png by `make docs-pictures`) and
measures the peak memory
of the Gaussian programme on one thread and on the most through
bench/memory_probe.

    python3 bench/threads.py [--build build] [--repetitions 3] [--quick]

Signals: d = 3, piecewise constant in Gaussian noise, K = 10 (9 change
points). Needs ruptures and matplotlib, and a build with
-DTAVRIK_BUILD_BENCH=ON (for memory_probe).
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys

from compare import import_tavrik, piecewise_signal, timed

HERE = os.path.dirname(os.path.abspath(__file__))
KERNELS = {  # kernel -> (tavrik options, ruptures KernelCPD arguments or None)
    "gaussian": ({"kernel": "gaussian", "bandwidth": 6.0}, ("rbf", {"gamma": 1 / 6.0})),
    "linear": ({"kernel": "linear"}, None),
    "gaussian_sum": ({"kernel": "gaussian_sum", "bandwidth": 2.0}, None),
    "energy": ({"kernel": "energy", "alpha": 1.0}, None),
}


def load():
    return os.getloadavg()[0]


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def run_case(tavrik, x, options, threads):
    return tavrik.kernel_segmentation(x, max_change_points=9, min_size=1, n_jobs=threads, **options)


def same_bits(a, b):
    return all(
        p.tobytes() == q.tobytes()
        for p, q in (
            (a.cost_table, b.cost_table),
            (a.back_table, b.back_table),
            (a.diagonal, b.diagonal),
        )
    )


def measure(tavrik, n, kernels, counts, repetitions, with_ruptures):
    x = piecewise_signal(n, 3, 9)
    rows = []
    for name in kernels:
        options, peer = KERNELS[name]
        times = {t: [] for t in counts}
        busy = {t: [] for t in counts}  # cores kept busy: CPU seconds per wall second
        peer_times = []
        one = None  # the first one-thread result, against which every other is checked
        for _ in range(repetitions):
            for t in counts:
                result = []
                cpu = cpu_seconds()
                times[t].append(timed(lambda: result.append(run_case(tavrik, x, options, t))))
                busy[t].append((cpu_seconds() - cpu) / times[t][-1])
                one = result[0] if one is None else one
                if t > 1 and not same_bits(one, result[0]):
                    raise SystemExit(f"{name}, n = {n}, {t} threads: not the one-thread bits")
            if with_ruptures and peer is not None:
                import ruptures as rpt

                kernel, params = peer
                peer_times.append(
                    timed(
                        lambda: (
                            rpt.KernelCPD(kernel=kernel, min_size=1, params=params)
                            .fit(x)
                            .predict(n_bkps=9)
                        )
                    )
                )
        medians = {t: statistics.median(v) for t, v in times.items()}
        row = {
            "kernel": name,
            "n": n,
            "seconds": medians,
            "load": load(),
            "busy": {t: statistics.median(v) for t, v in busy.items()},
        }
        if peer_times:
            row["ruptures_seconds"] = statistics.median(peer_times)
        rows.append(row)
        speedups = " ".join(f"{t}:{medians[1] / medians[t]:.2f}x" for t in counts)
        cores = " ".join(f"{t}:{row['busy'][t]:.1f}" for t in counts)
        print(
            f"  {name:12s} n={n:>6}  one thread {medians[1]:8.3f} s  {speedups}  (load {row['load']:.1f}; "
            f"cores busy {cores})",
            flush=True,
        )
    return rows


def table(rows, counts):
    print(
        "\n| kernel | n | one thread (s) | "
        + " | ".join(f"{t} threads" for t in counts[1:])
        + " | ruptures | load | cores busy at "
        + "/".join(map(str, counts))
        + " |"
    )
    print("|---|---:|---:|" + "---:|" * (len(counts) - 1) + "---:|---:|---:|")
    for r in rows:
        s = r["seconds"]
        cells = " | ".join(f"{s[t]:.3g} s ({s[1] / s[t]:.1f}x)" for t in counts[1:])
        peer = (
            f"{r['ruptures_seconds']:.2f} s ({r['ruptures_seconds'] / s[counts[-1]]:.0f}x slower)"
            if "ruptures_seconds" in r
            else ""
        )
        busy = "/".join(f"{r['busy'][t]:.1f}" for t in counts)
        print(
            f"| {r['kernel']} | {r['n']:,} | {s[1]:.3g} | {cells} | {peer} | {r['load']:.1f} | {busy} |"
        )


def plot(rows, counts, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    lengths = sorted({r["n"] for r in rows})
    fig, axes = plt.subplots(1, len(lengths), figsize=(5.5 * len(lengths), 4.2), squeeze=False)
    for ax, n in zip(axes[0], lengths):
        ax.plot(counts, counts, color="0.7", linestyle="--", label="ideal")
        ax.plot(
            counts, [0.65 * t for t in counts], color="0.85", linestyle=":", label="0.65 per thread"
        )
        for r in rows:
            if r["n"] == n:
                s = r["seconds"]
                ax.plot(counts, [s[1] / s[t] for t in counts], marker="o", label=r["kernel"])
        loads = sorted({f"{r['load']:.0f}" for r in rows if r["n"] == n}, key=float)
        span = loads[0] if len(loads) == 1 else f"{loads[0]}-{loads[-1]}"
        ax.set_title(f"n = {n:,}, d = 3, K = 10 (load average {span})")
        ax.set_xlabel("threads")
        ax.set_ylabel("speed-up over the one-thread call")
        ax.set_xticks(counts)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=110)
    print(f"  wrote {path}")


def memory(build, n, most):
    probe = os.path.join(build, "bench", "memory_probe")
    baseline = json.loads(
        subprocess.run(
            [probe, "gaussian", "1", "1"], check=True, capture_output=True, text=True
        ).stdout
    )["peak_kib_after"]
    print(
        "\n| call | n | threads | seconds | peak over process baseline (MiB) | arguments (MiB) |"
        "\n|---|---:|---:|---:|---:|---:|"
    )
    for threads in (0, most):
        command = [probe, "gaussian", str(n), "10"] + ([str(threads)] if threads else [])
        r = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
        print(
            f"| {r['call']} | {n:,} | {threads or 1} | {r['seconds']:.2f} | "
            f"{(r['peak_kib_after'] - baseline) / 1024:.1f} | {r['argument_kib'] / 1024:.1f} |"
        )


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument(
        "--repetitions", type=int, default=3, help="at the shortest length; the longest runs once"
    )
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4, 8, 15])
    parser.add_argument("--kernels", nargs="+", default=list(KERNELS), choices=list(KERNELS))
    parser.add_argument("--quick", action="store_true", help="n = 10,000 and 30,000 only")
    parser.add_argument(
        "--plot", default=os.path.join(os.path.dirname(HERE), "build", "bench", "threads.png")
    )
    args = parser.parse_args()
    tavrik = import_tavrik(args.build)
    sizes = [10_000, 30_000] if args.quick else args.sizes
    counts = sorted(set([1] + args.threads))
    print(f"load average before: {os.getloadavg()}", flush=True)
    rows = []
    for n in sizes:
        repetitions = args.repetitions if n == min(sizes) else 1
        rows += measure(tavrik, n, args.kernels, counts, repetitions, with_ruptures=n == min(sizes))
    table(rows, counts)
    plot(rows, counts, args.plot)
    memory(args.build, 30_000, counts[-1])
    print(f"load average after: {os.getloadavg()}")


if __name__ == "__main__":
    sys.exit(main())
