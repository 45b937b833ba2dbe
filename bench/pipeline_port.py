"""The library's pipeline against the numpy model it was moved from: answers and time.

On the annotated TCPD series and on the seeded synthetic families of
synthetic.py, every variant of variants.py: how many choices (change points
and what was kept) differ between :func:`tavrik.detect` (``Call_Detect``)
and the numpy model (bench/model.py), and the two run times side by side
(medians per signal, and the ratio of their medians), then the times on
steps of n = 1,000 to 10,000 observations (exact route below 5,000, long
route from it).

    python bench/pipeline_port.py [--seeds 20] [--repeats 3]
"""

import argparse
import os
import time

import numpy as np

import tavrik
import tcpd_data
from model import pipeline as model
from synthetic import families
from variants import VARIANTS


def timed(function, *args, repeats=1, **options):
    """(answer, median seconds over repeats)."""
    seconds, answer = [], None
    for _ in range(repeats):
        start = time.perf_counter()
        answer = function(*args, **options)
        seconds.append(time.perf_counter() - start)
    return answer, float(np.median(seconds))


def compare(signals, options, repeats):
    """(signals, differing choices, median native s, median model s)."""
    differing, native_times, model_times = 0, [], []
    for x in signals:
        (_, ours), t_ours = timed(
            tavrik.detect, x, repeats=repeats, missing="interpolate", **options
        )
        (_, theirs), t_theirs = timed(
            model.detect, x, repeats=repeats, missing="interpolate", **options
        )
        differing += (ours.change_points, ours.representation) != (
            theirs.change_points,
            theirs.representation,
        )
        native_times.append(t_ours)
        model_times.append(t_theirs)
    return len(signals), differing, float(np.median(native_times)), float(np.median(model_times))


def report(name, signals, repeats):
    print(f"\n{name}: variant, signals, choices differing, median s library / numpy model (ratio)")
    for label, options in VARIANTS.items():
        count, differing, ours, theirs = compare(signals, options, repeats)
        print(
            f"  {label:28s} {count:4d} {differing:3d}   {ours * 1e3:8.2f} ms / "
            f"{theirs * 1e3:8.2f} ms ({theirs / ours:5.1f}x)",
            flush=True,
        )


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args(argv)
    print(f"load average {os.getloadavg()[0]:.1f}")
    try:
        series = [s.values for s in tcpd_data.load_series()]
    except (FileNotFoundError, OSError) as missing:
        print(f"TCPD series not found ({missing}); skipped")
        series = []
    if series:
        report("TCPD dev series", series, args.repeats)
    synthetic = [make(seed).signal for make in families().values() for seed in range(args.seeds)]
    report("synthetic families", synthetic, 1)
    print("\nsteps, d = 1 and 3: n, median s library / numpy model (ratio)")
    for n in (1000, 2000, 4999, 5000, 10000):
        for d in (1, 3):
            x = tavrik.datasets.piecewise_constant(n, 9, d, seed=n + d).signal
            _, ours = timed(tavrik.detect, x, repeats=args.repeats)
            _, theirs = timed(model.detect, x, repeats=args.repeats)
            print(
                f"  n = {n:6d}, d = {d}: {ours:7.3f} s / {theirs:7.3f} s ({theirs / ours:5.1f}x)",
                flush=True,
            )


if __name__ == "__main__":
    main()
