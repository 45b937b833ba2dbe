"""The long-signal route: against the exact route, its noise against the kernel's,
progress and cancellation, and the command line's bar and Ctrl-C."""

import io
import signal as signals
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from tavrik import datasets, detect, native
from tavrik.cli.progress import watched
from tavrik.errors import Cancelled, InvalidValueError
from tavrik.methods.long_signal import candidate_segmentation
from tavrik.selection.noise import bic_penalty, least_squares_penalty


def steps(n, points, n_dims=1, seed=0, **options):
    return datasets.piecewise_constant(n, points, n_dims, seed=seed, **options)


@pytest.mark.parametrize("seed", range(8))
@pytest.mark.parametrize("n_dims", [1, 3])
def test_clear_steps_give_the_exact_routes_change_points(seed, n_dims):
    rng = np.random.default_rng(seed)
    n = 1200
    truth = sorted(
        int(c) for c in rng.choice(np.arange(1, 11) * 100, size=seed % 4 + 1, replace=False)
    )
    x, _ = steps(n, truth, n_dims, seed=seed, change_size=4.0)
    _, exact = detect(x, route="exact", representation="levels")
    _, long = detect(x, route="long", representation="levels")
    assert exact.change_points == truth
    assert long.change_points == truth


@pytest.mark.parametrize("seed", range(6))
def test_trends_and_their_comparison_as_on_the_exact_route(seed):
    truth = [150, 330]
    x, _ = datasets.piecewise_linear(500, truth, slopes=[0.05, -0.05, 0.06], seed=seed)
    exact_result, exact = detect(x, route="exact")
    long_result, long = detect(x, route="long")
    assert exact.representation == long.representation == "trends"
    assert len(long.change_points) == len(exact.change_points) == 2
    assert np.max(np.abs(np.subtract(long.change_points, exact.change_points))) <= 3


def test_noise_from_residuals_is_the_linear_kernels():
    x, _ = steps(3000, [800, 2100], 2, seed=3, ar=0.4)
    for points in ([], [800], [800, 2100]):
        kernel = bic_penalty(x, "linear", change_points=points or None)
        assert least_squares_penalty(x, points) == pytest.approx(kernel, rel=1e-9)
        assert least_squares_penalty(x, points, "lines") == bic_penalty(
            x, change_points=points, around="lines"
        )


def test_the_table_reads_as_every_result_does():
    x, _ = steps(20000, [5000, 12000], seed=1)
    table = candidate_segmentation(x, 10)
    assert table.max_change_points == 10 and not table.complete
    assert table.change_points(2) == [5000, 12000]
    assert np.all(np.diff(table.costs) <= 0)
    flat = candidate_segmentation(np.zeros(100), 10)
    assert flat.complete and flat.max_change_points == 0


def test_long_signals_take_the_long_route_by_default():
    x, _ = steps(5000, [1000, 3000], seed=2, change_size=4.0)
    result, chosen = detect(x)
    assert result.method == "long_signal" and chosen.change_points == [1000, 3000]
    short, _ = detect(x[:400])
    assert short.method != "long_signal"
    kernel, _ = detect(x[:400], kernel="energy", representation="levels")
    assert kernel.method == "kernel"


def test_the_long_route_refuses_what_it_cannot_stand_in_for():
    x, _ = steps(200, [100])
    for options in ({"method": "binseg"}, {"kernel": "energy"}, {"bandwidth": 1.0}):
        with pytest.raises(InvalidValueError, match="route='long'"):
            detect(x, route="long", **options)


def test_differences_and_the_slope_heuristic_on_the_long_route():
    x, _ = datasets.piecewise_linear(6000, [2000, 4000], slopes=[0.01, -0.01, 0.02], seed=4)
    _, chosen = detect(x, representation="differences", route="long")
    assert chosen.representation == "differences"
    assert all(1 <= c < 6000 for c in chosen.change_points)
    y, _ = steps(6000, [1500, 4000], seed=5, change_size=4.0)
    _, sloped = detect(y, selection="slope", route="long")
    assert sloped.method == "slope" and sloped.change_points == [1500, 4000]


def long_signal():
    x, _ = steps(1_000_000, [200_000, 650_000], 3, seed=6)
    return np.ascontiguousarray(x)


def test_a_cancelled_progress_stops_the_call_and_writes_nothing():
    progress = native.Progress()
    progress.cancel()
    with pytest.raises(Cancelled):
        candidate_segmentation(long_signal(), 50, progress=progress)
    with pytest.raises(Cancelled):
        detect(steps(6000, [3000])[0], progress=progress)


def test_another_thread_watches_and_cancels():
    x = long_signal()
    progress = native.Progress()
    seen = []

    def watch():
        while progress.done.value == 0:
            time.sleep(0.0005)
        seen.append(progress.fraction())
        progress.cancel()

    watcher = threading.Thread(target=watch)
    watcher.start()
    with pytest.raises(Cancelled):
        candidate_segmentation(x, 100, "trends", progress=progress)
    watcher.join()
    assert 0 < seen[0] < 1

    fresh = native.Progress()
    fresh.phase(0.5, 1.0)
    candidate_segmentation(x, 100, progress=fresh)
    assert fresh.fraction() == 1.0 and fresh.done.value == native.PROGRESS_DONE


def test_the_long_routes_progress_never_runs_back():
    progress = native.Progress()
    seen, finished = [], threading.Event()

    def watch():
        while not finished.is_set():
            seen.append(progress.fraction())
            time.sleep(0.0005)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        detect(steps(200_000, [3000, 120_000])[0], progress=progress)
    finally:
        finished.set()
        watcher.join()
    assert len(seen) >= 3 and seen == sorted(seen)
    assert progress.fraction() == 1.0


class _Log(io.StringIO):
    def isatty(self):
        return False


def test_the_bar_logs_without_a_terminal_and_hands_back_errors():
    log = _Log()

    def work(progress):
        progress.done.value = native.PROGRESS_DONE // 2
        time.sleep(0.3)
        return "answer"

    assert watched(work, "segmenting", log, show_after=0.0) == "answer"
    lines = log.getvalue().splitlines()
    assert lines[0] == "tavrik: segmenting: 50% after 0 s"
    assert lines[-1].startswith("tavrik: segmenting: done in ")

    quiet = _Log()

    def fail(progress):
        raise InvalidValueError("bad signal")

    with pytest.raises(InvalidValueError, match="bad signal"):
        watched(fail, "segmenting", quiet)
    assert quiet.getvalue() == ""


class _Terminal(io.StringIO):
    def isatty(self):
        return True


def test_on_a_terminal_the_bar_is_redrawn_in_place_and_cleared():
    screen = _Terminal()

    def work(progress):
        progress.done.value = native.PROGRESS_DONE // 4
        time.sleep(0.3)

    watched(work, "segmenting", screen, show_after=0.0)
    drawn = screen.getvalue()
    assert drawn.startswith("\rtavrik: segmenting [" + "#" * 8 + "." * 22 + "]  25% 0 s")
    assert "\r\033[K" + "tavrik: segmenting: done in " in drawn


def test_ctrl_c_ends_the_command_with_status_130(tmp_path):
    path = tmp_path / "long.npy"
    np.save(path, np.tile(long_signal(), (3, 1)))
    command = subprocess.Popen(
        [sys.executable, "-m", "tavrik", "segment", str(path)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    time.sleep(2.0)
    command.send_signal(signals.SIGINT)
    out, err = command.communicate(timeout=30)
    assert command.returncode == 130, err
    assert out == b""
