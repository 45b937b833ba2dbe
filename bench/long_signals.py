"""The default pipeline on long signals: time, memory, growth, accuracy, peers, Ctrl-C.

Sections (all by default; signals seeded from tavrik.datasets):

- table: ``tavrik.detect`` with nothing tuned, n = 10^3 .. 10^6, d = 1 and
  3 (piecewise constant, 10 segments, jumps of 3 noise units); median time
  of --repeats runs, each in a fresh process, and its peak resident memory
  (and the growth beyond the process with its signal loaded).
- growth: the table's times on a log-log plot (--plot), and the slope from
  10^4 to 10^6.
- routes: the exact and the long route side by side, n = 1,000 .. 10,000:
  where the switch (5,000 observations, src/selection/rules.h) sits.
- accuracy: steps in white and in AR(1) noise, slope changes, steps with
  gross outliers, 10 change points; the share of true change points found
  within 5 observations and the false ones per signal, by route (the exact
  route only up to 20,000 observations).
- peers: at n = 100,000, detect against ruptures' KernelCPD (linear kernel,
  pen = 2 d log n, min_size 2), fastcpd's mean model as its documentation
  runs it (``fastcpd_mean(x, cp_only=True)``: MBIC, its default) and fastcpd
  given our penalty (beta = d log n, no cost adjustment, unit variance), on
  the same signals; each peer's time over detect's.
- ctrl-c: ``tavrik segment`` of a 10^6 x 3 .npy file interrupted at several
  moments; the time from SIGINT to exit and the exit status.
- fixed-cost: ``tavrik.detect`` with its defaults beside fastcpd's
  ``detect_mean`` at its default, d = 1, n = 10^3, 4,999 (the exact route's
  longest), 5*10^3, 10^4, 10^5, 10^6, change-free and with two changes
  (``piecewise_constant(n, k, seed=1)``); the two calls alternate, medians
  of --repeats (at least 5 up to 10^4). With --libraries A.so B.so ... each
  library times detect in its own process, size after size, so that a build
  stands beside another in the same run.

    python bench/long_signals.py [--sections table growth routes accuracy peers ctrl-c fixed-cost]
        [--repeats 3] [--plot build/bench/long_signals.png] [--libraries A.so B.so]
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

SIZES = (1_000, 10_000, 20_000, 100_000, 1_000_000)
FIXED_COST_SIZES = (1_000, 4_999, 5_000, 10_000, 100_000, 1_000_000)
ROUTE_SIZES = (1_000, 2_000, 3_000, 5_000, 10_000)
ACCURACY_SIZES = (10_000, 20_000, 100_000, 1_000_000)
#: The exact route runs up to this length in the accuracy section.
EXACT_MOST = 20_000
MARGIN = 5
CHANGES = 9


def signal_of(n, d, seed=7):
    from tavrik import datasets

    return datasets.piecewise_constant(n, CHANGES, d, seed=seed)


def families():
    """label -> f(n, seed) giving (signal, truth)."""
    from tavrik import datasets

    return {
        "steps, white noise": lambda n, s: datasets.piecewise_constant(
            n, CHANGES, change_size=1.5, seed=s
        ),
        "steps, AR(1) 0.5": lambda n, s: datasets.piecewise_constant(
            n, CHANGES, change_size=2.0, ar=0.5, seed=s
        ),
        "slope changes": lambda n, s: datasets.piecewise_linear(
            n, CHANGES, change_size=0.2, seed=s
        ),
        "steps, 1% outliers": lambda n, s: datasets.piecewise_constant(
            n, CHANGES, change_size=1.5, outliers=0.01, seed=s
        ),
    }


def one_run(n, d, route):
    """In a fresh process: seconds and peak memory of one detect call (JSON on stdout)."""
    import resource

    import tavrik

    x, _ = signal_of(n, d)
    tavrik.detect(x[:2000], route="long")  # the library loaded, the code paths warm
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    tavrik.detect(x, route=route)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(
        json.dumps(
            {"seconds": seconds, "peak_mb": peak / 1024, "growth_mb": (peak - before) / 1024}
        )
    )


def fresh_run(n, d, route="auto"):
    out = subprocess.run(
        [sys.executable, __file__, "--one", str(n), str(d), route],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return json.loads(out.splitlines()[-1])


def load():
    return f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"


def table(args):
    print(f"\n## detect, nothing tuned ({load()})\n")
    print("| n | d | time (s) | peak memory (MB) | beyond the loaded signal (MB) |")
    print("|---:|---:|---:|---:|---:|")
    times = {}
    for n in SIZES:
        for d in (1, 3):
            runs = [fresh_run(n, d) for _ in range(args.repeats)]
            seconds = statistics.median(r["seconds"] for r in runs)
            times[(n, d)] = seconds
            print(
                f"| {n:,} | {d} | {seconds:.3f} | {max(r['peak_mb'] for r in runs):.0f} | "
                f"{max(r['growth_mb'] for r in runs):.0f} |",
                flush=True,
            )
    return times


def growth(args, times):
    for d in (1, 3):
        a, b = times[(10_000, d)], times[(1_000_000, d)]
        print(f"log-log slope, d = {d}, 10^4 to 10^6: {np.log(b / a) / np.log(100):.2f}")
    if args.plot:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        figure, axes = plt.subplots(figsize=(6, 4))
        for d in (1, 3):
            axes.loglog(SIZES, [times[(n, d)] for n in SIZES], "o-", label=f"detect, d = {d}")
        line = np.array([1e4, 1e6])
        axes.loglog(
            line,
            times[(10_000, 1)] * (line / 1e4),
            ":",
            color="grey",
            label="slope 1 from n = 10^4",
        )
        from model import pipeline as model

        LONG_SIGNAL = model.LONG_SIGNAL
        axes.axvline(LONG_SIGNAL, color="grey", linewidth=0.8)
        axes.annotate(
            "exact route | long route",
            (LONG_SIGNAL, axes.get_ylim()[1]),
            ha="center",
            va="top",
            fontsize=8,
            color="grey",
        )
        axes.set_xlabel("observations n")
        axes.set_ylabel("seconds (median)")
        axes.set_title("tavrik.detect with nothing tuned")
        axes.legend()
        figure.tight_layout()
        os.makedirs(os.path.dirname(os.path.abspath(args.plot)), exist_ok=True)
        figure.savefig(args.plot, dpi=110)
        print(f"plot written to {args.plot}")


def routes(args):
    import tavrik

    print(f"\n## exact route against long route, d = 1 ({load()})\n")
    print("| n | exact (s) | long (s) | exact / long | change points exact | long |")
    print("|---:|---:|---:|---:|---:|---:|")
    for n in ROUTE_SIZES:
        x, _ = signal_of(n, 1)
        seconds, found = {}, {}
        for route in ("exact", "long"):
            runs = []
            for _ in range(args.repeats):
                start = time.perf_counter()
                _, chosen = tavrik.detect(x, route=route)
                runs.append(time.perf_counter() - start)
            seconds[route], found[route] = statistics.median(runs), chosen.n_change_points
        print(
            f"| {n:,} | {seconds['exact']:.3f} | {seconds['long']:.3f} | "
            f"{seconds['exact'] / seconds['long']:.0f} | {found['exact']} | {found['long']} |",
            flush=True,
        )


def scores(found, truth):
    """(true change points found within MARGIN, found ones near no true one)."""
    found, truth = np.asarray(found), np.asarray(truth)
    hit = sum(bool(len(found)) and np.min(np.abs(found - t)) <= MARGIN for t in truth)
    false = sum(not len(truth) or np.min(np.abs(truth - f)) > MARGIN for f in found)
    return hit, false


def accuracy(args):
    import tavrik

    print(f"\n## long-signal accuracy, {CHANGES} change points, margin {MARGIN} ({load()})\n")
    print(
        "| family | n | route | signals | found within 5 | false per signal | seconds per signal |"
    )
    print("|---|---:|---|---:|---:|---:|---:|")
    for label, make in families().items():
        for n in ACCURACY_SIZES:
            for route in ("long", "exact"):
                if route == "exact" and n > EXACT_MOST:
                    continue
                seeds = args.seeds if n <= 100_000 else max(1, args.seeds // 2)
                if route == "exact" and n > 10_000:
                    seeds = 1
                hits = falses = total = 0
                spent = 0.0
                for seed in range(seeds):
                    x, truth = make(n, seed)
                    start = time.perf_counter()
                    _, chosen = tavrik.detect(x, route=route)
                    spent += time.perf_counter() - start
                    hit, false = scores(chosen.change_points, truth)
                    hits, falses, total = hits + hit, falses + false, total + len(truth)
                print(
                    f"| {label} | {n:,} | {route} | {seeds} | {100 * hits / total:.1f}% | "
                    f"{falses / seeds:.2f} | {spent / seeds:.2f} |",
                    flush=True,
                )


def peers(args):
    import fastcpd
    import ruptures as rpt

    import tavrik

    n = 100_000
    print(f"\n## n = {n:,}, side by side ({load()}); medians of {args.repeats}\n")
    names = ("ruptures", "fastcpd default", "fastcpd our penalty")
    print(
        "| d | tavrik.detect (s) | ruptures KernelCPD linear, pen (s) | fastcpd default (s) | "
        "fastcpd our penalty (s) | ruptures / detect | fastcpd default / detect | "
        "fastcpd our penalty / detect | k: detect, ruptures, fastcpd default, our penalty |"
    )
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for d in (1, 3):
        x, truth = signal_of(n, d)
        x = np.ascontiguousarray(x)
        pen = 2.0 * d * np.log(n)
        run = {
            "detect": lambda: tavrik.detect(x)[1].change_points,
            "ruptures": lambda: (
                rpt.KernelCPD(kernel="linear", min_size=2).fit(x).predict(pen=pen)[:-1]
            ),
            "fastcpd default": lambda: [
                int(p) for p in fastcpd.fastcpd_mean(x, cp_only=True).cp_set
            ],
            "fastcpd our penalty": lambda: [
                int(p)
                for p in fastcpd.detect_mean(
                    x,
                    beta=pen / 2,
                    cost_adjustment=None,
                    variance_estimation=np.eye(d),
                    cp_only=True,
                ).cp_set
            ],
        }
        times = {name: [] for name in run}
        found = {}
        for _ in range(args.repeats):
            for name, fn in run.items():
                start = time.perf_counter()
                found[name] = fn()
                times[name].append(time.perf_counter() - start)
        med = {name: statistics.median(ts) for name, ts in times.items()}
        print(
            f"| {d} | {med['detect']:.3f} | "
            + " | ".join(f"{med[p]:.3f}" for p in names)
            + " | "
            + " | ".join(f"{med[p] / med['detect']:.2f}" for p in names)
            + " | "
            + ", ".join(str(len(found[p])) for p in ("detect", *names))
            + " |",
            flush=True,
        )
    print(f"(true change points: {CHANGES})")


def ctrl_c(args):
    x, _ = signal_of(1_000_000, 3)
    print(f"\n## Ctrl-C during tavrik segment of 1,000,000 x 3 (.npy) ({load()})\n")
    print("| SIGINT after (s) | exit after SIGINT (s) | status |")
    print("|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "long.npy")
        np.save(path, x)
        for delay in (0.5, 1.0, 1.5, 2.0, 2.5, 3.0):
            command = subprocess.Popen(
                [sys.executable, "-m", "tavrik", "segment", path],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
            time.sleep(delay)
            sent = time.perf_counter()
            command.send_signal(signal.SIGINT)
            status = command.wait()
            print(f"| {delay:.1f} | {time.perf_counter() - sent:.3f} | {status} |", flush=True)


def fixed_cost_run(n, repeats, library):
    """In a fresh process: median seconds of detect and of fastcpd's detect_mean,
    alternating, change-free and with two changes (JSON on stdout)."""
    import fastcpd

    import tavrik
    from tavrik import datasets

    if library:
        tavrik.load_library(library)
    out = {}
    for changes in (0, 2):
        x, _ = datasets.piecewise_constant(n, changes, seed=1)
        column = np.ascontiguousarray(x[:, 0])
        tavrik.detect(x), fastcpd.detect_mean(column)  # warm
        ours, theirs = [], []
        for _ in range(repeats):
            start = time.perf_counter()
            _, selection = tavrik.detect(x)
            ours.append(time.perf_counter() - start)
            start = time.perf_counter()
            fastcpd.detect_mean(column)
            theirs.append(time.perf_counter() - start)
        out[changes] = {
            "detect": statistics.median(ours),
            "fastcpd": statistics.median(theirs),
            "found": len(selection.change_points),
        }
    print(json.dumps(out))


def fixed_cost(args):
    libraries = args.libraries or [""]
    print(
        f"\n## detect's fixed cost beside fastcpd's detect_mean, d = 1 ({load()}); "
        f"medians of {args.repeats} (5 at least up to 10,000), "
        "OPENBLAS_NUM_THREADS=1"
    )
    names = [chr(ord("A") + i) for i in range(len(libraries))] if args.libraries else [""]
    for name, library in zip(names, libraries):
        if name:
            print(f"{name}: {library}")
    print()
    header = "| n | changes |"
    for name in names:
        header += f" detect{' ' + name if name else ''} (ms) | fastcpd (ms) | detect / fastcpd |"
    print(header + " found |")
    print("|---:|---:|" + "---:|---:|---:|" * len(names) + "---:|")
    environment = {**os.environ, "OPENBLAS_NUM_THREADS": "1"}
    for n in FIXED_COST_SIZES:
        repeats = max(args.repeats, 5) if n <= 10_000 else args.repeats
        runs = []
        for library in libraries:
            command = [sys.executable, __file__, "--fixed-cost-one", str(n), str(repeats), library]
            result = subprocess.run(
                command, capture_output=True, text=True, check=True, env=environment
            )
            runs.append(json.loads(result.stdout.splitlines()[-1]))
        for changes in ("0", "2"):
            row = f"| {n:,} | {changes} |"
            for run in runs:
                ours, theirs = run[changes]["detect"], run[changes]["fastcpd"]
                row += f" {ours * 1e3:.1f} | {theirs * 1e3:.2f} | {ours / theirs:.1f} |"
            print(row + f" {runs[-1][changes]['found']} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument(
        "--sections",
        nargs="+",
        default=["table", "growth", "routes", "accuracy", "peers", "ctrl-c", "fixed-cost"],
    )
    parser.add_argument(
        "--libraries", nargs="+", help="builds of the library timed side by side (fixed-cost)"
    )
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument(
        "--plot",
        default=os.path.join(
            os.path.dirname(os.path.abspath(__file__)),
            os.pardir,
            "build",
            "bench",
            "long_signals.png",
        ),
    )
    parser.add_argument("--one", nargs=3, help=argparse.SUPPRESS)
    parser.add_argument("--fixed-cost-one", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        return one_run(int(args.one[0]), int(args.one[1]), args.one[2])
    if args.fixed_cost_one:
        n, repeats, library = args.fixed_cost_one
        return fixed_cost_run(int(n), int(repeats), library)
    times = None
    if "table" in args.sections or "growth" in args.sections:
        times = table(args)
    if "growth" in args.sections:
        growth(args, times)
    for name, section in (
        ("routes", routes),
        ("accuracy", accuracy),
        ("peers", peers),
        ("ctrl-c", ctrl_c),
        ("fixed-cost", fixed_cost),
    ):
        if name in args.sections:
            section(args)


if __name__ == "__main__":
    main()
