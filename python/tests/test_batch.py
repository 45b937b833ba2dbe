"""Batch segmentation: every executor gives the serial results, in order."""

import concurrent.futures
import dataclasses
import multiprocessing

import distributed
import numpy as np
import pytest

import tavrik
from tavrik import datasets
from tavrik.methods import get_method


@pytest.fixture(scope="module")
def signals():
    """Two clear change points at random in each, Gaussian noise: no ties."""
    rng = np.random.default_rng(20240609)
    return [
        datasets.piecewise_constant(int(n), 2, 2, min_size=8, seed=rng).signal
        for n in rng.integers(30, 70, size=9)
    ]


#: method, its parameters, a function of the signal for parameters that depend on it.
CASES = {
    "kernel": dict(max_change_points=3),
    "kernel-linear": dict(max_change_points=2, kernel="linear", min_size=2),
    "binseg": dict(n_change_points=3),
}


def method_of(case):
    return case.split("-")[0]


def assert_same_result(actual, expected):
    """Equal type and every field bitwise equal (arrays by their bytes)."""
    assert type(actual) is type(expected)
    for field in dataclasses.fields(expected):
        a, e = getattr(actual, field.name), getattr(expected, field.name)
        if isinstance(e, np.ndarray):
            assert a.dtype == e.dtype and a.shape == e.shape, field.name
            assert a.tobytes() == e.tobytes(), field.name
        else:
            assert a == e, field.name


def serial(signals, case):
    return [get_method(method_of(case)).function(s, **CASES[case]) for s in signals]


@pytest.fixture(scope="module")
def process_pool():
    # Spawned workers start from a fresh interpreter: they must find the
    # installed package and its library on their own.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        yield pool


@pytest.fixture(scope="module")
def dask_executor():
    with distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        host="127.0.0.1",
        dashboard_address="127.0.0.1:0",
    ) as cluster:
        with distributed.Client(cluster) as client:
            yield client.get_executor()


@pytest.fixture(params=["default", "threads", "processes", "dask"])
def executor(request):
    if request.param == "default":
        return None
    if request.param == "threads":
        return concurrent.futures.ThreadPoolExecutor(3)
    return request.getfixturevalue(
        {"processes": "process_pool", "dask": "dask_executor"}[request.param]
    )


@pytest.mark.parametrize("case", CASES)
def test_every_executor_gives_the_serial_results_in_order(signals, case, executor):
    results = tavrik.segment_many(
        signals, method_of(case), executor=executor, progress=False, **CASES[case]
    )
    assert len(results) == len(signals)
    for actual, expected in zip(results, serial(signals, case)):
        assert_same_result(actual, expected)


def test_restricted_and_three_dimensional_input(signals, executor):
    stack = np.stack([s[:30] for s in signals])
    candidates = np.arange(4, 30, 5)
    results = tavrik.segment_many(
        stack,
        "restricted",
        executor=executor,
        progress=False,
        candidates=candidates,
        max_change_points=2,
    )
    for actual, s in zip(results, stack):
        assert_same_result(
            actual, tavrik.restricted_segmentation(s, candidates, max_change_points=2)
        )


def test_a_failure_names_its_signal_and_keeps_its_type(signals, executor):
    bad = [s.copy() for s in signals]
    bad[3][5, 1] = np.nan
    bad[6] = bad[6][:2]  # too short for four segments
    with pytest.raises(
        tavrik.errors.NonFiniteValueError, match=r"^signal 3: .*observation 5"
    ) as raised:
        tavrik.segment_many(bad, "kernel", executor=executor, progress=False, max_change_points=3)
    assert raised.value.signal_index == 3 and raised.value.position == (5, 1)

    results = tavrik.segment_many(
        bad, "kernel", executor=executor, progress=False, errors="collect", max_change_points=3
    )
    for index, result in enumerate(results):
        if index in (3, 6):
            assert isinstance(result, tavrik.errors.InvalidValueError)
            assert str(result).startswith(f"signal {index}: ")
            assert result.signal_index == index
        else:
            assert_same_result(
                result, get_method("kernel").function(bad[index], max_change_points=3)
            )


def loaded_library_path(signal):
    return tavrik.native.load_library().path


def test_workers_use_the_library_the_caller_loaded(signals, process_pool, tmp_path):
    installed = tavrik.load_library().path
    copy = tmp_path / "libtavrik-copy.so"
    copy.write_bytes(open(installed, "rb").read())
    try:
        tavrik.load_library(copy)
        paths = tavrik.segment_many(
            signals, loaded_library_path, executor=process_pool, progress=False
        )
    finally:
        tavrik.load_library(installed)
    assert set(paths) == {str(copy)}
    assert set(
        tavrik.segment_many(signals, loaded_library_path, executor=process_pool, progress=False)
    ) == {installed}


def test_a_stream_is_read_lazily_with_bounded_work_in_flight(signals):
    taken = []

    def stream():
        for index, s in enumerate(signals * 3):
            taken.append(index)
            yield s

    delivered = 0
    for _ in tavrik.segment_stream(
        stream(), "binseg", max_in_flight=3, progress=False, n_change_points=2
    ):
        delivered += 1
        assert len(taken) - delivered <= 3
    assert delivered == len(taken) == 3 * len(signals)


def test_stopping_a_stream_early_cancels_what_is_queued(signals):
    calls = []

    def method(signal):
        calls.append(len(signal))
        return len(signal)

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        stream = tavrik.segment_stream(
            signals * 20, method, executor=pool, progress=False, max_in_flight=4
        )
        assert next(stream) == len(signals[0])
        stream.close()
    assert len(calls) <= 5


@pytest.mark.parametrize(
    "signals, method, options, error, message",
    [
        (np.zeros((4, 50)), "kernel", {}, tavrik.errors.InvalidValueError, "must be 3-D"),
        ("abc", "kernel", {}, tavrik.errors.InvalidTypeError, "got a string"),
        (7, "kernel", {}, tavrik.errors.InvalidTypeError, "iterable of arrays"),
        (
            [np.zeros(9)],
            "fast",
            {},
            tavrik.errors.InvalidValueError,
            "method must be one of 'kernel', 'binseg', 'restricted', 'trend'; got 'fast'",
        ),
        (
            [np.zeros(9)],
            "kernel",
            {"errors": "ignore"},
            tavrik.errors.InvalidValueError,
            "errors must be one of",
        ),
        (
            [np.zeros(9)],
            "kernel",
            {"max_in_flight": 0},
            tavrik.errors.InvalidValueError,
            "max_in_flight",
        ),
    ],
)
def test_bad_arguments_are_refused_before_any_work(signals, method, options, error, message):
    with pytest.raises(error, match=message):
        tavrik.segment_many(signals, method, max_change_points=1, **options)


def test_progress_bar_only_when_asked_or_on_a_terminal(signals, capsys, monkeypatch):
    tavrik.segment_many(signals, "binseg", n_change_points=1)
    assert capsys.readouterr().err == ""
    tavrik.segment_many(signals, "binseg", progress=True, n_change_points=1)
    assert f"{len(signals)}/{len(signals)}" in capsys.readouterr().err

    monkeypatch.setitem(__import__("sys").modules, "tqdm.auto", None)
    with pytest.raises(ImportError, match="pip install tqdm"):
        tavrik.segment_many(signals, "binseg", progress=True, n_change_points=1)
