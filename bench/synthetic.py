"""Selection accuracy on seeded synthetic signals whose change points are known.

Families drawn by tavrik.datasets: the configurations of the selection
tests (steps of alternating sign in Gaussian noise, 0 to 3 changes, n = 240),
run over many seeds, and the same with AR(1) noise, plus cases without a
step: AR(0.8) noise and random walks without change, straight noisy lines
(gentle and steep), and a trend whose slope changes; then two columns whose
noise differs tenfold (steps, and a change of slope), t noise with 3 degrees
of freedom and 1% gross outliers (a spike is no segment), and seasonal
series (a period is no change).  For each pipeline variant: the share of
signals whose number of change points is found exactly, and of those with
every change within 5 observations (the benchmark's margin).

    python bench/synthetic.py [--seeds 100] [--variant label ...]
"""

import argparse

import numpy as np

from tavrik import datasets
from tavrik.selection.pipeline import detect
from variants import VARIANTS


POINTS = ([], [120], [60, 150], [50, 100, 170])


def families():
    """label -> dataset of seed: (signal, true change points)."""
    out = {}
    for points in POINTS:
        out[f"steps {points}"] = lambda seed, p=points: datasets.piecewise_constant(
            240, p, seed=seed
        )
        out[f"steps {points}, AR 0.5"] = lambda seed, p=points: datasets.piecewise_constant(
            240, p, ar=0.5, seed=seed
        )
    out["AR 0.8 noise, no change"] = lambda seed: datasets.piecewise_constant(
        300, [], ar=0.8, seed=seed
    )
    for n in (100, 240, 1000):
        out[f"random walk n={n}, no change"] = lambda seed, n=n: datasets.random_walk(n, seed=seed)
    for slope in (0.01, 0.05, 0.2):
        out[f"straight line {slope} a step, no change"] = lambda seed, s=slope: (
            datasets.piecewise_linear(240, [], slopes=[s], seed=seed)
        )
    for slope in (0.5, 0.15):
        out[f"slope 0 -> {slope} at 120"] = lambda seed, s=slope: datasets.piecewise_linear(
            240, [120], slopes=[0.0, s], seed=seed
        )
    # Two columns, the second ten times noisier: its jumps and slopes scaled alike.
    columns = [1.0, 10.0]
    out["2 columns, noise 1 and 10, steps [80, 160]"] = lambda seed: datasets.piecewise_constant(
        240, [80, 160], 2, means=np.array([[0, 0], [3, 30], [0, 0]]), noise=columns, seed=seed
    )
    out["2 columns, noise 1 and 10, slope change at 120"] = lambda seed: datasets.piecewise_linear(
        240, [120], 2, slopes=np.array([[0, 0], [0.5, 5.0]]), noise=columns, seed=seed
    )
    for points in ([], [120]):
        out[f"t(3) noise, 1% outliers, steps {points}"] = lambda seed, p=points: (
            datasets.piecewise_constant(240, p, df=3, outliers=0.01, seed=seed)
        )
    for points in ([], [120]):
        out[f"seasonal (period 12, amplitude 2), steps {points}"] = lambda seed, p=points: (
            datasets.piecewise_constant(240, p, period=12, amplitude=2.0, seed=seed)
        )
    return out


def accuracy(make, options, seeds):
    exact = close = 0
    for seed in seeds:
        signal, truth = make(seed)
        found = detect(signal, **options)[1].change_points
        if len(found) == len(truth):
            exact += 1
            close += bool(np.all(np.abs(np.subtract(found, truth)) <= 5))
    return exact / len(seeds), close / len(seeds)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=100)
    parser.add_argument("--variant", action="append", choices=list(VARIANTS))
    args = parser.parse_args(argv)
    chosen = args.variant or list(VARIANTS)
    seeds = range(args.seeds)
    print(f"exact number of change points / and all within 5, over {args.seeds} seeds\n")
    print("family".ljust(52) + "".join(v.rjust(20) for v in chosen))
    totals = {v: [] for v in chosen}
    for label, make in families().items():
        cells = []
        for variant in chosen:
            exact, close = accuracy(make, VARIANTS[variant], seeds)
            totals[variant].append((exact, close))
            cells.append(f"{exact:.2f} / {close:.2f}".rjust(20))
        print(label.ljust(52) + "".join(cells))
    print(
        "mean".ljust(52)
        + "".join("{:.3f} / {:.3f}".format(*np.mean(totals[v], axis=0)).rjust(20) for v in chosen)
    )
    print(
        "lowest".ljust(52)
        + "".join("{:.3f}".format(min(exact for exact, _ in totals[v])).rjust(20) for v in chosen)
    )


if __name__ == "__main__":
    main()
