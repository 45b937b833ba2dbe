"""Two rules that would mend synthetic families, measured on the annotated series.

The default pipeline leaves AR(0.8) noise without change whole in about 3
of 4 series (its test for any change is calibrated for AR(1) coefficients up
to 0.5) and cuts random walks (it has no notion of a unit root).  Each is
mended by a rule with a stated criterion; this prints what the rule does to
the family and to the annotated TCPD series (F1 with a margin of 5 and
covering, averaged):

- ``ar08``: the test's factors calibrated for AR(1) noise up to 0.8 too (each
  factor the larger of the default's and the 99.5% quantile of the least
  factor on AR(0.8) noise, as ``bench/null.py calibrate`` computes it, at a
  few lengths, interpolated in log n).
- ``walks``: the first differences taken instead of the default's choice
  when the residuals around that choice look like a random walk's: the
  Bartlett long-run variance of their differences (within segments) over
  those differences' variance, about 1 for a walk and near 0 for
  stationary noise, above a threshold per length: its 5% quantile on random
  walks, or its 99% quantile on AR(0.5) noise without change.

    python bench/alternatives.py [ar08] [walks] [--seeds 1000,200] [--jobs 4]
"""

import argparse
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tavrik import datasets  # noqa: E402
from tavrik.methods.trend import line_residuals  # noqa: E402
from tavrik.metrics import covering, f1_score  # noqa: E402
from model import pipeline  # noqa: E402
from reference import noise  # noqa: E402  (its pieces in numpy; the library computes them whole)

import null  # noqa: E402
import tcpd_data  # noqa: E402

#: Lengths at which the AR(0.8) factors are simulated.
AR08_LENGTHS = (20, 50, 100, 200, 300, 500, 1000)
#: The rules measured.
RULES = ("ar08", "walks")
#: The family the first rule mends, as bench/synthetic.py draws it.
AR08_FAMILY = (300, 0.8)


def score(series, change_points):
    return (
        f1_score(series.annotations, change_points),
        covering(series.annotations, change_points, series.n_samples),
    )


def detect_points(values, **options):
    return pipeline.detect(values, missing="interpolate", **options)[1]


def ar08_factors(seeds, pool):
    """NULL_FACTORS with each factor at least the AR(0.8) quantile at its length."""
    level = 1 - pipeline.NULL_LEVEL / len(pipeline.EVIDENCE)
    quantiles = [
        np.quantile(
            list(
                pool.map(
                    null.least_factor,
                    [(n, 0.8, null.CALIBRATION_SEED + s) for s in range(seeds)],
                    chunksize=16,
                )
            ),
            level,
            axis=0,
        )
        for n in AR08_LENGTHS
    ]
    logs = np.log(quantiles)
    return tuple(
        (
            n,
            *(
                max(f, float(np.exp(np.interp(math.log(n), np.log(AR08_LENGTHS), logs[:, j]))))
                for j, f in enumerate(factors)
            ),
        )
        for n, *factors in pipeline.NULL_FACTORS
    )


def whole_ar08(task):
    factors, seed = task
    pipeline.NULL_FACTORS = factors
    n, ar = AR08_FAMILY
    signal = datasets.piecewise_constant(n, [], ar=ar, seed=seed).signal
    return pipeline.detect(signal)[1].n_change_points == 0


def ar08(series_list, seeds, pool):
    default = pipeline.NULL_FACTORS
    raised = ar08_factors(seeds, pool)
    for label, factors in (("default factors", default), ("calibrated up to AR 0.8", raised)):
        pipeline.NULL_FACTORS = factors
        scores = [score(s, detect_points(s.values).change_points) for s in series_list]
        whole = np.mean(list(pool.map(whole_ar08, [(factors, seed) for seed in range(100)])))
        f1, cover = np.mean(scores, axis=0)
        print(
            f"{label:26s} TCPD F1 {f1:.3f} cover {cover:.3f}; AR 0.8 noise left whole {whole:.2f}",
            flush=True,
        )
    pipeline.NULL_FACTORS = default
    print(
        "factor ratio at n = 300: "
        + ", ".join(
            f"{name} {pipeline.null_factor(300, name):.2f} -> {_factor(raised, 300, j):.2f}"
            for j, name in enumerate(pipeline.EVIDENCE)
        )
    )


def _factor(table, n, column):
    table = np.log(np.array(table))
    return float(np.exp(np.interp(math.log(n), table[:, 0], table[:, 1 + column])))


def walk_ratio(values):
    """The long-run variance of the residuals' differences over their variance (see above),
    with the default's choice; 0 when it chose the differences or nothing is left."""
    chosen = detect_points(values)
    if chosen.representation not in ("levels", "trends"):
        return 0.0
    x = pipeline.remove_spikes(pipeline.prepare(values, missing="interpolate"))
    points = chosen.change_points
    residuals = (
        line_residuals(x, points)
        if chosen.representation == "trends"
        else noise.mean_residuals(x, points)
    )
    bounds = [0, *points, x.shape[0]]
    steps = np.concatenate(
        [np.diff(residuals[a:b], axis=0) for a, b in zip(bounds[:-1], bounds[1:]) if b - a > 1]
    )
    lag = noise.newey_west_lag(x.shape[0])
    gamma = noise.residual_autocovariances(steps, lag)
    if gamma[0] <= 0:
        return 0.0
    return float(gamma[0] + 2 * np.dot(noise.bartlett_weights(lag), gamma[1:])) / gamma[0]


def walk_task(task):
    kind, n, seed = task
    signal = (
        datasets.random_walk(n, seed=seed).signal
        if kind == "walk"
        else datasets.piecewise_constant(n, [], ar=0.5, seed=seed).signal
    )
    return walk_ratio(signal)


def walks(series_list, seeds, pool):
    totals = {"default": [], "walks' 5% quantile": [], "AR 0.5's 99% quantile": []}
    print(
        f"{'series':24s} {'n':>4s} ratio  walk 5%  AR0.5 99%  default F1/cover  "
        f"differences F1/cover"
    )
    for series in series_list:
        n = series.n_samples
        walk = np.quantile(
            list(pool.map(walk_task, [("walk", n, s) for s in range(seeds)], chunksize=8)), 0.05
        )
        stationary = np.quantile(
            list(pool.map(walk_task, [("ar", n, s) for s in range(seeds)], chunksize=8)), 0.99
        )
        ratio = walk_ratio(series.values)
        kept = score(series, detect_points(series.values).change_points)
        differences = score(
            series, detect_points(series.values, representation="differences").change_points
        )
        totals["default"].append(kept)
        totals["walks' 5% quantile"].append(differences if ratio > walk else kept)
        totals["AR 0.5's 99% quantile"].append(differences if ratio > stationary else kept)
        print(
            f"{series.name:24s} {n:4d} {ratio:5.2f}  {walk:7.2f}  {stationary:9.2f}  "
            f"{kept[0]:.3f} / {kept[1]:.3f}     {differences[0]:.3f} / {differences[1]:.3f}",
            flush=True,
        )
    for label, values in totals.items():
        f1, cover = np.mean(values, axis=0)
        print(
            f"differences above the {label:22s} TCPD F1 {f1:.3f} cover {cover:.3f}"
            if label != "default"
            else f"{'default':45s} TCPD F1 {f1:.3f} cover {cover:.3f}"
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", nargs="*", help="ar08 and/or walks (default: both)")
    parser.add_argument(
        "--seeds",
        default="1000,200",
        help="simulated series per length: AR(0.8) factors, walk thresholds",
    )
    parser.add_argument("--root", help="TCPD folder (as bench/tcpd.py)")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args(argv)
    factor_seeds, walk_seeds = (int(s) for s in args.seeds.split(","))
    what = args.what or RULES
    if set(what) - set(RULES):
        parser.error(f"the rules are {' and '.join(RULES)}, not {' '.join(what)}")
    series_list = tcpd_data.load_series(args.root)
    with ProcessPoolExecutor(args.jobs) as pool:
        if "ar08" in what:
            ar08(series_list, factor_seeds, pool)
        if "walks" in what:
            walks(series_list, walk_seeds, pool)


if __name__ == "__main__":
    main()
