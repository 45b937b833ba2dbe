"""``tavrik segment`` on several files: one line per file, in a stable order."""

import json

import numpy as np
import pytest

from conftest import piecewise_signal, run_cli


def run(argv, capsys):
    """(exit status, stdout lines, stderr) of the command."""
    status, out, err = run_cli(argv, capsys)
    return status, out.splitlines(), err


def write_signal(path, x):
    if path.suffix == ".npy":
        np.save(path, x)
    else:
        path.write_text("a,b\n" + "".join(f"{float(a)!r},{float(b)!r}\n" for a, b in x))
    return path


@pytest.fixture
def signal_dir(tmp_path):
    """Signal files whose names sort differently from their creation order."""
    directory = tmp_path / "signals"
    directory.mkdir()
    for seed, name in enumerate(["c.csv", "a.npy", "b10.csv", "b2.npy"]):
        write_signal(directory / name, piecewise_signal(seed, [20 + seed, 50], 80))
    (directory / "notes.md").write_text("not a signal")
    return directory


OPTIONS = ["--segments", 3, "--min-size", 3]


def single(path, capsys):
    status, lines, _ = run(["segment", path, *OPTIONS, "--format", "json"], capsys)
    assert status == 0
    return lines[0]


@pytest.mark.parametrize("jobs", [[], ["--jobs", 1], ["--jobs", 3]])
def test_directory_gives_the_single_file_lines_in_name_order(signal_dir, capsys, jobs):
    status, lines, err = run(["segment", signal_dir, *OPTIONS, "--format", "jsonl", *jobs], capsys)
    # What was read from the CSV files is told once: they are alike, the .npy files tell nothing.
    assert status == 0 and err == f"tavrik: {signal_dir / 'b10.csv'}: data: 'a', 'b'\n"
    names = ["a.npy", "b10.csv", "b2.npy", "c.csv"]
    assert [json.loads(line)["file"] for line in lines] == [str(signal_dir / n) for n in names]
    assert lines == [single(signal_dir / n, capsys) for n in names]


def test_files_and_directories_keep_the_order_given(signal_dir, tmp_path, capsys):
    extra = write_signal(tmp_path / "z.csv", piecewise_signal(9, [30], 60))
    status, lines, _ = run(
        ["segment", extra, signal_dir, extra, *OPTIONS, "--format", "text"], capsys
    )
    assert status == 0
    assert [line.split(":")[0] for line in lines] == [
        str(extra),
        *(str(signal_dir / n) for n in ["a.npy", "b10.csv", "b2.npy", "c.csv"]),
        str(extra),
    ]
    expected = json.loads(single(extra, capsys))["change_points"]
    assert lines[0] == f"{extra}: 3 segments, change points: {' '.join(map(str, expected))}"


def test_a_bad_file_gets_an_error_line_and_the_rest_go_on(signal_dir, capsys):
    x = piecewise_signal(5, [30], 60)
    x[7, 1] = np.nan
    write_signal(signal_dir / "b5.npy", x)
    (signal_dir / "b6.csv").write_text("a,b\n1,2\n3,oops\n")
    status, lines, err = run(["segment", signal_dir, *OPTIONS, "--format", "jsonl"], capsys)
    assert status == 2
    records = [json.loads(line) for line in lines]
    assert [r["file"].rsplit("/", 1)[1] for r in records] == [
        "a.npy",
        "b10.csv",
        "b2.npy",
        "b5.npy",
        "b6.csv",
        "c.csv",
    ]
    assert "observation 7" in records[3]["error"] and "'oops'" in records[4]["error"]
    assert all("change_points" in r for i, r in enumerate(records) if i not in (3, 4))
    assert err.splitlines() == [
        f"tavrik: {signal_dir / 'b10.csv'}: data: 'a', 'b'",
        f"tavrik: error: {records[3]['error']}",
        f"tavrik: error: {records[4]['error']}",
    ]


@pytest.mark.parametrize(
    "more_files, extra, message",
    [
        ([], ["--format", "csv"], "--format csv takes one file"),
        ([], ["--plot", "x.png"], "--plot takes one file"),
        ([], ["--jobs", 0], "--jobs must be at least 1"),
        (["-"], [], "'-' (standard input) cannot be one of several files"),
    ],
)
def test_options_that_do_not_fit_several_files(signal_dir, capsys, more_files, extra, message):
    status, lines, err = run(["segment", signal_dir, *more_files, *OPTIONS, *extra], capsys)
    assert status == 2 and lines == []
    assert err.count("\n") == 1 and message in err


def test_a_directory_without_signal_files(tmp_path, capsys):
    (tmp_path / "readme.md").write_text("nothing")
    status, lines, err = run(["segment", tmp_path, *OPTIONS], capsys)
    assert status == 2 and lines == []
    assert (
        err == f"tavrik: error: {tmp_path} holds no signal files (.csv, .tsv, .tab, .txt, .npy)\n"
    )
