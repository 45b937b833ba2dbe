"""The command line: reading files, output formats, one-line errors, the demo."""

import json
import math
import re
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import tavrik
from conftest import kinked, run_cli as run

HEADER = Path(__file__).resolve().parents[2] / "include" / "tavrik.h"


@pytest.fixture
def signal_file(tmp_path, clear_signal):
    x, _ = clear_signal
    path = tmp_path / "signal.csv"
    path.write_text("time,a,b\n" + "".join(f"{i},{a},{b}\n" for i, (a, b) in enumerate(x)))
    return path


def test_version_is_the_header_s_everywhere(capsys):
    """The command line, the installed package and the library's header state one version."""
    from importlib.metadata import version

    parts = dict(
        re.findall(r"^#define TAVRIK_VERSION_(MAJOR|MINOR|PATCH) +(\d+)$", HEADER.read_text(), re.M)
    )
    header = "{MAJOR}.{MINOR}.{PATCH}".format(**parts)
    status, out, err = run(["--version"], capsys)
    assert (status, out, err) == (0, f"tavrik {version('tavrik')}\n", "")
    assert version("tavrik") == tavrik.__version__ == header


def change_points_of_csv(out):
    """The change points of --format csv output: every segment's start but the first."""
    rows = [line.split(",") for line in out.splitlines()]
    assert rows[0][:3] == ["segment", "start", "stop"]
    return [int(row[1]) for row in rows[2:]]


def test_csv_with_header_and_columns(signal_file, capsys):
    status, out, err = run(["segment", signal_file, "--segments", 3, "--columns", "a,b"], capsys)
    assert status == 0
    assert f"{signal_file}: time: column 'time' (numbers" in err
    assert err.splitlines()[-1] == f"tavrik: {signal_file}: data: 'a', 'b'"
    assert out.splitlines()[-2:] == ["change points: 40 80", "change times: 40 80"]


@pytest.mark.parametrize(
    "method,extra",
    [("kernel", ["--kernel", "linear"]), ("binseg", []), ("restricted", ["--jump", 10])],
)
def test_json_for_every_method(signal_file, capsys, method, extra):
    status, out, _ = run(
        [
            "segment",
            signal_file,
            "--columns",
            "1,2",
            "--method",
            method,
            "--penalty",
            20,
            "--format",
            "json",
        ]
        + extra,
        capsys,
    )
    report = json.loads(out)
    assert status == 0 and report["change_points"] == [40, 80]
    assert report["segments"] == [[0, 40], [40, 80], [80, 120]]
    assert report["columns"] == ["a", "b"] and report["n_samples"] == 120


# The slope heuristic cuts the trend table once too often here: it assumes noise
# that this nearly noiseless signal does not have.
@pytest.mark.parametrize(
    "method, selection",
    [
        (method, selection)
        for method in ("kernel", "binseg", "restricted", "auto")
        for selection in ("bic", "slope")
    ]
    + [("trend", "bic")],
)
def test_number_of_segments_is_chosen_without_segments_or_penalty(
    signal_file, capsys, method, selection
):
    status, out, _ = run(
        [
            "segment",
            signal_file,
            "--columns",
            "a,b",
            "--method",
            method,
            "--selection",
            selection,
            "--format",
            "json",
        ],
        capsys,
    )
    report = json.loads(out)
    assert status == 0 and report["change_points"] == [40, 80]
    assert report["chosen_by"] == selection and report["scaled"]


def test_default_is_the_pipeline_that_weighs_levels_against_trends(tmp_path, capsys):
    # Flat, then rising half a unit per step from 120: one change, of slope.
    path = tmp_path / "kink.csv"
    path.write_text("".join(f"{v}\n" for v in kinked(1)[:, 0]))
    status, out, _ = run(["segment", path, "--format", "json"], capsys)
    report = json.loads(out)
    assert status == 0 and report["method"] == "auto" and report["representation"] == "trends"
    assert len(report["change_points"]) == 1 and abs(report["change_points"][0] - 120) <= 5
    status, out, _ = run(["segment", path], capsys)
    assert status == 0 and "method auto (trends), 2 segments (by bic)" in out


def test_missing_values_are_interpolated_on_request(tmp_path, clear_signal, capsys):
    x, _ = clear_signal
    x = x.copy()
    x[[0, 55, 119], [0, 1, 0]] = np.nan
    path = tmp_path / "gaps.csv"
    path.write_text("".join(f"{a},{b}\n" for a, b in x))
    status, _, err = run(["segment", path], capsys)
    assert status == 2 and "missing value at line 1, column 0" in err and "3 in all" in err
    status, out, _ = run(["segment", path, "--missing", "interpolate", "--format", "csv"], capsys)
    assert status == 0 and change_points_of_csv(out) == [40, 80]


@pytest.mark.parametrize(
    "text, first_gap, n",
    [
        ("v\n1\n2\n\n4\n5\n\n", "line 4, column 'v'", 5),  # a blank line in a one-column file
        ("a,b\n1,2\n,3\n4,\n6,7\n", "line 3, column 'a'", 4),  # empty fields
        ("a,b\n1,2\n3\n4,5\n6,7\n", "line 3, column 'b'", 4),  # a short row
    ],
)
def test_gaps_in_text_files_are_missing_values_not_dropped(tmp_path, capsys, text, first_gap, n):
    path = tmp_path / "gaps.csv"
    path.write_text(text)
    # Two segments of so few observations need a min_size below the default.
    status, _, err = run(["segment", path, "--segments", 2, "--min-size", 2], capsys)
    assert status == 2 and f"missing value at {first_gap}" in err
    status, out, _ = run(
        [
            "segment",
            path,
            "--segments",
            2,
            "--min-size",
            2,
            "--missing",
            "interpolate",
            "--format",
            "json",
        ],
        capsys,
    )
    assert status == 0 and json.loads(out)["n_samples"] == n


def test_tsv_without_header_and_npy(tmp_path, clear_signal, capsys):
    x, _ = clear_signal
    tsv = tmp_path / "signal.tsv"
    tsv.write_text("".join(f"{a}\t{b}\n" for a, b in x))
    npy = tmp_path / "signal.npy"
    np.save(npy, x)
    for path in (tsv, npy):
        status, out, _ = run(["segment", path, "--segments", 3, "--format", "csv"], capsys)
        assert status == 0 and change_points_of_csv(out) == [40, 80]


def test_plot_is_written(signal_file, tmp_path, capsys):
    png = tmp_path / "out.png"
    status, _, err = run(
        ["segment", signal_file, "--segments", 3, "--columns", "a,b", "--plot", png], capsys
    )
    assert status == 0 and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert str(png) in err


def bad_file(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return path


@pytest.mark.parametrize(
    "make_argv,message",
    [
        (lambda t: ["segment", t / "missing.csv", "--segments", 2], "No such file"),
        (
            lambda t: ["segment", bad_file(t, "a.csv", "x,y\n1,2\n3,oops\n"), "--segments", 2],
            "line 3, column 'y': 'oops' is not a number",
        ),
        (
            lambda t: ["segment", bad_file(t, "b.csv", "1,2\n3,4,5\n"), "--segments", 2],
            "line 2: 3 fields where 2",
        ),
        (
            lambda t: ["segment", bad_file(t, "c.csv", "1\nnan\n3\n"), "--segments", 2],
            "missing value at line 2, column 0",
        ),
        (lambda t: ["segment", bad_file(t, "d.csv", ""), "--segments", 2], "d.csv is empty"),
        (lambda t: ["segment", bad_file(t, "e.csv", "x\n"), "--segments", 2], "no data rows"),
        (
            lambda t: ["segment", bad_file(t, "f.csv", "1\n2\n3\n"), "--segments", 9],
            "--segments must be at most 1 for 3 observations with --min-size 3",
        ),
        (
            lambda t: ["segment", bad_file(t, "g.csv", "1\n2\n3\n"), "--segments", 0],
            "--segments must be at least 1",
        ),
        (
            lambda t: ["segment", bad_file(t, "h.csv", "1\nnan\n3\n"), "--selection", "slope"],
            "pass --missing interpolate",
        ),
        (lambda t: ["segment", bad_file(t, "i.csv", "1\n2\n3\n"), "--penalty", -1], "not negative"),
        (
            lambda t: [
                "segment",
                bad_file(t, "j.csv", "a\n2\n3\n"),
                "--segments",
                2,
                "--columns",
                "zz",
            ],
            "no column 'zz'",
        ),
        (
            lambda t: [
                "segment",
                bad_file(t, "k.csv", "1\n2\n3\n"),
                "--method",
                "binseg",
                "--kernel",
                "linear",
                "--segments",
                2,
            ],
            "--kernel does not apply",
        ),
        (
            lambda t: [
                "segment",
                bad_file(t, "l.csv", "1\n2\n3\n"),
                "--method",
                "binseg",
                "--min-size",
                3,
                "--segments",
                2,
            ],
            "--min-size does not apply",
        ),
        (lambda t: ["segment", bad_file(t, "m.npy", "not numpy"), "--segments", 2], "m.npy"),
        (lambda t: ["segment", "x.csv", "--segments", "two"], "invalid int value"),
        (lambda t: ["segment", "x.csv", "--method", "pelt"], "invalid choice"),
        (
            lambda t: [
                "segment",
                bad_file(t, "n.csv", "1\n2\n3\n"),
                "--method",
                "auto",
                "--penalty",
                2,
            ],
            "chooses the number of segments itself",
        ),
        (
            lambda t: ["segment", bad_file(t, "o.csv", "1\n2\n3\n"), "--jump", 2],
            "--jump does not apply to --method auto",
        ),
        (lambda t: ["frobnicate"], "invalid choice"),
    ],
)
def test_bad_input_is_one_line_and_exit_2(tmp_path, capsys, make_argv, message):
    status, out, err = run(make_argv(tmp_path), capsys)
    assert status == 2 and out == ""
    assert message in err and err.count("\n") == 1 and "Traceback" not in err


def test_installed_command_and_module_entry_point(signal_file, tmp_path):
    env = dict(os.environ, MPLBACKEND="Agg")
    tavrik_command = os.path.join(os.path.dirname(sys.executable), "tavrik")
    for argv in ([tavrik_command], [sys.executable, "-m", "tavrik"]):
        ok = subprocess.run(
            argv
            + [
                "segment",
                str(signal_file),
                "--segments",
                "3",
                "--columns",
                "a,b",
                "--format",
                "csv",
            ],
            capture_output=True,
            text=True,
            env=env,
        )
        assert ok.returncode == 0 and change_points_of_csv(ok.stdout) == [40, 80]
        bad = subprocess.run(
            argv + ["segment", str(tmp_path / "nope.csv"), "--segments", "2"],
            capture_output=True,
            text=True,
            env=env,
        )
        assert bad.returncode == 2 and bad.stderr.count("\n") == 1


def test_standard_input(clear_signal):
    text = "".join(f"{a},{b}\n" for a, b in clear_signal[0])
    done = subprocess.run(
        [sys.executable, "-m", "tavrik", "segment", "-", "--segments", "3"],
        input=text,
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0 and done.stdout.endswith("change points: 40 80\n")


def test_demo_writes_a_readable_png(tmp_path, capsys):
    import matplotlib.image

    png = tmp_path / "demo.png"
    status, out, _ = run(["demo", "--out", png], capsys)
    assert status == 0
    lines = out.splitlines()
    assert lines[-1] == f"Picture written to {png}"
    rows = {cells[0]: cells[1:] for cells in (re.split(r"\s{2,}", line) for line in lines[2:-2])}
    assert rows["true"] == ["120 250 330 480"]
    assert rows["restricted, grid of 10"][:2] == ["120 250 330 480", "0"]
    assert len(rows) == 8 and all(int(cells[1]) <= 5 for cells in list(rows.values())[1:])
    assert re.match(
        r"Default pipeline .*: 4 change points, 120 25\d 330 480, kept the levels$", lines[-2]
    )
    image = matplotlib.image.imread(png)
    assert image.shape[0] > 500 and image.shape[1] > 800
    assert image[..., :3].std() > 0.05  # not a blank canvas


def test_json_carries_the_criterion_of_each_model_weighed(tmp_path, capsys):
    path = tmp_path / "kink.csv"
    path.write_text("".join(f"{v}\n" for v in kinked(1)[:, 0]))
    status, out, _ = run(["segment", path, "--format", "json"], capsys)
    report = json.loads(out)
    _, chosen = tavrik.detect(kinked(1)[:, 0])
    assert status == 0 and list(report["models"]) == list(chosen.models)
    # NaN, which JSON lacks, is null; the rest as the Python answer has them (the command
    # line scales the signal itself, so to rounding).
    for name, value in chosen.models.items():
        written = report["models"][name]
        assert (written is None) == math.isnan(value), name
        assert written is None or written == pytest.approx(value, rel=1e-9), name
    assert report["models"]["trends"] is not None
