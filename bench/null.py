"""No change in noise: the calibration of the default's first test, and its false alarms.

``calibrate`` simulates change-free series (independent and AR(1) noise with
coefficients 0.25 and 0.5, as the default pipeline prepares them) and prints,
per length and for the trends' and the levels' evidence, the
(1 - NULL_LEVEL / 2) quantile of the least factor on the test's prices that
keeps a series whole (see no_change in the numpy model, bench/model.py), the
largest over the noises, then made non-increasing in the length: the table of
null factors in src/selection/rules.cpp (and the model's NULL_FACTORS).  ``rates`` runs the default pipeline on fresh seeds of noise
without change and prints the share of series left whole, by length and noise
(at every length to 50 for noise up to AR(0.5), alone or around a line; then
from 12 to 10,000 for white, AR(0.5) and AR(0.9) noise and random walks with
and without drift);
``power`` the price of that on short series: the share of series with one step
of ``POWER_STEP`` noise units in the middle whose change the default finds.

    python bench/null.py calibrate [--seeds 3000,1000] [--jobs 6]
    python bench/null.py rates [--seeds 200] [--tables short,wandering] [--jobs 6] [--library PATH]
    python bench/null.py power [--seeds 200] [--jobs 6] [--library PATH]
    python bench/null.py models [--seeds 400] [--jobs 6]

``models`` calibrates the seasonal model's price on its changes: on change-free
seasonal series (period 12, amplitude 3; white, AR(0.25) and AR(0.5) noise),
the share whose profile's remainder gets a change at each factor (read from the
criterion per row that representation="seasonal" reports at the library's factor, each
row's changes priced again), and checks the covariance model's: the share of
change-free noise of 2 and 3 columns (white, AR(0.5); columns correlated 0.5)
that the default leaves whole.
"""

import argparse
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np

from tavrik import datasets
import tavrik
from model import pipeline

#: Lengths calibrated, in two groups that get the two seed counts of --seeds; longer
#: signals take the factor of the longest (``rates`` checks them at 10,000).
CALIBRATED = (
    (6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 25, 28, 32, 36, 40, 45, 50),
    (60, 70, 85, 100, 120, 150, 200, 250, 300, 400, 500, 700, 1000),
)
CALIBRATION_NOISE = (0.0, 0.25, 0.5)
#: Calibration draws start here, so that ``rates`` (seeds from 0) sees fresh series.
CALIBRATION_SEED = 100_000

RATE_LENGTHS = tuple(range(2, 51)) + (100, 1000, 10000)
#: (label, AR(1) coefficient, slope of a straight line added): the noises of ``rates``.
RATE_NOISES = (
    ("white", 0.0, 0.0),
    ("AR 0.25", 0.25, 0.0),
    ("AR 0.5", 0.5, 0.0),
    ("white + line", 0.0, 0.05),
    ("AR 0.5 + line", 0.5, 0.05),
)


#: The second table of ``rates``: strongly dependent noise and random walks, at these lengths.
WANDERING_LENGTHS = (12, 20, 50, 100, 300, 1000, 3000, 10000)
#: (label, AR(1) coefficient or None for a random walk, drift a step): its series.
WANDERING_NOISES = (
    ("white", 0.0, 0.0),
    ("AR 0.5", 0.5, 0.0),
    ("AR 0.9", 0.9, 0.0),
    ("walk", None, 0.0),
    ("walk + drift", None, 0.1),
)


#: ``power``: the step, in noise units, and the lengths it is tried at.
POWER_STEP = 20.0
POWER_LENGTHS = tuple(range(6, 21))


def noise(n, ar, seed, slope=0.0):
    """AR(1) noise of coefficient ar (a random walk of unit steps for None) plus slope t."""
    if ar is None:
        signal = datasets.random_walk(n, seed=seed).signal
    else:
        signal = datasets.piecewise_constant(n, [], ar=ar, seed=seed).signal
    return signal + slope * np.arange(n)[:, np.newaxis]


def least_factor(task):
    n, ar, seed = task
    x = pipeline.remove_spikes(pipeline.prepare(noise(n, ar, seed)))
    # The exact route of detect, as signals shorter than pipeline.LONG_SIGNAL take it.
    route = pipeline._ExactRoute(x, "kernel", {}, pipeline.default_min_size(n))
    evidence = pipeline.change_evidence(route)
    return [evidence[name].least for name in pipeline.EVIDENCE]


def left_whole(task):
    n, ar, slope, seed = task
    return tavrik.detect(noise(n, ar, seed, slope))[1].n_change_points == 0


def step_found(task):
    n, seed = task
    signal = datasets.piecewise_constant(n, [n // 2], means=[[0.0], [POWER_STEP]], seed=seed).signal
    return tavrik.detect(signal)[1].change_points == [n // 2]


def power(seeds, pool):
    print(
        f"share of {seeds} series with a step of {POWER_STEP:g} noise units at n // 2 "
        f"whose change the default finds exactly\n"
    )
    for n in POWER_LENGTHS:
        found = np.mean(list(pool.map(step_found, [(n, s) for s in range(seeds)], chunksize=8)))
        print(f"n = {n:3d}: {found:.3f}", flush=True)


#: ``models``: lengths, noises and the factors on the seasonal changes' price tried.
MODEL_LENGTHS = (100, 240, 500, 1000, 2000)
SEASONAL_FACTORS = (1.0, 1.25, 1.5, 2.0)


def seasonal_noise(n, ar, seed):
    return datasets.piecewise_constant(n, [], ar=ar, period=12, amplitude=3.0, seed=seed).signal


def seasonal_changes(task):
    """Per factor, whether the seasonal model's choice on a change-free seasonal series has a change."""
    n, ar, seed = task
    chosen = tavrik.detect(seasonal_noise(n, ar, seed), representation="seasonal")[1]
    rows = np.arange(len(chosen.criterion))
    # A change's price is the factor times (d + 1) log(n - 1): the library's factor read back.
    unit = 2 * np.log(n - 1)
    built = chosen.penalty / unit
    return [
        int(np.argmin(chosen.criterion + (factor - built) * rows * unit)) > 0
        for factor in SEASONAL_FACTORS
    ]


def correlated_noise(n, d, ar, seed):
    rng = np.random.default_rng(seed)
    mixing = np.linalg.cholesky(0.5 * np.ones((d, d)) + 0.5 * np.eye(d))
    e = rng.standard_normal((n, d)) @ mixing.T
    for t in range(1, n):
        e[t] += ar * e[t - 1]
    return e


def covariance_whole(task):
    n, d, ar, seed = task
    return tavrik.detect(correlated_noise(n, d, ar, seed))[1].n_change_points == 0


def models(seeds, pool):
    print(f"seasonal changes on {seeds} change-free seasonal series, by factor on their price\n")
    print(
        "n".rjust(6)
        + "".join(
            f"AR {ar:g} x{f:g}".rjust(14) for ar in CALIBRATION_NOISE for f in SEASONAL_FACTORS
        )
    )
    for n in MODEL_LENGTHS:
        cells = []
        for ar in CALIBRATION_NOISE:
            found = np.array(
                list(pool.map(seasonal_changes, [(n, ar, s) for s in range(seeds)], chunksize=8))
            )
            cells.extend(found.mean(axis=0))
        print(f"{n:6d}" + "".join(f"{c:14.3f}" for c in cells), flush=True)
    print(f"\nchange-free correlated noise left whole by the default ({seeds} series)\n")
    for d in (2, 3):
        for ar in (0.0, 0.5):
            shares = [
                np.mean(
                    list(
                        pool.map(
                            covariance_whole, [(n, d, ar, s) for s in range(seeds)], chunksize=8
                        )
                    )
                )
                for n in MODEL_LENGTHS
            ]
            print(
                f"d = {d}, AR {ar:g}: "
                + "  ".join(f"n={n} {v:.3f}" for n, v in zip(MODEL_LENGTHS, shares)),
                flush=True,
            )


def calibrate(seeds, pool):
    level = 1 - pipeline.NULL_LEVEL / len(pipeline.EVIDENCE)
    quantiles = []
    for lengths, count in zip(CALIBRATED, seeds):
        for n in lengths:
            # (noise, evidence) quantiles of the least factors.
            by_noise = np.array(
                [
                    np.quantile(
                        list(
                            pool.map(
                                least_factor,
                                [(n, ar, CALIBRATION_SEED + s) for s in range(count)],
                                chunksize=16,
                            )
                        ),
                        level,
                        axis=0,
                    )
                    for ar in CALIBRATION_NOISE
                ]
            )
            quantiles.append((n, by_noise.max(axis=0)))
            print(
                f"n = {n:5d}: "
                + "  ".join(
                    f"{name} "
                    + " ".join(
                        f"AR {ar:g} {q:.3f}" for ar, q in zip(CALIBRATION_NOISE, by_noise[:, j])
                    )
                    for j, name in enumerate(pipeline.EVIDENCE)
                ),
                flush=True,
            )
    # Non-increasing in the length: each factor at least every later one.
    envelope = np.maximum.accumulate(np.array([q for _, q in quantiles])[::-1], axis=0)[::-1]
    print(
        "\nNULL_FACTORS = ("
        + ", ".join(
            f"({n}, " + ", ".join(f"{f:.2f}" for f in factors) + ")"
            for (n, _), factors in zip(quantiles, envelope)
        )
        + ")"
    )


def rates(seeds, pool, tables):
    print(f"share of {seeds} change-free series left whole by the default pipeline")
    chosen = {
        "short": (RATE_LENGTHS, RATE_NOISES),
        "wandering": (WANDERING_LENGTHS, WANDERING_NOISES),
    }
    worst = 1.0
    for lengths, noises in (chosen[t] for t in tables):
        print("\n" + "n".rjust(6) + "".join(label.rjust(15) for label, _, _ in noises))
        for n in lengths:
            count = seeds if n <= 1000 else max(20, seeds // 5)
            shares = [
                np.mean(
                    list(
                        pool.map(left_whole, [(n, ar, slope, s) for s in range(count)], chunksize=8)
                    )
                )
                for _, ar, slope in noises
            ]
            worst = min(worst, *shares)
            print(f"{n:6d}" + "".join(f"{share:15.3f}" for share in shares), flush=True)
    print(f"\nlowest share: {worst:.3f}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=("calibrate", "rates", "power", "models"))
    parser.add_argument(
        "--seeds",
        help="calibrate: two counts (default 3000,1000); "
        "rates: one (default 200; a fifth beyond n = 1,000); "
        "power: one (default 200)",
    )
    parser.add_argument(
        "--tables",
        default="short,wandering",
        help="rates: which tables (short: every length to 50; wandering: AR(0.9) and walks)",
    )
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument(
        "--library", help="rates, power, models: a libtavrik.so to load instead of the package's"
    )
    args = parser.parse_args(argv)
    initializer = (lambda: tavrik.load_library(args.library)) if args.library else None
    with ProcessPoolExecutor(args.jobs, initializer=initializer) as pool:
        if args.what == "calibrate":
            seeds = [int(s) for s in (args.seeds or "3000,1000").split(",")]
            calibrate(seeds, pool)
        elif args.what == "rates":
            rates(int(args.seeds or 200), pool, args.tables.split(","))
        else:
            {"power": power, "models": models}[args.what](int(args.seeds or 200), pool)


if __name__ == "__main__":
    main()
