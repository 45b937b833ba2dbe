"""The library's piecewise-linear programme against the numpy programme it
replaced (reference.trend), bit for bit, on many seeded signals."""

import numpy as np
import pytest

from reference import trend as reference
from tavrik import native
from tavrik.methods.grid import ends_on_grid
from tavrik.methods.trend import trend_limit, trend_segmentation

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

SENTINEL_COST = np.frombuffer(np.uint64(0x7FF4DEADBEEF0001).tobytes(), dtype=np.float64)[0]
SENTINEL_BACK = -123456789


def native_tables(x, ends, min_size, segments):
    """The entry point's tables, its outputs prefilled with sentinels."""
    x = np.ascontiguousarray(x, dtype=np.float64)
    ends = np.ascontiguousarray(ends, dtype=np.int32)
    cost = np.full((segments, len(ends)), SENTINEL_COST)
    back = np.full((segments, len(ends)), SENTINEL_BACK, dtype=np.int32)
    native.call(
        "Call_TrendSegmentation",
        native.doubles(x),
        native.int_ref(len(x)),
        native.int_ref(x.shape[1]),
        native.ints(ends),
        native.int_ref(len(ends)),
        native.int_ref(min_size),
        native.int_ref(segments),
        native.ints(back),
        native.doubles(cost),
    )
    return cost, back


def reference_tables(x, ends, min_size, segments):
    """The numpy tables, with -1 where no segmentation reaches a cell (numpy's
    argmin leaves 0 there, over a column of +inf)."""
    with np.errstate(over="ignore"):  # residuals of huge signals: +inf in both
        cost, back = reference.trend_tables(x, ends, min_size, segments)
    return cost, np.where(np.isinf(cost), -1, back)


def piecewise(rng, n, d, scales):
    """Lines with jumps and kinks per column, in noise of any size; some columns
    constant, some of small integers (ties), some far from zero; the whole times
    10 to a power drawn from ``scales``."""
    time = np.arange(n, dtype=np.float64)
    columns = []
    for _ in range(d):
        kind = rng.integers(5)
        if kind == 0:
            columns.append(np.full(n, float(rng.integers(-3, 4))))
            continue
        if kind == 1:
            columns.append(rng.integers(0, 3, n).astype(np.float64))
            continue
        cuts = np.sort(
            rng.choice(np.arange(1, max(n, 2)), size=min(max(n - 1, 0), 3), replace=False)
        )
        level = np.zeros(n)
        for cut in cuts:
            level += np.where(time >= cut, rng.normal() * 5, 0.0)  # a step
            level += np.where(time >= cut, rng.normal() * (time - cut), 0.0)  # a kink
        column = level + rng.normal(size=n) * 10.0 ** rng.uniform(-6, 2)
        if kind == 4:
            column += 1e6
        columns.append(column)
    x = np.column_stack(columns) * 10.0 ** rng.choice(scales)
    return np.ascontiguousarray(x)


#: Beyond 1e150 the squares overflow: the residuals become +inf, as in numpy.
ANY_SCALE = (0, 0, 0, -150, 150, 160, -300)


def problem(seed, scales=ANY_SCALE):
    rng = np.random.default_rng(seed)
    long = seed % 25 == 0
    n = int(rng.integers(300, 3001)) if long else int(rng.integers(1, 120))
    d = int(rng.integers(1, 5))
    min_size = int(rng.integers(1, min(10, n) + 1))
    jump = int(rng.choice([1, 1, 2, 3, 7])) if not long else int(rng.choice([1, 2, 5]))
    limit = trend_limit(n, min_size, jump)
    most = 4 if long else limit + 1
    segments = int(rng.integers(1, min(most, limit + 1) + 1))
    if not long and rng.random() < 0.3:
        segments = limit + 1
    return rng, piecewise(rng, n, d, scales), min_size, jump, segments


@pytest.mark.parametrize("seed", range(400))
def test_tables_are_the_numpy_programmes_bit_for_bit(seed, monkeypatch):
    rng, x, min_size, jump, segments = problem(seed)
    # The numpy programme fills its ends a block at a time; its tables do not
    # depend on the block.
    monkeypatch.setattr(reference, "COLUMN_BLOCK", int(rng.choice([1, 2, 7, 256])))
    ends = ends_on_grid(len(x), jump, min_size)
    cost, back = native_tables(x, ends, min_size, segments)
    expected_cost, expected_back = reference_tables(x, ends, min_size, segments)
    assert cost.tobytes() == expected_cost.tobytes()
    np.testing.assert_array_equal(back, expected_back)


@pytest.mark.parametrize("seed", range(40))
def test_trend_segmentation_returns_the_numpy_tables(seed):
    # Signals whose squares the package accepts: small ones too, not so small that
    # the squares of the least noise (1e-6 of a unit) underflow.
    rng, x, min_size, jump, segments = problem(1000 + seed, scales=(0, -140, 100))
    result = trend_segmentation(x, max_change_points=segments - 1, min_size=min_size, jump=jump)
    expected_cost, expected_back = reference_tables(x, result.candidates, min_size, segments)
    assert result.cost_table.tobytes() == expected_cost.tobytes()
    assert result.back_table.dtype == np.int64
    np.testing.assert_array_equal(result.back_table, expected_back)
    assert result.costs.tobytes() == expected_cost[:, -1].tobytes()


@pytest.mark.parametrize("value", [0.0, -0.0, 1e-300, -7.25, 1e150])
def test_constant_and_signed_zero_signals_match(value):
    x = np.full((17, 3), value)
    x[::3, 1] = -0.0 if value == 0.0 else value
    ends = ends_on_grid(17, 1, 2)
    cost, back = native_tables(x, ends, 2, 8)
    expected_cost, expected_back = reference_tables(x, ends, 2, 8)
    assert cost.tobytes() == expected_cost.tobytes()
    np.testing.assert_array_equal(back, expected_back)


@pytest.mark.parametrize("d", [8, 9, 17, 130, 300])
def test_wide_signals_sum_their_squares_as_numpy_does(d):
    # Row norms of eight squares or more are summed pairwise by numpy.
    rng = np.random.default_rng(d)
    x = rng.normal(size=(40, d)) * 10.0 ** rng.uniform(-3, 3, size=d)
    ends = ends_on_grid(40, 1, 2)
    cost, back = native_tables(x, ends, 2, 6)
    expected_cost, expected_back = reference_tables(x, ends, 2, 6)
    assert cost.tobytes() == expected_cost.tobytes()
    np.testing.assert_array_equal(back, expected_back)
