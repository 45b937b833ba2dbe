"""The library's noise statistics against their numpy reference (tests/reference/noise.py).

Seeded random signals of 1 to a few thousand observations in 1 to 4
dimensions, cut at 0 to many change points (segments of one and two
observations among them), with constant columns, ties, offsets and small
scales mixed in; every kernel, both estimates, both residuals.

The differences estimate is the reference's arithmetic step for step (its
kernel formulas, its median), and so are the residuals around means and
lines, their autocovariances (numpy's pairwise sums, mirrored) and the
windowed sum of these (added in order), so these are compared bit for bit;
the reference evaluates the kernels it compares so with the C library's exp
and pow and sums over the dimensions in order (reference.scalar_kernel), as
numpy's own exp and power round differently on each CPU.  The residuals'
long-run variance is exact while no segment passes 200,000 observations,
where the closed form of the independent noise share stops being exact.
In kernel space the library mirrors numpy's means and pairwise sums; under
the linear kernel its mean kernels are exact and bit for bit too.  The
sampled mean kernels of the other kernels are, in the reference, numpy's
vectorised exp and power and BLAS matrix products, whose order (and fused
multiply-adds) is not numpy's to give: each kernel value is off by a few
units in the last place, each mean of at most 2,000 of them and each
pairwise sum of the products by about log2 of their count more, about
1e-14 of their magnitude in all; compared to 1e-12 of the value's scale,
the value itself or, where that is rounding alone, the mean feature-space
norm of the observations over the independent noise share, from which the
products cancel.
"""

import numpy as np
import pytest

from reference import noise as reference
from tavrik.errors import InvalidTypeError, InvalidValueError
from tavrik.methods.kernels import get_kernel, median_heuristic
from tavrik.methods.trend import line_residuals
from tavrik.selection import noise

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

KERNELS = ("linear", "gaussian", "gaussian_sum", "energy")
LENGTHS = (1, 2, 3, 4, 7, 12, 40, 150, 600, 1999, 2001, 2600, 3000)


def random_case(seed):
    """(signal, change points, parameter per kernel) of seed ``seed``."""
    rng = np.random.default_rng(seed)
    n = int(LENGTHS[seed % len(LENGTHS)])
    d = int(rng.integers(1, 5))
    # None, a few, or many change points; runs of consecutive ones give
    # segments of one and two observations.
    many = rng.choice([0, 1, 3, 8, n // 4, n // 2]) if n > 1 else 0
    points = sorted(set(rng.integers(1, n, size=int(many)).tolist())) if n > 1 else []
    if n > 6 and rng.random() < 0.5:
        start = int(rng.integers(1, n - 4))
        points = sorted(set(points) | {start, start + 1, start + 3})
    levels = np.repeat(
        rng.normal(scale=3.0, size=(len(points) + 1, d)), np.diff([0, *points, n]), axis=0
    )
    x = levels + rng.normal(size=(n, d)) * rng.choice([1.0, 1e-3, 50.0])
    if rng.random() < 0.3:
        x[:, int(rng.integers(d))] = rng.choice([0.0, 2.5])  # a constant column
    if rng.random() < 0.2:
        x += rng.choice([100.0, -1e3])  # an offset
    if rng.random() < 0.2:
        x = np.round(x)  # ties
    parameters = {
        "linear": None,
        "gaussian": float(rng.uniform(0.3, 4.0)) * d,
        "gaussian_sum": rng.uniform(0.3, 4.0, size=d),
        "energy": float(rng.choice([1.0, 0.5, 2.0, rng.uniform(0.1, 2.0)])),
    }
    return x, points, parameters


def scale_of(x, points, kernel, parameter, around):
    """The magnitude the long-run variance's rounding is relative to (see the module)."""
    n = x.shape[0]
    bounds = [0, *points, n]
    weights = reference.bartlett_weights(reference.newey_west_lag(n))
    share = reference.independent_noise_share(bounds, weights, lines=around == "lines")
    if share <= 0:
        return 0.0
    if around == "lines":
        norms = np.sum(line_residuals(x, points) ** 2, axis=1)
    else:
        record, array = reference.kernel_array(kernel, parameter)
        norms = np.abs(record.formula(array, x, x))
    return float(np.mean(norms)) / share


def assert_close(found, expected, scale, worst, key):
    scale = max(abs(expected), scale)
    difference = abs(found - expected)
    assert difference <= 1e-12 * scale, (key, found, expected, scale)
    worst[key] = max(worst.get(key, 0.0), difference / scale if scale else 0.0)


SEEDS = range(65)


@pytest.fixture(scope="module")
def worst():
    """The worst relative difference per function, printed at the end (pytest -s)."""
    found = {}
    yield found
    for key, value in sorted(found.items()):
        print(f"worst relative difference {key}: {value:.3g}")


@pytest.mark.parametrize("seed", SEEDS)
def test_noise_variance_is_the_references(seed, worst):
    x, points, parameters = random_case(seed)
    for kernel in KERNELS:
        parameter = parameters[kernel]
        for change_points in (None, points):
            found = noise.noise_variance(x, kernel, parameter, "differences", change_points)
            expected = reference.noise_variance(x, kernel, parameter, "differences", change_points)
            assert found == expected or (np.isnan(found) and np.isnan(expected)), (
                kernel,
                found,
                expected,
            )
            for around in ("means", "lines") if kernel == "linear" else ("means",):
                found = noise.noise_variance(
                    x, kernel, parameter, "long_run", change_points, around
                )
                expected = reference.noise_variance(
                    x, kernel, parameter, "long_run", change_points, around
                )
                if kernel == "linear":
                    assert found == expected, (around, found, expected)
                    continue
                assert_close(
                    found,
                    expected,
                    scale_of(x, change_points or [], kernel, parameter, around),
                    worst,
                    ("noise_variance", kernel, "long_run", around),
                )


@pytest.mark.parametrize("seed", SEEDS)
def test_least_squares_penalty_is_the_references(seed, worst):
    x, points, _ = random_case(seed)
    for around in ("means", "lines"):
        found = noise.least_squares_penalty(x, points, around)
        assert found == reference.least_squares_penalty(x, points, around)
        # Around lines the two routes are one computation.
        if around == "lines":
            assert found == noise.bic_penalty(x, change_points=points, around="lines")


@pytest.mark.parametrize("seed", range(0, 65, 6))
def test_bic_penalty_is_the_references(seed, worst):
    x, points, parameters = random_case(seed)
    d = x.shape[1]
    factor = (d + 1) / d * np.log(max(x.shape[0], 2))
    for kernel in KERNELS:
        found = noise.bic_penalty(x, kernel, parameters[kernel], change_points=points)
        expected = reference.bic_penalty(x, kernel, parameters[kernel], change_points=points)
        scale = factor * scale_of(x, points, kernel, parameters[kernel], "means")
        assert_close(found, expected, scale, worst, ("bic_penalty", kernel))


def test_a_results_parameter_and_the_default_parameter():
    x, points, _ = random_case(5)
    record = get_kernel("gaussian")
    h = median_heuristic(x)
    # The array a result's params are read back to, and None: the kernel's default.
    assert (
        noise.noise_variance(x, "gaussian", record.array_from({"bandwidth": h}))
        == noise.noise_variance(x, "gaussian", h)
        == noise.noise_variance(x, "gaussian")
    )
    assert noise.noise_variance(x, "energy") == noise.noise_variance(x, "energy", 1.0)
    assert noise.noise_variance(x, "gaussian_sum", 2.0) == noise.noise_variance(
        x, "gaussian_sum", np.full(x.shape[1], 2.0)
    )


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda x: noise.noise_variance(x, change_points=[0, 5]),
            InvalidValueError,
            r"1\.\.29; got 0",
        ),
        (lambda x: noise.noise_variance(x, change_points=[5, 30]), InvalidValueError, "got 30"),
        (lambda x: noise.noise_variance(x, change_points=[9, 5]), InvalidValueError, "increasing"),
        (lambda x: noise.least_squares_penalty(x, [5, 5]), InvalidValueError, "increasing"),
        (lambda x: noise.least_squares_penalty(x, [2.5]), InvalidTypeError, "indices"),
        (lambda x: noise.bic_penalty(x, "gaussian", 0.0), InvalidValueError, "bandwidth"),
        (
            lambda x: noise.bic_penalty(x, "gaussian_sum", [1.0, 2.0]),
            InvalidValueError,
            "bandwidth",
        ),
        (lambda x: noise.bic_penalty(x, "energy", 3.0), InvalidValueError, "alpha"),
        (
            lambda x: noise.noise_variance(x, "energy", 1.0, around="lines"),
            InvalidValueError,
            "linear kernel",
        ),
    ],
)
def test_bad_requests_are_refused_before_the_library(call, error, message):
    x = np.random.default_rng(0).normal(size=(30, 1))
    with pytest.raises(error, match=message):
        call(x)


def test_the_differences_leave_the_segments_unread():
    # As before the library measured them: change points and residuals go unused.
    x = np.random.default_rng(1).normal(size=(30, 2))
    assert noise.noise_variance(
        x, "gaussian", 1.0, "differences", [40], "lines"
    ) == noise.noise_variance(x, "gaussian", 1.0, "differences")
