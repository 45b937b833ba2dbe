"""ruptures as an independent oracle: same parameters, same breakpoints."""

import dataclasses

import numpy as np

import pytest

import tavrik
from conftest import piecewise_signal

rpt = pytest.importorskip("ruptures")
import ruptures.metrics  # noqa: E402, F401  (rpt.metrics: ruptures does not import it itself)

SIGNALS = [
    (seed, piecewise_signal(seed, cps, n, d=d, step=1.5, noise=1.0))
    for seed, (cps, n, d) in enumerate(
        [
            ([50, 110, 160], 200, 1),
            ([30, 70, 140, 170], 210, 3),
            ([80], 150, 2),
            ([25, 50, 75, 100, 125], 150, 2),
        ]
    )
]
PENALTIES = [0.5, 2.0, 8.0, 40.0, 400.0]


@pytest.fixture(params=["tables", "search"])
def route(request, monkeypatch):
    """Penalised predictions by the library's pruned search, and by growing tables."""
    if request.param == "tables":
        for name, method in tavrik.methods.METHODS.items():
            monkeypatch.setitem(
                tavrik.methods.METHODS, name, dataclasses.replace(method, search=None)
            )


@pytest.mark.parametrize("seed,x", SIGNALS)
@pytest.mark.parametrize("min_size", [1, 2, 7])
def test_kernelcpd_linear_n_bkps(seed, x, min_size):
    theirs = rpt.KernelCPD(kernel="linear", min_size=min_size).fit(x)
    ours = tavrik.KernelCPD(kernel="linear", min_size=min_size).fit(x)
    for n_bkps in range(1, 7):
        assert ours.predict(n_bkps=n_bkps) == theirs.predict(n_bkps=n_bkps)


@pytest.mark.parametrize("seed,x", SIGNALS)
@pytest.mark.parametrize("min_size", [1, 5])
def test_kernelcpd_linear_penalised(seed, x, min_size, route):
    for pen in PENALTIES:
        theirs = rpt.KernelCPD(kernel="linear", min_size=min_size).fit(x).predict(pen=pen)
        ours = tavrik.KernelCPD(kernel="linear", min_size=min_size).fit(x).predict(pen=pen)
        assert ours == theirs, pen


@pytest.mark.parametrize("seed,x", SIGNALS)
def test_binseg_l2(seed, x):
    theirs = rpt.Binseg(model="l2", min_size=1, jump=1).fit(x)
    ours = tavrik.Binseg(model="l2", min_size=1, jump=1).fit(x)
    for n_bkps in range(1, 8):
        assert ours.predict(n_bkps=n_bkps) == theirs.predict(n_bkps=n_bkps)
    for pen in PENALTIES:
        assert ours.predict(pen=pen) == theirs.predict(pen=pen), pen


@pytest.mark.parametrize("seed,x", SIGNALS[:3])
@pytest.mark.parametrize("min_size,jump", [(1, 1), (2, 5), (5, 5), (3, 10)])
def test_dynp_l2_with_jump(seed, x, min_size, jump):
    theirs = rpt.Dynp(model="l2", min_size=min_size, jump=jump).fit(x)
    ours = tavrik.Dynp(model="l2", min_size=min_size, jump=jump).fit(x)
    for n_bkps in range(1, 5):
        assert ours.predict(n_bkps=n_bkps) == theirs.predict(n_bkps=n_bkps)


def test_kernelcpd_rbf_on_clear_cut_signals(clear_signal, route):
    x, truth = clear_signal
    for gamma in (0.01, 0.1):
        theirs = rpt.KernelCPD(kernel="rbf", params={"gamma": gamma}, min_size=2).fit(x)
        ours = tavrik.KernelCPD(kernel="rbf", params={"gamma": gamma}, min_size=2).fit(x)
        assert ours.predict(n_bkps=2) == theirs.predict(n_bkps=2) == truth + [len(x)]
        assert ours.predict(pen=1.0) == theirs.predict(pen=1.0)


def _steps(seed, n=150, d=2):
    """Three shifts of random size and place in Gaussian noise."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((n, d))
    for point in sorted(rng.choice(np.arange(20, n - 20), 3, replace=False)):
        x[point:] += rng.normal(0, 2, d)
    return x


# The costs whose values are ruptures' own (ar and clinear differ at the signal's start and in
# definition, cosine by a constant per segment length).
SHARED_MODELS = ["l1", "l2", "normal", "rank", "mahalanobis", "rbf", "linear"]
RULES = {
    "Binseg": ["n_bkps", "pen", "epsilon"],
    "BottomUp": ["n_bkps", "pen", "epsilon"],
    "Window": ["n_bkps", "pen", "epsilon"],
    "Dynp": ["n_bkps"],
}
VALUES = {"n_bkps": [1, 3, 6], "pen": [1.0, 5.0, 30.0], "epsilon": [60.0, 250.0]}


@pytest.mark.parametrize("name", sorted(RULES))
@pytest.mark.parametrize("model", SHARED_MODELS)
@pytest.mark.parametrize("min_size,jump", [(2, 5), (5, 2)])
def test_greedy_and_dynamic_estimators_give_ruptures_breakpoints(name, model, min_size, jump):
    extra = {"width": 20} if name == "Window" else {}
    for seed in range(3):
        x = _steps(seed, d=3 if model == "linear" else 2)
        cost = rpt.costs.cost_factory(model).fit(x)
        theirs = getattr(rpt, name)(model=model, min_size=min_size, jump=jump, **extra).fit(x)
        ours = getattr(tavrik, name)(model=model, min_size=min_size, jump=jump, **extra).fit(x)
        for rule in RULES[name]:
            for value in VALUES[rule]:
                expected = [int(b) for b in theirs.predict(**{rule: value})]
                found = ours.predict(**{rule: value})
                # Ties aside (l1's gains tie exactly, or at zero, where no median moves): as
                # good, and as many unless a split that lowers nothing is taken or left.
                assert found == expected or (
                    (len(found) == len(expected) or rule == "epsilon")
                    and cost.sum_of_costs(found)
                    == pytest.approx(cost.sum_of_costs(expected), rel=1e-12)
                ), (seed, rule, value)


@pytest.mark.parametrize("model", SHARED_MODELS)
@pytest.mark.parametrize("min_size,jump", [(2, 5), (1, 1), (5, 2)])
def test_pelt_is_never_worse_than_ruptures_and_mostly_the_same(model, min_size, jump):
    # Both search exactly where pruning is sound and min_size <= jump; ruptures prunes every
    # cost and any min_size, so elsewhere its answer may cost more, never less.
    for seed in range(3):
        x = _steps(seed, n=120, d=3 if model == "linear" else 2)
        cost = rpt.costs.cost_factory(model).fit(x)
        for pen in (1.0, 5.0, 30.0):
            theirs = [
                int(b)
                for b in rpt.Pelt(model=model, min_size=min_size, jump=jump).fit(x).predict(pen=pen)
            ]
            ours = tavrik.Pelt(model=model, min_size=min_size, jump=jump).fit(x).predict(pen=pen)
            if model in ("l1", "l2", "mahalanobis", "rbf", "linear") and min_size <= jump:
                assert ours == theirs, (seed, pen)
            penalised = [cost.sum_of_costs(b) + pen * (len(b) - 1) for b in (ours, theirs)]
            assert penalised[0] <= penalised[1] + 1e-9 * abs(penalised[1]), (seed, pen)


@pytest.mark.parametrize("kernel", ["linear", "rbf", "cosine"])
def test_kernelcpd_cosine_and_the_others_give_ruptures_breakpoints(kernel):
    for seed in range(4):
        x = _steps(seed, n=120, d=3) + 3.0  # away from the origin, where cosine sees shifts
        for min_size in (2, 5):
            theirs = rpt.KernelCPD(kernel=kernel, min_size=min_size).fit(x)
            ours = tavrik.KernelCPD(kernel=kernel, min_size=min_size).fit(x)
            for n_bkps in (1, 3, 5):
                assert ours.predict(n_bkps=n_bkps) == theirs.predict(n_bkps=n_bkps), seed


def _random_breakpoints(rng, n):
    k = int(rng.integers(1, min(6, n)))
    return sorted(int(p) for p in rng.choice(np.arange(1, n), k, replace=False)) + [n]


def test_metrics_give_ruptures_values_on_random_breakpoints():
    rng = np.random.default_rng(11)
    for _ in range(300):
        n = int(rng.integers(3, 120))
        a, b = _random_breakpoints(rng, n), _random_breakpoints(rng, n)
        if rng.random() < 0.2:  # nearby points, so that margins and ties decide
            b = sorted({min(max(p + int(rng.integers(-3, 4)), 1), n - 1) for p in a[:-1]}) + [n]
        margin = float(rng.choice([1, 2, 3.5, 10]))
        assert tavrik.metrics.precision_recall(a, b, margin) == pytest.approx(
            rpt.metrics.precision_recall(a, b, margin)
        ), (a, b, margin)
        assert tavrik.metrics.hausdorff(a, b) == rpt.metrics.hausdorff(a, b)
        assert tavrik.metrics.randindex(a, b) == pytest.approx(
            rpt.metrics.randindex(a, b), rel=1e-12
        )


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda m: m.precision_recall([50, 100], [50, 90]), "same n_samples"),
        (lambda m: m.precision_recall([50, 100], [50, 100], margin=0), "margin must be a positive"),
        (lambda m: m.precision_recall([100], [50, 100]), "recall is undefined"),
        (lambda m: m.hausdorff([50, 100], [100]), "both lists"),
        (lambda m: m.randindex([], [100]), "empty"),
    ],
)
def test_metrics_refuse_what_ruptures_refuses_with_a_message(call, message):
    with pytest.raises(tavrik.InvalidValueError, match=message):
        call(tavrik.metrics)


@pytest.mark.parametrize(
    "name,kwargs,shape",
    [
        ("pw_constant", {}, (200, 1)),
        ("pw_constant", {"n_samples": 10, "n_features": 5}, (10, 5)),
        ("pw_normal", {"n_bkps": 5}, (200, 2)),
        ("pw_linear", {"n_features": 3}, (200, 4)),
        ("pw_wavy", {"n_samples": 300}, (300,)),
    ],
)
def test_generators_have_ruptures_signatures_shapes_and_breakpoints(name, kwargs, shape):
    import inspect

    ours, theirs = getattr(tavrik.datasets, name), getattr(rpt.datasets, name)
    assert inspect.signature(ours) == inspect.signature(theirs)
    signal, bkps = ours(**kwargs, seed=3)
    their_signal, their_bkps = theirs(**kwargs, seed=3)
    assert signal.shape == their_signal.shape == shape and len(bkps) == len(their_bkps)
    assert bkps[-1] == shape[0] and bkps == sorted(set(bkps)) and bkps[0] > 0
    again, _ = ours(**kwargs, seed=3)
    assert np.array_equal(signal, again)


def test_pw_constant_jumps_within_delta_and_pw_linear_is_linear_per_segment():
    signal, bkps = tavrik.datasets.pw_constant(300, 3, 4, noise_std=None, delta=(2, 3), seed=1)
    levels = signal[np.array([0] + bkps[:-1])]
    assert np.all((np.abs(np.diff(levels, axis=0)) >= 2) & (np.abs(np.diff(levels, axis=0)) <= 3))
    assert np.all(signal[bkps[0] - 1] == signal[0])
    x, bkps = tavrik.datasets.pw_linear(300, 2, 3, seed=2)
    cost = tavrik.methods.costs.cost_factory("linear").fit(x)
    assert cost.sum_of_costs(bkps) == pytest.approx(0.0, abs=1e-9 * np.sum(x**2))


def _drawing(axes):
    """What each panel shows: its lines (x, y, style) and its shaded spans (extent, colour)."""
    panels = [axes] if not hasattr(axes, "__len__") else list(axes)
    return [
        (
            [
                (
                    list(line.get_xdata()),
                    list(line.get_ydata()),
                    line.get_color(),
                    line.get_linestyle(),
                    line.get_linewidth(),
                    line.get_alpha(),
                )
                for line in ax.lines
            ],
            [(p.get_x(), p.get_width(), p.get_facecolor()) for p in ax.patches],
        )
        for ax in panels
    ]


@pytest.mark.parametrize("d", [1, 3])
@pytest.mark.parametrize(
    "style",
    [
        {},
        {
            "computed_chg_pts_color": "r",
            "computed_chg_pts_linewidth": 1,
            "computed_chg_pts_linestyle": ":",
            "computed_chg_pts_alpha": 0.5,
            "figsize": (6, 6),
        },
    ],
)
def test_display_draws_what_ruptures_draws(d, style):
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    x = np.random.default_rng(d).standard_normal((90, d))
    theirs = rpt.display(x, [20, 50, 90], [25, 60, 90], **style)
    ours = tavrik.display(x, [20, 50, 90], [25, 60, 90], **style)
    assert _drawing(ours[1]) == _drawing(theirs[1])
    assert list(ours[0].get_size_inches()) == list(theirs[0].get_size_inches())
    matplotlib.pyplot.close("all")
