"""Estimators: ruptures' conventions, penalties over growing tables, refusals."""

import numpy as np
import pytest

import tavrik
from tavrik import UnsupportedParameterError
from tavrik.methods import registry
from conftest import piecewise_signal


# Penalties on the scale of each cost: bounded Gaussian kernels cost at most n.
@pytest.mark.parametrize(
    "estimator,pen",
    [
        (tavrik.KernelCPD(kernel="linear"), 50.0),
        (tavrik.KernelCPD(kernel="rbf"), 5.0),
        (tavrik.KernelCPD(kernel="gaussian_sum"), 5.0),
        (tavrik.KernelCPD(kernel="energy"), 50.0),
        (tavrik.Binseg(min_size=1, jump=1), 50.0),
        (tavrik.Binseg(), 50.0),
        (tavrik.Binseg(model="l1"), 20.0),
        (tavrik.BottomUp(), 50.0),
        (tavrik.Window(width=20), 50.0),
        (tavrik.Dynp(jump=5, min_size=2), 50.0),
    ],
)
def test_round_trip_to_breakpoints(estimator, pen, clear_signal):
    x, truth = clear_signal
    assert estimator.fit_predict(x, n_bkps=2) == truth + [120]
    assert estimator.predict(n_bkps=0) == [120]
    assert estimator.predict(pen=pen) == truth + [120]


@pytest.mark.parametrize(
    "estimator",
    [
        tavrik.KernelCPD(kernel="linear"),
        tavrik.KernelCPD(kernel="rbf", min_size=5),
        tavrik.Binseg(min_size=1, jump=1),
        tavrik.Dynp(jump=5, min_size=2),
    ],
)
def test_predict_without_a_number_chooses_one(estimator, clear_signal):
    x, truth = clear_signal
    assert estimator.fit_predict(x) == truth + [120]
    assert estimator.selection_.method == "bic" and estimator.selection_.n_segments == 3
    # The chosen tables serve later requests.
    assert estimator.predict(n_bkps=1) == estimator.result_.breakpoints(1)


def test_penalty_is_exact_beyond_the_first_table(monkeypatch):
    # Many change points: the answer lies past the first table, which must grow.
    truth = list(range(10, 300, 10))
    x = 5.0 * (np.arange(300) // 10 % 2) + 0.2 * np.random.default_rng(3).standard_normal(300)
    monkeypatch.setattr(registry, "FIRST_TABLE_SIZE", 2)
    ours = tavrik.KernelCPD(kernel="linear", min_size=1).fit(x)
    found = ours.predict(pen=1.0)
    assert found == truth + [300]
    full = tavrik.kernel_segmentation(x, max_change_points=299, kernel="linear")
    assert full.penalised_change_points(1.0) == len(truth)
    assert tavrik.Binseg(min_size=1, jump=1).fit(x).predict(pen=1.0) == truth + [300]


def test_tables_are_reused_and_grown_once():
    x = piecewise_signal(1, [20, 40], 60)
    estimator = tavrik.KernelCPD(kernel="linear").fit(x)
    estimator.predict(n_bkps=3)
    first = estimator.result_
    estimator.predict(n_bkps=1)
    assert estimator.result_ is first
    estimator.predict(n_bkps=5)
    assert estimator.result_.max_change_points == 5


def test_weights_apply_to_one_fit_only():
    x = piecewise_signal(2, [15], 30, d=1)
    estimator = tavrik.Binseg(min_size=1, jump=1)
    weighted = estimator.fit(x, weights=np.linspace(1, 2, 30)).predict(n_bkps=3)
    plain = estimator.fit(x[:20]).predict(n_bkps=2)
    assert weighted[-1] == 30 and plain[-1] == 20


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda: tavrik.KernelCPD(kernel="linear", params={"gamma": 1}), "takes no parameter"),
        (lambda: tavrik.Binseg(model="l5"), "model 'l5' is not available"),
        (lambda: tavrik.Pelt(model="ar", params={"gamma": 1}), "takes no parameter 'gamma'"),
        (
            lambda: tavrik.Binseg(model="l1").fit(np.arange(9.0), weights=np.ones(9)),
            "weights with model='l2' only",
        ),
        (lambda: tavrik.Dynp(model="l1").fit(np.arange(20.0)).predict(pen=1.0), "takes no pen"),
        (lambda: tavrik.Dynp(min_size=3, jump=1, params={"order": 2}), "takes no parameter"),
    ],
)
def test_parameters_that_cannot_mean_the_same_are_refused(make, message):
    with pytest.raises(UnsupportedParameterError, match=message):
        make()


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda e: e.predict(n_bkps=1), "before predict"),
        (lambda e: e.fit(np.arange(10.0)).predict(n_bkps=1, pen=1.0), "not both"),
        (lambda e: e.fit(np.arange(10.0)).predict(n_bkps=5), "5 change point.s. do not fit in 10"),
        (lambda e: e.fit(np.arange(10.0)).predict(pen=-1.0), "not negative"),
        (
            lambda e: tavrik.KernelCPD(params={}, kernel="rbf", min_size=0),
            "min_size must be at least",
        ),
    ],
)
def test_predict_misuse(call, message):
    with pytest.raises(tavrik.TavrikError, match=message):
        call(tavrik.KernelCPD(kernel="linear"))


def test_rbf_gamma_is_the_inverse_bandwidth():
    x = piecewise_signal(4, [25], 50)
    estimator = tavrik.KernelCPD(kernel="rbf", params={"gamma": 0.25}).fit(x)
    estimator.predict(n_bkps=1)
    assert estimator.result_.params["bandwidth"] == 4.0


ESTIMATORS = [
    tavrik.KernelCPD(),
    tavrik.KernelCPD(kernel="rbf", params={"gamma": 2}),
    tavrik.KernelCPD(kernel="gaussian_sum", min_size=4, params={"bandwidth": [0.5, 2.0]}),
    tavrik.KernelCPD(kernel="energy", params={"alpha": 1.5}),
    tavrik.KernelCPD(n_jobs=3),
    tavrik.Binseg(),
    tavrik.Binseg(model="l2", min_size=1),
    tavrik.Dynp(),
    tavrik.Dynp(min_size=3, jump=10),
]


def test_repr_shows_the_arguments_given_not_their_translation():
    estimator = tavrik.KernelCPD(kernel="rbf", params={"gamma": 2})
    assert repr(estimator) == "KernelCPD(kernel='rbf', params={'gamma': 2})"
    assert estimator.get_params() == {
        "kernel": "rbf",
        "min_size": 2,
        "jump": 1,
        "params": {"gamma": 2},
        "n_jobs": None,
    }


@pytest.mark.parametrize("estimator", ESTIMATORS, ids=repr)
def test_arguments_are_kept_as_given_and_the_repr_rebuilds_them(estimator):
    rebuilt = eval(
        repr(estimator),
        {"KernelCPD": tavrik.KernelCPD, "Binseg": tavrik.Binseg, "Dynp": tavrik.Dynp},
    )
    assert type(rebuilt) is type(estimator)
    assert rebuilt.get_params() == estimator.get_params()
    assert repr(rebuilt) == repr(estimator)


@pytest.mark.parametrize("estimator", ESTIMATORS, ids=repr)
def test_clone_gives_an_unfitted_copy_that_predicts_the_same(estimator, clear_signal):
    base = pytest.importorskip("sklearn.base")
    x, _ = clear_signal
    fitted = base.clone(estimator).fit(x)
    copy = base.clone(fitted)
    assert copy.get_params() == fitted.get_params() and copy.result_ is None
    assert copy.fit(x).predict(n_bkps=2) == fitted.predict(n_bkps=2)


def test_set_params_replaces_arguments_and_asks_for_a_new_fit(clear_signal):
    x, truth = clear_signal
    estimator = tavrik.KernelCPD(kernel="linear", min_size=50).fit(x)
    assert estimator.predict(n_bkps=1) != truth[:1] + [120]
    assert estimator.set_params(min_size=2) is estimator
    assert estimator.get_params()["min_size"] == 2
    with pytest.raises(tavrik.InvalidValueError, match="before predict"):
        estimator.predict(n_bkps=1)
    assert estimator.fit(x).predict(n_bkps=2) == truth + [120]


@pytest.mark.parametrize(
    "estimator,params,error,message",
    [
        (
            tavrik.KernelCPD(),
            {"gamma": 1.0},
            tavrik.InvalidValueError,
            "a parameter of KernelCPD must be one of 'kernel', 'min_size', 'jump', 'params', "
            "'n_jobs'; got 'gamma'",
        ),
        (tavrik.KernelCPD(), {"kernel": "laplace"}, tavrik.InvalidValueError, "kernel must be one"),
        (tavrik.Binseg(), {"model": "l5"}, UnsupportedParameterError, "not available"),
        (
            tavrik.Pelt(model="ar"),
            {"params": {"order": 0}},
            tavrik.InvalidValueError,
            "order must be at least 1",
        ),
    ],
)
def test_set_params_refuses_a_misfit_and_changes_nothing(estimator, params, error, message):
    before = estimator.get_params()
    with pytest.raises(error, match=message):
        estimator.set_params(**params)
    assert estimator.get_params() == before


@pytest.mark.parametrize(
    "estimator,predict",
    [
        (tavrik.KernelCPD(kernel="linear"), lambda e: e.predict(pen=50.0)),
        (tavrik.KernelCPD(kernel="rbf"), lambda e: e.predict(n_bkps=2)),
        (tavrik.Binseg(min_size=1, jump=1), lambda e: e.predict(pen=50.0)),
        (tavrik.Dynp(), lambda e: e.predict(pen=50.0)),
        (tavrik.Pelt(), lambda e: e.predict(pen=50.0)),
        (tavrik.Pelt(model="l1"), lambda e: e.predict(pen=20.0)),
        (tavrik.BottomUp(model="normal"), lambda e: e.predict(n_bkps=2)),
        (tavrik.Window(width=20), lambda e: e.predict(epsilon=100.0)),
    ],
    ids=repr,
)
def test_result_labels_the_prediction_of_a_pandas_signal(estimator, predict, clear_signal):
    pd = pytest.importorskip("pandas")
    x, truth = clear_signal
    times = pd.date_range("2024-01-01", periods=len(x), freq="h")
    estimator.fit(pd.DataFrame(x, index=times, columns=["a", "b"]))
    if estimator.method is not None:  # the library's tables: there already after fit
        assert estimator.result_.change_times(2) == list(times[truth])
    breakpoints = predict(estimator)
    assert breakpoints == truth + [120]
    assert estimator.result_.change_times(2) == list(times[truth])
    assert estimator.result_.columns == ["a", "b"]


@pytest.mark.parametrize("kernel", ["linear", "rbf", "cosine"])
def test_kernelcpd_refuses_what_does_not_fit_as_ruptures_does(kernel):
    x = np.random.default_rng(0).standard_normal((10, 5))
    with pytest.raises(tavrik.BadSegmentationParameters):
        tavrik.KernelCPD(kernel=kernel, min_size=10, jump=2).fit_predict(x, n_bkps=2)
    # A penalty needs room for one change point at least.
    with pytest.raises(tavrik.BadSegmentationParameters):
        tavrik.KernelCPD(kernel=kernel, min_size=10, jump=2).fit_predict(x, pen=0.2)
    assert tavrik.KernelCPD(kernel=kernel, min_size=10).fit_predict(x, n_bkps=0) == [10]
    assert tavrik.KernelCPD(kernel=kernel, min_size=5, jump=2).fit_predict(x, pen=0.2)[-1] == 10


@pytest.mark.parametrize(
    "model,params", [("rbf", {}), ("rbf", {"gamma": 0.3}), ("cosine", {}), ("l2", {})]
)
@pytest.mark.parametrize("min_size,jump", [(1, 1), (2, 5), (5, 2), (3, 3)])
def test_pelt_in_the_library_gives_the_search_over_the_cost(model, params, min_size, jump):
    from tavrik.methods import searches
    from tavrik.methods.costs import cost_factory

    for seed in range(3):
        x = piecewise_signal(seed, [23, 61, 70], 90, d=2) + 2.0
        cost = cost_factory(model, params).fit(x)
        for pen in (0.05, 0.5, 5.0):
            ours = tavrik.Pelt(model=model, params=params, min_size=min_size, jump=jump)
            found = ours.fit(x).predict(pen=pen)
            expected = searches.pelt(cost, 90, pen, max(min_size, cost.min_size), jump)
            penalised = [cost.sum_of_costs(b) + pen * (len(b) - 1) for b in (found, expected)]
            assert found == expected or penalised[0] == pytest.approx(penalised[1], rel=1e-9)
