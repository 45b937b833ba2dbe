"""The same signals through the R package and the Python package.

Writes seeded signals, runs every method on them in Python and, through
cross_host.R, in R, and compares: change points for every k, the library's
tables and the diagonal, the bandwidths the median heuristic chose, and the
costs derived from them, all bit for bit; and the default pipeline (detect)
on both: the choice (its number, change points, representation, penalty,
criterion and the criterion of each model weighed), the table it was read from and the kernel parameter it used,
bit for bit too, missing values filled on each side included; the names
that make a first column the time axis, and the choices of each of detect's
options with its default, the same on both (Python's kernel also takes the
names its ruptures-compatible estimators know, which R does not). The one
exception is binary segmentation's cost before any split, which Python takes
with a BLAS dot product of unspecified order: those costs agree to rounding.

    R_LIBS=<library holding tavrik> python tests/r/cross_host.py
"""

import ctypes
import inspect
import pathlib
import re
import subprocess
import sys
import tempfile

import numpy as np
import pandas

import tavrik
from tavrik import native
from tavrik.cli.files import TIME_NAMES
from tavrik.methods.kernels import ALIASES
from tavrik.methods.long_signal import candidate_segmentation
from tavrik.methods.penalised import penalised_kernel, penalised_restricted, penalised_trend
from tavrik.selection import select_segments
from tavrik.selection.pipeline import fill_missing
from tavrik.time_axis import time_numbers

HERE = pathlib.Path(__file__).resolve().parent


def signal(rng, n, d, kind):
    """Steps with noise, in one of several shapes that stress the arithmetic."""
    levels = rng.normal(0, 3, size=(4, d))
    x = levels[np.minimum(np.arange(n) * 4 // n, 3)] + rng.normal(size=(n, d))
    if kind == "scaled":
        x *= 10.0 ** rng.integers(-3, 4, size=d)
    elif kind == "ties":
        x = np.round(x)
    elif kind == "offset":
        x += 1e6
    elif kind == "trend":
        x += np.outer(np.abs(np.arange(n) - n / 2), rng.uniform(0.02, 0.1, size=d))
    elif kind == "last bit":
        # A tiny column that varies only by its last bit: constant on both sides.
        x[:, -1] = 1e-170 * (1 + 2.0**-52 * rng.integers(0, 2, size=n))
    elif kind == "walk":
        # No steps: a random walk, which the default leaves to its differences.
        x = np.cumsum(rng.normal(size=(n, d)), axis=0)
    return x


#: What detect reports, by the codes both sides write.
DETECT_TABLES = ("kernel", "binseg", "restricted", "trend", "long_signal", "regimes")
DETECT_REPRESENTATIONS = ("levels", "trends", "differences", "regimes")


def with_gaps(rng, x, count):
    """x with `count` values missing (NaN), the first and the last among them."""
    x = x.copy()
    cells = rng.choice(x.size, size=count, replace=False)
    x.flat[cells] = np.nan
    x[0, 0] = x[-1, -1] = np.nan
    return x


def detect_cases(rng):
    """(signal, options) of detect, from the defaults through every option."""
    irregular = np.cumsum(rng.integers(1, 4, size=400))
    for n, d, kind, options in [
            (300, 1, "plain", {}), (240, 3, "scaled", {}), (200, 2, "ties", {"kernel": "linear",
                                                                           "min_size": 8}),
            (180, 2, "plain", {"kernel": "gaussian_sum", "bandwidth": 1.5, "route": "exact"}),
            (150, 2, "plain", {"kernel": "energy"}), (260, 1, "plain", {"kernel": "gaussian",
                                                                        "bandwidth": 0.4}),
            (220, 2, "offset", {"method": "binseg", "scale": False}),
            (200, 3, "plain", {"method": "restricted", "min_size": 10}),
            (300, 1, "trend", {}), (300, 2, "trend", {"representation": "trends"}),
            (250, 1, "trend", {"representation": "levels"}),
            (260, 2, "plain", {"representation": "differences"}),
            (300, 1, "plain", {"selection": "slope", "calibration": "jump", "c1": 4.0,
                               "c2": 3.0}),
            (280, 1, "plain", {"selection": "slope"}),
            (240, 2, "plain", {"noise": "differences", "refine": 0}),
            (240, 1, "plain", {"refine": 3, "scale": False}),
            (240, 2, "last bit", {"scale": False}),
            (2500, 1, "plain", {"n_jobs": 3}), (1500, 2, "plain", {"route": "long"}),
            (6000, 2, "plain", {}), (6000, 1, "trend", {"representation": "differences"}),
            (120, 1, "plain", {"missing": "interpolate", "gaps": 12}),
            (400, 2, "trend", {"missing": "interpolate", "gaps": 40, "days": irregular}),
            (1, 1, "plain", {}), (12, 1, "plain", {}),
            (300, 1, "walk", {}), (240, 2, "walk", {"days": irregular[:240]}),
            (5200, 1, "walk", {}), (3000, 2, "plain", {"representation": "regimes"}),
            (500, 1, "walk", {"representation": "regimes", "n_jobs": 2}),
            (400, 2, "trend", {"representation": "regimes", "missing": "interpolate",
                               "gaps": 40, "days": irregular})]:
        x = signal(rng, n, d, kind)
        if "gaps" in options:
            x = with_gaps(rng, x, options.pop("gaps"))
        yield "detect", x, options


def cases(rng):
    """(method, signal, options) of every comparison."""
    kinds = ["plain", "scaled", "ties", "offset"]
    for i, (kernel, d, min_size, bandwidth) in enumerate([
            ("linear", 1, 1, None), ("linear", 3, 4, None), ("linear", 9, 2, None),
            ("gaussian", 1, 1, None), ("gaussian", 2, 3, 0.7), ("gaussian", 9, 1, None),
            ("gaussian_sum", 1, 2, None), ("gaussian_sum", 3, 1, 1.5), ("gaussian_sum", 10, 1, None),
            ("energy", 1, 1, None), ("energy", 4, 2, None), ("energy", 9, 5, None)]):
        n = int(rng.integers(30, 90))
        alpha = [1.0, 0.5, 2.0][i % 3]
        yield "kernel", signal(rng, n, d, kinds[i % 4]), dict(
            kernel=kernel, segments=min(6, n // min_size), min_size=min_size,
            bandwidth=bandwidth, alpha=alpha)
    # Long enough that the median heuristic samples 1000 observations.
    yield "kernel", signal(rng, 1500, 2, "plain"), dict(
        kernel="gaussian", segments=3, min_size=1, bandwidth=None, alpha=1.0)
    for i, (d, weighted) in enumerate([(1, False), (2, True), (3, False), (9, True), (12, False)]):
        n = int(rng.integers(40, 200))
        yield "binseg", signal(rng, n, d, kinds[i % 4]), dict(
            splits=min(n - 1, 12), weights=rng.uniform(0.2, 3.0, n) if weighted else None)
    for i, (d, weighted) in enumerate([(1, False), (2, True), (7, True), (9, False), (130, True)]):
        n = int(rng.integers(40, 150))
        chosen = np.sort(rng.choice(n - 1, size=int(rng.integers(5, 30)), replace=False))
        candidates = np.append(chosen, n - 1)
        yield "restricted", signal(rng, n, d, kinds[i % 4]), dict(
            candidates=candidates, segments=min(5, len(candidates)),
            weights=rng.uniform(0.2, 3.0, n) if weighted else None)
    for n, bandwidth in [(2, 1.0), (11, 0.3), (40, 2.5)]:
        yield "blocks", signal(rng, n, 1, "plain"), dict(bandwidth=bandwidth)
    for i, (kernel, d, min_size, bandwidth, pen) in enumerate([
            ("linear", 1, 1, None, 4.0), ("linear", 3, 3, None, 20.0), ("gaussian", 1, 1, None, 0.3),
            ("gaussian", 2, 2, 0.7, 0.5), ("gaussian_sum", 3, 1, None, 1.0),
            ("gaussian_sum", 2, 4, 1.5, 0.8), ("energy", 1, 1, None, 0.5), ("energy", 4, 2, None, 1.5)]):
        n = int(rng.integers(40, 120))
        yield "penalised_kernel", signal(rng, n, d, kinds[i % 4]), dict(
            kernel=kernel, min_size=min_size, bandwidth=bandwidth, alpha=[1.0, 0.5, 2.0][i % 3],
            pen=pen * float(rng.uniform(0.5, 2.0)))
    for i, (d, weighted, every) in enumerate([(1, False, False), (1, True, True), (3, True, False),
                                              (2, False, True), (9, True, False)]):
        n = int(rng.integers(40, 300))
        chosen = np.sort(rng.choice(n - 1, size=int(rng.integers(5, 30)), replace=False))
        yield "penalised_restricted", signal(rng, n, d, kinds[i % 4]), dict(
            candidates=np.arange(n) if every else np.append(chosen, n - 1),
            pen=float(rng.uniform(1.0, 30.0)) * d,
            weights=rng.uniform(0.2, 3.0, n) if weighted else None)
    for i, (n, d, min_size, jump) in enumerate([(80, 1, 3, None), (120, 2, 4, 3), (60, 3, 2, 1),
                                                (2600, 1, 3, None)]):
        yield "penalised_trend", signal(rng, n, d, kinds[i % 4]), dict(
            min_size=min_size, jump=jump, pen=float(rng.uniform(2.0, 20.0)) * d)
    for i, (representation, n, d, min_size, cuts, radius) in enumerate([
            ("levels", 3000, 1, 5, 400, 50), ("trends", 2000, 2, 10, 400, 50),
            ("levels", 6000, 3, 5, 50, 10), ("trends", 800, 1, 3, 20, 0)]):
        yield "long_signal", signal(rng, n, d, kinds[i % 4]), dict(
            n_change_points=8, representation=representation, min_size=min_size,
            cuts=cuts, radius=radius)
    for kernel, d in [("linear", 1), ("gaussian", 1), ("gaussian", 5), ("gaussian_sum", 3),
                      ("energy", 1), ("energy", 6)]:
        yield "values", signal(rng, 20, d, "scaled"), dict(
            kernel=kernel, other=signal(rng, 20, d, "plain"),
            bandwidth=None if kernel in ("linear", "energy") else 0.8, alpha=1.3)
    yield from detect_cases(rng)


scales = {}


def kernel_parameter(result):
    """The kernel's parameter a result used, as an array (0 for the linear kernel)."""
    kernel = result.params["kernel"]
    parameter = {"linear": 0.0, "energy": result.params.get("alpha")}.get(
        kernel, result.params.get("bandwidth"))
    return np.atleast_1d(np.asarray(parameter, dtype=np.float64))


def python_side(method, x, options):
    """name -> array of what Python found."""
    if method.startswith("penalised_"):
        return penalised_side(method, x, options)
    if method == "detect":
        return detect_side(x, options)
    if method == "kernel":
        r = tavrik.kernel_segmentation(x, options["segments"], kernel=options["kernel"],
                                       bandwidth=options["bandwidth"], alpha=options["alpha"],
                                       min_size=options["min_size"])
        found = dict(cost_table=r.cost_table, back_table=r.back_table, diagonal=r.diagonal,
                     parameter=kernel_parameter(r))
    elif method == "binseg":
        r = tavrik.binary_segmentation(x, options["splits"], weights=options["weights"])
        w = np.ones(len(x)) if options["weights"] is None else options["weights"]
        found = dict(positions=r.positions, deltas=r.deltas)
        # Q - |S|^2 / W cancels: both hosts' costs carry rounding of Q's size.
        scales[id(found)] = float(np.sum(w * np.sum(x * x, axis=1)))
    elif method == "restricted":
        r = tavrik.restricted_segmentation(x, options["candidates"], options["segments"],
                                           weights=options["weights"])
        found = dict(cost_table=r.cost_table, back_table=r.back_table)
    elif method == "long_signal":
        r = candidate_segmentation(x, options["n_change_points"],
                                   representation=options["representation"],
                                   min_size=options["min_size"], candidates=options["cuts"],
                                   radius=options["radius"])
        found = {}
    elif method == "blocks":
        return dict(packed=tavrik.gaussian_block_sums(x[:, 0], options["bandwidth"]).packed)
    else:
        return kernel_values(x, options)
    points = []
    for k in range(r.max_change_points + 1):
        points += [k] + r.change_points(k)
    found.update(costs=r.costs, change_points=np.array(points, dtype=np.int32))
    return found


def penalised_side(method, x, options):
    """The one segmentation a penalty chose: its change points and cost."""
    found = {}
    if method == "penalised_kernel":
        r = penalised_kernel(x, options["pen"], kernel=options["kernel"],
                             bandwidth=options["bandwidth"], alpha=options["alpha"],
                             min_size=options["min_size"])
        found["parameter"] = kernel_parameter(r)
    elif method == "penalised_restricted":
        r = penalised_restricted(x, options["candidates"], options["pen"],
                                 weights=options["weights"])
    else:
        r = penalised_trend(x, options["pen"], min_size=options["min_size"], jump=options["jump"])
        found["jump"] = np.array([r.params["jump"]], dtype=np.int32)
    found.update(change_points=np.asarray(r.points, dtype=np.int32), cost=r.costs[-1:])
    return found


def detect_side(x, options):
    """The choice and the table of tavrik.detect: days, when given, are the time axis."""
    options = dict(options)
    days = options.pop("days", None)
    signal = x if days is None else pandas.DataFrame(
        x, index=pandas.to_datetime(days, unit="D"))
    r, chosen = tavrik.detect(signal, **options)
    found = {}
    if options.get("missing") == "interpolate":
        # The values each side segmented: the signal as filled.
        times = None if days is None else time_numbers(signal.index)
        found["filled"] = fill_missing(x, "interpolate", times=times)
    points = []
    for k in range(len(r.costs)):
        points += [k] + list(r.change_points(k))
    return dict(
        found,
        chosen=np.array([chosen.n_change_points,
                         DETECT_REPRESENTATIONS.index(chosen.representation),
                         DETECT_TABLES.index(r.method), int(r.complete)]
                        + list(chosen.change_points), dtype=np.int32),
        penalty=np.array([chosen.penalty]), criterion=np.asarray(chosen.criterion),
        models=np.array(list(chosen.models.values()), dtype=np.float64),
        costs=np.asarray(r.costs), change_points=np.array(points, dtype=np.int32),
        parameter=np.atleast_1d(np.asarray(r.params.get("bandwidth", r.params.get("alpha", 0.0)),
                                           dtype=np.float64)))


def kernel_values(x, options):
    """The library's kernel functions on row pairs, called directly."""
    library = native.load_library()
    y = options["other"]
    p_double = ctypes.POINTER(ctypes.c_double)
    kernel = options["kernel"]
    name = {"linear": "kernel_dD_L2", "gaussian": "kernel_dD_Gaussian",
            "gaussian_sum": "kernel_dD_CNandBAF", "energy": "kernel_dD_DivMatt"}[kernel]
    d = x.shape[1]
    parameter = np.full(d, options["alpha"] if kernel == "energy" else options["bandwidth"] or 0)
    fn = library.function(name)
    values = []
    for a, b in zip(x, y):
        a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
        args = [a.ctypes.data_as(p_double), b.ctypes.data_as(p_double), d]
        if kernel != "linear":
            args.append(parameter.ctypes.data_as(p_double))
        values.append(fn(*args))
    found = dict(values=np.array(values))
    if d == 1 and options["bandwidth"] is not None:
        block = library.function("kernelBlock")
        found["block_values"] = np.array([block(float(a), float(b), options["bandwidth"])
                                          for a, b in zip(x[:, 0], y[:, 0])])
    return found


def text(value):
    """An option as cross_host.R reads it; numbers in hexadecimal, exactly."""
    if value is None:
        return "none"
    if isinstance(value, float):
        return value.hex()
    return str(value)


def write_case(directory, case_id, method, x, options):
    """The signal and inputs as raw little-endian files, and the case's line."""
    x.astype("<f8").tofile(directory / f"{case_id}.signal")
    fields = [case_id, method, str(x.shape[0]), str(x.shape[1])]
    for key, value in options.items():
        if key in ("weights", "candidates", "other", "days"):
            if value is not None:
                np.asarray(value, dtype="<f8").tofile(directory / f"{case_id}.{key}")
                fields.append(f"{key}=file")
                if key == "candidates":
                    fields.append(f"m={len(value)}")
        else:
            fields.append(f"{key}={text(value)}")
    return " ".join(fields)


def r_time_names():
    """The names that make a data frame's first column R's time axis."""
    shown = subprocess.run(["Rscript", "-e", "cat(tavrik:::TIME_NAMES, sep = '\\n')"],
                           check=True, capture_output=True, text=True).stdout
    return tuple(shown.split())


#: detect's options that take one of a list of names.
DETECT_CHOICES = ("method", "kernel", "representation", "route", "selection", "missing",
                  "noise", "calibration")


def choices_listed(message):
    """The names an error "... must be one of 'a', 'b'; got ..." lists, in its order."""
    listed = re.search(r"must be one of (.*?)[;,] got", message).group(1)
    return tuple(re.findall(r"""["']([^"']*)["']""", listed))


def python_choices():
    """option -> (its default, the names its refusal lists)."""
    # The options detect passes on to select_segments are defaulted as there.
    defaults = {name: parameter.default for function in (select_segments, tavrik.detect)
                for name, parameter in inspect.signature(function).parameters.items()}
    found = {}
    for option in DETECT_CHOICES:
        try:
            tavrik.detect(np.arange(20.0), **{option: "?"})
        except tavrik.InvalidValueError as refusal:
            names = choices_listed(str(refusal))
        else:
            raise AssertionError(f"Python's detect took {option}='?'")
        if option == "kernel":
            names = tuple(name for name in names if name not in ALIASES)
        found[option] = (defaults[option], names)
    return found


def r_choices(directory):
    """option -> (its default, the names its refusal lists), as R's detect has them."""
    script = directory / "choices.R"
    script.write_text(f"""
    defaults <- formals(tavrik::detect)
    for (option in c({", ".join(f'"{o}"' for o in DETECT_CHOICES)})) {{
      call <- list(1:20, "?")
      names(call) <- c("", option)
      refusal <- tryCatch({{ do.call(tavrik::detect, call); "took it" }},
                          error = function(e) conditionMessage(e))
      writeLines(paste(option, defaults[[option]], gsub("[[:space:]]+", " ", refusal), sep = "|"))
    }}""")
    shown = subprocess.run(["Rscript", str(script)], check=True, capture_output=True,
                           text=True).stdout
    found = {}
    for line in shown.splitlines():
        option, default, refusal = line.split("|")
        found[option] = (default, choices_listed(refusal) if "must be one of" in refusal
                         else refusal)
    return found


def main():
    rng = np.random.default_rng(20261223)
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        expected, lines = {}, []
        for i, (method, x, options) in enumerate(cases(rng)):
            case_id = f"case{i:02d}"
            lines.append(write_case(directory, case_id, method, x, options))
            expected[case_id] = (method, python_side(method, x, options))
        (directory / "cases.txt").write_text("\n".join(lines) + "\n")
        subprocess.run(["Rscript", str(HERE / "cross_host.R"), str(directory)], check=True)

        identical, close, failures = 0, 0, []
        for case_id, (method, found) in expected.items():
            for name, ours in found.items():
                path = directory / f"{case_id}.r.{name}"
                theirs = np.fromfile(path, dtype="<i4" if ours.dtype.kind == "i" else "<f8")
                ours = np.ascontiguousarray(ours, dtype=theirs.dtype).ravel()
                if ours.tobytes() == theirs.tobytes():
                    identical += 1
                elif (method, name) == ("binseg", "costs") and np.allclose(
                        ours, theirs, rtol=0, atol=1e-13 * scales[id(found)]):
                    close += 1
                else:
                    failures.append(f"{case_id} ({method}) {name}: Python {ours[:6]}... "
                                    f"R {theirs[:6]}...")
        if r_time_names() != TIME_NAMES:
            failures.append(f"names of a time column: Python {TIME_NAMES}, R {r_time_names()}")
        ours, theirs = python_choices(), r_choices(directory)
        for option in DETECT_CHOICES:
            if ours[option] != theirs.get(option):
                failures.append(f"detect's {option} (default, choices): Python {ours[option]}, "
                                f"R {theirs.get(option)}")
        detects = sum(method == "detect" for method, _ in expected.values())
        print(f"cross-host: {len(expected)} cases ({detects} of detect), "
              f"{identical} outputs bit-identical, "
              f"{close} equal to rounding (binary segmentation's costs), "
              f"{len(failures)} different")
        for failure in failures:
            print("  " + failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
