"""Piecewise-linear segmentation against brute force, its limits, and its dispatch."""

import itertools

import numpy as np
import pytest

from tavrik import methods
from tavrik.errors import InvalidValueError
from tavrik.methods.trend import TrendSegmentation, line_residuals, trend_limit, trend_segmentation
from tavrik.selection import selected


def line_cost(x, start, stop):
    """Least-squares residual of x[start:stop] around a line in time, summed over dimensions."""
    time = np.arange(start, stop, dtype=np.float64)
    design = np.column_stack([np.ones(stop - start), time])
    # Subtracting the mean leaves the residual alone and keeps lstsq accurate on large offsets.
    segment = x[start:stop] - x[start:stop].mean(axis=0)
    coefficients = np.linalg.lstsq(design, segment, rcond=None)[0]
    return float(np.sum((segment - design @ coefficients) ** 2))


def grid(n, min_size, jump):
    """Allowed change points: multiples of jump leaving min_size on either side."""
    return [c for c in range(jump, n, jump) if min_size <= c <= n - min_size]


def segmentation_cost(x, change_points):
    bounds = [0] + list(change_points) + [len(x)]
    return sum(line_cost(x, a, b) for a, b in zip(bounds[:-1], bounds[1:]))


def brute_force_table(x, max_segments, min_size, jump):
    """best[r, stop]: least cost of x[:stop] in r + 1 segments (inf where none fits).

    Every chain 0 < c1 < ... < stop of allowed change points is walked, each
    prefix of a chain being a segmentation of a shorter signal.
    """
    n = len(x)
    allowed = grid(n, min_size, jump)
    best = np.full((max_segments, n + 1), np.inf)
    costs = {}

    def walk(start, row, total):
        for stop in allowed + [n]:
            if stop - start >= min_size:
                if (start, stop) not in costs:
                    costs[start, stop] = line_cost(x, start, stop)
                reached = total + costs[start, stop]
                best[row, stop] = min(best[row, stop], reached)
                if stop < n and row + 1 < max_segments:
                    walk(stop, row + 1, reached)

    walk(0, 0, 0.0)
    return best


def random_cuts(rng, n, most):
    """Up to ``most`` distinct change points in 1..n-1, ascending."""
    if n < 2:
        return []
    return sorted(int(c) for c in rng.choice(np.arange(1, n), size=min(n - 1, most), replace=False))


def awkward_signal(rng, n, d):
    """Pieces of noise, ties, constant runs, exact lines, signed zeros and 1e6 offsets."""
    pieces = {
        "noise": lambda m: rng.normal(size=(m, d)),
        "ties": lambda m: rng.integers(0, 3, size=(m, d)).astype(float),
        "constant": lambda m: np.full((m, d), float(rng.integers(-2, 3))),
        "line": lambda m: (
            rng.integers(-3, 4, d) + rng.integers(-2, 3, d) * np.arange(m)[:, np.newaxis]
        ).astype(float),
        "zeros": lambda m: rng.choice([0.0, -0.0], size=(m, d)),
        "offset": lambda m: 1e6 + 1e-3 * rng.normal(size=(m, d)),
    }
    bounds = [0] + random_cuts(rng, n, int(rng.integers(0, 3))) + [n]
    kinds = list(pieces)
    x = np.concatenate(
        [pieces[kinds[rng.integers(len(kinds))]](b - a) for a, b in zip(bounds[:-1], bounds[1:])]
    )
    return x + 1e6 if rng.random() < 0.15 else x


def tolerance(x):
    """Prefix sums lose accuracy in proportion to the signal's whole scatter, not a segment's."""
    return 1e-12 * float(np.sum((x - x.mean(axis=0)) ** 2))


@pytest.mark.parametrize("seed", range(300))
def test_tables_are_optimal_against_brute_force(seed):
    rng = np.random.default_rng(seed)
    n, d = int(rng.integers(1, 15)), int(rng.integers(1, 4))
    min_size = int(rng.integers(1, min(4, n) + 1))
    jump = [None, 1, 2, 3][seed % 4]
    x = awkward_signal(rng, n, d)
    limit = trend_limit(n, min_size, jump)
    segments = limit + 1 if rng.random() < 0.5 else int(rng.integers(1, limit + 2))
    result = trend_segmentation(x, max_change_points=segments - 1, min_size=min_size, jump=jump)

    step = 1 if jump is None else jump
    allowed = grid(n, min_size, step)
    assert result.params == {"min_size": min_size, "jump": step}
    assert list(result.candidates) == [c - 1 for c in allowed] + [n - 1]
    best = brute_force_table(x, segments, min_size, step)[:, result.candidates + 1]
    atol = tolerance(x)
    assert result.cost_table.shape == best.shape
    assert np.array_equal(np.isinf(result.cost_table), np.isinf(best))
    np.testing.assert_allclose(result.cost_table, best, rtol=1e-12, atol=atol)
    np.testing.assert_array_equal(result.costs, result.cost_table[:, -1])
    for k in range(segments):
        points = result.change_points(k)
        assert len(points) == k and set(points) <= set(allowed)
        assert np.all(np.diff([0] + points + [n]) >= min_size)
        # Ties may pick another segmentation, never a dearer one.
        assert segmentation_cost(x, points) == pytest.approx(best[k, -1], rel=1e-12, abs=atol)


def most_change_points(n, min_size, jump):
    allowed = grid(n, min_size, jump)
    for k in range(len(allowed), -1, -1):
        for points in itertools.combinations(allowed, k):
            if np.all(np.diff((0,) + points + (n,)) >= min_size):
                return k


@pytest.mark.parametrize("jump", [None, 1, 2, 3, 5])
def test_limit_is_the_most_change_points_that_fit(jump):
    for n, min_size in itertools.product(range(1, 15), range(1, 6)):
        if n < min_size:
            with pytest.raises(InvalidValueError, match="min_size must be at most"):
                trend_limit(n, min_size, jump)
            with pytest.raises(InvalidValueError, match="min_size must be at most"):
                trend_segmentation(np.zeros(n), max_change_points=0, min_size=min_size, jump=jump)
            continue
        limit = trend_limit(n, min_size, jump)
        assert limit == most_change_points(n, min_size, jump or 1), (n, min_size)
        assert methods.get_method("trend").limit(n, min_size=min_size, jump=jump) == limit
        x = np.arange(n, dtype=float) ** 2
        assert [
            trend_segmentation(x, max_change_points=k - 1, min_size=min_size, jump=jump).complete
            for k in range(1, limit + 2)
        ] == [False] * limit + [True]
        with pytest.raises(InvalidValueError, match="max_change_points must be at most"):
            trend_segmentation(x, max_change_points=limit + 1, min_size=min_size, jump=jump)


@pytest.mark.parametrize(
    "x, k, optima",
    [
        # Rising 0.5 a step, then a jump and a fall of 1 a step: a kink and a jump at 20.
        (
            np.where(np.arange(40) < 20, 2 + 0.5 * np.arange(40), 10 - (np.arange(40) - 20.0)),
            1,
            [[20]],
        ),
        # Continuous at the kink: observation 12 lies on both lines, so cutting
        # before or after it costs nothing either way.
        (np.abs(np.arange(30) - 12.0), 1, [[12], [13]]),
        # Two dimensions: slope and level change in the first at 30, level in the second at 60.
        (
            np.column_stack(
                [
                    np.where(np.arange(90) < 30, 0.0, 1 + 0.3 * (np.arange(90) - 30)),
                    np.where(np.arange(90) < 60, 1.0, -4.0) + 0.1 * np.arange(90),
                ]
            ),
            2,
            [[30, 60]],
        ),
    ],
)
def test_exact_piecewise_lines_cost_nothing_at_their_change_points(x, k, optima):
    result = trend_segmentation(x, max_change_points=(k + 2) - 1)
    assert result.change_points(k) in optima
    assert result.costs[k] == pytest.approx(0.0, abs=1e-9)
    assert np.all(result.costs[:k] > 1.0)


@pytest.mark.parametrize("value", [0.0, -0.0, 7.3, -1e6, 1e6 + 0.1])
def test_constant_signal_costs_nothing_for_any_number_of_segments(value):
    x = np.full((24, 2), value)
    result = trend_segmentation(x, max_change_points=7)
    assert np.all(result.costs >= 0) and np.all(result.costs <= 1e-12)


def test_long_signal_keeps_change_points_on_the_grid_and_finds_a_kink():
    n, kink = 5000, 2501
    time = np.arange(n)
    x = np.where(time < kink, 0.0, time - kink) + 0.5 * np.random.default_rng(5).normal(size=n)
    result = trend_segmentation(x, max_change_points=2)
    jump = result.params["jump"]
    assert jump == 3
    assert np.all((result.candidates[:-1] + 1) % jump == 0)
    for k in (1, 2):
        assert all(c % jump == 0 for c in result.change_points(k))
    assert abs(result.change_points(1)[0] - kink) <= jump


@pytest.mark.parametrize("seed", range(10))
def test_line_residuals_are_those_of_least_squares(seed):
    rng = np.random.default_rng(seed)
    n, d = int(rng.integers(1, 30)), int(rng.integers(1, 4))
    x = rng.normal(size=(n, d)) * rng.choice([1e-3, 1.0, 1e4])
    points = random_cuts(rng, n, 4)
    found = line_residuals(x, points)
    bounds = [0] + points + [n]
    for a, b in zip(bounds[:-1], bounds[1:]):
        design = np.column_stack([np.ones(b - a), np.arange(a, b)])
        expected = x[a:b] - design @ np.linalg.lstsq(design, x[a:b], rcond=None)[0]
        np.testing.assert_allclose(found[a:b], expected, rtol=0, atol=1e-9 * np.abs(x).max())
    # Exact lines, one per segment, leave nothing.
    time = np.arange(n)[:, np.newaxis]
    lines = np.concatenate(
        [
            rng.normal(size=d) + rng.normal(size=d) * time[a:b]
            for a, b in zip(bounds[:-1], bounds[1:])
        ]
    )
    np.testing.assert_allclose(line_residuals(lines, points), 0.0, atol=1e-12)


@pytest.mark.parametrize("seed", range(12))
def test_dispatch_runs_and_penalises_as_the_full_table_says(seed):
    rng = np.random.default_rng(50 + seed)
    n, d = int(rng.integers(20, 120)), 1 + seed % 2
    if seed % 3 == 0:  # small integers: ties between numbers of change points
        x = rng.integers(0, 3, size=(n, d)).astype(float)
    else:
        time = np.arange(n)[:, np.newaxis]
        kink = int(rng.integers(5, n - 5))
        x = np.where(time < kink, 0.2 * time, 0.2 * kink - 0.3 * (time - kink)) * [1, -1][:d]
        x = x + rng.normal(size=(n, d))
    options = {"min_size": int(rng.integers(1, 6)), "jump": [None, 1, 2, 4][seed % 4]}
    limit = methods.get_method("trend").limit(len(x), **options)
    full = trend_segmentation(x, max_change_points=limit, **options)
    run = methods.run("trend", x, min(3, limit), **options)
    assert isinstance(run, TrendSegmentation) and run.method == "trend"
    np.testing.assert_array_equal(run.costs, full.costs[: min(3, limit) + 1])
    for pen in (0.0, 0.1, 1.0, 5.0, 50.0, 1e6):
        penalised = full.costs + pen * np.arange(limit + 1)
        result, k = methods.penalised("trend", x, pen, **options)
        assert k == int(np.argmin(penalised))
        # Where two segmentations tie the search may take either: both cost the same.
        assert result.costs[k] == pytest.approx(full.costs[k], rel=1e-9, abs=1e-9)
        if result.change_points(k) != full.change_points(k):
            assert seed % 3 == 0, "only signals of small integers tie"


@pytest.mark.parametrize(
    "call",
    [
        lambda x: methods.run("trend", x, 2, kernel="linear"),
        lambda x: methods.penalised("trend", x, 1.0, weights=np.ones(len(x))),
        lambda x: selected("trend", x, candidates=[9, 19]),
    ],
)
def test_options_the_trend_method_lacks_are_refused(call):
    with pytest.raises(InvalidValueError, match="option of method .trend. must be one of"):
        call(np.arange(20.0))
