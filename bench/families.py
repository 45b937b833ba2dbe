"""The families a statistician checks first, beside the peers, on one part of the split.

Each family draws its signals from ``tavrik.datasets`` (or, for counts and a
change of correlation, from the same seeded generator), on the seeds of one
part of the frozen split (docs/accuracy.md): ``design`` seeds 0..S-1,
``report`` seeds 10,000..10,000+S-1; families marked report-only are drawn
for the report part alone.  For detect and each peer it prints the share of
signals answered exactly right: the true number of change points, each found
within MARGIN observations (none, for a change-free family).

Peers, where installed: ruptures Pelt with a BIC-like penalty per cost (l2:
2 sigma^2 log n with sigma from the median absolute first difference;
normal: 3 log n, a mean, a variance and a position; rbf: log n),
fastcpd's ``detect_mean`` and changepoint-doctor's Pelt at their defaults,
strucchange's ``breakpoints(y ~ 1)`` by BIC (R, n <= 2,000).

    python bench/families.py [--part design|report] [--seeds 30] [--peers all|none]
        [--family WORD] [--library libtavrik.so] [--quadratic-longest 2000]
"""

import argparse
import os
import subprocess
import tempfile
import time
import warnings

import numpy as np

import tavrik
from tavrik import datasets

MARGIN = 5
FIRST_SEED = {"design": 0, "report": 10_000}


def _steps(n, points, levels, **noise):
    return lambda seed: datasets.piecewise_constant(
        n, points, means=np.asarray(levels, float).reshape(len(levels), -1), seed=seed, **noise
    )


def _variance(n, points, scales):
    """Mean 0, the noise's scale changing at points: one draw per segment from one generator."""

    def draw(seed):
        rng = np.random.default_rng(seed)
        bounds = [0, *points, n]
        pieces = [
            datasets.piecewise_constant(b - a, [], means=[[0.0]], noise=s, seed=rng).signal
            for a, b, s in zip(bounds, bounds[1:], scales)
        ]
        return datasets.Dataset(np.vstack(pieces), list(points))

    return draw


def _alternating(seed):
    x, truth = datasets.piecewise_constant(
        450, 8, min_size=30, means=np.array([[0.0], [10.0]] * 4 + [[0.0]]), seed=seed
    )
    return datasets.Dataset(x, truth)


def _gross_value(seed):
    x, truth = datasets.piecewise_constant(300, [100, 200], means=[[0.0], [3.0], [0.0]], seed=seed)
    x = x.copy()
    x[50, 0] = 1e30
    return datasets.Dataset(x, truth)


def _counts(kind, n, points, rates):
    def draw(seed):
        rng = np.random.default_rng(seed)
        bounds = [0, *points, n]
        parts = [
            rng.poisson(r, b - a) if kind == "poisson" else rng.exponential(1.0 / r, b - a)
            for a, b, r in zip(bounds, bounds[1:], rates)
        ]
        return datasets.Dataset(np.concatenate(parts).astype(float)[:, None], list(points))

    return draw


def _correlation(seed):
    rng = np.random.default_rng(seed)
    z = rng.standard_normal((1000, 2))
    x = z.copy()
    x[500:, 1] = 0.9 * z[500:, 0] + np.sqrt(1 - 0.81) * z[500:, 1]
    return datasets.Dataset(x, [500])


def _correlated(seed):
    rng = np.random.default_rng(seed)
    z = rng.standard_normal((1000, 2))
    z[:, 1] = 0.9 * z[:, 0] + np.sqrt(1 - 0.81) * z[:, 1]
    return datasets.Dataset(z, [])


def _one_column_of_ten(seed):
    means = np.zeros((2, 10))
    means[1, 0] = 2.0
    return datasets.piecewise_constant(300, [150], 10, means=means, seed=seed)


def _short_segments(seed):
    points = list(range(100, 10_000, 100))
    return datasets.piecewise_constant(
        10_000, points, means=np.array([[0.0], [2.0]] * 50), seed=seed
    )


def _drifting_walk(seed):
    x, _ = datasets.random_walk(1000, seed=seed)
    return datasets.Dataset(x + 0.1 * np.arange(1000)[:, None], [])


def _sinusoid(seed):
    x, _ = datasets.piecewise_constant(
        1000, [], means=[[0.0]], period=200, amplitude=2.0, seed=seed
    )
    return datasets.Dataset(x, [])


def _outlier(seed):
    x, _ = datasets.piecewise_constant(500, [], means=[[0.0]], seed=seed)
    x = x.copy()
    x[250, 0] += 20.0
    return datasets.Dataset(x, [])


def _growth(seed):
    t = np.arange(200)
    x, _ = datasets.piecewise_constant(200, [], means=[[0.0]], noise=0.2, seed=seed)
    return datasets.Dataset(x + 10.0 / (1.0 + np.exp(-(t - 100) / 30.0))[:, None], [])


#: (label, draw(seed) -> Dataset, parts): the families of the split.
FAMILIES = (
    ("step 1 sd at the middle, n=120", _steps(120, [60], [[0], [1]]), "both"),
    ("step 1.5 sd, n=120", _steps(120, [60], [[0], [1.5]]), "both"),
    ("variance 1 -> 3 -> 1, n=600", _variance(600, [200, 400], [1, 3, 1]), "both"),
    ("variance 1 -> 3 -> 1, n=1000", _variance(1000, [333, 666], [1, 3, 1]), "report"),
    ("alternating 0/10, 8 changes, n=450", _alternating, "both"),
    (
        "seasonal (12, amp 3) + step 2.5, n=240",
        lambda s: datasets.piecewise_constant(
            240, [120], means=[[0.0], [2.5]], period=12, amplitude=3.0, seed=s
        ),
        "both",
    ),
    ("two 3 sd steps + one value 1e30, n=300", _gross_value, "both"),
    ("Poisson counts 2 -> 6, n=400", _counts("poisson", 400, [200], [2.0, 6.0]), "both"),
    (
        "exponential rates 1 -> 4 -> 2, n=1000",
        _counts("exponential", 1000, [333, 666], [1.0, 4.0, 2.0]),
        "both",
    ),
    ("step 3 in t(3) noise, n=200", _steps(200, [100], [[0], [3]], df=3), "both"),
    ("step 3 in t(2) noise, n=200", _steps(200, [100], [[0], [3]], df=2), "report"),
    ("correlation 0 -> 0.9, 2 columns, n=1000", _correlation, "both"),
    ("step 2 in one column of ten, n=300", _one_column_of_ten, "report"),
    ("99 alternating steps of 2, n=10000", _short_segments, "both"),
    (
        "steps of 0.5 sd every 1000, n=5000",
        _steps(5000, [1000, 2000, 3000, 4000], [[0], [0.5], [0], [0.5], [0]]),
        "both",
    ),
    ("no change: white n=50", lambda s: datasets.piecewise_constant(50, [], seed=s), "both"),
    ("no change: white n=1000", lambda s: datasets.piecewise_constant(1000, [], seed=s), "both"),
    (
        "no change: AR(0.5) n=500",
        lambda s: datasets.piecewise_constant(500, [], ar=0.5, seed=s),
        "both",
    ),
    (
        "no change: AR(0.9) n=1000",
        lambda s: datasets.piecewise_constant(1000, [], ar=0.9, seed=s),
        "both",
    ),
    ("no change: walk with drift n=1000", _drifting_walk, "both"),
    ("no change: sinusoid + noise n=1000", _sinusoid, "both"),
    ("no change: one 20 sd outlier n=500", _outlier, "both"),
    ("no change: logistic growth n=200", _growth, "both"),
    (
        "no change: seasonal (12, amp 3) n=240",
        lambda s: datasets.piecewise_constant(240, [], period=12, amplitude=3.0, seed=s),
        "both",
    ),
    ("no change: 2 columns correlated 0.9, n=1000", _correlated, "both"),
)


def exactly_right(found, truth, margin=MARGIN):
    found = sorted(int(p) for p in found)
    return len(found) == len(truth) and all(abs(f - t) <= margin for f, t in zip(found, truth))


def _noise_sd(x):
    """Per column: 1.4826 median |first difference| / sqrt 2, never 0."""
    mad = np.median(np.abs(np.diff(x, axis=0)), axis=0) * 1.4826 / np.sqrt(2.0)
    return np.where(mad > 0, mad, 1.0)


def _ruptures(cost):
    import ruptures as rpt

    def run(x):
        n, d = x.shape
        if cost == "l2":
            y = x / _noise_sd(x)
            pen = 2.0 * d * np.log(n)
        elif cost == "normal":
            y, pen = x, (d + d * (d + 1) / 2 + 1) * np.log(n)
        else:
            y, pen = x / _noise_sd(x), np.log(n)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return rpt.Pelt(model=cost, min_size=2, jump=1).fit(y).predict(pen=pen)[:-1]

    return run


def _fastcpd(x):
    import fastcpd

    return list(fastcpd.detect_mean(x[:, 0] if x.shape[1] == 1 else x).cp_set)


def _doctor(cost):
    def run(x):
        import cpd

        return list(cpd.detect_offline(np.ascontiguousarray(x), cost=cost).change_points)

    return run


def _detect(x):
    return tavrik.detect(x)[1].change_points


def _strucchange(signals):
    """breakpoints(y ~ 1) by BIC for every univariate signal, in one R session."""
    with tempfile.TemporaryDirectory() as folder:
        for i, x in enumerate(signals):
            np.savetxt(os.path.join(folder, f"{i}.txt"), x[:, 0])
        script = (
            "suppressMessages(library(strucchange)); args <- commandArgs(TRUE);"
            "for (i in seq_len(as.integer(args[2])) - 1) {"
            " y <- scan(file.path(args[1], paste0(i, '.txt')), quiet = TRUE);"
            " h <- max(3, floor(0.05 * length(y)));"
            " b <- breakpoints(y ~ 1, h = h)$breakpoints;"
            " cat(if (all(is.na(b))) '' else paste(b, collapse = ' '), '\\n', sep = '') }"
        )
        out = subprocess.run(
            ["Rscript", "-e", script, folder, str(len(signals))],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.splitlines()
    # R's break is the last observation of a segment (1-based): ours is the next one (0-based).
    return [[int(v) for v in line.split()] for line in out]


PEERS = {
    "ruptures l2": _ruptures("l2"),
    "ruptures normal": _ruptures("normal"),
    "ruptures rbf": _ruptures("rbf"),
    "fastcpd mean": _fastcpd,
    "doctor l2": _doctor("l2"),
    "doctor normal": _doctor("normal"),
}
#: Longest signal each slow peer is run on (quadratic time).
PEER_LONGEST = {"ruptures rbf": 2000, "ruptures normal": 5000, "strucchange": 2000}


def run_family(draw, seeds, peers):
    data = [draw(seed) for seed in seeds]
    n = data[0].signal.shape[0]
    scores = {}
    start = time.perf_counter()
    scores["detect"] = np.mean([exactly_right(_detect(x), t) for x, t in data])
    seconds = (time.perf_counter() - start) / len(data)
    for name in peers:
        if n > PEER_LONGEST.get(name, np.inf):
            scores[name] = None
            continue
        try:
            if name == "strucchange":
                if (
                    data[0].signal.shape[1] > 1
                    or not np.all(np.isfinite(np.vstack([x for x, _ in data])))
                    or np.abs(np.vstack([x for x, _ in data])).max() > 1e15
                ):
                    scores[name] = None
                    continue
                found = _strucchange([x for x, _ in data])
                scores[name] = np.mean([exactly_right(f, t) for f, (_, t) in zip(found, data)])
            else:
                scores[name] = np.mean([exactly_right(PEERS[name](x), t) for x, t in data])
        except Exception:  # a peer that fails on a family scores nothing there
            scores[name] = 0.0
    return scores, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--part", choices=tuple(FIRST_SEED), default="design")
    parser.add_argument("--seeds", type=int, default=30)
    parser.add_argument("--peers", choices=("all", "none"), default="all")
    parser.add_argument("--family", default="", help="only families whose label holds this")
    parser.add_argument("--library", help="a libtavrik.so to load instead of the package's")
    parser.add_argument(
        "--quadratic-longest",
        type=int,
        default=2000,
        help="longest signal ruptures rbf and strucchange run on (20 s each at 1,000)",
    )
    args = parser.parse_args()
    if args.library:
        tavrik.load_library(args.library)
    PEER_LONGEST.update(
        {"ruptures rbf": args.quadratic_longest, "strucchange": args.quadratic_longest}
    )
    peers = [] if args.peers == "none" else [*PEERS, "strucchange"]
    available = []
    for name in peers:
        try:
            if name.startswith("ruptures"):
                import ruptures  # noqa: F401
            elif name.startswith("fastcpd"):
                import fastcpd  # noqa: F401
            elif name.startswith("doctor"):
                import cpd  # noqa: F401
            elif (
                subprocess.run(
                    ["Rscript", "-e", "library(strucchange)"], capture_output=True
                ).returncode
                != 0
            ):
                continue
            available.append(name)
        except (ImportError, FileNotFoundError):
            pass
    seeds = range(FIRST_SEED[args.part], FIRST_SEED[args.part] + args.seeds)
    columns = ["detect", *available]
    print(
        f"part {args.part}, seeds {seeds.start}..{seeds.stop - 1}, exactly right "
        f"(number and each within {MARGIN}); '-' not run\n"
    )
    print("| family | " + " | ".join(columns) + " | detect s/signal |")
    print("|---|" + "---|" * (len(columns) + 1))
    for label, draw, parts in FAMILIES:
        if args.family not in label or parts not in ("both", args.part):
            continue
        scores, seconds = run_family(draw, seeds, available)
        cells = ["-" if scores[c] is None else f"{scores[c]:.2f}" for c in columns]
        print(f"| {label} | " + " | ".join(cells) + f" | {seconds:.3f} |", flush=True)


if __name__ == "__main__":
    main()
