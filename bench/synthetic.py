"""Selection accuracy on seeded synthetic signals whose change points are known.

The configurations of the selection tests (steps of alternating sign in
Gaussian noise, 0 to 3 changes, n = 240), run over many seeds, and the same
with AR(1) noise, plus cases without a step: AR(0.8) noise and a random walk
without change, straight noisy lines, and a trend whose slope changes.  For each pipeline variant: the share
of signals whose number of change points is found exactly, and of those with
every change within 5 observations (the benchmark's margin).

    python bench/synthetic.py [--seeds 100] [--variant label ...]
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "python", "tests"))

from tavrik.selection.pipeline import detect  # noqa: E402
from test_selection import steps  # noqa: E402
from variants import VARIANTS  # noqa: E402


POINTS = ([], [120], [60, 150], [50, 100, 170])


def random_walk(seed, n=240):
    return np.cumsum(np.random.default_rng(seed).normal(size=n))


def slope_change(seed, n=240, at=(120,), slopes=(0.0, 0.5)):
    """A continuous trend whose slope changes at ``at``, plus Gaussian noise of variance 1."""
    bounds = [0] + list(at) + [n]
    increments = np.concatenate([np.full(b - a, s) for a, b, s in
                                 zip(bounds[:-1], bounds[1:], slopes)])
    return np.cumsum(increments) + np.random.default_rng(seed).normal(size=n)


def families():
    """label -> (signal of seed, true change points)."""
    out = {}
    for points in POINTS:
        out[f"steps {points}"] = (lambda seed, p=points: steps(seed, p), points)
        out[f"steps {points}, AR 0.5"] = (lambda seed, p=points: steps(seed, p, ar=0.5), points)
    out["AR 0.8 noise, no change"] = (lambda seed: steps(seed, [], n=300, ar=0.8), [])
    out["random walk, no change"] = (random_walk, [])
    out["straight line 0.01 a step, no change"] = (
        lambda seed: slope_change(seed, at=(), slopes=(0.01,)), [])
    out["straight line 0.05 a step, no change"] = (
        lambda seed: slope_change(seed, at=(), slopes=(0.05,)), [])
    out["slope 0 -> 0.5 at 120"] = (slope_change, [120])
    out["slope 0 -> 0.15 at 120"] = (lambda seed: slope_change(seed, slopes=(0.0, 0.15)), [120])
    return out


def accuracy(make, truth, options, seeds):
    exact = close = 0
    for seed in seeds:
        found = detect(make(seed), **options)[1].change_points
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
    print("family".ljust(34) + "".join(v.rjust(20) for v in chosen))
    totals = {v: [] for v in chosen}
    for label, (make, truth) in families().items():
        cells = []
        for variant in chosen:
            exact, close = accuracy(make, truth, VARIANTS[variant], seeds)
            totals[variant].append((exact, close))
            cells.append(f"{exact:.2f} / {close:.2f}".rjust(20))
        print(label.ljust(34) + "".join(cells))
    print("mean".ljust(34) + "".join(
        "{:.3f} / {:.3f}".format(*np.mean(totals[v], axis=0)).rjust(20) for v in chosen))


if __name__ == "__main__":
    main()
