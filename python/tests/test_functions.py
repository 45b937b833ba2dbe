"""Every function against brute force on small signals, and round trips."""

import itertools
import pickle

import numpy as np
import pytest

import tavrik
from conftest import piecewise_signal

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference


def kernel_matrix(x, kernel, bandwidth=None, alpha=1.0):
    diff2 = np.sum((x[:, None, :] - x[None, :, :]) ** 2, axis=2)
    if kernel == "linear":
        return x @ x.T
    if kernel == "gaussian":
        return np.exp(-diff2 / bandwidth)
    if kernel == "gaussian_sum":
        return np.sum(np.exp(-((x[:, None, :] - x[None, :, :]) ** 2) / bandwidth), axis=2)
    norms = np.linalg.norm(x, axis=1) ** alpha
    return norms[:, None] + norms[None, :] - np.sqrt(diff2) ** alpha


def segmentations(n, k, min_size, allowed=None):
    """Every set of k change points leaving segments of at least min_size."""
    positions = range(1, n) if allowed is None else allowed
    for points in itertools.combinations(positions, k):
        bounds = (0,) + points + (n,)
        if all(b - a >= min_size for a, b in zip(bounds[:-1], bounds[1:])):
            yield list(points)


def total_cost(points, n, segment_cost):
    bounds = [0] + points + [n]
    return sum(segment_cost(a, b) for a, b in zip(bounds[:-1], bounds[1:]))


def least_squares(x, w):
    def cost(a, b):
        seg, ws = x[a:b], w[a:b]
        s = ws @ seg
        return float(np.sum(ws * np.sum(seg * seg, axis=1)) - s @ s / np.sum(ws))

    return cost


# The brute force's costs take numpy's exp and power and BLAS products, which round differently
# on each CPU and add in another order than the library: each of the at most 81 kernel values
# of a segment of these 9-observation signals is off by a few units in the last place, a cost
# by some 1e-14 of its terms; 1e-9 leaves room for their cancellation.
def check_against_brute_force(result, n, k_max, segment_cost, min_size=1, allowed=None):
    for k in range(k_max + 1):
        options = list(segmentations(n, k, min_size, allowed))
        best = min(total_cost(p, n, segment_cost) for p in options)
        found = result.change_points(k)
        assert found in options
        assert total_cost(found, n, segment_cost) == pytest.approx(best, rel=1e-9, abs=1e-9)
        assert result.costs[k] == pytest.approx(best, rel=1e-9, abs=1e-9)


@pytest.mark.parametrize(
    "kernel,options",
    [
        ("linear", {}),
        ("gaussian", {"bandwidth": 0.7}),
        ("gaussian_sum", {"bandwidth": [0.5, 2.0]}),
        ("energy", {"alpha": 1.3}),
    ],
)
@pytest.mark.parametrize("seed", range(6))
def test_kernel_segmentation_is_optimal_for_every_k(kernel, options, seed):
    rng = np.random.default_rng(seed)
    n, min_size = 9, 1 + seed % 3
    x = rng.standard_normal((n, 2))
    gram = kernel_matrix(x, kernel, **options)
    k_max = n // min_size - 1
    result = tavrik.kernel_segmentation(
        x, max_change_points=k_max, kernel=kernel, min_size=min_size, **options
    )
    assert result.complete

    def cost(a, b):
        return float(np.trace(gram[a:b, a:b]) - gram[a:b, a:b].sum() / (b - a))

    check_against_brute_force(result, n, k_max, cost, min_size)


@pytest.mark.parametrize("seed", range(8))
def test_restricted_segmentation_is_optimal_over_its_candidates(seed):
    rng = np.random.default_rng(100 + seed)
    n = 10
    x = rng.standard_normal((n, 3))
    w = rng.uniform(0.2, 3.0, n)
    ends = np.sort(rng.choice(n - 1, size=5, replace=False))
    candidates = np.append(ends, n - 1)
    result = tavrik.restricted_segmentation(
        x, candidates, max_change_points=len(candidates) - 1, weights=w
    )
    check_against_brute_force(
        result, n, len(candidates) - 1, least_squares(x, w), allowed=[int(c) + 1 for c in ends]
    )


def greedy_reference(x, w, n_splits):
    cost = least_squares(x, w)
    segments, taken = [(0, len(x))], []
    for _ in range(n_splits):
        options = [
            (cost(a, p) + cost(p, b) - cost(a, b), p, (a, b))
            for a, b in segments
            for p in range(a + 1, b)
        ]
        delta, p, (a, b) = min(options, key=lambda o: o[0])
        segments.remove((a, b))
        segments += [(a, p), (p, b)]
        taken.append((p, delta))
    return taken


@pytest.mark.parametrize("seed", range(8))
def test_binary_segmentation_takes_the_greedy_splits_in_order(seed):
    rng = np.random.default_rng(200 + seed)
    n = 12
    x = rng.standard_normal((n, 2)) + np.repeat(rng.standard_normal((3, 2)) * 3, 4, axis=0)
    w = rng.uniform(0.5, 2.0, n)
    result = tavrik.binary_segmentation(x, n - 1, weights=w)
    expected = greedy_reference(x, w, n - 1)
    assert list(result.positions) == [p for p, _ in expected]
    np.testing.assert_allclose(result.deltas, [d for _, d in expected], rtol=1e-9, atol=1e-9)
    for k in range(n):
        assert result.costs[k] == pytest.approx(
            total_cost(result.change_points(k), n, least_squares(x, w)), rel=1e-9, abs=1e-9
        )


def test_gaussian_block_sums_cells():
    x = np.random.default_rng(3).standard_normal(7)
    sums = tavrik.gaussian_block_sums(x, 0.8)
    g = np.exp(-((x[:, None] - x[None, :]) ** 2) / 0.8)
    for i in range(6):
        for j in range(i + 1, 7):
            assert sums.cell(i, j) == pytest.approx(g[i:j, i:j].sum(), rel=1e-12)
    assert np.array_equal(sums.matrix()[np.triu_indices(7, 1)], sums.packed)
    assert tavrik.gaussian_block_sums([0.0, 1.0, 5.0], 1.0).cell(0, 2) == pytest.approx(
        2 + 2 * np.exp(-1)
    )


def every_method(x):
    n = len(x)
    return [
        tavrik.kernel_segmentation(x, max_change_points=3, kernel="linear", min_size=3),
        tavrik.kernel_segmentation(x, max_change_points=3, min_size=3),
        tavrik.kernel_segmentation(x, max_change_points=3, kernel="gaussian_sum"),
        tavrik.kernel_segmentation(x, max_change_points=3, kernel="energy"),
        tavrik.binary_segmentation(x, 3),
        tavrik.restricted_segmentation(x, np.arange(4, n, 5), max_change_points=3),
    ]


def test_every_method_finds_unambiguous_change_points(clear_signal):
    x, truth = clear_signal
    for result in every_method(x):
        assert result.change_points(2) == truth, result
        assert result.segments(2) == [(0, 40), (40, 80), (80, 120)]
        assert result.breakpoints(2) == truth + [120]
        assert np.all(np.diff(result.costs) <= 1e-9)


def test_results_pickle_unchanged(clear_signal):
    for result in every_method(clear_signal[0]):
        copy = pickle.loads(pickle.dumps(result))
        assert type(copy) is type(result) and copy.params == result.params
        assert np.array_equal(copy.costs, result.costs)
        assert all(
            copy.change_points(k) == result.change_points(k)
            for k in range(result.max_change_points + 1)
        )


@pytest.mark.parametrize("layout", ["fortran", "strided", "list", "int"])
def test_any_array_layout_gives_the_same_answer_and_stays_unchanged(layout):
    base = piecewise_signal(5, [30, 60], 90, d=3)
    if layout == "fortran":
        given = np.asfortranarray(base)
    elif layout == "strided":
        wide = np.zeros((180, 6))
        wide[::2, ::2] = base
        given = wide[::2, ::2]
    elif layout == "list":
        given = base.tolist()
    else:
        base = np.round(base * 10).astype(np.int64).astype(float)
        given = base.astype(np.int64)
    before = np.array(given, copy=True)
    for make in (
        lambda s: tavrik.kernel_segmentation(s, max_change_points=2, kernel="linear"),
        lambda s: tavrik.binary_segmentation(s, 2),
        lambda s: tavrik.restricted_segmentation(s, np.arange(90), max_change_points=2),
    ):
        assert np.array_equal(make(given).costs, make(np.ascontiguousarray(base)).costs)
    assert np.array_equal(np.asarray(given), before)


def test_default_bandwidth_is_the_median_squared_distance():
    x = np.array([[0.0], [1.0], [3.0]])
    assert tavrik.median_heuristic(x) == 4.0  # squared distances 1, 9, 4
    assert tavrik.kernel_segmentation(x, max_change_points=1).params["bandwidth"] == 4.0
    assert tavrik.kernel_segmentation(
        np.c_[x, 2 * x], max_change_points=1, kernel="gaussian_sum"
    ).params["bandwidth"] == [4.0, 16.0]
    assert tavrik.median_heuristic(np.ones(5)) == 1.0
    long = np.random.default_rng(1).standard_normal(5000)
    assert tavrik.median_heuristic(long) == tavrik.median_heuristic(long)


@pytest.mark.parametrize(
    "n, d", [(1, 1), (2, 1), (3, 2), (4, 3), (7, 9), (58, 9), (200, 2), (201, 1), (57, 300)]
)
@pytest.mark.parametrize("offsets_per_block", [None, 1, 3])
def test_pairwise_distances_are_those_of_every_pair(n, d, offsets_per_block):
    """Each pair once, each distance bitwise as a plain double loop computes it (the
    numpy reference of the library's median heuristic, in blocks of any size)."""
    from reference import prepare

    block = offsets_per_block * n * d if offsets_per_block else prepare.PAIRWISE_BLOCK
    rng = np.random.default_rng(n * d)
    x = rng.standard_normal((n, d)) * rng.choice([1e-150, 1e-3, 1.0, 1e5, 1e150], size=(n, 1))
    x[rng.integers(n, size=n // 5)] = x[0]  # ties and zero distances
    plain = [np.sum((x[j] - x[i]) ** 2) for i in range(n) for j in range(i + 1, n)] or [0.0]
    found = prepare.pairwise_squared_distances(x, block)
    assert np.sort(found).tobytes() == np.sort(np.array(plain)).tobytes()
