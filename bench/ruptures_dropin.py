#!/usr/bin/env python3
"""Each estimator and cost of ruptures against tavrik's, on the same signals, in one run.

For every (estimator, cost) pair both libraries fit and predict on the same
seeded signal, one after the other within each repetition (so that the load
of a shared machine falls on both alike); the table gives the median times,
their ratio (ruptures / tavrik) and whether the breakpoints agree: "same",
"tie" (other points, same number and the same total cost), "better" (Pelt:
tavrik's penalised cost is lower, ruptures' pruning having lost the optimum)
or "differ".  Each run of a case is stopped after --timeout seconds
(then the time reads "> T").

    python3 bench/ruptures_dropin.py [--n 10000] [--repetitions 3] [--timeout 120]
        [--only Binseg,Pelt] [--models l2,rbf] [--json out.json]

Needs ruptures (pip install ruptures).
"""

import argparse
import json
import multiprocessing
import os
import statistics
import sys
import time
import warnings

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

import ruptures as rpt  # noqa: E402
import tavrik  # noqa: E402

MODELS = ["l2", "l1", "normal", "ar", "rank", "mahalanobis", "linear", "clinear", "rbf", "cosine"]
ESTIMATORS = {
    "Binseg": ({}, {"n_bkps": 5}),
    "BottomUp": ({}, {"n_bkps": 5}),
    "Window": ({"width": 100}, {"n_bkps": 5}),
    "Dynp": ({}, {"n_bkps": 5}),
    "Pelt": ({}, {"pen": None}),  # the penalty is set per signal, below
}
KERNELS = ["linear", "rbf", "cosine"]


def signal_for(model, n, seed=0):
    """Five changes of the kind the cost sees, in noise."""
    if model == "linear":
        return tavrik.datasets.pw_linear(n, 2, 5, noise_std=0.5, seed=seed)[0]
    if model in ("normal",):
        return tavrik.datasets.pw_normal(n, 5, seed=seed)[0]
    x, _ = tavrik.datasets.pw_constant(
        n, 1 if model in ("ar", "clinear") else 2, 5, noise_std=1.0, delta=(2, 4), seed=seed
    )
    return x + 3.0  # away from the origin, where the cosine kernel sees the shifts


def penalty(model, x):
    """A penalty of BIC's size on the scale of the cost: log(n) x columns x noise level."""
    n, d = x.shape
    scale = {"l1": 1.0, "normal": 1.0, "rank": 0.1, "rbf": 0.1, "cosine": 0.01}.get(model, 1.0)
    return 3.0 * scale * d * np.log(n)


def _run(library, name, model, x, options, rule, queue):
    warnings.simplefilter("ignore")
    module = rpt if library == "ruptures" else tavrik
    started = time.perf_counter()
    if name == "KernelCPD":
        estimator = module.KernelCPD(kernel=model, **options).fit(x)
    else:
        estimator = getattr(module, name)(model=model, **options).fit(x)
    breakpoints = estimator.predict(**rule)
    queue.put((time.perf_counter() - started, [int(b) for b in breakpoints]))


def timed(library, name, model, x, options, rule, timeout):
    """(seconds, breakpoints) of one fit and predict in a child process, or (None, None)."""
    queue = multiprocessing.get_context("fork").Queue()
    child = multiprocessing.get_context("fork").Process(
        target=_run, args=(library, name, model, x, options, rule, queue)
    )
    child.start()
    try:
        result = queue.get(timeout=timeout)
    except Exception:  # the queue's Empty: the case ran past its time
        result = (None, None)
    child.join(1)
    if child.is_alive():
        child.kill()
        child.join()
    return result


def agreement(model, x, ours, theirs, name):
    if ours is None or theirs is None:
        return "-"
    if ours == theirs:
        return "same"
    cost = rpt.costs.cost_factory(model).fit(x[:, 0] if model == "ar" else x)
    mine, other = cost.sum_of_costs(ours), cost.sum_of_costs(theirs)
    if name == "Pelt":
        pen = penalty(model, x)
        mine, other = mine + pen * (len(ours) - 1), other + pen * (len(theirs) - 1)
        if mine < other - 1e-9 * abs(other):
            return "better"
    if len(ours) == len(theirs) and abs(mine - other) <= 1e-9 * abs(other):
        return "tie"
    return "differ"


def cases(only, models):
    for name, (options, rule) in ESTIMATORS.items():
        if only and name not in only:
            continue
        for model in models:
            yield name, model, options, rule
    if not only or "KernelCPD" in only:
        for kernel in KERNELS:
            if kernel in models or kernel == "linear" and "l2" in models:
                yield "KernelCPD", kernel, {"min_size": 2}, {"n_bkps": 5}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=10_000)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--only", default="", help="estimators, comma-separated")
    parser.add_argument("--models", default=",".join(MODELS), help="costs, comma-separated")
    parser.add_argument("--json", help="also write the table here")
    args = parser.parse_args()
    only = [s for s in args.only.split(",") if s]
    models = [s for s in args.models.split(",") if s]
    rows = []
    print(
        f"n = {args.n}, {args.repetitions} repetitions, timeout {args.timeout:g} s; "
        "times are medians in seconds"
    )
    print(f"{'estimator':<10} {'cost':<12} {'ruptures':>10} {'tavrik':>10} {'ratio':>8}  agree")
    for name, model, options, rule in cases(only, models):
        x = signal_for(model, args.n)
        if "pen" in rule:
            rule = {"pen": penalty(model, x)}
        times = {"ruptures": [], "tavrik": []}
        points = {}
        for _ in range(args.repetitions):
            for library in ("ruptures", "tavrik"):
                seconds, found = timed(library, name, model, x, options, rule, args.timeout)
                times[library].append(seconds)
                points[library] = found
            if None in (times["ruptures"][-1], times["tavrik"][-1]):
                break  # a case past its time is not repeated
        median = {k: (statistics.median(v) if None not in v else None) for k, v in times.items()}
        ratio = median["ruptures"] / median["tavrik"] if None not in median.values() else None
        agree = agreement(model, x, points["tavrik"], points["ruptures"], name)
        show = {
            k: (f"{v:10.3f}" if v is not None else f"{'> ' + format(args.timeout, 'g'):>10}")
            for k, v in median.items()
        }
        ratio_text = (
            f"{ratio:8.1f}"
            if ratio is not None
            else f"{'> ' + format(args.timeout / median['tavrik'], '.1f'):>8}"
            if median["tavrik"] is not None
            else f"{'-':>8}"
        )
        print(
            f"{name:<10} {model:<12} {show['ruptures']} {show['tavrik']} {ratio_text}  {agree}",
            flush=True,
        )
        rows.append(
            {
                "estimator": name,
                "cost": model,
                "ruptures_s": median["ruptures"],
                "tavrik_s": median["tavrik"],
                "ratio": ratio,
                "agree": agree,
            }
        )
    if args.json:
        tmp = args.json + ".tmp"
        with open(tmp, "w") as f:
            json.dump({"n": args.n, "rows": rows}, f, indent=1)
        os.replace(tmp, args.json)


if __name__ == "__main__":
    main()
