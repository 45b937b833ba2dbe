"""The frozen split of the accuracy material, and the real series scored on each part.

Rules of the default are designed on the design part and reported on the
report part (docs/accuracy.md).  The annotated series alternate in the order
of their names; the classical series are named with the change their source
documents; the synthetic families (bench/families.py) take seeds 0.. on the
design part and 10,000.. on the report part, some families on the report part
alone.  Frozen before any rule changed: never move a series between parts.

    python bench/split.py [--part both|design|report] [--library libtavrik.so]

prints F1 (margin 5) and cover of detect, of no change, and of ruptures Pelt
(l2 and normal, BIC-like penalties) on each part's real series.
"""

import argparse
import csv
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tavrik  # noqa: E402
from tavrik.metrics import covering, f1_score  # noqa: E402

import tcpd_data  # noqa: E402

TCPD_DESIGN = (
    "brent_spot",
    "children_per_woman",
    "gdp_croatia",
    "homeruns",
    "ozone",
    "quality_control_2",
    "quality_control_4",
    "rail_lines",
    "seatbelts",
    "uk_coal_employ",
    "usd_isk",
)
TCPD_REPORT = (
    "businv",
    "construction",
    "global_co2",
    "lga_passengers",
    "quality_control_1",
    "quality_control_3",
    "quality_control_5",
    "run_log",
    "shanghai_license",
    "unemployment_nl",
)

#: (name, R expression of the series, change points (0-based first of a new segment), source).
CLASSICAL_DESIGN = (
    (
        "Nile",
        "as.numeric(Nile)",
        [28],
        "annual flow at Aswan 1871-1970; falls from 1899 on (Cobb 1978)",
    ),
    (
        "Seatbelts front",
        "as.numeric(Seatbelts[, 'front'])",
        [169],
        "front-seat casualties 1969-1984; the seat-belt law of February 1983 (Harvey and Durbin 1986)",
    ),
    (
        "uspop",
        "as.numeric(uspop)",
        [],
        "US census population 1790-1970: smooth growth, no change documented",
    ),
)
CLASSICAL_REPORT = (
    (
        "UKDriverDeaths",
        "as.numeric(UKDriverDeaths)",
        [169],
        "drivers killed or seriously injured 1969-1984; the law of February 1983 (Harvey and Durbin 1986)",
    ),
    (
        "RealInt",
        "{suppressMessages(library(strucchange)); data(RealInt); as.numeric(RealInt)}",
        [47, 79],
        "US ex-post real interest rate 1961Q1-1986Q3; breaks 1972Q3 and 1980Q3 (Bai and Perron 2003)",
    ),
)


def classical(entries):
    """[(name, values, change points)] read from R; [] when R is not there."""
    with tempfile.TemporaryDirectory() as folder:
        script = "; ".join(
            f"write.csv({expr}, file.path('{folder}', '{i}.csv'), row.names=FALSE)"
            for i, (_, expr, _, _) in enumerate(entries)
        )
        try:
            subprocess.run(["Rscript", "-e", script], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            return []
        out = []
        for i, (name, _, points, _) in enumerate(entries):
            with open(os.path.join(folder, f"{i}.csv")) as handle:
                values = np.array([float(row[0]) for row in list(csv.reader(handle))[1:]])
            out.append((name, values[:, None], [points]))
    return out


def annotated(names):
    return [(s.name, s.values, s.annotations) for s in tcpd_data.load_series(names=names)]


def _ruptures(cost):
    import ruptures

    def run(x):
        n, d = x.shape
        if cost == "l2":
            sigma = np.median(np.abs(np.diff(x, axis=0)), axis=0) * 1.4826 / np.sqrt(2)
            pen = (d + 1) * float(np.mean(sigma**2)) * np.log(n)
        else:
            pen = (d + d * (d + 1) // 2 + 1) * np.log(n)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return (
                ruptures.Pelt(model=cost, min_size=5, jump=1)
                .fit(x)
                .predict(pen=max(pen, 1e-12))[:-1]
            )

    return run


METHODS = {
    "detect": lambda x: tavrik.detect(x, missing="interpolate")[1].change_points,
    "no change": lambda x: [],
    "ruptures l2 BIC": _ruptures("l2"),
    "ruptures normal BIC": _ruptures("normal"),
}


def _filled(x):
    x = np.array(x, float)
    for c in range(x.shape[1]):
        bad = ~np.isfinite(x[:, c])
        if bad.any():
            x[bad, c] = np.interp(np.flatnonzero(bad), np.flatnonzero(~bad), x[~bad, c])
    return x


def score(series):
    """{method: (F1, cover, [per-series answer])} averaged over series."""
    out = {}
    for label, method in METHODS.items():
        f1s, covers, answers = [], [], []
        for name, values, annotations in series:
            x = values if label == "detect" else _filled(values)
            points = [int(p) for p in method(x)]
            f1s.append(f1_score(annotations, points))
            covers.append(covering(annotations, points, len(values)))
            answers.append((name, points))
        out[label] = (float(np.mean(f1s)), float(np.mean(covers)), answers)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="a libtavrik.so to load instead of the package's")
    parser.add_argument("--answers", action="store_true", help="print detect's change points")
    parser.add_argument(
        "--part",
        choices=("both", "design", "report"),
        default="both",
        help="which side of the frozen split is scored",
    )
    args = parser.parse_args()
    if args.library:
        tavrik.load_library(args.library)
    parts = {"design": (TCPD_DESIGN, CLASSICAL_DESIGN), "report": (TCPD_REPORT, CLASSICAL_REPORT)}
    print("| part | material | series | " + " | ".join(f"{m} F1 / cover" for m in METHODS) + " |")
    print("|---|---|---|" + "---|" * len(METHODS))
    for part, (names, entries) in parts.items():
        if args.part not in ("both", part):
            continue
        for material, series in (
            ("annotated", annotated(names)),
            ("classical", classical(entries)),
        ):
            scores = score(series)
            cells = " | ".join(f"{f:.3f} / {c:.3f}" for f, c, _ in scores.values())
            print(f"| {part} | {material} | {len(series)} | {cells} |")
            if args.answers:
                print("    " + "; ".join(f"{n} {p}" for n, p in scores["detect"][2]))


if __name__ == "__main__":
    main()
