"""The piecewise-linear table (trend_segmentation) in the library against the
numpy programme it replaced (python/tests/reference/trend.py), side by side.

    python bench/trend_table.py [--build build] [--repeats 3] [--sizes 2000 5000]
        [--dims 1 3] [--segments 16 100]

Signal: tavrik.datasets.piecewise_linear, 4 kinks, unit noise; min_size 3 and
the default grid (every position up to 2,000 observations, then a step that
keeps about 2,000 ends). Within every repetition each programme runs once in
turn; medians, the ratio numpy / library and whether the tables agree bit for bit.
"""

import argparse
import os
import statistics

import numpy as np

from compare import ROOT, import_tavrik, timed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sizes", type=int, nargs="+", default=[2000, 5000])
    parser.add_argument("--dims", type=int, nargs="+", default=[1, 3])
    parser.add_argument("--segments", type=int, nargs="+", default=[16, 100])
    args = parser.parse_args()
    tavrik = import_tavrik(args.build)
    from reference.trend import trend_tables
    from tavrik import datasets
    from tavrik.methods.grid import ends_on_grid
    from tavrik.methods.trend import default_jump

    print(f"load average before: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print(
        f"{'n':>6} {'d':>2} {'K':>4} {'ends':>5} {'numpy s':>9} {'library s':>10} {'ratio':>7}  same bits"
    )
    for n in args.sizes:
        for d in args.dims:
            kinks = [n // 5 * k for k in range(1, 5)]
            x = datasets.piecewise_linear(n, kinks, d, seed=5).signal
            ends = ends_on_grid(n, default_jump(n), 3)
            for K in args.segments:
                times, tables = {"numpy": [], "library": []}, {}
                for _ in range(args.repeats):
                    times["numpy"].append(
                        timed(lambda: tables.update(numpy=trend_tables(x, ends, 3, K)))
                    )
                    times["library"].append(
                        timed(
                            lambda: tables.update(
                                library=tavrik.trend_segmentation(
                                    x, max_change_points=K - 1, min_size=3
                                )
                            )
                        )
                    )
                numpy_cost, numpy_back = tables["numpy"]
                result = tables["library"]
                same = result.cost_table.tobytes() == numpy_cost.tobytes() and np.array_equal(
                    result.back_table, np.where(np.isinf(numpy_cost), -1, numpy_back)
                )
                a, b = statistics.median(times["numpy"]), statistics.median(times["library"])
                print(
                    f"{n:>6} {d:>2} {K:>4} {len(ends):>5} {a:>9.3f} {b:>10.4f} {a / b:>7.1f}  {same}",
                    flush=True,
                )
    print(f"load average after: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
