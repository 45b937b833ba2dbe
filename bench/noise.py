"""The noise statistics in the library against their numpy reference, side by side.

Each task is timed for the library (through tavrik.selection.noise) and for
the numpy reference (python/tests/reference/noise.py) in turn within every
repetition; medians, the ratio numpy / library (above 1: the library is
faster) and the largest relative difference of the values.

- kernel: noise_variance, long-run, around the means, under the Gaussian
  (bandwidth 2 d) and the linear kernel, with 9 change points and with n / 8
  (segments of 8 observations, as a table grown to many segments has).
- residuals: least_squares_penalty around the means and the lines, 9 change
  points, up to n = 10^6 (the long route's noise).

    python bench/noise.py [--build build] [--repeats 5] [--sections kernel residuals]

Signals: piecewise constant, 10 segments, unit noise (compare.piecewise_signal).
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from compare import import_tavrik, piecewise_signal, timed  # noqa: E402

KERNEL_SIZES = (1_000, 5_000, 20_000)
RESIDUAL_SIZES = (10_000, 100_000, 1_000_000)


def side_by_side(name, library, numpy_version, repeats):
    times = {"library": [], "numpy": []}
    values = {}
    for _ in range(repeats):
        for key, fn in (("library", library), ("numpy", numpy_version)):
            times[key].append(timed(lambda: values.__setitem__(key, fn())))
    lib, ref = statistics.median(times["library"]), statistics.median(times["numpy"])
    difference = abs(values["library"] - values["numpy"]) / max(abs(values["numpy"]), 1e-300)
    print(
        f"{name:44s} library {lib * 1e3:9.2f} ms  numpy {ref * 1e3:10.2f} ms  "
        f"ratio {ref / lib:7.1f}  rel. difference {difference:.1e}",
        flush=True,
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, os.pardir, "build"))
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--sections", nargs="+", default=["kernel", "residuals"])
    args = parser.parse_args()
    import_tavrik(args.build)
    from reference import noise as reference
    from tavrik.selection import noise

    print(f"load average {os.getloadavg()[0]:.2f}; medians of {args.repeats}")
    for d in (1, 3):
        if "kernel" in args.sections:
            for n in KERNEL_SIZES:
                x = piecewise_signal(n, d, 9)
                for cuts in (9, n // 8):
                    points = [n * k // (cuts + 1) for k in range(1, cuts + 1)]
                    for kernel, parameter in (("gaussian", 2.0 * d), ("linear", None)):
                        side_by_side(
                            f"{kernel} n={n} d={d} segments={cuts + 1}",
                            lambda: noise.noise_variance(
                                x, kernel, parameter, change_points=points
                            ),
                            lambda: reference.noise_variance(
                                x, kernel, parameter, change_points=points
                            ),
                            args.repeats,
                        )
        if "residuals" in args.sections:
            for n in RESIDUAL_SIZES:
                x = piecewise_signal(n, d, 9)
                points = [n * k // 10 for k in range(1, 10)]
                for around in ("means", "lines"):
                    side_by_side(
                        f"least squares around {around} n={n} d={d}",
                        lambda: noise.least_squares_penalty(x, points, around),
                        lambda: reference.least_squares_penalty(x, points, around),
                        args.repeats,
                    )


if __name__ == "__main__":
    main()
