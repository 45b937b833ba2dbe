"""The library's penalised search against the table method's penalised choice
and against the numpy search it replaced (penalised_reference), and the
bound by which a table vouches for its penalised choice."""

import inspect

import numpy as np
import pytest

import penalised_reference as reference
import tavrik
from tavrik import methods, native
from tavrik.methods.grid import ends_on_grid
from tavrik.methods.penalised import penalised_kernel, penalised_restricted, penalised_trend
from tavrik.results import PenalisedSegmentation, Segmentation

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

KERNEL_OPTIONS = [
    {"kernel": "linear"},
    {"kernel": "gaussian"},
    {"kernel": "gaussian_sum"},
    {"kernel": "energy", "alpha": 1.0},
    {"kernel": "energy", "alpha": 2.0},
]


def _signal(rng, d):
    n = int(rng.integers(8, 60))
    if rng.random() < 0.4:
        # Small integers: exactly tied segmentations are common.
        return rng.integers(0, 3, size=(n, d)).astype(float)
    means = np.repeat(rng.normal(scale=3, size=(4, d)), -(-n // 4), axis=0)[:n]
    return means + rng.normal(size=(n, d))


def _table_choice(run, x, pen, limit, **options):
    table = run(x, limit, **options)
    k = table.penalised_change_points(pen)
    return table, k, table.costs[k] + pen * k


def _assert_same_optimum(found, table, k, best):
    ours = found.costs[found.max_change_points] + found.penalty * found.max_change_points
    assert ours == pytest.approx(best, rel=1e-9, abs=1e-9)
    if found.max_change_points == k and found.change_points(k) != table.change_points(k):
        # An equally good segmentation: it must cost the same under the table's costs.
        assert table.costs[k] == pytest.approx(found.costs[k], rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("seed", range(120))
def test_kernel_search_finds_the_table_optimum(seed):
    rng = np.random.default_rng(seed)
    d = int(rng.integers(1, 4))
    x = _signal(rng, d)
    n = len(x)
    min_size = int(rng.integers(1, 5))
    options = dict(KERNEL_OPTIONS[seed % len(KERNEL_OPTIONS)], min_size=min(min_size, n))
    limit = methods.get_method("kernel").limit(n, **options)
    for pen in (0.0, 0.05, 0.5, 2.0, 10.0, 100.0):
        table, k, best = _table_choice(
            lambda s, m, **o: methods.run("kernel", s, m, **o), x, pen, limit, **options
        )
        found = penalised_kernel(x, pen, **options)
        _assert_same_optimum(found, table, k, best)
        assert found.params == table.params


def _assert_search_matches_tables(method, x, options, penalties=(0.0, 0.1, 1.0, 5.0, 50.0)):
    limit = methods.get_method(method).limit(len(x), **options)
    for pen in penalties:
        table, k, best = _table_choice(
            lambda s, m, **o: methods.run(method, s, m, **o), x, pen, limit, **options
        )
        found = methods.get_method(method).search(x, pen, **options)
        _assert_same_optimum(found, table, k, best)
        assert found.params == table.params


@pytest.mark.parametrize("seed", range(80))
def test_restricted_search_finds_the_table_optimum(seed):
    rng = np.random.default_rng(1000 + seed)
    d = int(rng.integers(1, 4))
    x = _signal(rng, d)
    n = len(x)
    jump = int(rng.integers(1, 6))
    min_size = int(rng.integers(1, jump + 1))
    weights = rng.uniform(0.5, 2.0, n) if seed % 3 == 0 else None
    _assert_search_matches_tables(
        "restricted", x, {"jump": jump, "min_size": min_size, "weights": weights}
    )


@pytest.mark.parametrize("seed", range(80))
def test_trend_search_finds_the_table_optimum(seed):
    # min_size above jump leaves grid segments too short to take, which must not
    # be pruned before they grow long enough.
    rng = np.random.default_rng(2000 + seed)
    d = int(rng.integers(1, 3))
    x = _signal(rng, d)
    if seed % 2:
        x = np.cumsum(x, axis=0)  # trends and kinks, not only steps
    _assert_search_matches_tables(
        "trend", x, {"min_size": int(rng.integers(1, 5)), "jump": int(rng.choice([1, 1, 2, 3]))}
    )


def _reference_signal(rng, d, kind):
    """Signals the front end accepts, of the kinds that stress a search."""
    n = int(rng.integers(2, 70))
    if kind == "noisy":
        means = np.repeat(rng.normal(scale=3, size=(5, d)), -(-n // 5), axis=0)[:n]
        return means + rng.normal(size=(n, d))
    if kind == "integers":
        return rng.integers(0, 3, size=(n, d)).astype(float)
    if kind == "constant runs":
        return np.repeat(rng.integers(-2, 3, size=(6, d)), -(-n // 6), axis=0)[:n].astype(float)
    return np.full((n, d), 1.5)


KINDS = ["noisy", "integers", "constant runs", "constant"]


def _check_against_reference(ours, theirs, kind, scale):
    """The same optimum; the same segmentation unless two tie (then the fewer points)."""
    k, j = ours.max_change_points, theirs.max_change_points
    mine = ours.costs[k] + ours.penalty * k
    other = theirs.costs[j] + theirs.penalty * j
    assert mine == pytest.approx(other, rel=1e-8, abs=1e-8 * scale)
    if kind == "noisy":
        assert ours.change_points(k) == theirs.change_points(j)
    elif ours.change_points(k) != theirs.change_points(j):
        assert k <= j


def _searches(x, pen, seed, min_size, jump, weights):
    """Every search on x, for the option set of this seed, as (name, ours, numpy's)."""
    candidates = ends_on_grid(len(x), jump, 1)
    options = dict(KERNEL_OPTIONS[seed % len(KERNEL_OPTIONS)], min_size=min_size)
    trend = {"min_size": max(min_size, 2), "jump": jump}
    return [
        (
            "kernel",
            lambda: penalised_kernel(x, pen, **options),
            lambda: reference.penalised_kernel(x, pen, **options),
        ),
        (
            "restricted",
            lambda: penalised_restricted(x, candidates, pen, weights),
            lambda: reference.penalised_restricted(x, candidates, pen, weights),
        ),
        (
            "trend",
            lambda: penalised_trend(x, pen, **trend),
            lambda: reference.penalised_trend(x, pen, **trend),
        ),
    ]


@pytest.mark.parametrize("seed", range(160))
def test_search_matches_the_numpy_reference(seed):
    rng = np.random.default_rng(3000 + seed)
    kind = KINDS[seed % len(KINDS)]
    d = 1 + (seed // len(KINDS)) % 4
    x = _reference_signal(rng, d, kind)
    n = len(x)
    # The numpy search sums uncentred squares: its rounding is relative to them.
    scale = float(np.sum(x * x)) + n
    min_size = int(rng.integers(1, min(n, 5) + 1))
    jump = int(rng.choice([1, 1, 2, 3]))
    weights = rng.uniform(0.5, 2.0, n) if seed % 3 == 0 else None
    for pen in [0.0, 0.3, 2.0, 20.0, 1e4]:
        for _, ours, theirs in _searches(x, pen, seed, min_size, jump, weights):
            _check_against_reference(ours(), theirs(), kind, scale * 2)


@pytest.mark.parametrize("seed", range(40))
@pytest.mark.parametrize(
    "offset,factor", [(1e8, 1.0), (-1e8, 1.0), (0.0, 2.0**-500), (0.0, 2.0**500), (1e8, 2.0**200)]
)
def test_offsets_and_extreme_scales_segment_as_the_unit_copy(seed, offset, factor):
    rng = np.random.default_rng(4000 + seed)
    d = 1 + seed % 3
    # Multiples of 1/64 of moderate size survive every scaling here exactly.
    x = np.round(_reference_signal(rng, d, "noisy") * 64) / 64
    moved = x * factor + offset
    for pen in [0.5, 4.0]:
        for (name, unit, _), (_, far, _) in zip(
            _searches(x, pen, seed, 2, 1, None), _searches(moved, pen * factor**2, seed, 2, 1, None)
        ):
            if (
                name == "kernel"
                and KERNEL_OPTIONS[seed % len(KERNEL_OPTIONS)]["kernel"] != "linear"
            ):
                continue  # the kernels' bandwidths follow the scale only through the heuristic
            assert far().change_points(far().max_change_points) == unit().change_points(
                unit().max_change_points
            ), name


def test_every_penalised_route_runs_the_library_search(monkeypatch):
    calls = []
    real = native.call

    def recording(name, *args):
        calls.append(name)
        return real(name, *args)

    monkeypatch.setattr(native, "call", recording)
    x = np.concatenate([np.zeros(30), np.full(30, 4.0), np.zeros(30)])
    expected = [30, 60, 90]

    def searched(run, entry):
        calls.clear()
        assert run() == expected
        assert entry in calls and not any(
            c.startswith("KernDynProg") or c == "Call_RestrictedDP" for c in calls
        )

    searched(
        lambda: tavrik.KernelCPD(kernel="linear").fit(x).predict(pen=2.0), "Call_PenalisedKernel"
    )
    searched(lambda: tavrik.KernelCPD(kernel="rbf").fit(x).predict(pen=0.5), "Call_PenalisedKernel")
    searched(lambda: tavrik.Dynp(jump=5).fit(x).predict(pen=2.0), "Call_PenalisedLeastSquares")
    searched(
        lambda: tavrik.segment_many([x, x], "kernel", pen=2.0, kernel="linear", executor=None)[
            1
        ].breakpoints(2),
        "Call_PenalisedKernel",
    )
    searched(
        lambda: methods.penalised("trend", x, 5.0, min_size=5)[0].breakpoints(2),
        "Call_PenalisedTrend",
    )


def test_the_number_choice_sizes_its_table_by_the_search(monkeypatch):
    # Many clear changes: the first table of 16 is too small for the penalty chosen.
    x = np.repeat(np.tile([0.0, 6.0], 20), 12) + np.random.default_rng(2).normal(0, 0.3, 480)
    grown = []
    run = methods.get_method("kernel").table
    monkeypatch.setattr(
        methods.Method,
        "table",
        lambda self, signal, size, **o: grown.append(size) or run(signal, size, **o),
    )
    result, chosen = tavrik.selection.selected(
        "kernel", x, "bic", {"noise": "differences"}, kernel="linear"
    )
    assert chosen.n_change_points == 39
    # One step from the first table to one that vouches: the search knew the number.
    assert len(grown) == 2 and grown[1] >= 39


class _Table(Segmentation):
    """Costs only: what the vouching rule reads."""


def _table(costs, complete=False):
    return _Table(
        method="kernel", n_samples=100, costs=np.asarray(costs, dtype=float), complete=complete
    )


@pytest.mark.parametrize(
    "costs,pen,expected",
    [
        ([10.0, 4.0, 1.0], 2.0, 2),  # best 5 <= 0 + 2 * 3
        ([10.0, 4.0, 3.0], 2.0, 1),  # best 6 == 0 + 2 * 3: equality vouches
        ([10.0, 4.5, 3.0], 2.0, None),  # best 6.5 > 6: a fourth change point could do better
        ([10.0, 8.0, 7.0], 2.0, None),  # best 10 (k = 0 before k = 1): far above 6
        ([1e-12, -1e-12], 0.0, 1),  # a cost below zero lowers the floor; pen 0 vouches at once
        ([5.0, 2.0], 1.5, None),  # best 3.5 > 0 + 1.5 * 2
        ([5.0, 1.0], 1.5, 1),  # best 2.5 <= 0 + 1.5 * 2
    ],
)
def test_the_vouching_bound_is_pen_times_the_table_length(costs, pen, expected):
    assert _table(costs).penalised_change_points(pen) == expected
    # A complete table always answers.
    assert _table(costs, complete=True).penalised_change_points(pen) is not None


@pytest.mark.parametrize(
    "costs,pen,expected",
    [
        ([10.0, 4.0, 3.0], 2.0, 3),  # best 6 over pen 2
        ([10.0, 4.5, 3.0], 2.0, 4),  # ceil(6.5 / 2)
        ([10.0, 8.0, 7.0], 2.0, 5),  # best 10
        ([3.0, -1.0], 1.0, 1),  # best 0 less the floor -1, over pen 1
        ([10.0], 0.0, np.iinfo(np.int32).max),
        ([10.0], 1e-300, np.iinfo(np.int32).max),
    ],
)
def test_table_size_for_penalty_is_the_excess_over_pen(costs, pen, expected):
    assert _table(costs).table_size_for_penalty(pen) == expected


def test_a_search_result_sizes_the_table_that_vouches_for_it():
    found = PenalisedSegmentation(
        method="kernel",
        n_samples=100,
        costs=np.array([np.nan, np.nan, 3.0]),
        complete=False,
        penalty=2.0,
        points=np.array([10, 20]),
    )
    assert found.table_size_for_penalty(2.0) == 4  # (3 + 2 * 2) / 2 = 3.5, up to 4


def test_long_signals_take_the_search_in_one_pass():
    rng = np.random.default_rng(1)
    x = np.repeat(rng.uniform(-3, 3, 10), 20_000) + rng.normal(size=200_000)
    found = penalised_restricted(x, np.arange(200_000), 2 * np.log(200_000))
    assert found.max_change_points == 9
    assert all(abs(p - 20_000 * (i + 1)) < 50 for i, p in enumerate(found.change_points(9)))


def test_ties_go_to_the_earliest_last_change_point():
    # Splitting after the second or the third observation costs the same, bit for bit.
    x = np.array([0.0, 0.0, 4.0, 0.0, 0.0])
    assert penalised_kernel(x, 1.0, kernel="linear", min_size=2).change_points(1) == [2]
    # One segment or two cost the same with this penalty: the fewer change points win,
    # as in the table method.
    assert penalised_kernel(np.array([0.0, 1.0]), 0.5, kernel="linear").max_change_points == 0
    assert penalised_kernel(np.zeros(6), 0.0, kernel="linear").max_change_points == 0


def test_penalised_result_reports_only_its_segmentation():
    x = np.concatenate([np.zeros(20), np.full(20, 5.0)])
    found = penalised_kernel(x, 1.0, kernel="linear")
    k = found.max_change_points
    assert k == 1 and found.breakpoints(1) == [20, 40]
    with pytest.raises(tavrik.TavrikError, match="only the segmentation with 1"):
        found.change_points(0)
    estimator = tavrik.KernelCPD(kernel="linear").fit(x)
    assert estimator.predict(pen=1.0) == [20, 40]
    # The estimator keeps the search's answer, then tables once a number is asked for.
    assert estimator.result_.change_points(1) == [20]
    assert estimator.predict(n_bkps=2)[-1] == 40
    assert estimator.result_.max_change_points == 2


def test_restricted_candidates_given_explicitly():
    x = np.concatenate([np.zeros(10), np.full(10, 3.0), np.zeros(10)])
    found = penalised_restricted(x, np.array([4, 9, 14, 19, 29]), 0.5)
    assert found.change_points(2) == [10, 20]


@pytest.mark.parametrize("method", [m for m in methods.METHODS.values() if m.search])
def test_search_takes_the_options_of_the_tables_with_their_defaults(method):
    """Either route may answer a penalty, so an option left out must mean the same in both."""
    parameters = list(inspect.signature(method.search).parameters.values())[2:]
    assert {p.name: p.default for p in parameters} == method.defaults
