"""The library's pipeline (Call_Detect behind tavrik.detect) against the numpy pipeline
it was moved from (reference/pipeline.py), on many seeded signals and options.

The tables come from the same library programmes on both sides and match to
the bit; the noise levels are summed in another order (the reference's
matrix products and pairwise sums against the library's loops), so penalties
and criteria agree to rounding, and the choices are the same.
"""

import numpy as np
import pytest

import tavrik
from tavrik import datasets
from tavrik.interface import interface
from reference import pipeline as reference

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

RTOL = 1e-9


def family(seed):
    """A seeded signal of one of the families the pipeline meets, with its length drawn."""
    rng = np.random.default_rng(seed)
    kind = seed % 13
    n = int(rng.choice([2, 3, 5, 8, 13, 20, 33, 60, 120, 250, 400]))
    d = int(rng.integers(1, 4))
    cps = int(rng.integers(0, 4)) if n >= 40 else 0
    if kind == 0:
        return datasets.piecewise_constant(n, cps, d, seed=rng).signal
    if kind == 1:
        return datasets.piecewise_constant(n, cps, d, ar=0.5, change_size=1.0, seed=rng).signal
    if kind == 2:
        return datasets.piecewise_linear(n, cps, d, seed=rng).signal
    if kind == 3:
        return datasets.piecewise_constant(n, cps, d, outliers=0.02, df=3, seed=rng).signal
    if kind == 4:
        return datasets.random_walk(n, d, seed=rng).signal
    if kind == 5:
        x = datasets.piecewise_constant(n, cps, d, seed=rng).signal
        x[:, 0] = 2.5  # a constant column
        return x
    if kind == 6:
        return np.round(
            datasets.piecewise_constant(n, cps, d, change_size=2.0, seed=rng).signal
        )  # ties
    if kind == 7:
        # Strongly dependent noise without change, at lengths where the test for any
        # change lets it through as changes.
        return datasets.piecewise_constant(
            int(rng.choice([60, 120, 250])), 0, d, ar=0.8, seed=rng
        ).signal
    if kind == 9:
        # The noise's spread changes, the mean stays (long enough to be weighed for it).
        n = int(rng.choice([100, 150, 300]))
        x = datasets.piecewise_constant(n, [], d, seed=rng).signal
        x[n // 3 : 2 * n // 3] *= rng.choice([0.3, 3.0])
        return x
    if kind == 10:
        # A gross value far beyond the others' magnitude among steps.
        x = datasets.piecewise_constant(max(n, 40), cps, d, seed=rng).signal
        x[len(x) // 3, 0] = rng.choice([1e20, -1e30])
        return x
    if kind == 11:
        # A season, with a step or without, long enough for its profile to be weighed.
        n = int(rng.choice([100, 150, 240]))
        period = int(rng.choice([4, 7, 12]))
        steps = [n // 2] if seed % 2 else []
        means = [[0.0] * d, [2.5] * d][: len(steps) + 1]
        x = datasets.piecewise_constant(
            n, steps, d, means=means, period=period, amplitude=3.0, seed=rng
        ).signal
        x[: n // 4, -1] = np.round(x[: n // 4, -1])  # rounded values, and ties, in one column
        return x
    if kind == 12:
        # Columns whose correlation changes (or stays), one of them sometimes constant.
        n = int(rng.choice([100, 200, 300]))
        d = int(rng.integers(2, 4))
        x = rng.standard_normal((n, d))
        if seed % 2:
            x[n // 2 :, 1] = 0.9 * x[n // 2 :, 0] + 0.44 * x[n // 2 :, 1]
        if seed % 4 == 3:
            x[:, -1] = 1.5
        return x
    x = datasets.random_walk(n, d, seed=rng).signal
    x[n // 2 :, 0] += 8.0 * (cps > 0)  # a walk with a jump, or without
    return x


#: Seeds of the families (each kind of signal five times).
SEEDS = 65


OPTION_SETS = [
    {},
    {"representation": "levels"},
    {"representation": "trends"},
    {"representation": "differences"},
    {"representation": "spread"},
    {"representation": "seasonal"},
    {"representation": "covariance"},
    {"kernel": "linear"},
    {"kernel": "gaussian_sum"},
    {"kernel": "energy"},
    {"method": "binseg"},
    {"method": "restricted"},
    {"selection": "slope"},
    {"selection": "slope", "calibration": "jump"},
    {"noise": "differences"},
    {"refine": None},
    {"refine": 0},
    {"refine": 1},
    {"refine": 4},
    {"min_size": 2},
    {"scale": False},
    {"bandwidth": 0.7},
]


def assert_same(native, numpy_answer, label):
    (result, chosen), (expected, expected_choice) = native, numpy_answer
    assert chosen.change_points == expected_choice.change_points, label
    assert chosen.representation == expected_choice.representation, label
    assert chosen.method == expected_choice.method, label
    np.testing.assert_allclose(
        chosen.penalty, expected_choice.penalty, rtol=RTOL, atol=1e-10, err_msg=label
    )
    np.testing.assert_allclose(
        chosen.criterion, expected_choice.criterion, rtol=RTOL, atol=1e-10, err_msg=label
    )
    # Every model the library weighed, and only those, at the reference's criterion (its
    # residual sums are numpy's, so to rounding); a reference without models weighed none.
    names = list(chosen.models)
    assert names == list(interface().models), label
    weighed = np.array([chosen.models[name] for name in names])
    expected_models = np.array([expected_choice.models.get(name, np.nan) for name in names])
    np.testing.assert_array_equal(np.isnan(weighed), np.isnan(expected_models), err_msg=label)
    np.testing.assert_allclose(weighed, expected_models, rtol=RTOL, atol=1e-8, err_msg=label)
    rows = min(len(result.costs), len(expected.costs))
    assert result.n_samples == expected.n_samples, label
    np.testing.assert_allclose(
        result.costs[:rows], expected.costs[:rows], rtol=RTOL, atol=1e-10, err_msg=label
    )
    for k in range(rows):
        assert result.change_points(k) == expected.change_points(k), (label, k)


@pytest.mark.parametrize(
    "options", OPTION_SETS, ids=lambda o: ",".join(f"{k}={v}" for k, v in o.items()) or "default"
)
def test_the_library_pipeline_answers_as_the_numpy_one(options):
    refused = 0
    for seed in range(SEEDS):
        x = family(seed)
        label = f"seed {seed}, n = {len(x)}, {options}"
        try:
            expected = reference.detect(x, **options)
        except tavrik.TavrikError as error:
            with pytest.raises(type(error)):
                tavrik.detect(x, **options)
            refused += 1
            continue
        assert_same(tavrik.detect(x, **options), expected, label)
    assert refused < SEEDS


def drifting_steps(n, d, seed):
    x = datasets.piecewise_constant(n, 6, d, ar=0.3, outliers=0.005, seed=seed).signal
    x[:, 0] += 0.0004 * np.arange(n)
    return x


LONG_SIGNALS = {
    "steps": drifting_steps,
    "random walk": lambda n, d, seed: datasets.random_walk(n, d, seed=seed).signal,
    "AR(0.8) steps": lambda n, d, seed: (
        datasets.piecewise_constant(n, 2, d, ar=0.8, change_size=1.5, seed=seed).signal
    ),
}


@pytest.mark.parametrize("signal", list(LONG_SIGNALS))
@pytest.mark.parametrize("representation", ["auto", "levels", "differences"])
def test_the_long_route_answers_as_the_numpy_one(representation, signal):
    for seed, (n, d) in enumerate([(5000, 1), (6500, 2), (9000, 3)]):
        x = LONG_SIGNALS[signal](n, d, seed)
        assert_same(
            tavrik.detect(x, representation=representation),
            reference.detect(x, representation=representation),
            f"seed {seed}, n = {n}, {representation}",
        )
