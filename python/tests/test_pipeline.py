"""Defaults for raw signals: missing values, scaling, minimum length, plots of the choice."""

import numpy as np
import pytest

import tavrik
from tavrik.datasets import piecewise_constant
from tavrik.errors import InvalidValueError, NonFiniteValueError
from tavrik.selection.pipeline import default_min_size, detect, fill_missing, prepare, remove_spikes
from reference import pipeline as model
from conftest import kinked, piecewise_signal

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference


def test_missing_values_are_an_error_unless_interpolation_is_asked():
    x = np.array([[1.0, 10.0], [np.nan, 20.0], [3.0, np.nan], [5.0, 40.0]])
    with pytest.raises(NonFiniteValueError, match="observation 1, column 0.*2 in all") as error:
        fill_missing(x)
    assert error.value.position == (1, 0)
    filled = fill_missing(x, "interpolate")
    np.testing.assert_array_equal(filled, [[1, 10], [2, 20], [3, 30], [5, 40]])
    assert np.isnan(x[1, 0])  # the caller's array is untouched
    # Ends take the nearest observed value; a column with nothing observed is refused.
    np.testing.assert_array_equal(
        fill_missing([np.nan, 2.0, np.nan], "interpolate")[:, 0], [2, 2, 2]
    )
    with pytest.raises(InvalidValueError, match="no observed value"):
        fill_missing([[1.0, np.nan], [2.0, np.nan]], "interpolate")
    with pytest.raises(InvalidValueError, match="missing must be one of"):
        fill_missing(x, "drop")
    with pytest.raises(NonFiniteValueError):
        detect([1.0, np.inf, 2.0], missing="interpolate")


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: detect(np.zeros(20), representation="trend"), "representation must be one of"),
        (lambda: detect([1.0], representation="differences"), "at least 2 observations"),
        # The test for any change reads min_size before any method checks it.
        (lambda: detect(np.zeros(20), min_size=""), "min_size must be an integer"),
        (lambda: detect(np.zeros(20), min_size=0), "min_size must be at least 1"),
    ],
)
def test_bad_representation_requests_are_refused(call, message):
    with pytest.raises(tavrik.TavrikError, match=message):
        call()


def test_units_of_a_column_do_not_change_the_answer():
    x = piecewise_signal(4, [50, 110], 160, d=2)
    rescaled = x * [1e6, 1e-3] + [5e7, -2.0]
    assert detect(x)[1].change_points == detect(rescaled)[1].change_points == [50, 110]


@pytest.mark.parametrize(
    "n, expected", [(1, 1), (2, 2), (3, 3), (5, 3), (15, 3), (16, 4), (20, 5), (10**5, 5)]
)
def test_default_min_size(n, expected):
    assert default_min_size(n) == expected


@pytest.mark.parametrize("method", ["kernel", "binseg", "restricted"])
def test_every_method_runs_through_the_pipeline(method):
    x = np.repeat([0.0, 3.0, -1.0], [40, 50, 40]) + np.random.default_rng(2).normal(size=130)
    found = detect(x, method=method)[1].change_points
    assert len(found) == 2 and np.all(np.abs(np.subtract(found, [40, 90])) <= 2)


def test_plot_costs_marks_the_selection(tmp_path):
    pytest.importorskip("matplotlib")
    x = piecewise_signal(3, [30, 70], 100)
    result, selection = detect(x)
    figure = tavrik.plot_costs(result, chosen=selection)
    labels = figure.axes[0].get_legend_handles_labels()[1]
    assert "selected: 3 segments (bic)" in labels and "penalised cost (bic)" in labels
    figure.savefig(tmp_path / "costs.png")


def step(seed):
    return piecewise_constant(240, [120], means=[0.0, 3.0], seed=seed).signal


@pytest.mark.parametrize("seed", range(3))
def test_steps_keep_the_levels_and_kinks_turn_to_trends(seed):
    result, chosen = detect(step(seed))
    assert chosen.representation == "levels" and result.method == "kernel"
    assert chosen.n_change_points == 1 and abs(chosen.change_points[0] - 120) <= 3
    result, chosen = detect(kinked(seed))
    assert chosen.representation == "trends" and result.method == "trend"
    assert chosen.n_change_points == 1 and abs(chosen.change_points[0] - 120) <= 5
    assert chosen.change_points == result.change_points(1)
    assert int(np.argmin(chosen.criterion)) == 1


def test_white_noise_is_left_whole():
    whole = sum(
        detect(np.random.default_rng(seed).normal(size=240))[1].n_change_points == 0
        for seed in range(20)
    )
    assert whole >= 18


def test_long_trends_come_back_as_a_table_to_plot():
    # On 3,000 observations the trends' number is found by the penalised
    # search; the result is still a table holding it, so the cost curve shows.
    time = np.arange(3000)
    x = np.where(time < 1500, 0.0, 0.01 * (time - 1500))
    x += np.random.default_rng(0).normal(size=3000)
    result, chosen = detect(x)
    assert result.method == "trend" and result.max_change_points >= 16
    assert chosen.n_change_points == 1 and abs(chosen.change_points[0] - 1500) <= 50
    assert chosen.change_points == result.change_points(1)


def test_a_straight_noisy_line_is_mostly_left_whole():
    # Each new trend segment pays for its slope: without that, 10 of these 20
    # lines are cut (15 of 20 whole with it).
    time = np.arange(240)
    whole = sum(
        detect(0.01 * time + np.random.default_rng(seed).normal(size=240))[1].n_change_points == 0
        for seed in range(20)
    )
    assert whole >= 13


@pytest.mark.parametrize(
    "x",
    [step(0), kinked(0), np.random.default_rng(0).normal(size=240), np.full(50, 2.0)],
    ids=["step", "kink", "noise", "constant"],
)
@pytest.mark.parametrize("min_size", [None, 8])
def test_trends_asked_for_are_what_comes_back(x, min_size):
    result, chosen = detect(x, representation="trends", min_size=min_size)
    assert result.method == "trend" and chosen.representation == "trends"
    assert chosen.change_points == result.change_points(chosen.n_change_points)
    assert result.params["min_size"] == (min_size or default_min_size(len(x)))


def test_constant_signal_keeps_the_levels_whole():
    # Nothing to test a change by: one segment, the trends' (a line), the test's own model.
    result, chosen = detect(np.full(50, 2.0))
    assert chosen.representation == "trends" and chosen.n_change_points == 0
    # Levels and trends both fit it exactly: without the test the tie goes to the levels.
    result, chosen = detect(np.full(50, 2.0), selection="slope")
    assert chosen.representation == "levels" and chosen.n_change_points == 0


def test_slope_selection_measures_no_noise_so_keeps_the_levels():
    result, chosen = detect(kinked(0), selection="slope")
    assert chosen.representation == "levels" and result.method == "kernel"


# Noise without change, independent or AR(1), around a constant or a line: the
# first question asked (is there any change, at prices raised by null_factor)
# is calibrated to let at most 2.5% of such series through at any length.
NULL_LENGTHS = (6, 7, 9, 12, 16, 25, 40, 60, 120, 400)


@pytest.mark.parametrize("ar", [0.0, 0.5])
def test_noise_without_change_is_left_whole_at_every_length(ar):
    alarms = {}
    for n in NULL_LENGTHS:
        line = 0.05 * np.arange(n)[:, np.newaxis]
        alarms[n] = sum(
            detect(piecewise_constant(n, [], ar=ar, seed=seed).signal + (seed % 2) * line)[
                1
            ].n_change_points
            > 0
            for seed in range(40)
        )
    # 400 series: at most 5% with a change (about 10 at the calibrated rate), and at no
    # length more than chance allows.
    assert sum(alarms.values()) <= 20 and max(alarms.values()) <= 4, alarms


def test_a_change_of_level_is_weighed_at_the_price_of_one():
    # A step of half a noise unit in the middle of 300 observations: the trends pay
    # for slopes they do not need and seldom pass the test; the levels, against the
    # same line, pay for one position and pass far more often, and the step is found.
    passed = {name: 0 for name in model.EVIDENCE}
    found = 0
    for seed in range(40):
        x = piecewise_constant(300, [150], change_size=0.5, seed=seed).signal
        evidence = model.change_evidence(
            model._ExactRoute(remove_spikes(prepare(x)), "kernel", {}, 5)
        )
        for name in passed:
            passed[name] += bool(evidence[name].passing(model.null_factor(300, name)))
        change_points = detect(x)[1].change_points
        found += len(change_points) == 1 and abs(change_points[0] - 150) <= 15
    assert passed["levels"] >= 15 and passed["levels"] >= 2 * passed["trends"], passed
    assert found >= passed["levels"] - 3, (found, passed)
    # A line has no change of level: levels cutting it into a staircase fit worse.
    steep = 0.5 * np.arange(300)[:, np.newaxis] + piecewise_constant(300, [], seed=1).signal
    route = model._ExactRoute(prepare(steep), "kernel", {}, 5)
    assert np.all(model.change_evidence(route)["levels"].gains[1:] < 0)


@pytest.mark.parametrize("n", range(2, 6))
def test_signals_shorter_than_two_short_segments_are_never_cut(n):
    x = np.where(np.arange(n) < n // 2, 0.0, 1e6) + np.random.default_rng(n).normal(size=n)
    for representation in ("auto", "levels", "trends"):
        assert detect(x, representation=representation)[1].change_points == []


@pytest.mark.parametrize("n", [6, 9, 13, 19, 30])
def test_a_clear_step_in_a_short_signal_is_found_and_segments_keep_min_size(n):
    rng = np.random.default_rng(n)
    x = np.where(np.arange(n) < n // 2, 0.0, 20.0) + rng.normal(size=n)
    found = detect(x)[1].change_points
    # Below 16 observations the noise is measured on too few to tell a step of 20
    # noise units from dependent noise at the calibrated level in every case.
    assert found == [n // 2] or (n < 16 and found == [])
    # And on noise of every kind nothing shorter than min_size ever comes back.
    size = default_min_size(n)
    for _ in range(30):
        noisy = rng.standard_t(2, size=n) + rng.choice([0.0, 5.0]) * (np.arange(n) > n / 3)
        bounds = np.diff([0, *detect(noisy)[1].change_points, n])
        assert bounds.min() >= size


def test_spikes_are_no_segments():
    rng = np.random.default_rng(8)
    clean = np.where(np.arange(240) < 120, 0.0, 3.0) + 0.1 * np.arange(240) / 240
    noise = rng.normal(size=240)
    # Steps, slopes and ordinary noise pass untouched; gross outliers are replaced by
    # the median of the 5 observations around them.
    np.testing.assert_array_equal(remove_spikes(clean + noise), (clean + noise)[:, np.newaxis])
    spiked = clean + noise
    spiked[[30, 31, 200]] += [40.0, -40.0, 40.0]
    repaired = remove_spikes(spiked)[:, 0]
    assert np.all(np.abs(repaired[[30, 31, 200]] - clean[[30, 31, 200]]) < 4)
    np.testing.assert_array_equal(
        np.delete(repaired, [30, 31, 200]), np.delete(spiked, [30, 31, 200])
    )
    # A column that mostly sits still keeps its rare moves: its robust noise is 0.
    still = np.zeros(50)
    still[20] = 1.0
    np.testing.assert_array_equal(remove_spikes(still)[:, 0], still)
    # t noise with 3 degrees of freedom and 1% of gross outliers: one step is one change.
    whole = sum(
        detect(piecewise_constant(240, [120], df=3, outliers=0.01, seed=seed).signal)[
            1
        ].n_change_points
        == 1
        for seed in range(20)
    )
    assert whole >= 18


SCALES = [1e-150, 1e-100, 1e-45, 1e-7, 1e7, 1e45, 1e100, 1e149, 1e150]
ANSWERS = {
    "default": lambda x, scale: detect(x, scale=scale)[1].change_points,
    "levels, binseg": lambda x, scale: (
        detect(x, method="binseg", scale=scale, representation="levels")[1].change_points
    ),
    "long route": lambda x, scale: detect(x, scale=scale, route="long")[1].change_points,
    **{
        f"kernel {kernel}, 3 segments": (
            lambda x, scale, k=kernel: tavrik.methods.run(
                "kernel", prepare(x, scale), 2, kernel=k, min_size=5
            ).change_points(2)
        )
        for kernel in tavrik.methods.KERNELS
    },
    **{
        f"{method}, 3 segments": (
            lambda x, scale, m=method: tavrik.methods.run(m, prepare(x, scale), 2).change_points(2)
        )
        for method in ("binseg", "restricted", "trend")
    },
}


@pytest.mark.parametrize("answer", list(ANSWERS), ids=list(ANSWERS))
@pytest.mark.parametrize("scale", [True, False], ids=["scaled", "unscaled"])
def test_the_unit_does_not_change_the_answer(answer, scale):
    signals = [
        piecewise_signal(3, [60, 120], 180),
        kinked(4, n=200, kink=90),
        np.repeat([3.0, 7.0, 4.0], [30, 40, 30]) + np.random.default_rng(5).poisson(2, 100),
    ]
    kept = []
    for x in signals:
        expected = ANSWERS[answer](x, scale)
        kept.append(expected)
        table = {c: ANSWERS[answer](x * c, scale) for c in SCALES}
        assert table == dict.fromkeys(SCALES, expected)
        if scale:
            # Standardised, even values whose squares would over- or underflow.
            assert (
                ANSWERS[answer](x * 1e-300, scale) == ANSWERS[answer](x * 1e300, scale) == expected
            )
    assert any(kept), "changes to keep"


@pytest.mark.parametrize("c, problem", [(1e-160, "too small"), (1e160, "too large")])
def test_unscaled_values_beyond_double_precision_are_refused(c, problem):
    x = piecewise_signal(3, [60, 120], 180) * c
    with pytest.raises(InvalidValueError, match=f"{problem} in magnitude"):
        detect(x, scale=False)
    assert detect(x)[1].change_points == [60, 120]


HOSTS = {"library": detect, "reference": model.detect}
hosts = pytest.mark.parametrize("run", list(HOSTS.values()), ids=list(HOSTS))


@hosts
@pytest.mark.parametrize("value", [1e17, 1e20, -1e30, 1e300])
def test_a_gross_value_of_any_magnitude_is_an_outlier_not_the_scale(run, value):
    for seed in range(3):
        x = piecewise_constant(300, [100, 200], means=[[0.0], [3.0], [0.0]], seed=seed).signal
        expected = run(x)[1].change_points
        x[50, 0] = value
        assert run(x)[1].change_points == expected and len(expected) == 2


def spread_change(n, scales, seed):
    rng = np.random.default_rng(seed)
    bounds = np.linspace(0, n, len(scales) + 1).astype(int)
    return np.concatenate(
        [s * rng.standard_normal(b - a) for a, b, s in zip(bounds[:-1], bounds[1:], scales)]
    ), bounds[1:-1]


@hosts
@pytest.mark.parametrize("n, scales", [(600, [1, 3, 1]), (300, [2, 0.5]), (1000, [1, 0.3, 1, 0.3])])
def test_a_change_of_spread_alone_is_found_and_named(run, n, scales):
    found = 0
    for seed in range(5):
        x, truth = spread_change(n, scales, seed)
        chosen = run(x)[1]
        assert chosen.representation == "spread" or chosen.n_change_points == 0, seed
        found += len(chosen.change_points) == len(truth) and np.all(
            np.abs(np.array(chosen.change_points) - truth) <= 10
        )
    assert found >= 4


@hosts
def test_smooth_growth_and_short_noise_are_not_read_as_spread(run):
    t = np.arange(200)
    rng = np.random.default_rng(3)
    whole = 0
    for seed in range(10):
        noise = piecewise_constant(200, [], means=[[0.0]], noise=0.2, seed=seed).signal[:, 0]
        whole += run(10.0 / (1.0 + np.exp(-(t - 100) / 30.0)) + noise)[1].n_change_points == 0
    assert whole >= 5
    # Below the spread model's shortest length nothing changes: white noise stays whole.
    for n in (20, 60, 99):
        assert (
            run(rng.standard_normal(n) * np.where(np.arange(n) < n // 2, 1.0, 1.5))[
                1
            ].representation
            != "spread"
        )


def seasonal_step(n, period, step, d, seed):
    means = [[0.0] * d, [step] * d] if step else [[0.0] * d]
    return piecewise_constant(
        n, [n // 2] if step else [], d, means=means, period=period, amplitude=3.0, seed=seed
    ).signal


@hosts
@pytest.mark.parametrize(
    "n, period, step, d", [(240, 12, 2.5, 1), (240, 12, 0.0, 1), (364, 7, 2.0, 2), (300, 4, 0.0, 2)]
)
def test_a_season_is_taken_out_before_its_steps_are_found(run, n, period, step, d):
    # Its steps found in what the profile leaves; a season alone left whole, not cut at
    # every turn of the profile.
    right = 0
    for seed in range(6):
        chosen = run(seasonal_step(n, period, step, d, seed))[1]
        assert chosen.representation == "seasonal", seed
        truth = [n // 2] if step else []
        right += len(chosen.change_points) == len(truth) and np.all(
            np.abs(np.array(chosen.change_points, dtype=int) - truth) <= 5
        )
    assert right >= 5


def correlated(n, points, rho, seed, d=2):
    """d columns of Gaussian noise; the second's correlation with the first rho[j] in segment j."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((n, d))
    bounds = [0, *points, n]
    for (a, b), r in zip(zip(bounds[:-1], bounds[1:]), rho):
        x[a:b, 1] = r * x[a:b, 0] + np.sqrt(1 - r * r) * x[a:b, 1]
    return x


@hosts
@pytest.mark.parametrize(
    "n, points, rho, d",
    [(1000, [500], [0.0, 0.9], 2), (600, [200, 400], [0.8, -0.8, 0.8], 3), (500, [], [0.9], 2)],
)
def test_a_change_of_correlation_alone_is_found_and_named(run, n, points, rho, d):
    right = 0
    for seed in range(5):
        chosen = run(correlated(n, points, rho, seed, d))[1]
        if points:
            assert chosen.representation == "covariance", seed
        right += len(chosen.change_points) == len(points) and np.all(
            np.abs(np.array(chosen.change_points, dtype=int) - points) <= 10
        )
    assert right >= 4


def test_the_covariance_model_takes_a_few_columns_only():
    x = correlated(200, [100], [0.0, 0.9], 0, d=9)
    with pytest.raises(InvalidValueError, match="at most 8 columns; the signal has 9"):
        detect(x, representation="covariance")
    assert detect(x[:, :8], representation="covariance")[1].representation == "covariance"
