"""Continuous kinks: re-placing the trends' change points where a hinge fits as well.

The trends representation fits each segment its own line, so a change of
slope without a jump is fitted by two lines that need not meet; least
squares then often places the cut a few observations away from the kink.
This measures a refinement after the default pipeline's choice: for each
change point c of a trends answer, with its neighbours a and b held (0 and
n at the ends), compare on [a, b)

- the two free lines of the pipeline (4d parameters), cut at c, and
- one line plus a hinge, continuous at c - 1/2 (3d parameters), its knot
  placed by least squares anywhere on [a + m, b - m], m the minimum segment
  length;

the free lines keep their jump when they lower the residual by more than the
d parameters they add cost, at the pipeline's own price per parameter
(sigma^2 log n, the trends' penalty over 2d + 1: the Schwarz criterion);
otherwise the change point moves to the hinge's knot.  Passes over the change
points, left to right with the neighbours as last placed, until none moves.
The number of change points never changes, so the exact shares stay; the
placement (within 5 observations, F1 with a margin of 5, covering) is what moves.

Variants: ``default`` (the pipeline), ``schwarz`` (the refinement above),
``always`` (the hinge everywhere: no criterion, to show what the criterion
buys); to show what the answer hangs on: the knot kept within a window of
the pipeline's cut, the jump's price times a factor (and the factor chosen
leave-one-out on the annotated series), the cut kept where it lies in the
hinge's 95% profile-likelihood interval for its knot, and the number of
change points chosen again by the mixed model's own Schwarz criterion (a
kink d + 1 parameters, a jump d more; each row of the trends' table refined
first).  Sections:

- check: the numpy model (bench/model.py) against the library on the TCPD
  series and a few synthetic seeds (the refinement runs on either; the
  library is used for speed where they agree).
- synthetic: bench/synthetic.py's 23 families, exact / within 5.
- tcpd: F1 (margin 5) and covering per series and averaged.
- long: slope changes at n = 10^4 and 10^5 (the long route), share within 5.

    python bench/kinks.py [--sections check synthetic tcpd long] [--seeds 100] [--jobs 4]
"""

import argparse
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavrik  # noqa: E402
from tavrik.metrics import covering, f1_score  # noqa: E402
from tavrik.selection.pipeline import default_min_size  # noqa: E402
from model import pipeline  # noqa: E402

import tcpd_data  # noqa: E402

MISSING = "interpolate"
MARGIN = 5
#: Passes over the change points at most (each pass holds the neighbours as last placed).
PASSES = 5
#: 95% quantile of a chi-square with one degree of freedom: a knot (one regular parameter)
#: whose residual is within this many sigma^2 of the best knot's is in its 95% profile
#: likelihood interval.
CHI2_95 = 3.841458820694124
#: label -> options of :func:`refine` (with the factor on its price); "default" is the
#: pipeline unrefined.  The windows and factors other than 1 show how much the answer
#: hangs on them (none is proposed: the criterion's own price is factor 1).
VARIANTS = {
    "default": None,
    "schwarz": {},
    "schwarz, window 20": {"window": 20},
    "schwarz, window 10": {"window": 10},
    "schwarz, window 5": {"window": 5},
    "price x 0.25": {"factor": 0.25},
    "price x 0.5": {"factor": 0.5},
    "price x 2": {"factor": 2.0},
    "schwarz, cut kept if plausible": {"plausible": CHI2_95},
    "schwarz, number by the mixed criterion": {"number": True},
    "always": {"criterion": "always"},
}
#: Price factors the leave-one-out choice picks among (with the default and "always").
FACTORS = ("schwarz", "price x 0.25", "price x 0.5", "price x 2")


# ---------------------------------------------------------------------------
# Least squares on one stretch [a, b) from prefix sums: O(L d) to build, O(d) per knot.


class Stretch:
    """Prefix sums of y (the stretch, centred) and of time on [0, L), time scaled to [0, 1)."""

    def __init__(self, y):
        self.L, self.d = y.shape
        y = y - y.mean(axis=0)
        u = np.arange(self.L, dtype=np.float64) / self.L

        def prefix(v):
            return np.concatenate([np.zeros((1,) + v.shape[1:]), np.cumsum(v, axis=0)])

        self.u = u
        self.p1, self.p2 = prefix(u), prefix(u * u)
        self.y0, self.y1 = prefix(y), prefix(u[:, None] * y)
        self.q = prefix(np.sum(y * y, axis=1))

    def _line(self, i, j):
        """Residual of one free line on [i, j) per entry of the arrays i, j (summed over d)."""
        count = (j - i).astype(np.float64)
        s1 = self.p1[j] - self.p1[i]
        s2 = self.p2[j] - self.p2[i]
        sy = self.y0[j] - self.y0[i]
        suy = self.y1[j] - self.y1[i]
        mean_u = s1 / count
        spread = s2 - s1 * mean_u
        covariance = suy - mean_u[:, None] * sy
        residual = (
            self.q[j]
            - self.q[i]
            - np.sum(sy * sy, axis=1) / count
            - np.sum(covariance * covariance, axis=1) / np.where(spread > 0, spread, 1.0)
        )
        return np.maximum(residual, 0.0)

    def two_lines(self, cuts):
        """Residual of two free lines, [0, c) and [c, L), for each local cut c."""
        cuts = np.asarray(cuts)
        zero, end = np.zeros_like(cuts), np.full_like(cuts, self.L)
        return self._line(zero, cuts) + self._line(cuts, end)

    def hinge(self, cuts):
        """Residual of a line plus a hinge max(0, t - (c - 1/2)) on [0, L), for each local cut c."""
        cuts = np.asarray(cuts)
        L = self.L
        kappa = (cuts - 0.5) / L
        s0 = (L - cuts).astype(np.float64)
        s1 = self.p1[L] - self.p1[cuts]
        s2 = self.p2[L] - self.p2[cuts]
        t0 = self.y0[L] - self.y0[cuts]
        t1 = self.y1[L] - self.y1[cuts]
        gram = np.empty((len(cuts), 3, 3))
        gram[:, 0, 0] = L
        gram[:, 0, 1] = gram[:, 1, 0] = self.p1[L]
        gram[:, 1, 1] = self.p2[L]
        gram[:, 0, 2] = gram[:, 2, 0] = s1 - kappa * s0
        gram[:, 1, 2] = gram[:, 2, 1] = s2 - kappa * s1
        gram[:, 2, 2] = s2 - 2 * kappa * s1 + kappa * kappa * s0
        rhs = np.empty((len(cuts), 3, self.d))
        rhs[:, 0] = self.y0[L]
        rhs[:, 1] = self.y1[L]
        rhs[:, 2] = t1 - kappa[:, None] * t0
        solved = np.linalg.solve(gram, rhs)
        return np.maximum(self.q[L] - np.sum(solved * rhs, axis=(1, 2)), 0.0)


def refine(
    x, change_points, price, min_size, criterion="schwarz", window=None, factor=1.0, plausible=None
):
    """(change points, continuous flags) after the refinement described above.

    ``price``: cost of one parameter (sigma^2 log n); ``criterion`` "schwarz"
    keeps a jump whose gain beats d * price, "always" takes the hinge everywhere.
    ``window``: the knot moves at most this far from the pipeline's change point
    (None: anywhere between the neighbours).  ``factor``: on the price of the jump.
    ``plausible``: a continuous change point stays where the pipeline put it when the
    hinge's residual there is within ``plausible`` sigma^2 (sigma^2 = price / log n) of
    its best knot's.
    """
    statistics = {"passes": 0, "continuous": 0}
    original = [int(c) for c in change_points]
    n, d = x.shape
    points = [int(c) for c in change_points]
    continuous = [False] * len(points)
    for _ in range(PASSES):
        moved = False
        for j in range(len(points)):
            a = points[j - 1] if j else 0
            b = points[j + 1] if j + 1 < len(points) else n
            cuts = np.arange(min_size, b - a - min_size + 1)
            if window is not None:
                cuts = cuts[np.abs(a + cuts - original[j]) <= window]
            if len(cuts) == 0:
                continue
            stretch = Stretch(x[a:b])
            hinge = stretch.hinge(cuts)
            jump = stretch.two_lines(np.array([points[j] - a]))[0]
            smooth = criterion == "always" or hinge.min() - jump <= factor * d * price
            continuous[j] = bool(smooth)
            target = a + int(cuts[np.argmin(hinge)]) if smooth else points[j]
            if smooth and plausible is not None:
                here = stretch.hinge(np.array([points[j] - a]))[0]
                if here - hinge.min() <= plausible * price / np.log(n):
                    target = points[j]
            if target != points[j]:
                points[j], moved = target, True
        statistics["passes"] += 1
        if not moved:
            break
    statistics["continuous"] = sum(continuous)
    refine.statistics = statistics
    return points, continuous


def mixed_residual(x, points, continuous):
    """Residual of the whole signal's least squares: one line, then at each change point a
    hinge, and a step as well where it is not continuous (the free lines' jump)."""
    n = x.shape[0]
    t = np.arange(n, dtype=np.float64) / n
    columns = [np.ones(n), t]
    for c, smooth in zip(points, continuous):
        columns.append(np.maximum(t - (c - 0.5) / n, 0.0))
        if not smooth:
            columns.append((np.arange(n) >= c).astype(np.float64))
    design = np.column_stack(columns)
    fitted = design @ np.linalg.lstsq(design, x, rcond=None)[0]
    return float(np.sum((x - fitted) ** 2))


def mixed_choice(x, table, price, min_size, most=None):
    """(change points, k) minimising the mixed model's residual plus its price: a kink costs
    d + 1 parameters (d slope changes and a position), a jump d more, each ``price``.

    Each row k >= 1 of the trends' ``table`` is refined first (which says which of its
    change points are kinks); k = 0 is not offered, so a signal the pipeline cut stays cut.
    """
    d = x.shape[1]
    best = None
    rows = range(1, (most or table.max_change_points) + 1)
    for k in rows:
        points, continuous = refine(x, table.change_points(k), price, min_size)
        parameters = sum(d + 1 + (0 if smooth else d) for smooth in continuous)
        criterion = mixed_residual(x, points, continuous) + price * parameters
        if best is None or criterion < best[0]:
            best = (criterion, points, k)
    return best[1], best[2]


# ---------------------------------------------------------------------------
# The pipeline with the refinement.


def prepared(values):
    return pipeline.remove_spikes(pipeline.prepare(values, True, MISSING, None))


def detect_variants(values, engine="library", variants=VARIANTS, **options):
    """{variant: (change points, representation)}; one detect call, refinements after it."""
    if engine == "library":
        table, chosen = tavrik.detect(values, missing=MISSING, **options)
    else:
        table, chosen = pipeline.detect(values, missing=MISSING, **options)
    points = list(chosen.change_points)
    out = {}
    for variant in variants:
        if variant == "default" or chosen.representation != "trends" or not points:
            out[variant] = (points, chosen.representation)
            continue
        x = prepared(values)
        d = x.shape[1]
        # The trends' penalty per change point: d + 1 parameters of a level's price and d
        # slopes at SLOPE_PRICE each.
        price = chosen.penalty / (d + 1 + pipeline.SLOPE_PRICE * d)
        refinement = dict(VARIANTS[variant])
        if refinement.pop("number", False):
            if x.shape[0] >= pipeline.LONG_SIGNAL:
                continue  # a global least squares per row of the candidates' table: too slow
            out[variant] = (
                mixed_choice(x, table, price, default_min_size(x.shape[0]))[0],
                "trends",
            )
            continue
        out[variant] = (
            refine(x, points, price, default_min_size(x.shape[0]), **refinement)[0],
            "trends",
        )
    return out


# ---------------------------------------------------------------------------
# Sections.


def load():
    return f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} logical CPUs"


def check(args, pool):
    """The model and the library give the same answer (so the library may stand in)."""
    series_list = tcpd_data.load_series(args.root)
    differ = 0
    for series in series_list:
        a = tavrik.detect(series.values, missing=MISSING)[1]
        b = pipeline.detect(series.values, missing=MISSING)[1]
        same = (
            list(a.change_points) == list(b.change_points)
            and a.representation == b.representation
            and (not a.change_points or np.isclose(a.penalty, b.penalty, rtol=1e-9))
        )
        differ += not same
    print(
        f"check: model and library differ on {differ} of {len(series_list)} TCPD series "
        f"(change points, representation, penalty)"
    )
    import synthetic

    differ = total = 0
    for make in synthetic.families().values():
        for seed in range(5):
            signal, _ = make(seed)
            a = tavrik.detect(signal)[1]
            b = pipeline.detect(signal)[1]
            total += 1
            differ += (
                list(a.change_points) != list(b.change_points)
                or a.representation != b.representation
            )
    print(f"check: model and library differ on {differ} of {total} synthetic signals")


def family_task(task):
    label, seeds = task
    import synthetic

    make = synthetic.families()[label]
    counts = {v: [0, 0] for v in VARIANTS}
    trends = 0
    for seed in seeds:
        signal, truth = make(seed)
        found = detect_variants(signal)
        trends += found["default"][1] == "trends"
        for variant, (points, _) in found.items():
            if len(points) == len(truth):
                counts[variant][0] += 1
                counts[variant][1] += bool(np.all(np.abs(np.subtract(points, truth)) <= MARGIN))
    return (
        label,
        {v: (e / len(seeds), c / len(seeds)) for v, (e, c) in counts.items()},
        trends / len(seeds),
    )


def synthetic_section(args, pool):
    import synthetic

    labels = list(synthetic.families())
    print(f"\n## synthetic families, {args.seeds} seeds: exact / all within {MARGIN} ({load()})\n")
    print("| family | kept as trends | " + " | ".join(VARIANTS) + " |")
    print("|---|---:|" + "---:|" * len(VARIANTS))
    totals = {v: [] for v in VARIANTS}
    for label, shares, trends in pool.map(
        family_task, [(label, range(args.seeds)) for label in labels]
    ):
        for v in VARIANTS:
            totals[v].append(shares[v])
        print(
            f"| {label} | {trends:.2f} | "
            + " | ".join(f"{shares[v][0]:.2f} / {shares[v][1]:.2f}" for v in VARIANTS)
            + " |",
            flush=True,
        )
    print(
        "| mean | | "
        + " | ".join("{:.3f} / {:.3f}".format(*np.mean(totals[v], axis=0)) for v in VARIANTS)
        + " |"
    )


def tcpd_task(series):
    found = detect_variants(series.values)
    return (
        series.name,
        found["default"][1],
        {
            v: (
                f1_score(series.annotations, points),
                covering(series.annotations, points, series.n_samples),
                points,
            )
            for v, (points, _) in found.items()
        },
    )


def tcpd_section(args, pool):
    series_list = tcpd_data.load_series(args.root)
    print(f"\n## TCPD dev, F1 (margin {MARGIN}) / cover ({load()})\n")
    print(
        "| series | representation | " + " | ".join(VARIANTS) + " | change points "
        "default -> schwarz |"
    )
    print("|---|---|" + "---:|" * len(VARIANTS) + "---|")
    totals = {v: [] for v in VARIANTS}
    for name, representation, scores in pool.map(tcpd_task, series_list):
        for v in VARIANTS:
            totals[v].append(scores[v][:2])
        moved = (
            f"{scores['default'][2]} -> {scores['schwarz'][2]}"
            if scores["default"][2] != scores["schwarz"][2]
            else ""
        )
        print(
            f"| {name} | {representation} | "
            + " | ".join(f"{scores[v][0]:.3f} / {scores[v][1]:.3f}" for v in VARIANTS)
            + f" | {moved} |",
            flush=True,
        )
    print(
        "| mean | | "
        + " | ".join("{:.3f} / {:.3f}".format(*np.mean(totals[v], axis=0)) for v in VARIANTS)
        + " |"
    )
    # The factor on the price chosen on 20 series (best mean F1 + mean cover, ties to 1),
    # scored on the 21st, in turn.
    factors = list(FACTORS) + ["default", "always"]
    scores = np.array([totals[v] for v in factors])
    held, chosen = [], []
    for j in range(scores.shape[1]):
        rest = np.delete(scores, j, axis=1).mean(axis=1).sum(axis=1)
        best = int(np.argmax(rest))
        held.append(scores[best, j])
        chosen.append(factors[best])
    f1, cover = np.mean(held, axis=0)
    print(
        f"\nLeave one out over {', '.join(factors)}: F1 {f1:.3f}, cover {cover:.3f}; chosen "
        + ", ".join(f"{v} x{chosen.count(v)}" for v in sorted(set(chosen)))
    )


def long_task(task):
    label, n, seed = task
    import long_signals

    signal, truth = long_signals.families()[label](n, seed)
    start = time.perf_counter()
    _, chosen = tavrik.detect(signal)
    detect_seconds = time.perf_counter() - start
    found = detect_variants(signal)
    refine_seconds = 0.0
    if chosen.representation == "trends" and chosen.change_points:
        x = prepared(signal)
        start = time.perf_counter()
        refine(x, chosen.change_points, chosen.penalty / (2 * x.shape[1] + 1), default_min_size(n))
        refine_seconds = time.perf_counter() - start
    out = {}
    for variant, (points, _) in found.items():
        found_points = np.asarray(points)
        hits = sum(
            bool(len(found_points)) and np.min(np.abs(found_points - t)) <= MARGIN for t in truth
        )
        out[variant] = (hits, len(truth))
    return label, n, out, detect_seconds, refine_seconds, chosen.representation


def long_section(args, pool):
    import long_signals

    sizes = (10_000, 100_000)
    tasks = [
        (label, n, seed)
        for label in long_signals.families()
        for n in sizes
        for seed in range(args.long_seeds)
    ]
    print(
        f"\n## bench/long_signals.py's families (9 change points), long route: true change "
        f"points within {MARGIN} ({load()})\n"
    )
    print(
        "| family | n | signals | kept as trends | "
        + " | ".join(VARIANTS)
        + " | detect (s) | refinement (s) |"
    )
    print("|---|---:|---:|---:|" + "---:|" * len(VARIANTS) + "---:|---:|")
    results = list(pool.map(long_task, tasks))
    for label in long_signals.families():
        for n in sizes:
            rows = [r for r in results if r[0] == label and r[1] == n]
            cells = [
                f"{100 * sum(r[2][v][0] for r in rows) / sum(r[2][v][1] for r in rows):.1f}%"
                if v in rows[0][2]
                else "-"
                for v in VARIANTS
            ]
            trends = np.mean([r[5] == "trends" for r in rows])
            print(
                f"| {label} | {n:,} | {len(rows)} | {trends:.2f} | "
                + " | ".join(cells)
                + f" | {np.median([r[3] for r in rows]):.3f} | "
                f"{np.median([r[4] for r in rows]):.3f} |",
                flush=True,
            )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sections", nargs="+", default=["check", "synthetic", "tcpd", "long"])
    parser.add_argument("--seeds", type=int, default=100)
    parser.add_argument("--long-seeds", type=int, default=6)
    parser.add_argument("--root", help="TCPD folder (as bench/tcpd.py)")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args(argv)
    with ProcessPoolExecutor(args.jobs) as pool:
        for name, section in (
            ("check", check),
            ("synthetic", synthetic_section),
            ("tcpd", tcpd_section),
            ("long", long_section),
        ):
            if name in args.sections:
                section(args, pool)


if __name__ == "__main__":
    main()
