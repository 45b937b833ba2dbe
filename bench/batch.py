"""Benchmark: many signals segmented serially, on threads, on processes and on Dask.

Not a test.  Times kernel segmentation of a batch of seeded random signals,
once serially and once per executor on every core, repeating the modes in
turn so that the machine's load falls on all of them alike, and prints
medians and ratios.  Run from an environment where tavrik is installed:

    python bench/batch.py                      # 1,000 signals, n = 2,000, d = 2, K = 10
    python bench/batch.py --signals 100 --repeats 1 --no-dask

Speed-up per core is serial time / (parallel time * workers); the process
pool shows what the machine gives to separate processes, so threads falling
short of it would point at the GIL.  Dask's overhead per signal is what a
signal costs on a local Dask cluster beyond the process pool with the same
workers: (T_dask - T_processes) / signals of wall time, and that times the
workers as worker time.  The scheduler and the client share the cores.
"""

import argparse
import logging
import concurrent.futures
import multiprocessing
import os
import statistics
import time

import numpy as np

import tavrik
from tavrik import datasets
from tavrik.batch import default_workers


def make_signals(count, n, d, seed):
    """Signals of four change points each, placed at random, in Gaussian noise."""
    rng = np.random.default_rng(seed)
    return [datasets.piecewise_constant(n, 4, d, seed=rng).signal for _ in range(count)]


def timed(signals, executor, params):
    start = time.perf_counter()
    results = tavrik.segment_many(signals, "kernel", executor=executor, progress=False, **params)
    return time.perf_counter() - start, results


def serial(signals, params):
    start = time.perf_counter()
    results = [tavrik.kernel_segmentation(s, **params) for s in signals]
    return time.perf_counter() - start, results


def same(a, b):
    return all(
        x.cost_table.tobytes() == y.cost_table.tobytes()
        and x.back_table.tobytes() == y.back_table.tobytes()
        for x, y in zip(a, b)
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--signals", type=int, default=1000)
    parser.add_argument("--n", type=int, default=2000)
    parser.add_argument("--d", type=int, default=2)
    parser.add_argument("--segments", type=int, default=10)
    parser.add_argument(
        "--bandwidth",
        type=float,
        default=None,
        help="Gaussian bandwidth; default: the median heuristic per signal",
    )
    parser.add_argument("--workers", type=int, default=default_workers())
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()

    params = {"max_change_points": args.segments - 1}
    if args.bandwidth is not None:
        params["bandwidth"] = args.bandwidth
    signals = make_signals(args.signals, args.n, args.d, seed=7)
    workers = args.workers
    print(
        f"{args.signals} signals, n = {args.n}, d = {args.d}, K = {args.segments}, "
        f"bandwidth = {args.bandwidth or 'median heuristic'}; {workers} workers of "
        f"{os.cpu_count()} cores; load average before: {os.getloadavg()[0]:.1f}"
    )

    executors = {
        "threads": concurrent.futures.ThreadPoolExecutor(workers),
        "processes": concurrent.futures.ProcessPoolExecutor(
            workers, mp_context=multiprocessing.get_context("spawn")
        ),
    }
    cluster = client = None
    if not args.no_dask:
        import distributed

        cluster = distributed.LocalCluster(
            n_workers=workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address="127.0.0.1:0",
            silence_logs=logging.CRITICAL,
        )
        client = distributed.Client(cluster)
        executors["dask"] = client.get_executor()
    for executor in executors.values():  # start workers and import tavrik in them
        timed(signals[: 2 * workers], executor, params)

    times = {mode: [] for mode in ["serial", *executors]}
    try:
        for _ in range(args.repeats):
            elapsed, reference = serial(signals, params)
            times["serial"].append(elapsed)
            for mode, executor in executors.items():
                elapsed, results = timed(signals, executor, params)
                if not same(results, reference):
                    raise SystemExit(f"{mode} results differ from the serial ones")
                times[mode].append(elapsed)
    finally:
        for executor in executors.values():
            executor.shutdown()
        if client is not None:
            client.close()
            cluster.close()

    median = {mode: statistics.median(t) for mode, t in times.items()}
    per_signal = median["serial"] / args.signals
    print(
        f"load average after: {os.getloadavg()[0]:.1f}; medians of {args.repeats} "
        f"interleaved runs; results bitwise equal to serial in every run"
    )
    print(f"{'mode':<10} {'ms/signal':>10} {'speed-up':>9} {'per core':>9}")
    print(f"{'serial':<10} {1e3 * per_signal:>10.2f} {1.0:>9.2f} {1.0:>9.2f}")
    for mode in executors:
        speedup = median["serial"] / median[mode]
        print(
            f"{mode:<10} {1e3 * median[mode] / args.signals:>10.2f} {speedup:>9.2f} "
            f"{speedup / workers:>9.2f}"
        )
    if "dask" in median:
        wall = (median["dask"] - median["processes"]) / args.signals
        print(
            f"Dask overhead per signal beside the process pool: {1e3 * wall:.2f} ms of wall "
            f"time, {1e3 * workers * wall:.1f} ms of worker time "
            f"({100 * workers * wall / per_signal:.0f} % of a signal's serial time)"
        )


if __name__ == "__main__":
    main()
