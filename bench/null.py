"""No change in noise: the calibration of the default's first test, and its false alarms.

``calibrate`` simulates change-free series (independent and AR(1) noise with
coefficients 0.25 and 0.5, as the default pipeline prepares them) and prints,
per length, the (1 - NULL_LEVEL) quantile of the least factor on the test's
prices that keeps a series whole (see tavrik.selection.pipeline.no_change),
the largest over the noises, then made non-increasing in the length: the
table NULL_FACTORS.  ``rates`` runs the default pipeline on fresh seeds of
noise without change and prints the share of series left whole, by length
and noise.

    python bench/null.py calibrate [--seeds 3000,1000] [--jobs 6]
    python bench/null.py rates [--seeds 200] [--jobs 6]
"""

import argparse
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np

from tavrik import datasets
from tavrik.selection import pipeline

#: Lengths calibrated, in two groups that get the two seed counts of --seeds; longer
#: signals take the factor of the longest (``rates`` checks them at 10,000).
CALIBRATED = ((6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 25, 28, 32, 36, 40, 45, 50),
              (60, 70, 85, 100, 120, 150, 200, 250, 300, 400, 500, 700, 1000))
CALIBRATION_NOISE = (0.0, 0.25, 0.5)
#: Calibration draws start here, so that ``rates`` (seeds from 0) sees fresh series.
CALIBRATION_SEED = 100_000

RATE_LENGTHS = tuple(range(2, 51)) + (100, 1000, 10000)
#: (label, AR(1) coefficient, slope of a straight line added): the noises of ``rates``.
RATE_NOISES = (("white", 0.0, 0.0), ("AR 0.25", 0.25, 0.0), ("AR 0.5", 0.5, 0.0),
               ("white + line", 0.0, 0.05), ("AR 0.5 + line", 0.5, 0.05))


def noise(n, ar, seed, slope=0.0):
    signal = datasets.piecewise_constant(n, [], ar=ar, seed=seed).signal
    return signal + slope * np.arange(n)[:, np.newaxis]


def least_factor(task):
    n, ar, seed = task
    x = pipeline.remove_spikes(pipeline.prepare(noise(n, ar, seed)))
    # The exact route of detect, as signals shorter than pipeline.LONG_SIGNAL take it.
    route = pipeline._ExactRoute(x, "kernel", {}, pipeline.default_min_size(n))
    return pipeline.change_evidence(route)[2]


def left_whole(task):
    n, ar, slope, seed = task
    return pipeline.detect(noise(n, ar, seed, slope))[1].n_change_points == 0


def calibrate(seeds, pool):
    quantiles = []
    for lengths, count in zip(CALIBRATED, seeds):
        for n in lengths:
            by_noise = [np.quantile(list(pool.map(least_factor, [
                (n, ar, CALIBRATION_SEED + s) for s in range(count)], chunksize=16)),
                1 - pipeline.NULL_LEVEL) for ar in CALIBRATION_NOISE]
            quantiles.append((n, max(by_noise)))
            print(f"n = {n:5d}: " + "  ".join(f"AR {ar:g} {q:.3f}" for ar, q in
                                              zip(CALIBRATION_NOISE, by_noise)), flush=True)
    # Non-increasing in the length: each factor at least every later one.
    envelope = np.maximum.accumulate([q for _, q in quantiles][::-1])[::-1]
    print("\nNULL_FACTORS = (" + ", ".join(f"({n}, {f:.2f})" for (n, _), f in
                                         zip(quantiles, envelope)) + ")")


def rates(seeds, pool):
    print(f"share of {seeds} change-free series left whole by the default pipeline\n")
    print("n".rjust(6) + "".join(label.rjust(15) for label, _, _ in RATE_NOISES))
    worst = 1.0
    for n in RATE_LENGTHS:
        count = seeds if n <= 1000 else max(20, seeds // 5)
        shares = [np.mean(list(pool.map(left_whole, [(n, ar, slope, s) for s in range(count)],
                                        chunksize=8)))
                  for _, ar, slope in RATE_NOISES]
        worst = min(worst, *shares)
        print(f"{n:6d}" + "".join(f"{share:15.3f}" for share in shares), flush=True)
    print(f"\nlowest share: {worst:.3f}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("calibrate", "rates"))
    parser.add_argument("--seeds", help="calibrate: two counts (default 3000,1000); "
                                        "rates: one (default 200; a fifth beyond n = 1,000)")
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    args = parser.parse_args(argv)
    with ProcessPoolExecutor(args.jobs) as pool:
        if args.what == "calibrate":
            seeds = [int(s) for s in (args.seeds or "3000,1000").split(",")]
            calibrate(seeds, pool)
        else:
            rates(int(args.seeds or 200), pool)


if __name__ == "__main__":
    main()
