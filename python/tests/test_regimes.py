"""Regimes: stationary recordings left whole, planted regimes found, the hosts'
ways in (detect, the command line, pandas) giving the library's answer, the
picture, the generator, and refusals."""

import json

import numpy as np
import pytest

import tavrik
from tavrik import datasets
from conftest import run_cli

KINDS = datasets.RECORDING_KINDS


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("n", [300, 2000, 20000])
def test_stationary_recordings_are_left_whole(kind, n):
    """The false-alarm promise on a few seeds of each change-free family; the
    bench (bench/regimes.py) measures the rate over many."""
    for seed in range(4):
        rng = np.random.default_rng([n, seed, KINDS.index(kind)])
        signal = datasets.recording(
            n,
            0,
            kind=kind,
            period=rng.uniform(10, min(200, n / 10)),
            noise=rng.uniform(0.05, 1.0),
            ar=rng.uniform(0, 0.95),
            seed=rng,
        ).signal
        _, chosen = tavrik.regime_segmentation(signal)
        assert chosen.n_change_points == 0, (kind, n, seed)


@pytest.mark.parametrize("kind, n_dims", [("pattern", 1), ("sine", 1), ("ar", 1), ("pattern", 3)])
def test_planted_regimes_are_found_near_their_place(kind, n_dims):
    signal, truth = datasets.recording(12000, 3, n_dims, kind=kind, ar=0.8, seed=11)
    result, chosen = tavrik.regime_segmentation(signal)
    assert chosen.n_change_points == 3
    window = result.params["window"]
    assert np.all(np.abs(np.array(chosen.change_points) - truth) <= 2 * window)
    assert tavrik.covering({"t": truth}, chosen.change_points, 12000) > 0.95


def test_answer_is_consistent_and_independent_of_units_and_threads():
    signal, _ = datasets.recording(6000, 2, 2, kind="sine", seed=4)
    result, chosen = tavrik.regime_segmentation(signal)
    assert chosen.representation == "regimes" and result.method == "regimes"
    assert result.change_points(chosen.n_change_points) == chosen.change_points
    assert int(np.argmin(chosen.criterion)) == chosen.n_change_points
    assert len(result.costs) == len(chosen.criterion) <= 16
    assert np.all(np.diff(result.costs) <= 0)
    scaled, threaded = (
        tavrik.regime_segmentation(signal * [1e3, 1e-3] + 7)[1],
        tavrik.regime_segmentation(signal, n_jobs=3)[1],
    )
    assert scaled.change_points == chosen.change_points
    assert threaded.change_points == chosen.change_points
    assert np.array_equal(threaded.criterion, chosen.criterion)


def test_window_is_the_dominant_period_or_the_one_given():
    t = np.arange(8000)
    assert tavrik.regime_window(np.sin(2 * np.pi * t / 50)) == 50
    assert tavrik.regime_window(np.sin(2 * np.pi * t / 50)[:, None] * [1, 2]) == 50
    result, _ = tavrik.regime_segmentation(np.sin(2 * np.pi * t / 50), window=30)
    assert result.params["window"] == 30
    assert result.params["spacing"] == 15 * -(-((8000 - 30) // 15 + 1) // 1000)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda x: tavrik.regime_segmentation(x, window=1), "window"),
        (lambda x: tavrik.regime_segmentation(x, window=10**6), "window"),
        (lambda x: tavrik.regime_segmentation(x, max_regimes=0), "max_regimes"),
        (
            lambda x: tavrik.regime_segmentation(np.where(np.arange(len(x)) == 5, np.nan, x)),
            "finite",
        ),
        (lambda x: tavrik.detect(x, representation="regimes", min_size=10), "min_size"),
        (lambda x: tavrik.detect(x, representation="regimes", kernel="linear"), "kernel"),
        (lambda x: tavrik.detect(x, representation="regimes", noise="differences"), "noise"),
    ],
)
def test_refusals(call, message):
    with pytest.raises(tavrik.TavrikError, match=message):
        call(np.sin(np.arange(500) / 3.0))


def test_detect_hands_regimes_over_with_labels_and_missing_values():
    import pandas as pd

    signal, _ = datasets.recording(5000, 1, kind="pattern", seed=2)
    result, chosen = tavrik.detect(signal, representation="regimes")
    own = tavrik.regime_segmentation(signal)[1]
    assert chosen.change_points == own.change_points
    assert np.array_equal(chosen.criterion, own.criterion) and chosen.penalty == own.penalty
    index = pd.date_range("2026-01-01", periods=5000, freq="s")
    series = pd.Series(signal[:, 0], index=index)
    series.iloc[100] = np.nan
    labelled, picked = tavrik.detect(series, representation="regimes", missing="interpolate")
    assert list(picked.times) == [index[p] for p in picked.change_points]
    assert labelled.change_times(picked.n_change_points) == list(picked.times)


def test_command_line_representation_regimes(tmp_path, capsys):
    signal, truth = datasets.recording(6000, 2, kind="sine", seed=9)
    path = tmp_path / "recording.csv"
    np.savetxt(path, signal, delimiter=",", header="value", comments="")
    status, out, _ = run_cli(
        [
            "segment",
            path,
            "--representation",
            "regimes",
            "--format",
            "json",
            "--plot",
            tmp_path / "regimes.png",
        ],
        capsys,
    )
    report = json.loads(out)
    assert status == 0 and report["representation"] == "regimes"
    assert report["change_points"] == tavrik.regime_segmentation(signal)[1].change_points
    assert report["window"] > 0 and (tmp_path / "regimes.png").stat().st_size > 0
    status, _, err = run_cli(
        ["segment", path, "--representation", "regimes", "--method", "kernel"], capsys
    )
    assert status != 0 and "--representation goes with --method auto" in err


def test_plot_regimes_shades_each_segment_and_draws_its_windows():
    signal, truth = datasets.recording(4000, 2, kind="pattern", seed=5)
    figure = tavrik.plot_regimes(signal, truth, 40, true_change_points=truth, windows=3)
    main, side = figure.axes
    assert len(main.patches) == 3
    assert len(side.lines) == 3 * 3
    assert all(len(line.get_xdata()) == 40 for line in side.lines)


def test_recording_is_seeded_and_checks_its_arguments():
    a = datasets.recording(3000, 2, 2, kind="pattern", seed=3)
    b = datasets.recording(3000, 2, 2, kind="pattern", seed=3)
    assert np.array_equal(a.signal, b.signal) and a.change_points == b.change_points
    assert a.signal.shape == (3000, 2) and len(a.change_points) == 2
    assert datasets.recording(500, [100, 300], kind="ar", seed=0).change_points == [100, 300]
    for bad, message in [
        ({"kind": "walk"}, "kind"),
        ({"jitter": 1.0}, "jitter"),
        ({"ar": 1.0}, "ar"),
        ({"period": 0}, "period"),
    ]:
        with pytest.raises(tavrik.TavrikError, match=message):
            datasets.recording(500, 1, **bad)
