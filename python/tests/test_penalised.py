"""The pruned penalised search against the table method's penalised choice."""

import dataclasses
import inspect

import numpy as np
import pytest

import tavrik
from tavrik import methods
from tavrik.methods.penalised import penalised_kernel, penalised_restricted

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
        table, k, best = _table_choice(lambda s, m, **o: methods.run("kernel", s, m, **o),
                                       x, pen, limit, **options)
        found = penalised_kernel(x, pen, **options)
        _assert_same_optimum(found, table, k, best)
        assert found.params == table.params


def _assert_search_matches_tables(method, x, options, penalties=(0.0, 0.1, 1.0, 5.0, 50.0)):
    limit = methods.get_method(method).limit(len(x), **options)
    for pen in penalties:
        table, k, best = _table_choice(lambda s, m, **o: methods.run(method, s, m, **o),
                                       x, pen, limit, **options)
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
    _assert_search_matches_tables("restricted", x, {"jump": jump, "min_size": min_size,
                                                    "weights": weights})


@pytest.mark.parametrize("seed", range(80))
def test_trend_search_finds_the_table_optimum(seed):
    # min_size above jump leaves grid segments too short to take, which must not
    # be pruned before they grow long enough.
    rng = np.random.default_rng(2000 + seed)
    d = int(rng.integers(1, 3))
    x = _signal(rng, d)
    if seed % 2:
        x = np.cumsum(x, axis=0)   # trends and kinks, not only steps
    _assert_search_matches_tables("trend", x, {"min_size": int(rng.integers(1, 5)),
                                               "jump": int(rng.choice([1, 1, 2, 3]))})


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
    kernel = methods.METHODS["kernel"]
    methods.METHODS["kernel"] = dataclasses.replace(kernel, search_cells=-1)
    try:
        assert estimator.predict(pen=1.0) == [20, 40]
    finally:
        methods.METHODS["kernel"] = kernel
    assert estimator.result_ is None
    assert estimator.predict(n_bkps=2)[-1] == 40


def test_restricted_candidates_given_explicitly():
    x = np.concatenate([np.zeros(10), np.full(10, 3.0), np.zeros(10)])
    found = penalised_restricted(x, np.array([4, 9, 14, 19, 29]), 0.5)
    assert found.change_points(2) == [10, 20]


@pytest.mark.parametrize("method", [m for m in methods.METHODS.values() if m.search])
def test_search_takes_the_options_of_the_tables_with_their_defaults(method):
    """Either route may answer a penalty, so an option left out must mean the same in both."""
    parameters = list(inspect.signature(method.search).parameters.values())[2:]
    assert {p.name: p.default for p in parameters} == method.defaults
