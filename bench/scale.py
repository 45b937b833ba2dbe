"""The unit of a signal changes no answer: c times a signal, c = 1e-150 .. 1e150.

For every method of the default pipeline (its levels by the kernel, binary
or restricted segmentation, and the full choice between levels and trends;
also on the long signals' route),
and for a fixed number of change points of every method and kernel, the
change points of c x are compared with those of x, for every power of ten
c from 1e-150 to 1e150, standardised (the default) and as given (the
command line's --no-scale).  A value as given that the arithmetic cannot
take is refused with a message; that counts as refused, not as a differing
answer.

    python bench/scale.py [--decades 150] [--step 1]
"""

import argparse

from tavrik import datasets, methods
from tavrik.errors import InvalidValueError
from tavrik.selection.pipeline import detect, prepare


def signals():
    """A step signal in two columns and a kinked trend: both must keep their changes."""
    steps = datasets.piecewise_constant(
        180, [60, 120], 2, means=[[0, 0], [3, -2], [1, 2]], noise=0.5, seed=3
    ).signal
    kinked = datasets.piecewise_linear(200, [90], slopes=[0.0, 0.5], seed=4).signal
    return {"steps": steps, "kinked": kinked}


def answers():
    """label -> f(signal, scale): change points."""
    out = {
        f"detect {method}": (
            lambda x, scale, m=method: detect(x, method=m, scale=scale)[1].change_points
        )
        for method in ("kernel", "binseg", "restricted")
    }
    out["detect, long route"] = lambda x, scale: (
        detect(x, scale=scale, route="long")[1].change_points
    )
    for kernel in methods.KERNELS:
        out[f"kernel {kernel}, 2 changes"] = lambda x, scale, k=kernel: methods.run(
            "kernel", prepare(x, scale), 2, kernel=k, min_size=5
        ).change_points(2)
    for method in ("binseg", "restricted", "trend"):
        out[f"{method}, 2 changes"] = lambda x, scale, m=method: methods.run(
            m, prepare(x, scale), 2
        ).change_points(2)
    return out


def outcome(answer, x, scale):
    try:
        return tuple(answer(x, scale))
    except InvalidValueError:
        return "refused"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--decades", type=int, default=150)
    parser.add_argument("--step", type=int, default=1, help="decades between scales")
    args = parser.parse_args(argv)
    exponents = range(-args.decades, args.decades + 1, args.step)
    print(
        f"c = 10^e, e = {-args.decades}..{args.decades} step {args.step}: scales with the "
        f"same change points as c = 1 / refused / different (and the exponents that differ)\n"
    )
    print("answer".ljust(30) + "".join(f"{s:>24}" for s in ("standardised", "as given")))
    worst = 0
    for label, answer in answers().items():
        cells = []
        for scale in (True, False):
            counts = {"same": 0, "refused": 0, "different": []}
            for name, x in signals().items():
                expected = outcome(answer, x, scale)
                for e in exponents:
                    got = outcome(answer, x * 10.0**e, scale)
                    if got == expected:
                        counts["same"] += 1
                    elif got == "refused":
                        counts["refused"] += 1
                    else:
                        counts["different"].append(f"{name} {e}")
            worst = max(worst, len(counts["different"]))
            cells.append(
                f"{counts['same']} / {counts['refused']} / {len(counts['different'])}".rjust(24)
            )
            if counts["different"]:
                cells[-1] += f" ({', '.join(counts['different'][:6])})"
        print(label.ljust(30) + "".join(cells), flush=True)
    print(f"\nanswers that differ from c = 1 anywhere: {worst}")


if __name__ == "__main__":
    main()
