"""ruptures as an independent oracle: same parameters, same breakpoints."""

import dataclasses

import pytest

import tavrik
from conftest import piecewise_signal

rpt = pytest.importorskip("ruptures")

SIGNALS = [(seed, piecewise_signal(seed, cps, n, d=d, step=1.5, noise=1.0))
           for seed, (cps, n, d) in enumerate([([50, 110, 160], 200, 1),
                                                ([30, 70, 140, 170], 210, 3),
                                                ([80], 150, 2),
                                                ([25, 50, 75, 100, 125], 150, 2)])]
PENALTIES = [0.5, 2.0, 8.0, 40.0, 400.0]


@pytest.fixture(params=["tables", "search"])
def route(request, monkeypatch):
    """Penalised predictions by the library's pruned search, and by growing tables."""
    if request.param == "tables":
        for name, method in tavrik.methods.METHODS.items():
            monkeypatch.setitem(tavrik.methods.METHODS, name,
                                dataclasses.replace(method, search=None))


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
