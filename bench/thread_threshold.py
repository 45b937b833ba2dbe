#!/usr/bin/env python3
"""Where threads start to pay for one signal: each kernel's programme on one
thread, on the default count and on every core, side by side, over a range
of lengths.

    python3 bench/thread_threshold.py [--build build] [--repetitions 7]

Each repetition runs the one-thread call, then the default (n_jobs=None,
the library's KernDynProg_dD_DefaultThreads), then the call on every core and
on the other --threads counts, so the load of a shared machine falls on all
alike. Prints medians, the speed-up of each count over one thread and the
load average; the default must never fall below one thread. Signals as in
bench/threads.py (d = 3, K = 10).
"""

import argparse
import os
import statistics
import sys

from compare import import_tavrik, piecewise_signal, timed
from threads import KERNELS, run_case

HERE = os.path.dirname(os.path.abspath(__file__))
LENGTHS = {
    "gaussian": [500, 1000, 2000, 3000, 5000, 10000],
    "linear": [2000, 5000, 10000, 20000, 30000, 50000],
    "gaussian_sum": [500, 1000, 2000, 3000, 5000],
    "energy": [500, 1000, 2000, 3000, 5000],
}


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--threads", type=int, nargs="+", default=[8, os.cpu_count()])
    parser.add_argument("--kernels", nargs="+", default=list(KERNELS), choices=list(KERNELS))
    args = parser.parse_args()
    tavrik = import_tavrik(args.build)
    counts = [1, None] + sorted(set(args.threads) - {1})
    fixed = " | ".join(f"{t} threads" for t in counts[2:])
    print(f"| kernel | n | one thread | default | {fixed} | load |")
    print("|---|---:|---:|" + "---:|" * len(counts))
    for name in args.kernels:
        options = KERNELS[name][0]
        for n in LENGTHS[name]:
            x = piecewise_signal(n, 3, 9)
            times = {t: [] for t in counts}
            for _ in range(args.repetitions):
                for t in counts:
                    times[t].append(timed(lambda: run_case(tavrik, x, options, t)))
            median = {t: statistics.median(v) for t, v in times.items()}
            default = tavrik.methods.kernels.KERNELS[name].default_threads(n, x.shape[1], 10)
            cells = " | ".join(
                f"{median[t] * 1e3:.2f} ms ({median[1] / median[t]:.2f}x)"
                + (f" on {default}" if t is None else "")
                for t in counts[1:]
            )
            print(
                f"| {name} | {n:,} | {median[1] * 1e3:.2f} ms | {cells} | {os.getloadavg()[0]:.1f} |",
                flush=True,
            )


if __name__ == "__main__":
    sys.exit(main())
