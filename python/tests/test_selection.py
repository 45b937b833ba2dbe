"""Choosing the number of change points on seeded signals whose number is known."""

import numpy as np
import pytest

from tavrik import (
    binary_segmentation,
    kernel_segmentation,
    methods,
    restricted_segmentation,
    trend_segmentation,
)
from tavrik.datasets import piecewise_constant, random_walk
from tavrik.errors import InvalidTypeError, InvalidValueError
from tavrik.selection.pipeline import detect
from tavrik.selection.noise import bic_penalty
from tavrik.selection.number import refine_rounds
from tavrik.selection import (
    TableTooSmallError,
    model_selection_shape,
    noise_variance,
    select_segments,
    selected,
    slope_heuristic,
)
from conftest import kinked
from reference import pipeline as reference_pipeline
from reference.number import slope_heuristic as reference_slope

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference


# Seeds 1..4: with the linear kernel, about 2 in 100 pure-noise signals get a
# spurious short end segment under the BIC penalty, seed 0 among them.
CASES = [
    (seed, points) for seed in range(1, 5) for points in ([], [120], [60, 150], [50, 100, 170])
]


@pytest.mark.parametrize("seed, points", CASES)
@pytest.mark.parametrize(
    "options",
    [
        dict(),  # the default pipeline
        dict(kernel="linear"),
        dict(refine=20),
        dict(selection="slope"),
        dict(selection="slope", calibration="jump"),
    ],
    ids=lambda o: ",".join(f"{k}={v}" for k, v in o.items()) or "default",
)
def test_number_of_clear_changes_is_found(seed, points, options):
    result, selection = detect(piecewise_constant(240, points, seed=seed).signal, **options)
    assert selection.n_change_points == len(points)
    assert np.all(np.abs(np.array(selection.change_points) - points) <= 3)


def test_multivariate_changes_are_found():
    x = piecewise_constant(240, [80, 160], 3, seed=7).signal
    assert detect(x)[1].n_change_points == 2


@pytest.mark.parametrize("seed", range(5))
def test_dependent_noise_without_change_is_left_whole(seed):
    # Strongly dependent noise wanders like a series of level shifts; the
    # long-run noise estimate knows it, the independent-noise estimate does not.
    x = piecewise_constant(300, [], ar=0.8, seed=seed).signal
    assert detect(x)[1].n_change_points == 0
    assert detect(x, noise="differences")[1].n_change_points > 0


def test_long_run_variance_of_independent_noise_is_its_variance():
    x = np.random.default_rng(3).normal(scale=2.0, size=(4000, 2))
    assert noise_variance(x) == pytest.approx(8.0, rel=0.1)
    assert noise_variance(x, estimate="differences") == pytest.approx(8.0, rel=0.1)


def test_long_run_variance_around_change_points_ignores_the_steps():
    x = piecewise_constant(300, [100, 200], change_size=10.0, seed=4).signal
    around = noise_variance(x, change_points=[100, 200])
    assert around == pytest.approx(1.0, rel=0.3)
    assert noise_variance(x) > 10 * around


def test_noise_around_lines_leaves_the_trends_out():
    x = 0.01 * np.arange(4000)[:, np.newaxis] + np.random.default_rng(3).normal(
        scale=2.0, size=(4000, 2)
    )
    assert noise_variance(x, around="lines") == pytest.approx(8.0, rel=0.1)
    assert noise_variance(x) > 100
    x = kinked(4, n=2000, kink=1000)
    assert noise_variance(x, change_points=[1000], around="lines") == pytest.approx(1.0, rel=0.15)
    assert noise_variance(x, around="lines") > 10
    assert noise_variance(x, change_points=[1000]) > 10


def test_trend_results_are_selected_around_lines():
    # A straight trend: the levels cut it into a staircase, one line holds it whole.
    x = 0.05 * np.arange(200) + np.random.default_rng(0).normal(size=200)
    result, chosen = selected("trend", x)
    assert chosen.n_change_points == 0 and chosen.representation == "trends"
    assert selected("kernel", x, kernel="linear")[1].n_change_points >= 2
    # Noise measured around the segments' means would be that of the trend itself, and
    # the kink would go unseen; around lines it is that of the noise.
    x = kinked(4)
    result = methods.run("trend", x, 40)
    chosen = select_segments(result, signal=x)
    assert chosen.representation == "trends" and not chosen.differenced
    assert chosen.penalty / (2 * np.log(240)) == pytest.approx(1.0, rel=0.3)
    assert any(abs(c - 120) <= 5 for c in chosen.change_points)
    assert select_segments(result, "slope").representation == "trends"


def test_binary_segmentation_result_is_selected():
    x = piecewise_constant(240, [70, 150], seed=5).signal
    result = binary_segmentation(x, 20)
    assert select_segments(result, signal=x).change_points == result.change_points(2)


def test_refinement_stops_when_the_choice_repeats():
    # Measured around 2 change points the noise calls for none, and around none for 2:
    # each round flips the choice, so it stops at the first repeat instead of running
    # every round asked for.
    x = np.array([-0.868, 3.066, -0.387, -2.017, -0.649, 3.39, -2.5])[:, np.newaxis]
    result = kernel_segmentation(x, max_change_points=6, kernel="linear")
    chosen = [
        select_segments(result, signal=x, refine=refine).n_change_points
        for refine in (0, 1, 2, 3, 2**62, None)
    ]
    assert chosen == [2, 0, 2, 2, 2, 2]
    # The default, until the choice settles, is the library's largest count of rounds.
    y = piecewise_constant(240, [60, 150], ar=0.5, seed=3).signal
    answers = [detect(y, **options)[1] for options in ({}, {"refine": None}, {"refine": 2**31 - 1})]
    assert len({(tuple(a.change_points), a.penalty) for a in answers}) == 1
    with pytest.raises(InvalidValueError, match="refine must be at most 2147483647"):
        detect(y, refine=2**31)
    # The long route counts its rounds alike, and checks them.
    with pytest.raises(InvalidTypeError, match="refine must be an integer"):
        detect(np.tile(x[:, 0], 4), representation="levels", route="long", refine="1")


def test_selection_reports_its_criterion():
    x = piecewise_constant(240, [60, 150], seed=2).signal
    result = kernel_segmentation(x, max_change_points=39, kernel="linear", min_size=5)
    chosen = select_segments(result, signal=x)
    assert chosen.n_segments == 3
    assert int(np.argmin(chosen.criterion)) == 2
    np.testing.assert_allclose(chosen.criterion - result.costs, chosen.penalty * np.arange(40))


def test_slope_heuristic_penalty_shape():
    # (D / n) (5 + 2 log(n / D)) at D = n is 5, and grows with D.
    shape = model_selection_shape(np.arange(1, 101), 100)
    assert shape[-1] == pytest.approx(5.0)
    assert np.all(np.diff(shape) > 0)


def test_slope_heuristic_on_an_exact_noise_fit():
    # Costs that fall exactly along the shape beyond D = 3: the fitted slope is
    # the minimal constant, and twice it is the chosen one.
    n, true_segments = 500, 3
    segments = np.arange(1, 41)
    shape = model_selection_shape(segments, n)
    risk = 10 - 0.7 * shape + np.where(segments < true_segments, 5.0, 0.0)
    for calibration in ("fit", "jump"):
        k, constant, _ = slope_heuristic(risk * n, n, calibration=calibration)
        assert k == true_segments - 1
    assert slope_heuristic(risk * n, n)[1] == pytest.approx(1.4)


def _plain_schwarz_choice(result, x, noise, refine):
    """(k, penalty) by the rounds of the plain loop (reference.pipeline) over the library's
    noise: its penalty, the table's own penalised choice, again around each choice."""
    kernel = methods.get_kernel(result.params.get("kernel", "linear"))
    parameter = kernel.array_from(result.params)
    around = "lines" if methods.get_method(result.method).representation == "trends" else "means"
    pen = bic_penalty(x, kernel.name, parameter, noise, around=around)
    return reference_pipeline.refined_choice(
        reference_pipeline._penalised_choice(result, pen),
        pen,
        refine if noise == "long_run" else 0,
        lambda k: reference_pipeline._choice_and_penalty(
            result, bic_penalty(x, kernel.name, parameter, noise, result.change_points(k), around)
        ),
    )


TABLES = {
    "kernel linear": lambda x, k: kernel_segmentation(
        x, max_change_points=k - 1, kernel="linear", min_size=3
    ),
    "kernel gaussian": lambda x, k: kernel_segmentation(x, max_change_points=k - 1, min_size=2),
    "energy": lambda x, k: kernel_segmentation(
        x, max_change_points=k - 1, kernel="energy", alpha=1.5
    ),
    "binseg": lambda x, k: binary_segmentation(x, k - 1),
    "restricted": lambda x, k: restricted_segmentation(
        x, np.append(np.arange(4, len(x) - 1, 5), len(x) - 1), max_change_points=k - 1
    ),
    "trend": lambda x, k: trend_segmentation(x, max_change_points=k - 1, min_size=4),
}


@pytest.mark.parametrize("table", TABLES)
def test_schwarz_choice_is_the_plain_loops_to_the_bit(table):
    # Seeded signals with 0 to 4 steps, some trending, tables from 1 row to
    # more than the changes; each noise and refinement, and the tables too
    # small to tell, which both refuse at the same penalty.
    rng = np.random.default_rng(5)
    for seed in range(12):
        n, d = int(rng.integers(60, 160)), int(rng.integers(1, 3))
        points = sorted(rng.choice(np.arange(10, n - 10), int(rng.integers(0, 4)), replace=False))
        x = piecewise_constant(n, points, d, seed=seed).signal
        if seed % 3 == 0:
            x = x + 0.05 * np.arange(n)[:, None]
        result = TABLES[table](x, int(rng.integers(1, 13)))
        for noise, refine in [
            ("long_run", 0),
            ("long_run", 1),
            ("long_run", None),
            ("differences", 1),
        ]:
            rounds = refine_rounds(refine)
            try:
                expected = _plain_schwarz_choice(result, x, noise, rounds)
            except TableTooSmallError as short:
                with pytest.raises(TableTooSmallError) as refused:
                    select_segments(result, "bic", x, noise=noise, refine=refine)
                assert refused.value.penalty == short.penalty
                continue
            chosen = select_segments(result, "bic", x, noise=noise, refine=refine)
            assert (chosen.n_change_points, chosen.penalty) == expected, (seed, noise, refine)
            np.testing.assert_array_equal(
                chosen.criterion, result.costs + expected[1] * np.arange(len(result.costs))
            )


@pytest.mark.parametrize("calibration", ["fit", "jump"])
def test_slope_heuristic_agrees_with_the_numpy_reference(calibration):
    # Falling tables of 4 to 60 rows, an elbow or none, other shapes too: the
    # library's closed-form fit against numpy's polyfit, to rounding.
    rng = np.random.default_rng(11)
    for _ in range(200):
        rows = int(rng.integers(4, 61))
        n = int(rng.integers(rows, 5000))
        drops = rng.exponential(1.0, rows - 1) * np.where(
            np.arange(rows - 1) < rng.integers(0, 6), 50.0, 1.0
        )
        costs = float(rng.uniform(10, 1e4)) - np.concatenate([[0.0], np.cumsum(drops)])
        c1, c2 = (5.0, 2.0) if rng.random() < 0.5 else tuple(rng.uniform(0.5, 8.0, 2))
        k, constant, criterion = slope_heuristic(costs, n, c1, c2, calibration)
        k_ref, constant_ref, criterion_ref = reference_slope(costs, n, c1, c2, calibration)
        assert constant == pytest.approx(constant_ref, rel=1e-9, abs=1e-12)
        np.testing.assert_allclose(criterion, criterion_ref, rtol=1e-9, atol=1e-9)
        assert k == k_ref or abs(criterion[k] - criterion[k_ref]) <= 1e-9 * abs(criterion[k])


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda r, x: select_segments(r), InvalidTypeError),
        (lambda r, x: select_segments(r, "aic", x), InvalidValueError),
        (lambda r, x: select_segments(r, signal=x[:-1]), InvalidValueError),
        (lambda r, x: select_segments(r, signal=x, noise="mad"), InvalidValueError),
        (lambda r, x: select_segments(r, "slope", calibration="elbow"), InvalidValueError),
        (
            lambda r, x: select_segments(kernel_segmentation(x, max_change_points=2), "slope"),
            InvalidValueError,
        ),
        (lambda r, x: noise_variance(x, "gaussian", 1.0, around="lines"), InvalidValueError),
        (lambda r, x: noise_variance(x, around="bogus"), InvalidValueError),
        (lambda r, x: noise_variance(x, estimate="differences", around="bogus"), InvalidValueError),
        (lambda r, x: noise_variance(x[:1], around="bogus"), InvalidValueError),
    ],
)
def test_bad_requests_are_refused(call, error):
    x = piecewise_constant(240, [60], seed=1).signal
    with pytest.raises(error):
        call(kernel_segmentation(x, max_change_points=9), x)


def test_too_small_a_table_says_so():
    x = piecewise_constant(240, [30, 60, 90, 120, 150, 180, 210], change_size=6.0, seed=0).signal
    with pytest.raises(TableTooSmallError, match="compute more segments"):
        select_segments(
            kernel_segmentation(x, max_change_points=1, kernel="linear"), signal=x, refine=0
        )
    # The pipeline grows the table until the choice is certain.
    assert detect(x, kernel="linear")[1].n_change_points == 7


def test_differences_leave_a_random_walk_whole_where_levels_cut_it_into_steps():
    # A walk's differences are independent noise without change; its levels
    # wander, and the levels' choice cuts most walks into a staircase.
    walks = [random_walk(240, seed=seed).signal for seed in range(20)]
    whole = {
        representation: sum(
            detect(x, representation=representation)[1].n_change_points == 0 for x in walks
        )
        for representation in ("differences", "levels")
    }
    assert whole["differences"] >= 15 and whole["levels"] <= 8


def test_change_of_slope_is_found_on_the_differences():
    # A trend turning from flat to 0.5 a step at 120: the change points are
    # the signal's (one more than the differences'), near the kink.
    result, chosen = detect(kinked(1), representation="differences")
    assert chosen.differenced and result.n_samples == 239
    assert chosen.change_points == [c + 1 for c in result.change_points(1)]
    assert chosen.n_change_points == 1 and abs(chosen.change_points[0] - 120) <= 5


@pytest.mark.parametrize(
    "values, change_points, around, expected",
    [
        # n = 6, lag 2, Bartlett weights 2/3 and 1/3; residuals are the values (mean 0):
        # gamma = 10/6, -3/6, -2/6, so the windowed sum is 10/6 - 2 (2/3 * 3/6 + 1/3 * 2/6)
        # = 7/9.  Independent unit noise around one mean gives (1/6) (5 - 2 (2/3 * 5/6)
        # - 2 (1/3 * 4/6)) = 31/54, and 7/9 over 31/54 is 42/31.
        ([1, -1, 2, 0, -2, 0], None, "means", 42 / 31),
        # n = 8, lag 2, a line through each half: residuals 1/2, -3/2, 3/2, -1/2 and
        # -7/10, 1/10, 19/10, -13/10; windowed sum 91/300; share 2/15 (by exact fractions).
        ([1, -1, 2, 0, -2, 0, 3, 1], [4], "lines", 91 / 40),
    ],
)
def test_long_run_variance_of_a_short_series_by_hand(values, change_points, around, expected):
    assert noise_variance(
        np.array(values, dtype=float), change_points=change_points, around=around
    ) == pytest.approx(expected, rel=1e-12)


def test_independent_noise_share_is_the_mean_of_the_estimate():
    # The share divides the estimate's mean out: averaged over many white-noise
    # series cut at fixed places, the long-run variance is 1.
    rng = np.random.default_rng(5)
    for change_points, around in (([10, 17], "means"), ([8, 20], "lines")):
        values = [
            noise_variance(rng.normal(size=30), change_points=change_points, around=around)
            for _ in range(3000)
        ]
        assert np.mean(values) == pytest.approx(1.0, abs=0.03)
