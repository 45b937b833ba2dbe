"""One criterion over every candidate description of a signal: the prototype, on the design part.

Every candidate is an entry (criterion, model, change points) of one list,
and the least criterion wins: a constant, a line, a quadratic and a cubic;
levels and trends with 1..TABLE_MOST changes from the least-squares tables,
the trends' change points also as kinks of one continuous line; segments
with their own mean and variance; a random walk, its steps' mean changing
(the differences' table) or their mean and variance (their own spread
segmentation).  Each is the Gaussian -2 log likelihood of observations
2..n given the first, its noise independent or AR(1) per column (the lesser;
the coefficient fitted jointly with the regression, by conditional least
squares), plus log(n - 1) per fitted parameter, each change position at
POSITION times that, the whole price times the corrected AIC's small-sample
factor.  No constant is chosen on data.  Scored beside the library's
default on the design part alone: families (bench/families.py; n >= 5,000
only with --long, slow in numpy), real series (bench/split.py) and
change-free series.  A new kind of candidate is one more append to the
list in decide().

    python bench/criterion.py families [--part design] [--seeds 30] [--position 2] [--long]
    python bench/criterion.py split [--position 2] [--answers]
    python bench/criterion.py null [--seeds 100] [--position 2]

Environment switches for variants: KINKS=0, WALK_SPREAD=0.
"""

import argparse
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavrik  # noqa: E402
from tavrik.methods.trend import line_residuals  # noqa: E402
from reference import pipeline as ref  # noqa: E402

TWO_PI = 2 * math.pi
#: Price of a change position, in units of log(n - 1): 2, so that a change of one level costs
#: 3 log n as in the modified BIC of Zhang and Siegmund (2007); plain Schwarz is 1.
POSITION = 2.0
#: Every price times m / (m - p - 1) (m observations, p parameters): the small-sample factor of
#: the corrected AIC (Hurvich and Tsai 1989); without it, series of 12 to 50 observations are cut
#: in 5-20 % of change-free draws.
SMALL = True
#: Whether a walk's steps may be AR(1) too (an ARIMA(1, 1, 0)).
WALK_AR = True
#: Whether the trends' change points are weighed as kinks of one continuous line too.
KINKS = os.environ.get("KINKS", "1") == "1"
#: Whether a walk whose steps change in mean and variance is weighed.
WALK_SPREAD = os.environ.get("WALK_SPREAD", "1") == "1"
#: Rows of the levels' and the trends' tables weighed (change points 0..TABLE_MOST).
TABLE_MOST = 24


def _fit(errors, floors):
    """-2 log likelihood of independent Gaussian errors, one variance per column."""
    m = errors.shape[0]
    total = 0.0
    for j in range(errors.shape[1]):
        if floors[j] is None:
            continue
        s2 = max(float(np.mean(errors[:, j] ** 2)), floors[j])
        total += m * (math.log(TWO_PI * s2) + 1)
    return total


def _priced(fit, parameters, n):
    """fit + the parameters' price at log(n - 1) each, times m / (m - p - 1) for m = n - 1
    observations and p parameters (the small-sample factor of the corrected AIC)."""
    m = n - 1
    if SMALL and m - parameters - 1 <= 0:
        return math.inf
    factor = m / (m - parameters - 1) if SMALL else 1.0
    return fit + parameters * math.log(m) * factor


def _noise(r, floors, parameters, dependent=True):
    """The residuals r (n x d) independent or AR(1), the lesser criterion, observations 2..n;
    parameters: the fit's, in units of log(n - 1)."""
    n, d = r.shape
    white = _priced(_fit(r[1:], floors), parameters + d, n)
    e = np.empty((n - 1, d))
    for j in range(d):
        y, z = r[1:, j], r[:-1, j]
        zz = float(z @ z)
        e[:, j] = y - (float(y @ z) / zz if zz > 0 else 0.0) * z
    return min(white, _priced(_fit(e, floors), parameters + 2 * d, n)) if dependent else white


def _parameters(k, per_segment):
    """(k + 1) segments of per_segment parameters and k positions at POSITION each."""
    return (k + 1) * per_segment + POSITION * k


def _mean_residuals(x, cps):
    return ref.mean_residuals(x, cps)


#: Rounds of the joint fit of a model's regression and its AR(1) coefficient.
ROUNDS = 4


def _design(n, cps, trends):
    """Regressors of levels (an indicator per segment) or trends (and a centred time per segment)."""
    bounds = [0, *cps, n]
    columns = []
    for a, b in zip(bounds[:-1], bounds[1:]):
        indicator = np.zeros(n)
        indicator[a:b] = 1.0
        columns.append(indicator)
        if trends:
            t = np.zeros(n)
            t[a:b] = np.arange(b - a) - (b - a - 1) / 2.0
            columns.append(t)
    return np.column_stack(columns)


def _kinks(n, cps):
    """Regressors of one continuous line whose slope changes at cps: 1, t and (t - c)+ per c."""
    t = np.arange(n, dtype=float) - (n - 1) / 2.0
    return np.column_stack([np.ones(n), t, *[np.maximum(t - t[c], 0.0) for c in cps]])


def _joint_ar(x, design, floors, parameters):
    """The regression on design and AR(1) noise fitted together (conditional least squares:
    regression on the quasi-differences given phi, phi from the residuals, ROUNDS times),
    per column; the criterion as _noise's AR(1) branch. The white branch is plain least squares."""
    n, d = x.shape
    beta = np.linalg.lstsq(design, x, rcond=None)[0]
    r = x - design @ beta
    white = _priced(_fit(r[1:], floors), parameters + d, n)
    e = np.empty((n - 1, d))
    for j in range(d):
        y = x[:, j]
        rj = r[:, j]
        for _ in range(ROUNDS):
            z = rj[:-1]
            zz = float(z @ z)
            phi = float(rj[1:] @ z) / zz if zz > 0 else 0.0
            q = design[1:] - phi * design[:-1]
            b = np.linalg.lstsq(q, y[1:] - phi * y[:-1], rcond=None)[0]
            rj = y - design @ b
        e[:, j] = (y[1:] - phi * y[:-1]) - q @ b
    return min(white, _priced(_fit(e, floors), parameters + 2 * d, n))


def _rounding(column):
    """q^2 / 12 for q the least positive gap between two values (0 for one value)."""
    gaps = np.diff(np.unique(column))
    return float(gaps.min()) ** 2 / 12.0 if len(gaps) else 0.0


class Scorer:
    """The criterion of each kind of candidate on one prepared signal."""

    def __init__(self, x):
        self.x = x
        self.n, self.d = x.shape
        lines = np.mean(line_residuals(x) ** 2, axis=0)
        self.floors = [float(v) * 2.0**-52 if v > 0 else None for v in lines]

    def segments(self, cps, trends):
        """Levels or trends between cps, their AR(1) noise fitted jointly."""
        per = 2 * self.d if trends else self.d
        if ROUNDS:
            return _joint_ar(
                self.x, _design(self.n, cps, trends), self.floors, _parameters(len(cps), per)
            )
        r = line_residuals(self.x, cps) if trends else _mean_residuals(self.x, cps)
        return _noise(r, self.floors, _parameters(len(cps), per))

    def kinks(self, cps):
        """One continuous line whose slope changes at cps, AR(1) noise fitted jointly."""
        k = len(cps)
        return _joint_ar(self.x, _kinks(self.n, cps), self.floors, (2 + k) * self.d + POSITION * k)

    def polynomial(self, degree):
        """A polynomial in time per column; AR(1) on its least-squares residuals."""
        r = ref._polynomial_residuals(self.x, degree)
        return _noise(r, self.floors, (degree + 1) * self.d)

    def spread(self, cps, steps=False):
        """Segments with their own mean and variance per column, AR(1) or white, the lesser;
        steps: of the walk's steps (cps in the signal's indexing), white only."""
        x = np.diff(self.x, axis=0) if steps else self.x
        cps = [c - 1 for c in cps] if steps else cps
        n, d = self.n, self.d
        bounds = [0, *cps, x.shape[0]]
        r = _mean_residuals(x, cps)
        # no segment's variance below that of rounding to the values' resolution (q^2 / 12)
        floors = [
            None if f is None else max(f, _rounding(x[:, c])) for c, f in enumerate(self.floors)
        ]
        best = math.inf
        for dependent in (False,) if steps else (False, True):
            fit = 0.0
            for c in range(d):
                if floors[c] is None:
                    continue
                y, z = r[1:, c], r[:-1, c]
                zz = float(z @ z) if dependent else 0.0
                phi = float(y @ z) / zz if zz > 0 else 0.0
                e = r[:, c].copy()
                e[1:] -= phi * r[:-1, c]
                for a, b in zip(bounds[:-1], bounds[1:]):
                    first = a if steps else max(a, 1)
                    s2 = max(float(e[first:b] @ e[first:b]) / (b - first), floors[c])
                    fit += (b - first) * (math.log(TWO_PI * s2) + 1)
            parameters = _parameters(len(cps), 2 * d) + (d if dependent else 0)
            best = min(best, _priced(fit, parameters, n))
        return best

    def walk(self, cps):
        """A random walk whose steps' mean changes at cps (the signal's indexing)."""
        steps = np.diff(self.x, axis=0)
        cuts = [c - 1 for c in cps]
        r = _mean_residuals(steps, cuts)
        # the first step stands for observation 2: n - 1 errors as every other model
        full = np.vstack([r[:1], r])
        return _noise(full, self.floors, _parameters(len(cuts), self.d), WALK_AR)


def _table_rows(x, size, representation):
    """The least-squares table's segmentations, 0..TABLE_MOST change points (the candidate
    route's from 5,000 observations on)."""
    n = x.shape[0]
    if n >= 5000:
        t = tavrik.methods.long_signal.candidate_segmentation(
            x, 200, representation=representation, min_size=size
        )
    elif representation == "levels":
        limit = n // size - 1
        t = tavrik.kernel_segmentation(
            x, max_change_points=min(limit, TABLE_MOST), kernel="linear", min_size=size
        )
    else:
        limit = n // size - 1
        t = tavrik.trend_segmentation(x, max_change_points=min(limit, TABLE_MOST), min_size=size)
    return [list(t.change_points(k)) for k in range(len(t.costs))]


def decide(signal):
    """(change points, model name, {model: criterion})."""
    x = ref._prepared_signal(
        np.asarray(signal, float).reshape(len(signal), -1), True, "error", None
    )
    n, d = x.shape
    if n < 12:
        return [], "constant", {}
    size = ref.default_min_size(n)
    s = Scorer(x)
    cands = []  # (criterion, name, change points)
    for k, cps in enumerate(_table_rows(x, size, "levels")):
        cands.append((s.segments(cps, False), "constant" if k == 0 else "levels", cps))
    for k, cps in enumerate(_table_rows(x, size, "trends")):
        cands.append((s.segments(cps, True), "line" if k == 0 else "trends", cps))
        if k > 0 and KINKS:
            cands.append((s.kinks(cps), "kinks", cps))
    for degree in (2, 3):
        if degree < n - 2:
            cands.append((s.polynomial(degree), f"poly{degree}", []))
    if n >= 100:
        sp = ref.spread_segmentation(x, size)
        if sp:
            cands.append((s.spread(sp), "spread", sp))
    steps = np.diff(x, axis=0)
    if n >= 100 and WALK_SPREAD:
        walk_spread = [c + 1 for c in ref.spread_segmentation(steps, ref.default_min_size(n - 1))]
        if walk_spread:
            cands.append((s.spread(walk_spread, steps=True), "walk_spread", walk_spread))
    steps = ref.standardise(steps) if np.any(np.std(steps, axis=0) > 0) else steps
    if n >= 13:
        for k, cps in enumerate(_table_rows(steps, ref.default_min_size(n - 1), "levels")):
            cands.append(
                (
                    s.walk([c + 1 for c in cps]),
                    "walk" if k == 0 else "walk_changes",
                    [c + 1 for c in cps],
                )
            )
    best = min(cands, key=lambda c: c[0])
    models = {}
    for value, name, _ in cands:
        models[name] = min(models.get(name, math.inf), value)
    # a walk's changes are changes of its drift: the signal's change points too
    points = best[2]
    return points, best[1], models


def _prototype_points(x):
    return decide(x)[0]


def _family_row(args):
    label, draw_index, seeds = args
    import families

    _, draw, _ = families.FAMILIES[draw_index]
    data = [draw(seed) for seed in seeds]
    ours = np.mean([families.exactly_right(_prototype_points(x), t) for x, t in data])
    default = np.mean(
        [families.exactly_right(tavrik.detect(x)[1].change_points, t) for x, t in data]
    )
    return label, ours, default


def cmd_families(args, pool):
    import families

    seeds = range(families.FIRST_SEED[args.part], families.FIRST_SEED[args.part] + args.seeds)
    jobs = [
        (label, i, seeds)
        for i, (label, _, parts) in enumerate(families.FAMILIES)
        if parts in ("both", args.part)
        and args.family in label
        and (args.long or not any(f"n={m}" in label for m in (5000, 10000)))
    ]
    print(f"| family ({args.part}) | prototype | default |\n|---|---|---|")
    for label, ours, default in pool.map(_family_row, jobs):
        print(f"| {label} | {ours:.2f} | {default:.2f} |", flush=True)


def cmd_split(args, pool):
    import split

    split.METHODS = {"prototype": _prototype_points, "detect": split.METHODS["detect"]}
    series = [
        ("annotated", split.annotated(split.TCPD_DESIGN)),
        ("classical", split.classical(split.CLASSICAL_DESIGN)),
    ]
    for material, items in series:
        scores = split.score([(name, split._filled(v), a) for name, v, a in items])
        print(material, {k: (round(f, 3), round(c, 3)) for k, (f, c, _) in scores.items()})
        if args.answers:
            for (name, p1), (_, p2) in zip(scores["prototype"][2], scores["detect"][2]):
                print("   ", name, p1, "| default", p2)


NULL_LENGTHS = (12, 15, 20, 30, 50, 100, 300, 1000, 3000)
NULL_NOISES = (
    ("white", 0.0, 0.0),
    ("AR 0.5", 0.5, 0.0),
    ("AR 0.9", 0.9, 0.0),
    ("walk", 1.0, 0.0),
    ("line", 0.0, 0.05),
)


def _null_one(task):
    n, ar, slope, seed = task
    if ar == 1.0:
        x = np.cumsum(np.random.default_rng(seed).standard_normal(n))[:, None]
    else:
        x = (
            tavrik.datasets.piecewise_constant(n, [], ar=ar, seed=seed).signal
            + slope * np.arange(n)[:, None]
        )
    return len(_prototype_points(x)) == 0, tavrik.detect(x)[1].n_change_points == 0


def cmd_null(args, pool):
    print("share left whole, prototype / default")
    print("n".rjust(6) + "".join(label.rjust(13) for label, _, _ in NULL_NOISES))
    for n in NULL_LENGTHS:
        count = args.seeds if n <= 1000 else max(20, args.seeds // 5)
        shares = [
            np.mean(
                list(
                    pool.map(
                        _null_one, [(n, ar, sl, 50_000 + s) for s in range(count)], chunksize=4
                    )
                ),
                axis=0,
            )
            for _, ar, sl in NULL_NOISES
        ]
        print(f"{n:6d}" + "".join(f"{a:8.3f}/{b:.2f}" for a, b in shares), flush=True)


def main():
    global POSITION, SMALL
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=("families", "split", "null"))
    parser.add_argument("--part", default="design")
    parser.add_argument("--seeds", type=int, default=30)
    parser.add_argument("--position", type=float, default=POSITION)
    parser.add_argument("--plain", action="store_true", help="no small-sample factor")
    parser.add_argument("--family", default="")
    parser.add_argument("--long", action="store_true")
    parser.add_argument("--answers", action="store_true")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    POSITION, SMALL = args.position, not args.plain
    with ProcessPoolExecutor(args.jobs, initializer=_init, initargs=(POSITION, SMALL)) as pool:
        {"families": cmd_families, "split": cmd_split, "null": cmd_null}[args.what](args, pool)


def _init(position, small):
    global POSITION, SMALL
    POSITION, SMALL = position, small


if __name__ == "__main__":
    main()
