"""Segment costs against plain numpy formulas, and the exact searches against enumeration."""

import itertools

import numpy as np
import pytest

import tavrik
from tavrik.methods import searches
from tavrik.methods.costs import COSTS, cost_factory


def _ranks(values):
    """Average ranks from 1, by counting: rank = #below + (#equal + 1) / 2."""
    below = (values[None, :] < values[:, None]).sum(axis=1)
    equal = (values[None, :] == values[:, None]).sum(axis=1)
    return below + (equal + 1) / 2


def _lagged(y, order):
    padded = np.concatenate([np.full(order, y.mean()), y])
    return np.column_stack(
        [padded[order - i : len(padded) - i] for i in range(1, order + 1)] + [np.ones(len(y))]
    )


def _residuals(design, response):
    coefficients = np.linalg.lstsq(design, response, rcond=None)[0]
    return float(np.sum((response - design @ coefficients) ** 2))


def _reference(model, x, start, end):
    """The cost of x[start:end] written out for that segment alone."""
    s = x[start:end]
    n = end - start
    if model == "l1":
        return np.abs(s - np.median(s, axis=0)).sum()
    if model == "l2":
        return ((s - s.mean(axis=0)) ** 2).sum()
    if model == "normal":
        covariance = np.atleast_2d(np.cov(s.T)) + 1e-6 * np.eye(x.shape[1])
        return n * np.log(np.linalg.det(covariance))
    if model == "ar":
        return sum(_residuals(_lagged(x[:, j], 4)[start:end], s[:, j]) for j in range(x.shape[1]))
    if model == "rank":
        ranks = np.column_stack([_ranks(c) for c in x.T]) - (len(x) + 1) / 2
        metric = np.linalg.pinv(np.atleast_2d(np.cov(ranks.T, bias=True)))
        mean = ranks[start:end].mean(axis=0)
        return -n * mean @ metric @ mean
    if model == "mahalanobis":
        metric = np.linalg.pinv(np.atleast_2d(np.cov(x.T)))
        centred = s - s.mean(axis=0)
        return np.einsum("ij,jk,ik->", centred, metric, centred)
    if model == "linear":
        return _residuals(s[:, 1:], s[:, 0])
    if model == "clinear":
        t = np.arange(n)[:, None] / (n - 1)
        return ((s - s[0] - t * (s[-1] - s[0])) ** 2).sum()
    if model in ("rbf", "cosine"):
        if model == "rbf":
            d2 = ((x[:, None, :] - x[None, :, :]) ** 2).sum(-1)
            gamma = 1 / np.median(d2[np.triu_indices(len(x), 1)])
            gram = np.exp(-gamma * d2)
        else:
            norms = np.linalg.norm(x, axis=1, keepdims=True)
            u = np.where(norms > 0, x / np.where(norms > 0, norms, 1), 0.0)  # zero rows stay 0
            gram = u @ u.T
        return np.trace(gram[start:end, start:end]) - gram[start:end, start:end].sum() / n
    raise AssertionError(model)


def _signal(seed, n=40, d=2):
    """Noise with a step, and the values that strain a cost mixed in: ties, a constant
    stretch, a large offset."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((n, d)) + 1e3 * (seed % 3 == 2)
    x[n // 2 :] += rng.normal(0, 3, d)
    if seed % 2:
        x[5:12] = np.round(x[5:12])
        x[12:16] = x[12]
    return x


@pytest.mark.numpy_reference
@pytest.mark.parametrize("model", sorted(COSTS))
def test_costs_match_their_formula_on_every_segment(model):
    for seed in range(6):
        d = 3 if model == "linear" else 1 if model == "ar" and seed % 2 else 2
        x = _signal(seed, d=d)
        cost = cost_factory(model).fit(x)
        least = max(cost.min_size, 2 if model in ("normal", "linear") else 1)
        pairs = [(a, b) for a in range(0, 40, 3) for b in range(a + least, 41, 4)]
        starts, ends = np.array(pairs).T
        ours = cost.errors(starts, ends)
        for (a, b), value in zip(pairs, ours):
            expected = _reference(model, x, a, b)
            # Regression residuals from moments are accurate relative to the data's energy.
            scale = {"ar": 1e-8, "linear": 1e-7}.get(model, 0) * (x[a:b] ** 2).sum()
            assert value == pytest.approx(
                expected, rel=1e-7, abs=scale + 1e-9 * (1 + abs(expected))
            ), (seed, a, b)


@pytest.mark.parametrize(
    "model,params,message",
    [
        ("l3", {}, "not available"),
        ("ar", {"gamma": 1}, "takes no parameter 'gamma'"),
        ("l2", {"order": 2}, "takes no parameter"),
    ],
)
def test_unknown_costs_and_parameters_are_refused(model, params, message):
    with pytest.raises(tavrik.UnsupportedParameterError, match=message):
        cost_factory(model, params)


def _total(cost, breakpoints):
    bounds = [0] + list(breakpoints)
    return sum(cost.error(a, b) for a, b in zip(bounds[:-1], bounds[1:]))


def _admissible(n, min_size, jump, k):
    """Every set of k change points on the grid that keeps segments of min_size."""
    grid = [p for p in range(jump, n, jump) if min_size <= p <= n - min_size]
    for points in itertools.combinations(grid, k):
        bounds = (0,) + points + (n,)
        if all(b - a >= min_size for a, b in zip(bounds[:-1], bounds[1:])):
            yield list(points) + [n]


@pytest.mark.parametrize("model", ["l1", "l2", "normal", "rank", "rbf", "linear"])
@pytest.mark.parametrize("min_size,jump", [(1, 1), (3, 2), (2, 3)])
def test_dynp_and_pelt_are_exact_against_enumeration(model, min_size, jump):
    for seed in range(3):
        n = 13
        x = _signal(seed, n=n, d=3 if model == "linear" else 2)
        cost = cost_factory(model).fit(x)
        size = max(min_size, cost.min_size)
        every = {k: list(_admissible(n, size, jump, k)) for k in range(n)}
        for k in (1, 2, 3):
            if not every[k]:
                with pytest.raises(tavrik.BadSegmentationParameters):
                    searches.dynp(cost, n, k, size, jump)
                continue
            best = min(_total(cost, b) for b in every[k])
            found = searches.dynp(cost, n, k, size, jump)
            assert len(found) == k + 1
            assert _total(cost, found) == pytest.approx(best, rel=1e-9, abs=1e-9)
        for pen in (0.5, 5.0, 50.0):
            best = min(_total(cost, b) + pen * k for k in every for b in every[k])
            found = searches.pelt(cost, n, pen, size, jump)
            assert _total(cost, found) + pen * (len(found) - 1) == pytest.approx(
                best, rel=1e-9, abs=1e-9
            )


@pytest.mark.parametrize(
    "n,n_bkps,jump,min_size,fits",
    [
        (10, 1, 2, 5, False),
        (10, 1, 1, 5, True),
        (10, 0, 2, 10, True),
        (10, 0, 2, 11, False),
        (10, 6, 2, 1, False),
        (10, 5, 2, 1, False),
        (10, 4, 2, 1, True),
        (10, 2, 2, 5, False),
    ],
)
def test_feasibility_of_a_request(n, n_bkps, jump, min_size, fits):
    assert searches.feasible(n, n_bkps, jump, min_size) == fits
    points = list(_admissible(n, min_size, jump, n_bkps))
    # A request judged feasible has a segmentation; an infeasible one may only be near the edge.
    if fits:
        assert points


@pytest.mark.parametrize("model", sorted(COSTS))
def test_a_fitted_cost_survives_pickling_and_copying(model):
    import copy
    import pickle

    x = _signal(1, d=3 if model == "linear" else 2)
    cost = cost_factory(model).fit(x)
    starts, ends = np.arange(0, 30, 5), np.arange(10, 40, 5)
    for twin in (copy.deepcopy(cost), pickle.loads(pickle.dumps(cost))):
        assert np.array_equal(twin.errors(starts, ends), cost.errors(starts, ends))


class _PricedHere(tavrik.methods.costs.Cost):
    """A library cost seen only through its prices, so that the searches merge it here."""

    def __init__(self, cost):
        self.cost, self.model, self.min_size = cost, cost.model, cost.min_size
        self.sub_additive = cost.sub_additive

    def _errors(self, starts, ends):
        return self.cost.errors(starts, ends)


#: Each library cost with the parameters that change its path through the code.
LIBRARY_COSTS = [
    ("l1", {}),
    ("l2", {}),
    ("normal", {}),
    ("normal", {"add_small_diag": False}),
    ("ar", {}),
    ("rank", {}),
    ("mahalanobis", {}),
    ("mahalanobis", {"metric": [[2.0, 0.5, 0.0], [0.5, 1.0, 0.0], [0.0, 0.0, -1.0]]}),
    ("linear", {}),
    ("clinear", {}),
    ("cosine", {}),
    ("rbf", {}),
    ("rbf", {"gamma": 0.5}),
]


@pytest.mark.parametrize("model,params", LIBRARY_COSTS)
def test_bottom_up_merged_by_the_library_as_by_the_plain_loop(model, params):
    # Integer-valued stretches make equal losses; constant ones, without the small
    # diagonal, losses of -inf and NaN.
    for seed in range(12):
        x = _signal(seed, n=60, d=1 if model in ("ar", "clinear") and seed % 2 else 3)
        if seed % 3 == 0:
            x[30:45] = np.round(x[30:45])
            x[46:52] = x[46]
        cost = cost_factory(model, params).fit(x)
        here = _PricedHere(cost)
        whole = cost.error(0, len(x))
        for min_size, jump in [(cost.min_size, 1), (max(cost.min_size, 3), 2)]:
            for rule in [
                {"n_bkps": seed % 5},
                {"pen": [0.0, 1.0, 30.0][seed % 3]},
                {"epsilon": abs(whole) * [0.0, 0.3, 2.0][seed % 3]},
            ]:
                ours = searches.bottom_up(cost, len(x), min_size, jump, **rule)
                plain = searches.bottom_up(here, len(x), min_size, jump, **rule)
                assert ours == plain, (seed, min_size, jump, rule)


def _metric_for(params, d):
    """The given metric cut to d columns (its last column is the negative one)."""
    if "metric" not in params:
        return params
    return {"metric": np.asarray(params["metric"])[:d, :d]}


@pytest.mark.parametrize("model,params", LIBRARY_COSTS)
def test_pelt_searched_by_the_library_as_by_the_plain_loop(model, params):
    # Integer-valued stretches make equal totals; constant ones, without the small
    # diagonal, totals of -inf and NaN; a penalty of 0 and large ones.
    for seed in range(12):
        d = 1 if model in ("ar", "clinear") and seed % 2 else 3
        x = _signal(seed, n=60, d=d)
        if seed % 3 == 0:
            x[30:45] = np.round(x[30:45])
            x[46:52] = x[46]
        cost = cost_factory(model, _metric_for(params, d)).fit(x)
        here = _PricedHere(cost)
        scale = abs(cost.error(0, len(x))) / len(x)
        for min_size, jump in [
            (cost.min_size, 1),
            (max(cost.min_size, 3), 2),
            (cost.min_size + 4, 3),
        ]:
            for pen in (0.0, scale * [0.5, 3.0, 20.0][seed % 3]):
                ours = searches.pelt(cost, len(x), pen, min_size, jump)
                plain = searches.pelt(here, len(x), pen, min_size, jump)
                assert ours == plain, (seed, min_size, jump, pen)


def test_mahalanobis_takes_the_positive_part_of_a_given_metric():
    x = _signal(4, d=2)
    rotation = np.array([[0.6, -0.8], [0.8, 0.6]])
    indefinite = rotation @ np.diag([2.0, -1.0]) @ rotation.T
    positive = rotation @ np.diag([2.0, 0.0]) @ rotation.T
    ours = cost_factory("mahalanobis", {"metric": indefinite}).fit(x)
    centred = x[3:20] - x[3:20].mean(axis=0)
    expected = np.einsum("ij,jk,ik->", centred, positive, centred)
    assert ours.error(3, 20) == pytest.approx(expected, rel=1e-10)
    for bad, message in [(np.eye(3), "2 x 2"), ([[1.0, np.nan], [0.0, 1.0]], "finite")]:
        with pytest.raises(tavrik.InvalidValueError, match=message):
            cost_factory("mahalanobis", {"metric": bad}).fit(x)


def test_rbf_prices_the_same_from_the_kernel_and_from_the_gram_table():
    x = _signal(2, n=50, d=2)
    pairs = np.array([(a, b) for a in range(50) for b in range(a + 1, 51)])
    direct = cost_factory("rbf", {"gamma": 0.3}).fit(x)
    table = cost_factory("rbf", {"gamma": 0.3})
    table.gram_table = True
    table.fit(x)
    assert np.allclose(direct.errors(*pairs.T), table.errors(*pairs.T), rtol=1e-12, atol=1e-12)
    # The searches that price each end against every start keep the table.
    for name, kept in [("Dynp", True), ("Pelt", True), ("Binseg", False), ("BottomUp", False)]:
        estimator = getattr(tavrik, name)(model="rbf", custom_cost=direct).fit(x)
        assert estimator._fitted_cost.gram_table is kept


def _plain_fine_partition(n, min_size, jump):
    """Each segment halved at its admissible point nearest the middle, one at a time."""
    points, pending = [], [(0, n)]
    while pending:
        start, end = pending.pop()
        splits = searches.candidates(start, end, jump, min_size)
        if len(splits):
            split = int(splits[np.argmin(np.abs(2 * splits - (start + end)))])
            points.append(split)
            pending += [(start, split), (split, end)]
    return sorted(points)


def test_fine_partition_halves_every_segment_as_the_plain_loop():
    rng = np.random.default_rng(7)
    cases = [(1, 1, 1), (2, 1, 1), (10, 5, 5), (10, 6, 1), (97, 2, 5), (1000, 3, 7)]
    cases += [tuple(int(v) for v in rng.integers(1, [400, 12, 12])) for _ in range(300)]
    for n, min_size, jump in cases:
        assert searches._fine_partition(n, min_size, jump) == _plain_fine_partition(
            n, min_size, jump
        ), (n, min_size, jump)
