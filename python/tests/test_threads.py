"""The public functions run on several threads at once with the results of serial runs.

ctypes releases the GIL for the length of each library call, so these calls
really overlap inside the library.
"""

import ctypes
import zlib
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tavrik

from conftest import piecewise_signal, run_cli

CALLS = [
    lambda x: tavrik.kernel_segmentation(x, max_change_points=4, kernel="gaussian", min_size=2),
    lambda x: tavrik.kernel_segmentation(x, max_change_points=3, kernel="energy"),
    lambda x: tavrik.binary_segmentation(x, len(x) - 1),
    lambda x: tavrik.restricted_segmentation(x, range(4, len(x), 5), max_change_points=5),
    lambda x: tavrik.gaussian_block_sums(x[:24, 0], 2.0),
    # Calls that are themselves on several threads, overlapping one another.
    lambda x: tavrik.kernel_segmentation(x, max_change_points=4, kernel="linear", n_jobs=3),
    lambda x: tavrik.kernel_segmentation(
        x, max_change_points=3, kernel="gaussian_sum", bandwidth=1.5, n_jobs=7
    ),
]


def _arrays(result):
    return [v for v in vars(result).values() if isinstance(v, np.ndarray)]


def test_threads_give_the_results_of_serial_runs():
    jobs = [
        (call, piecewise_signal(seed, [30, 70], 120, d=2)) for seed in range(12) for call in CALLS
    ]
    serial = [call(x) for call, x in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        threaded = list(pool.map(lambda job: job[0](job[1]), jobs * 2))
    for k, result in enumerate(threaded):
        for a, b in zip(_arrays(serial[k % len(jobs)]), _arrays(result)):
            assert a.tobytes() == b.tobytes()


# ---- One signal on several threads ----------------------------------------


def _tables(result):
    return [result.cost_table.tobytes(), result.back_table.tobytes(), result.diagonal.tobytes()]


@pytest.mark.parametrize("kernel", ["linear", "gaussian", "gaussian_sum", "energy"])
def test_every_thread_count_gives_the_same_bits(kernel):
    x = piecewise_signal(3, [90, 200], 300, d=2)
    x[17, 1] = 40.0  # an outlier, so that some kernel values are tiny
    one = tavrik.kernel_segmentation(x, max_change_points=5, kernel=kernel, min_size=3, n_jobs=1)
    for n_jobs in (2, 3, 8, 64, -1, None):
        many = tavrik.kernel_segmentation(
            x, max_change_points=5, kernel=kernel, min_size=3, n_jobs=n_jobs
        )
        assert _tables(many) == _tables(one), n_jobs


def _special(kind, rng, n):
    """Signals that tie candidates, overflow or underflow the kernels, or keep them all equal."""
    if kind == "ties":
        return rng.integers(0, 3, size=(n, 2)).astype(float)
    if kind == "constant":
        return np.full((n, 2), 1.0)
    if kind == "huge":  # products near the largest double
        return rng.standard_normal((n, 2)) * 1e150
    if kind == "tiny":  # subnormal products, in a signal whose mean square is still normal
        return rng.standard_normal((n, 2)) * 1e-153
    x = rng.standard_normal((n, 2))
    x[rng.integers(0, n, size=8)] *= 1e6  # outliers: kernel values of exactly zero
    return x


@pytest.mark.parametrize("kind", ["ties", "constant", "huge", "tiny", "outliers"])
@pytest.mark.parametrize("kernel", ["linear", "gaussian", "gaussian_sum", "energy"])
def test_special_values_give_the_same_bits_on_every_thread_count(kernel, kind):
    rng = np.random.default_rng(zlib.crc32(f"{kernel} {kind}".encode()))
    x = _special(kind, rng, 461)
    options = {} if kernel in ("linear", "energy") else {"bandwidth": 1.0}
    one = tavrik.kernel_segmentation(
        x, max_change_points=6, kernel=kernel, min_size=2, n_jobs=1, **options
    )
    for n_jobs in (2, 5, 15, 64):
        many = tavrik.kernel_segmentation(
            x, max_change_points=6, kernel=kernel, min_size=2, n_jobs=n_jobs, **options
        )
        assert _tables(many) == _tables(one), n_jobs


def _entry_points_called(monkeypatch):
    called = []
    original = tavrik.native.call
    monkeypatch.setattr(
        tavrik.native, "call", lambda name, *a: called.append(name) or original(name, *a)
    )
    return called


def test_default_uses_the_cores_on_a_long_signal(monkeypatch):
    called = []
    original = tavrik.native.call
    monkeypatch.setattr(
        tavrik.native,
        "call",
        lambda name, *a: (
            called.append((name, a[-1]._obj.value if name.endswith("_Threads") else 1))
            or original(name, *a)
        ),
    )
    monkeypatch.setattr(tavrik.native, "available_cores", lambda: 4)
    # Whatever else keeps the machine busy (this process's own earlier calls
    # included), the count follows from the work alone.
    monkeypatch.setattr(tavrik.native.os, "getloadavg", lambda: (40.0, 40.0, 40.0))
    long = piecewise_signal(0, [3500], 7000, d=1)
    tavrik.kernel_segmentation(long, max_change_points=2, kernel="gaussian", bandwidth=1.0)
    tavrik.kernel_segmentation(long[:300], max_change_points=2, kernel="linear")
    tavrik.kernel_segmentation(long[:300], max_change_points=2, kernel="linear", n_jobs=2)
    tavrik.kernel_segmentation(long[:300], max_change_points=2, kernel="linear", n_jobs=-1)
    called = [c for c in called if c[0] != "KernDynProg_dD_DefaultThreads"]
    assert called == [
        ("KernDynProg_dD_Gaussian_Raccess_Threads", 4),
        ("KernDynProg_dD_L2_Raccess", 1),
        ("KernDynProg_dD_L2_Raccess_Threads", 2),
        ("KernDynProg_dD_L2_Raccess_Threads", 4),
    ]


def _library_threads(code, n, d, segments, cores):
    threads = ctypes.c_int(-1)
    tavrik.native.call(
        "KernDynProg_dD_DefaultThreads",
        *map(tavrik.native.int_ref, (code, n, d, segments, cores)),
        ctypes.byref(threads),
    )
    return threads.value


def _default_threads(kernel, n, d=3, segments=10, cores=15):
    code = tavrik.methods.kernels.KERNELS[kernel].search_code
    return _library_threads(code, n, d, segments, cores)


LENGTHS = [1, 2, 100, 1000, 2000, 5000, 10_000, 20_000, 30_000, 50_000, 100_000, 10**6, 2**31 - 1]


@pytest.mark.parametrize("kernel", sorted(tavrik.methods.kernels.KERNELS))
@pytest.mark.parametrize("d", [1, 3, 10, 1000])
@pytest.mark.parametrize("cores", [1, 2, 6, 15, 256])
def test_default_threads_grow_with_the_work_up_to_the_cores(kernel, d, cores):
    # The count is a function of the work: never above the cores, one thread
    # on the shortest signals, never fewer for a longer signal, a wider one or a
    # larger table, and every core once the signal is long (for the linear
    # kernel, once there are enough to gain at all).
    counts = [_default_threads(kernel, n, d, 10, cores) for n in LENGTHS]
    assert all(1 <= c <= cores for c in counts), counts
    assert counts[:2] == [1, 1]
    assert counts[-1] == (1 if kernel == "linear" and cores < 4 else cores)
    assert counts == sorted(counts)
    for n in LENGTHS:
        count = _default_threads(kernel, n, d, 10, cores)
        assert _default_threads(kernel, n, d + 1, 10, cores) >= count
        assert _default_threads(kernel, n, d, 40, cores) >= count
        assert count >= _default_threads(kernel, n, d, 0, cores)


@pytest.mark.parametrize("kernel", sorted(set(tavrik.methods.kernels.KERNELS) - {"linear"}))
def test_linear_threads_pay_later_than_the_other_kernels(kernel):
    # A linear kernel value is a dot product, far cheaper than an exp or a
    # power, and its threads move every value through memory: it needs a
    # longer signal for any count, and never runs on 2 or 3 threads.
    for n in LENGTHS:
        assert _default_threads("linear", n) <= _default_threads(kernel, n)
        assert _default_threads("linear", n) not in (2, 3)
    assert _default_threads("linear", 5000) == 1 < _default_threads(kernel, 5000)


@pytest.mark.parametrize("code", [-1, 4, 2**31 - 1])
def test_default_threads_of_an_unknown_kernel_is_no_count(code):
    assert _library_threads(code, 10**5, 3, 10, 8) == 0


@pytest.mark.parametrize(
    "bad,error",
    [
        (0, tavrik.InvalidValueError),
        (-2, tavrik.InvalidValueError),
        (1.5, tavrik.InvalidTypeError),
        ("4", tavrik.InvalidTypeError),
    ],
)
def test_bad_thread_counts_are_refused(bad, error):
    with pytest.raises(error, match="n_jobs must"):
        tavrik.kernel_segmentation(np.arange(20.0), max_change_points=1, n_jobs=bad)


def test_estimator_and_pipeline_take_n_jobs():
    x = piecewise_signal(5, [100, 220], 320, d=2)
    assert tavrik.KernelCPD("rbf", n_jobs=3).fit(x).predict(n_bkps=2) == tavrik.KernelCPD(
        "rbf", n_jobs=1
    ).fit(x).predict(n_bkps=2)
    threaded, chosen = tavrik.detect(x, n_jobs=4)
    single, chosen_single = tavrik.detect(x, n_jobs=1)
    assert chosen.change_points == chosen_single.change_points
    assert threaded.costs.tobytes() == single.costs.tobytes()


def test_block_sums_give_the_same_bits_on_every_thread_count(monkeypatch):
    x = piecewise_signal(4, [40], 130, d=1)[:, 0]
    x[[3, 77]] = x[[50, 9]]  # ties
    one = tavrik.gaussian_block_sums(x, 0.7, n_jobs=1)
    for n_jobs in (2, 7, 64, -1, None):
        assert (
            tavrik.gaussian_block_sums(x, 0.7, n_jobs=n_jobs).packed.tobytes()
            == one.packed.tobytes()
        )
    called = _entry_points_called(monkeypatch)
    monkeypatch.setattr(tavrik.native, "available_cores", lambda: 4)
    tavrik.gaussian_block_sums(x, 0.7)
    tavrik.gaussian_block_sums(x[:99], 0.7)
    assert called == ["sumsBlock_Gaussian_Threads", "sumsBlock_Gaussian"]


def test_restricted_tables_are_the_same_bits_on_every_thread_count(monkeypatch):
    x = piecewise_signal(6, [300, 700], 1000, d=2)
    x[::7] = np.round(x[::7])  # ties
    ends = range(1, 1000, 2)
    weights = np.random.default_rng(2).uniform(0.5, 2.0, 1000)
    one = tavrik.restricted_segmentation(x, ends, max_change_points=7, weights=weights, n_jobs=1)
    for n_jobs in (2, 6, 64, -1, None):
        many = tavrik.restricted_segmentation(
            x, ends, max_change_points=7, weights=weights, n_jobs=n_jobs
        )
        assert many.cost_table.tobytes() == one.cost_table.tobytes(), n_jobs
        assert many.back_table.tobytes() == one.back_table.tobytes(), n_jobs
    called = _entry_points_called(monkeypatch)
    monkeypatch.setattr(tavrik.native, "available_cores", lambda: 4)
    tavrik.restricted_segmentation(np.arange(2000.0), range(2000), max_change_points=2)
    tavrik.restricted_segmentation(np.arange(2000.0), range(1, 2000, 2), max_change_points=2)
    tavrik.methods.run("restricted", np.arange(40000.0), 2, jump=2, min_size=2)
    assert called == ["Call_RestrictedDP_Threads", "Call_RestrictedDP", "Call_RestrictedDP"]


def test_batch_runs_give_each_signal_one_thread_unless_told():
    seen = []

    def method(signal, n_jobs=None):
        seen.append(n_jobs)
        return len(signal)

    tavrik.segment_many([np.zeros(5)] * 3, method, progress=False)
    tavrik.segment_many([np.zeros(5)] * 2, method, progress=False, n_jobs=3)
    assert seen == [1, 1, 1, 3, 3]


def test_batch_runs_of_long_signals_call_the_one_thread_programme(monkeypatch, tmp_path, capsys):
    called = _entry_points_called(monkeypatch)
    signals = [piecewise_signal(seed, [1100], 2200, d=1) for seed in range(3)]
    tavrik.segment_many(signals, "kernel", progress=False, max_change_points=2, kernel="linear")
    for seed, x in enumerate(signals):
        np.savetxt(tmp_path / f"{seed}.csv", x, delimiter=",")
    status, _, _ = run_cli(
        [
            "segment",
            *sorted(tmp_path.glob("*.csv")),
            "--segments",
            2,
            "--kernel",
            "linear",
            "--jobs",
            3,
            "--format",
            "jsonl",
        ],
        capsys,
    )
    programmes = [name for name in called if name.startswith("KernDynProg")]
    assert status in (0, None) and len(programmes) == 6
    assert set(programmes) == {"KernDynProg_dD_L2_Raccess"}


def test_command_line_jobs_for_one_file(tmp_path, capsys):
    path = tmp_path / "signal.csv"
    np.savetxt(path, piecewise_signal(2, [150], 300, d=2), delimiter=",")
    outputs = {
        run_cli(
            [
                "segment",
                path,
                "--segments",
                2,
                "--kernel",
                "linear",
                "--jobs",
                jobs,
                "--format",
                "json",
            ],
            capsys,
        )[1]
        for jobs in (1, 4)
    }
    assert len(outputs) == 1 and '"change_points": [150]' in outputs.pop()


SHARED_ESTIMATORS = [
    tavrik.KernelCPD(kernel="linear"),
    tavrik.Binseg(min_size=1, jump=1),
    tavrik.Dynp(),
    tavrik.Pelt(),
    tavrik.BottomUp(model="l1"),
]


def _answers(estimator, signals, call, threads=16):
    """What each thread's ``call(estimator, signal)`` returned or raised, started together."""
    import threading

    start = threading.Barrier(threads)

    def job(x):
        start.wait()
        try:
            return call(estimator, x)
        except tavrik.ConcurrentFitError as error:
            return error

    with ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(job, signals))


def _signals():
    # Each signal has its own change points, so a wrong signal's answer shows.
    return [piecewise_signal(seed, [20 + 5 * (seed % 8), 90], 120, d=2) for seed in range(48)]


@pytest.mark.parametrize("estimator", SHARED_ESTIMATORS, ids=repr)
def test_one_estimator_shared_by_threads_answers_right_or_fails_loudly(estimator):
    signals = _signals()
    serial = [type(estimator)(**estimator.get_params()).fit(x).predict(pen=20.0) for x in signals]
    # fit_predict fits and predicts in one call: always each thread's own answer.
    assert _answers(estimator, signals, lambda e, x: e.fit_predict(x, pen=20.0)) == serial

    # fit, then predict: an answer is the thread's own, or the error that says why not.
    def fit_then_predict(e, x):
        e.fit(x)
        return e.predict(pen=20.0)

    answers = _answers(estimator, signals, fit_then_predict)
    assert all(isinstance(a, tavrik.ConcurrentFitError) or a == s for a, s in zip(answers, serial))

    # One fit, then predictions from every thread: all read the same fit.
    estimator.fit(signals[0])
    assert _answers(estimator, signals, lambda e, x: e.predict(pen=20.0)) == [serial[0]] * 48
