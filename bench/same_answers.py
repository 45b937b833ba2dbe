"""Whether two builds of the library give `tavrik.detect` the same answers, bit for bit.

Runs detect on a few hundred seeded signals (steps, trends, changes of
spread, random walks, steps in AR(1) noise, white noise; d = 1 to 5,
n = 12 to 20,000; the default and a few options) once with each library,
each in its own process, and compares everything the answer holds: the
change points, the representation, the penalty, the criterion, the models'
criteria, the table's costs and rows, its completeness and the kernel's
parameter. Floats are compared by their bits (``float.hex``).

    python bench/same_answers.py --reference /path/to/old/libtavrik.so [--library build/libtavrik.so]
        [--cases 300]

(without --library, the copy installed in the package).

Exit status 1 when any answer differs; the differing cases are listed.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

#: Lengths drawn from, both routes and the switch between them included.
LENGTHS = (
    12,
    13,
    20,
    31,
    50,
    77,
    120,
    200,
    333,
    500,
    800,
    1000,
    1500,
    2500,
    4999,
    5000,
    7000,
    12000,
    20000,
)
OPTIONS = (
    {},
    {},
    {},
    {"representation": "levels"},
    {"representation": "trends"},
    {"representation": "differences"},
    {"kernel": "linear"},
    {"route": "exact"},
)
#: The child's name for the copy installed in the package.
INSTALLED = "-"
#: The exact route is quadratic: options that force it stay below this length.
EXACT_LONGEST = 3000


def case(index):
    """(signal, options) of case `index`, seeded by it."""
    from tavrik import datasets

    rng = np.random.default_rng(index)
    n = int(rng.choice(LENGTHS))
    d = int(rng.integers(1, 6)) if rng.random() < 0.5 else 1
    options = dict(OPTIONS[index % len(OPTIONS)])
    if n > EXACT_LONGEST and (options.get("route") == "exact" or "kernel" in options):
        options = {}
    family = index % 6
    changes = int(rng.integers(0, max(1, min(6, n // 20)) + 1))
    if family == 0:
        x, _ = datasets.piecewise_constant(n, changes, d, seed=index)
    elif family == 1:
        x, _ = datasets.piecewise_linear(n, changes, d, seed=index)
    elif family == 2:
        bounds = np.sort(rng.choice(np.arange(1, n), size=min(changes, n - 1), replace=False))
        spread = np.repeat(
            rng.choice([1.0, 3.0], size=len(bounds) + 1), np.diff(np.r_[0, bounds, n])
        )
        x = rng.standard_normal((n, d)) * spread[:, None]
    elif family == 3:
        x, _ = datasets.random_walk(n, d, seed=index)
    elif family == 4:
        x, _ = datasets.piecewise_constant(n, changes, d, ar=0.5, seed=index)
    else:
        x = rng.standard_normal((n, d))
    x = np.asarray(x, dtype=float).reshape(n, -1)
    if rng.random() < 0.1:
        x[rng.integers(0, n)] = 1e30  # a gross value
    if rng.random() < 0.1:
        x = np.round(x, 1)  # ties
    return x, options


def bits(value):
    if isinstance(value, (float, np.floating)):
        return float(value).hex()
    if isinstance(value, dict):
        return {key: bits(item) for key, item in value.items()}
    if isinstance(value, (list, tuple, np.ndarray)):
        return [bits(item) for item in value]
    if isinstance(value, (np.integer,)):
        return int(value)
    return value


def answers(library, cases):
    """Every case's answer with `library`, as JSON-able bits."""
    import tavrik

    tavrik.load_library(None if library == INSTALLED else library)
    out = []
    for index in range(cases):
        x, options = case(index)
        table, selection = tavrik.detect(x, **options)
        out.append(
            bits(
                {
                    "options": options,
                    "change_points": list(selection.change_points),
                    "representation": selection.representation,
                    "penalty": selection.penalty,
                    "criterion": np.asarray(selection.criterion, dtype=float),
                    "models": dict(selection.models),
                    "costs": np.asarray(table.costs, dtype=float),
                    "rows": [list(row) for row in table.point_table],
                    "complete": bool(table.complete),
                    "params": repr(table.params),
                }
            )
        )
    return out


def run(library, cases):
    with tempfile.NamedTemporaryFile("r", suffix=".json") as result:
        subprocess.run(
            [
                sys.executable,
                __file__,
                "--child",
                library or INSTALLED,
                "--cases",
                str(cases),
                "--out",
                result.name,
            ],
            check=True,
            env={**os.environ, "OPENBLAS_NUM_THREADS": "1"},
        )
        return json.load(open(result.name))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--reference", help="the library to compare with")
    parser.add_argument(
        "--library", default="", help="the library to check (default: the installed copy)"
    )
    parser.add_argument("--cases", type=int, default=300)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--out", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        with open(args.out, "w") as handle:
            json.dump(answers(args.child, args.cases), handle)
        return 0
    if not args.reference:
        parser.error("--reference is needed")
    ours, theirs = run(args.library, args.cases), run(args.reference, args.cases)
    differing = [i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b]
    for i in differing:
        keys = [key for key in ours[i] if ours[i][key] != theirs[i][key]]
        x, options = case(i)
        print(f"case {i}: n = {x.shape[0]}, d = {x.shape[1]}, options {options}: differ in {keys}")
    print(f"{args.cases - len(differing)} of {args.cases} answers identical")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
