"""The default's choice weighed again against dependent noise and a random walk: wandering
series left whole, clear changes kept, exact columns harmless, short signals untouched.

Each case runs through the library (tavrik.detect) and the numpy pipeline it is held to.
"""

import math

import numpy as np
import pytest

import tavrik
from tavrik import datasets
from reference import pipeline as model

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

HOSTS = {"library": tavrik.detect, "reference": model.detect}
hosts = pytest.mark.parametrize("detect", list(HOSTS.values()), ids=list(HOSTS))


def random_walk(n, seed):
    return datasets.random_walk(n, seed=seed).signal


def ar08(n, seed):
    return datasets.piecewise_constant(n, 0, 1, ar=0.8, seed=seed).signal


def steps(n=200, d=1, seed=0):
    """Three steps of 4 noise units in AR(0.5) noise, and their change points."""
    truth = datasets.piecewise_constant(n, 3, d, ar=0.5, change_size=4.0, seed=seed)
    return truth.signal, list(truth.change_points)


# (series, length, fewest of 10 seeds left whole, fewest answered by the differences; a
# short walk is as often left whole as a smooth trend, the other description without change)
WANDERING = [
    (random_walk, 100, 6, 2),
    (random_walk, 240, 8, 6),
    (random_walk, 1000, 9, 8),
    (ar08, 100, 9, 0),
    (ar08, 240, 10, 0),
    (ar08, 1000, 10, 0),
]


@hosts
@pytest.mark.parametrize(
    "series, n, whole, walks", WANDERING, ids=[f"{s.__name__}-{n}" for s, n, _, _ in WANDERING]
)
def test_wandering_series_are_left_whole(detect, series, n, whole, walks):
    answers = [detect(series(n, seed))[1] for seed in range(10)]
    assert sum(a.n_change_points == 0 for a in answers) >= whole
    by_differences = [a for a in answers if a.representation == "differences"]
    assert len(by_differences) >= walks
    # The walk's answer is taken only when its differences hold no change.
    assert all(a.n_change_points == 0 for a in by_differences)
    if series is ar08:
        assert not by_differences, "AR(0.8) noise is no random walk"


@hosts
@pytest.mark.parametrize("d", [1, 2])
@pytest.mark.parametrize("seed", range(3))
def test_clear_steps_keep_their_change_points(detect, d, seed):
    x, truth = steps(d=d, seed=seed)
    chosen = detect(x)[1]
    assert chosen.change_points == truth and chosen.representation == "levels"


def exact_columns(seed=1):
    """Noisy steps, one exactly piecewise-constant column and one exactly a line."""
    x, truth = steps(seed=seed)
    n = len(x)
    exact_steps = np.repeat([1.0, 4.0, 2.0, 5.0], np.diff([0, *truth, n]))
    return np.column_stack([x[:, 0], exact_steps, 0.25 * np.arange(n) - 3.0]), truth


SIGNALS = {
    "exact columns": lambda: exact_columns()[0],
    "exactly piecewise constant": lambda: exact_columns()[0][:, 1],
    "random walk": lambda: random_walk(240, 1),
    "AR(0.8) with a step": lambda: ar08(240, 2) + 6.0 * (np.arange(240) >= 120)[:, None],
}


@hosts
@pytest.mark.parametrize("scale", [True, False], ids=["scaled", "unscaled"])
@pytest.mark.parametrize("signal", list(SIGNALS), ids=list(SIGNALS))
def test_exact_columns_stay_finite_and_the_unit_does_not_matter(detect, signal, scale):
    x = SIGNALS[signal]()
    result, chosen = detect(x, scale=scale)
    assert np.all(np.isfinite(chosen.criterion)) and math.isfinite(chosen.penalty)
    assert np.all(np.isfinite(result.costs))
    for c in (1e-150, 1e150):
        other = detect(x * c, scale=scale)[1]
        assert (other.change_points, other.representation) == (
            chosen.change_points,
            chosen.representation,
        ), c


@hosts
def test_exact_columns_do_not_hide_the_steps(detect):
    x, truth = exact_columns()
    assert detect(x)[1].change_points == truth


def test_the_walk_and_the_stationary_fits_are_weighed_on_the_same_terms():
    # A walk cut where its differences change is the walk itself: on a signal that is
    # exactly a walk of constant steps, both fits are exact, floored alike, and finite.
    x = np.column_stack([np.cumsum(np.repeat([1.0, -2.0], 30)), np.arange(60.0)])
    lines = model._line_variances(x)
    assert lines[0] > 0 and lines[1] < 1e-20
    walk = model._walk_criterion(x, [30], lines)
    stationary = model._stationary_criterion(x, [30], True, lines)
    assert math.isfinite(walk) and math.isfinite(stationary)
    # Exact fits leave each kept column at its floor: only the parameters differ, each at
    # log(n - 1) times the small-sample factor v / (v - p - 1) of the 2 (n - 1) values.
    n = 60
    floor = (n - 1) * (math.log(2 * math.pi * model.FIT_FLOOR * lines[0]) + 1)

    def price(p):
        return p * math.log(n - 1) * 2 * (n - 1) / (2 * (n - 1) - p - 1)

    assert walk == pytest.approx(floor + price(2 * 2 + 1 + 2))
    assert stationary == pytest.approx(floor + price(2 * 2 * 2 + 1 + 2 * 2))


def test_the_noise_is_fitted_jointly_with_the_segments():
    # Rounds of coordinate descent from the least-squares fit: on any signal and any cuts the
    # joint fit weighs no more than the AR(1) noise fitted after the segments.
    rng = np.random.default_rng(26)
    for seed in range(30):
        n, d = int(rng.choice([15, 40, 120, 300])), int(rng.integers(1, 3))
        x = [
            lambda: datasets.random_walk(n, d, seed=seed).signal,
            lambda: datasets.piecewise_constant(n, 2, d, ar=0.9, seed=seed).signal,
            lambda: datasets.piecewise_linear(n, 2, d, seed=seed).signal,
        ][seed % 3]()
        lines = model._line_variances(x)
        k = int(rng.integers(0, 4))
        cuts = sorted(rng.choice(np.arange(3, n - 3), size=k, replace=False).tolist())
        for trends in (False, True):
            residuals = model.line_residuals(x, cuts) if trends else model.mean_residuals(x, cuts)
            after = model._ar1_criterion(residuals, (k + 1) * d * (2 if trends else 1) + k, lines)
            assert model._stationary_criterion(x, cuts, trends, lines) <= after + 1e-9 * abs(after)
    # A steady climb in dependent noise cut into two levels: fitted after the means, the noise
    # is charged for the jump between them (258 units more than no change); fitted jointly,
    # about the change's price (18).
    x = 0.1 * random_walk(100, 4) + np.linspace(0.0, 10.0, 100)[:, None]
    lines = model._line_variances(x)
    whole, cut = (model._stationary_criterion(x, cuts, False, lines) for cuts in ([], [50]))
    assert 0 < cut - whole < 30


@pytest.mark.parametrize("n, weighed", [(11, False), (12, True)])
def test_signals_shorter_than_12_are_not_weighed_again(monkeypatch, n, weighed):
    calls = []
    check = model.dependent_check
    monkeypatch.setattr(model, "dependent_check", lambda *a: calls.append(a) or check(*a))
    x = np.repeat([0.0, 30.0], [n // 2, n - n // 2]) + np.random.default_rng(n).normal(size=n) * 0.1
    chosen = model.detect(x)[1]
    assert chosen.change_points == [n // 2]
    assert bool(calls) == weighed
    # The library answers the same (it weighs from 12 on as well).
    assert tavrik.detect(x)[1].change_points == [n // 2]


@hosts
def test_the_rule_applies_to_the_default_choice_only(detect):
    x = random_walk(1000, 0)
    assert detect(x)[1].n_change_points == 0
    # Asked for levels, trends or another selection, the walk is cut as before.
    for options in (
        {"representation": "levels"},
        {"representation": "trends"},
        {"noise": "differences"},
    ):
        assert detect(x, **options)[1].n_change_points > 0, options
