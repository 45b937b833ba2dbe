"""Penalised segmentation: the pruned search, the table method it replaces, and ruptures.

One run, medians of repeated timings per case, and whether the breakpoints agree:

    python bench/penalised.py [--build build] [--repeats 5] [--kinds linear rbf dynp]
"""

import argparse
import dataclasses
import os
import statistics

from compare import import_tavrik, piecewise_signal, timed

CASES = [  # (n, kernel or "dynp", penalties)
    (2000, "linear", (2.0, 20.0, 200.0)),
    (2000, "rbf", (1.0, 5.0, 20.0)),
    (2000, "dynp", (2.0, 20.0, 200.0)),
    (10000, "linear", (2.0, 20.0, 200.0)),
    (10000, "rbf", (1.0, 5.0, 20.0)),
    (10000, "dynp", (2.0, 20.0, 200.0)),
]


def estimators(tavrik, rpt, kind, x):
    """(tavrik estimator, ruptures estimator) fitted to x, on the same cost."""
    if kind == "dynp":
        return (tavrik.Dynp(model="l2", jump=10, min_size=2).fit(x),
                rpt.Pelt(model="l2", jump=10, min_size=2).fit(x))
    if kind == "linear":
        return (tavrik.KernelCPD(kernel="linear", min_size=2).fit(x),
                rpt.KernelCPD(kernel="linear", min_size=2).fit(x))
    gamma = 1.0 / tavrik.median_heuristic(x)
    return (tavrik.KernelCPD(kernel="rbf", min_size=2, params={"gamma": gamma}).fit(x),
            rpt.KernelCPD(kernel="rbf", min_size=2, params={"gamma": gamma}).fit(x))


def table_method(methods):
    """The methods table with the pruned search switched off."""
    return {name: dataclasses.replace(m, search=None) for name, m in methods.METHODS.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default="build")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--kinds", nargs="+", default=["linear", "rbf", "dynp"])
    args = parser.parse_args()
    tavrik = import_tavrik(os.path.abspath(args.build))
    import ruptures as rpt
    from tavrik import methods
    searched, tables = dict(methods.METHODS), table_method(methods)
    print(f"{'case':<22}{'pen':>7}{'search':>10}{'tables':>10}{'ruptures':>10}"
          f"{'tables/search':>15}{'ruptures/search':>17}  same")
    for n, kind, penalties in (case for case in CASES if case[1] in args.kinds):
        x = piecewise_signal(n, 1, 10)
        ours, theirs = estimators(tavrik, rpt, kind, x)
        for pen in penalties:
            found = {}

            def ours_with(table):
                methods.METHODS.update(table)
                ours.result_ = None
                found[id(table)] = ours.predict(pen=pen)

            times = {"search": [], "tables": [], "ruptures": []}
            for _ in range(args.repeats):
                times["search"].append(timed(lambda: ours_with(searched)))
                times["tables"].append(timed(lambda: ours_with(tables)))
                times["ruptures"].append(timed(lambda: found.update(r=theirs.predict(pen=pen))))
            methods.METHODS.update(searched)
            med = {k: statistics.median(v) for k, v in times.items()}
            same = (found[id(searched)] == found[id(tables)],
                    found[id(searched)] == found["r"])
            print(f"{kind + ' n=' + str(n):<22}{pen:>7g}{med['search']:>10.4f}"
                  f"{med['tables']:>10.4f}{med['ruptures']:>10.4f}"
                  f"{med['tables'] / med['search']:>15.2f}{med['ruptures'] / med['search']:>17.2f}"
                  f"  tables={same[0]} ruptures={same[1]} (k={len(found[id(searched)]) - 1})",
                  flush=True)


if __name__ == "__main__":
    main()
