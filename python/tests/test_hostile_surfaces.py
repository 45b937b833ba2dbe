"""Awkward input at each surface, a table for each kind, as users bring it.

Each case must end in the right answer or in one clear message: no
traceback, no message that misleads, no silent wrong answer, no picture lost.
"""

import errno
import json
import os
import shlex
import signal
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import tavrik
from tavrik import InvalidValueError, NonFiniteValueError
import tavrik.cli.command
import tavrik.cli.demo
from tavrik.cli import batch as cli_batch
from tavrik.cli import files

from conftest import piecewise_signal, run_cli

SIGNAL = piecewise_signal(11, [30, 60], 90)

#: Every entry point that takes a signal, as a function of it returning the change
#: points it finds (two of them where it is asked for a number).
ENTRY_POINTS = {
    "kernel_segmentation": lambda s: tavrik.kernel_segmentation(
        s, max_change_points=2, kernel="linear"
    ).change_points(2),
    "binary_segmentation": lambda s: tavrik.binary_segmentation(s, 2).change_points(2),
    "restricted_segmentation": lambda s: tavrik.restricted_segmentation(
        s, list(range(4, len(s) - 1, 5)) + [len(s) - 1], max_change_points=2
    ).change_points(2),
    "trend_segmentation": lambda s: tavrik.trend_segmentation(s, max_change_points=2).change_points(
        2
    ),
    "detect": lambda s: tavrik.detect(s)[1].change_points,
    "KernelCPD": lambda s: tavrik.KernelCPD().fit(s).predict(n_bkps=2)[:-1],
    "Binseg": lambda s: tavrik.Binseg().fit(s).predict(n_bkps=2)[:-1],
    "Dynp": lambda s: tavrik.Dynp().fit(s).predict(n_bkps=2)[:-1],
}


def _masked(x, hidden=()):
    mask = np.zeros(x.shape, dtype=bool)
    for row in hidden:
        mask[row, 0] = True
    return np.ma.masked_array(x, mask=mask)


# ---- Python signals --------------------------------------------------------------

#: (kind, the signal as the user has it, the plain values it stands for, or None
#: when every entry point but detect must refuse it, and the words of the refusal).
SIGNAL_KINDS = [
    ("two columns of one name", pd.DataFrame(SIGNAL, columns=["a", "a"]), SIGNAL, None),
    ("a masked array, nothing masked", _masked(SIGNAL), SIGNAL, None),
    (
        "a masked array with masked values",
        _masked(SIGNAL, [5, 40]),
        None,
        "masked array with 2 masked values (the first at observation 5, column 0)",
    ),
    ("subnormal values", SIGNAL * 5e-324, None, "too small in magnitude"),
    ("values whose squares underflow", SIGNAL * 1e-170, None, "too small in magnitude"),
]


@pytest.mark.parametrize("entry", list(ENTRY_POINTS))
@pytest.mark.parametrize(
    "kind, signal, plain, refusal", SIGNAL_KINDS, ids=[case[0] for case in SIGNAL_KINDS]
)
def test_awkward_signals_are_read_soundly_or_refused_clearly(entry, kind, signal, plain, refusal):
    run = ENTRY_POINTS[entry]
    if plain is not None:
        assert run(signal) == run(np.array(plain))
        return
    if entry == "detect":
        return  # detect's own table follows
    with pytest.raises(InvalidValueError, match=refusal.replace("(", r"\(").replace(")", r"\)")):
        run(signal)


def _beside(column):
    """SIGNAL with one more column."""
    return np.c_[SIGNAL, np.broadcast_to(column, len(SIGNAL))]


#: (kind, signal, the signal it must answer as, or the column a refusal names).
#: A column that never varies costs nothing, however small its values or however
#: its mean rounds; one that varies by amounts whose squares underflow is refused.
MAGNITUDES = [
    ("a tiny constant beside a normal column", _beside(1e-170), _beside(0.0)),
    ("a subnormal constant beside a normal column", _beside(5e-324), _beside(0.0)),
    ("a constant whose mean rounds", _beside(0.1), _beside(0.0)),
    (
        "a tiny constant but for its last bit",
        _beside(np.resize([1e-170, 1e-170 * (1 + 2**-52)], len(SIGNAL))),
        _beside(0.0),
    ),
    ("tiny steps lost on an offset", _beside(SIGNAL[:, 0] * 1e-170 + 5), _beside(0.0)),
    ("a large offset", SIGNAL + 1e6, SIGNAL),
    ("tiny steps beside a normal column", _beside(SIGNAL[:, 0] * 1e-170), 2),
    ("tiny steps alone", SIGNAL * 1e-170, 0),
]


@pytest.mark.parametrize("entry", list(ENTRY_POINTS) + ["detect unscaled"])
@pytest.mark.parametrize("kind, signal, plain", MAGNITUDES, ids=[case[0] for case in MAGNITUDES])
def test_a_column_is_judged_too_small_only_where_it_varies(entry, kind, signal, plain):
    run = ENTRY_POINTS.get(entry) or (lambda s: tavrik.detect(s, scale=False)[1].change_points)
    if not isinstance(plain, int):
        assert run(signal) == run(plain) == [30, 60]
    elif entry == "detect":
        assert run(signal) == [30, 60]  # standardised first
    else:
        with pytest.raises(
            InvalidValueError, match=rf"too small in magnitude \(column {plain} varies"
        ):
            run(signal)


def test_detect_reads_masked_values_as_missing_and_standardises_tiny_values():
    gaps = SIGNAL.copy()
    gaps[[5, 40], 0] = np.nan
    masked = _masked(SIGNAL, [5, 40])
    with pytest.raises(
        NonFiniteValueError,
        match="missing value at observation 5, column 0 "
        r"\(2 in all\); pass missing='interpolate'",
    ):
        tavrik.detect(masked)
    assert (
        tavrik.detect(masked, missing="interpolate")[1].change_points
        == tavrik.detect(gaps, missing="interpolate")[1].change_points
        == [30, 60]
    )
    for c in (5e-324, 1e-170):
        assert tavrik.detect(SIGNAL * c)[1].change_points == [30, 60]
        with pytest.raises(InvalidValueError, match=r"too small .* \(scale=True\)"):
            tavrik.detect(SIGNAL * c, scale=False)


@pytest.mark.parametrize("masked", [True, False], ids=["masked", "unmasked"])
def test_masked_weights_are_never_read_as_numbers(masked):
    weights = np.ma.masked_array(
        np.ones(len(SIGNAL)), mask=np.arange(len(SIGNAL)) == 3 if masked else False
    )
    if masked:
        with pytest.raises(NonFiniteValueError, match="weights is a masked array"):
            tavrik.binary_segmentation(SIGNAL, 2, weights=weights)
    else:
        assert tavrik.binary_segmentation(SIGNAL, 2, weights=weights).change_points(
            2
        ) == tavrik.binary_segmentation(SIGNAL, 2).change_points(2)


def test_a_frame_with_two_columns_of_one_name_keeps_both_names_and_draws():
    pytest.importorskip("matplotlib")
    frame = pd.DataFrame(SIGNAL, columns=["a", "a"])
    result, chosen = tavrik.detect(frame)
    assert result.columns == ["a", "a"] and chosen.change_points == [30, 60]
    figure = tavrik.plot_segmentation(frame, chosen.change_points)
    labels = [t.get_text() for t in figure.axes[0].get_legend().get_texts()]
    assert labels.count("a") == 2
    tavrik.plots.pyplot().close(figure)
    text = frame.assign(b=["x"] * len(frame))
    with pytest.raises(tavrik.InvalidTypeError, match="column 'b'"):
        tavrik.detect(text)


# ---- what detect takes and what its answers print -------------------------------------


@pytest.mark.parametrize("method", ["auto", "kernel"])
def test_detect_takes_the_command_lines_name_for_its_default(method):
    result, chosen = tavrik.detect(SIGNAL, method=method)
    default_result, default_chosen = tavrik.detect(SIGNAL)
    assert (chosen.change_points, chosen.representation, chosen.penalty) == (
        default_chosen.change_points,
        default_chosen.representation,
        default_chosen.penalty,
    )
    assert result.method == default_result.method == "kernel"
    np.testing.assert_array_equal(result.costs, default_result.costs)


def test_an_unknown_method_is_refused_with_every_name():
    with pytest.raises(InvalidValueError, match="'auto', 'kernel', 'binseg', 'restricted'"):
        tavrik.detect(SIGNAL, method="pelt")


def _long_dated_series():
    x = piecewise_signal(3, [1000, 2000], 3000, d=1)[:, 0]
    return pd.Series(x, index=pd.date_range("2020-01-01", periods=3000, freq="h"), name="v")


#: (signal, words the Selection's summary holds).
SUMMARIES = [
    (
        SIGNAL,
        ["n_change_points=2", "change_points=[30, 60]", "representation='levels'", "method='bic'"],
    ),
    (
        _long_dated_series(),
        [
            "n_change_points=2",
            "change_points=[1000, 2000]",
            "times=[Timestamp('2020-02-11 16:00:00'), Timestamp('2020-03-24 08:00:00')]",
        ],
    ),
    (np.arange(300.0) ** 1.0 + np.repeat([0.0, 80.0], 150), ["representation='trends'"]),
]


@pytest.mark.parametrize("signal, words", SUMMARIES, ids=["array", "dated series", "trend"])
def test_printed_answers_are_short_summaries(signal, words):
    result, chosen = tavrik.detect(signal)
    text = repr(chosen)
    assert all(word in text for word in words), text
    assert "criterion" not in text and "\n" not in text and len(text) < 300
    table = repr(result)
    assert table.startswith(f"PointTable(method={result.method!r}, n_samples={len(signal)}")
    assert "\n" not in table and len(table) < 300


def test_a_summary_of_many_change_points_says_how_many_it_leaves_out():
    chosen = tavrik.Selection(40, list(range(5, 205, 5)), "bic", np.zeros(41), 1.0)
    assert (
        "change_points=[5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, ... (28 more, 40 in "
        "all)]" in repr(chosen)
    )


# ---- files on the command line ---------------------------------------------------

WIDE = (
    ",".join(f"c{j}" for j in range(20000))
    + "\n"
    + "\n".join(",".join(str((i + j) % 7) for j in range(20000)) for i in range(6))
    + "\n"
)
STEPS = [0.1, -0.2, 0.05, 0.15, -0.1, 0.0] * 3
STEP_VALUES = [v + (3.0 if i >= 9 else 0.0) for i, v in enumerate(STEPS)]


def _rows(header, fields):
    return header + "\n" + "\n".join(fields) + "\n"


#: (case, file text, options, exit status, words on stdout or stderr, words never there).
FILE_CASES = [
    (
        "quoted decimal commas after a leading zero",
        _rows(
            "t,v",
            [f'{i},"{v:.3f}"'.replace(".", ",") for i, v in enumerate([-0.218, 0.125, 0.5] * 4)],
        ),
        ["--format", "json"],
        0,
        ['"segment_means": [[0.'],
        ["thousands"],
    ),
    (
        "quoted thousands",
        _rows("t,v", [f'{i},"1,{250 + i:03d}"' for i in range(12)]),
        ["--format", "json"],
        0,
        ["thousands separators", '"segment_means": [[1255.5]]'],
        [],
    ),
    (
        "Arabic-Indic digits",
        _rows("v", ["1.5", "\u0663", "2.5"]),
        [],
        2,
        ["line 3, column 'v': '\u0663' is not a number in the digits 0-9"],
        ["beyond the range"],
    ),
    (
        "ISO weeks",
        _rows("week,v", [f"2021-W{i + 1:02d},{v}" for i, v in enumerate(STEP_VALUES)]),
        ["--format", "json"],
        0,
        ['"segment_times": [["2021-W01", "2021-W09"], ["2021-W10", "2021-W18"]]', "ISO weeks"],
        ["not a number"],
    ),
    (
        "ISO week days",
        _rows("day,v", [f"2021-W01-{i + 1},{v}" for i, v in enumerate(STEP_VALUES[:7])]),
        ["--format", "json"],
        0,
        ['["2021-W01-1", "2021-W01-7"]'],
        ["not a number"],
    ),
    (
        "dates of the first century",
        _rows("date,v", [f"{i + 1:04d}-01-01,{v}" for i, v in enumerate(STEP_VALUES)]),
        ["--format", "json"],
        0,
        ['"times": ["0010-01-01"]'],
        ["not a number"],
    ),
    (
        "times with and without a UTC offset",
        _rows(
            "time,v",
            ["2020-01-01T00:00:00,1", "2020-01-02T00:00:00+01:00,2", "2020-01-03T00:00:00,3"],
        ),
        [],
        2,
        [
            "line 3, column 'time': '2020-01-02T00:00:00+01:00' has a UTC offset, unlike "
            "'2020-01-01T00:00:00'"
        ],
        ["not a number"],
    ),
    (
        "--time naming two columns",
        _rows("a,b,c", ["1,2,3", "2,3,4", "3,4,5"]),
        ["--time", "0,1"],
        2,
        ["--time names one column, the time axis; got 2 ('0,1')"],
        ["unpack"],
    ),
    (
        "a usage error",
        _rows("v", ["1", "2"]),
        ["--segments", "x"],
        2,
        ["tavrik: error: argument --segments: invalid int value: 'x' (see tavrik segment --help)"],
        ["tavrik segment: error"],
    ),
    (
        "20,000 columns",
        WIDE,
        ["--segments", "2"],
        0,
        ["(19988 more, 20000 in all)", "(the means of 19994 more columns: "],
        ["c19999"],
    ),
    (
        "a 100,000-character name",
        _rows("x" * 100000, [str(v) for v in STEP_VALUES]),
        [],
        0,
        ["data: 'xxxxxxxxx", "...'"],
        ["x" * 100],
    ),
    (
        "a name with a newline",
        _rows('"first\nsecond",b', [f"{v},{v}" for v in STEP_VALUES]),
        ["--segments", "2"],
        0,
        ["mean first\\nsecond"],
        [],
    ),
]


@pytest.mark.parametrize(
    "case, text, options, status, present, absent", FILE_CASES, ids=[case[0] for case in FILE_CASES]
)
def test_awkward_files(tmp_path, capsys, case, text, options, status, present, absent):
    path = tmp_path / "signal.csv"
    path.write_text(text, encoding="utf-8")
    code, out, err = run_cli(["segment", path, *options], capsys)
    assert code == status, err
    both = out + err
    assert "Traceback" not in both
    assert all(word in both for word in present), both[:2000]
    assert not any(word in both for word in absent), both[:2000]
    assert len(err) < 2000
    if status:
        assert out == "" and err.startswith("tavrik: error: ") and err.count("\n") == 1
    if case == "a name with a newline":
        lines = out.splitlines()
        assert len(lines) == 1 + 1 + 2 + 1  # summary, header, two segments, change points


# ---- files judged by their first bytes ----------------------------------------------

#: (name, first bytes, words of the refusal): each refused before the file is read whole.
NOT_TEXT = [
    ("zeros.csv", b"\x00" * 4096, "is not a text file (it holds zero bytes)"),
    ("archive.csv", b"\x1f\x8b\x08\x00" + bytes(range(256)) * 16, "gzip-compressed"),
    ("workbook.csv", b"PK\x03\x04\x14\x00\x06\x00" + bytes(range(256)) * 16, "a zip archive"),
    ("controls.csv", b"\x01\x02\x03\xff\x04" * 900, "it holds control characters"),
    ("table.npy", b"a,b\n1,2\n" * 500, "is not a .npy file (it has no .npy header)"),
]


@pytest.mark.parametrize("name, head, problem", NOT_TEXT, ids=[case[0] for case in NOT_TEXT])
def test_a_file_that_is_no_text_is_refused_by_its_first_bytes(
    tmp_path, monkeypatch, name, head, problem
):
    path = tmp_path / name
    path.write_bytes(head + b"\x00" * (1 << 20))
    monkeypatch.setattr(files, "_read_capped", lambda *a, **k: pytest.fail("read it whole"))
    with pytest.raises(InvalidValueError, match=problem.replace("(", r"\(").replace(")", r"\)")):
        files.read_table(str(path), max_bytes=3 << 30)


@pytest.mark.parametrize(
    "text, encoding",
    [("v\n1\n2\n3\n", "utf-8"), ("v\n1\n2\n3\n", "utf-16-le"), ("v;w\n1;\u00e9\n", "cp1252")],
)
def test_text_still_passes_the_first_bytes(tmp_path, text, encoding):
    path = tmp_path / "ok.csv"
    path.write_bytes(text.encode(encoding))
    try:
        files.read_table(str(path))
    except InvalidValueError as exc:
        assert "not a text file" not in str(exc) and "control characters" not in str(exc)


# ---- standard output ---------------------------------------------------------------


def _tavrik(arguments, **options):
    return subprocess.run(
        [sys.executable, "-m", "tavrik", *arguments],
        capture_output=True,
        text=True,
        timeout=120,
        env=dict(os.environ, MPLBACKEND="Agg"),
        **options,
    )


#: (case, arguments, how standard output is given, exit status, stderr's words).
OUTPUTS = [
    (
        "--version into a full disk",
        ["--version"],
        "full",
        1,
        "cannot write to standard output (No space left on device)",
    ),
    (
        "--help into a full disk",
        ["--help"],
        "full",
        1,
        "cannot write to standard output (No space left on device)",
    ),
    (
        "an answer into a full disk",
        ["segment", "SIGNAL"],
        "full",
        1,
        "cannot write to standard output (No space left on device)",
    ),
    (
        "an answer into a closed output",
        ["segment", "SIGNAL"],
        "closed",
        1,
        "standard output is closed",
    ),
    ("--version into a closed output", ["--version"], "closed", 1, "standard output is closed"),
]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize(
    "case, arguments, output, status, words", OUTPUTS, ids=[case[0] for case in OUTPUTS]
)
def test_output_that_cannot_be_written_is_named(tmp_path, case, arguments, output, status, words):
    path = tmp_path / "signal.csv"
    path.write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    arguments = [str(path) if a == "SIGNAL" else a for a in arguments]
    if output == "full":
        with open("/dev/full", "w") as full:
            run = subprocess.run(
                [sys.executable, "-m", "tavrik", *arguments],
                stdout=full,
                stderr=subprocess.PIPE,
                text=True,
                timeout=120,
            )
    else:  # as a shell closes it: the command starts without a standard output
        command = " ".join(
            shlex.quote(word) for word in [sys.executable, "-m", "tavrik", *arguments]
        )
        run = subprocess.run(
            f"{command} >&-", shell=True, stderr=subprocess.PIPE, text=True, timeout=120
        )
    assert run.returncode == status, run.stderr
    assert run.stderr.strip().splitlines()[-1].startswith(f"tavrik: error: {words}"), run.stderr
    assert "Traceback" not in run.stderr and "Exception ignored" not in run.stderr


def test_a_reader_that_goes_away_ends_the_command_quietly(tmp_path):
    path = tmp_path / "signal.csv"
    path.write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    pipeline = subprocess.run(
        f"{sys.executable} -m tavrik segment {path} | head -c 1",
        shell=True,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert "Traceback" not in pipeline.stderr and "error" not in pipeline.stderr


# ---- pictures: the path checked first, the picture written whole ---------------------


def _picture_places(tmp_path):
    (tmp_path / "pictures").mkdir()
    os.mkfifo(tmp_path / "pipe.png")
    return [
        ("a directory", str(tmp_path / "pictures"), "is a directory"),
        ("a directory that does not exist", str(tmp_path / "nowhere" / "p.png"), "no directory"),
        ("a named pipe", str(tmp_path / "pipe.png"), "not a regular file"),
        ("a device", "/dev/null", "not a regular file"),
        ("/proc", "/proc/tavrik.png", "cannot write in /proc"),
        ("/sys", "/sys/tavrik.png", "cannot write in /sys"),
        ("no picture format", str(tmp_path / "picture.csv2"), "unknown picture format"),
    ]


PLACES = [
    "a directory",
    "a directory that does not exist",
    "a named pipe",
    "a device",
    "/proc",
    "/sys",
    "no picture format",
]


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("command", ["segment", "demo"])
def test_a_picture_path_that_cannot_be_written_is_refused_before_any_work(
    tmp_path, capsys, monkeypatch, place, command
):
    pytest.importorskip("matplotlib")
    _, target, problem = next(c for c in _picture_places(tmp_path) if c[0] == place)
    if place in ("/proc", "/sys") and not os.path.isdir(place):
        pytest.skip(f"no {place} here")
    signal_file = tmp_path / "signal.csv"
    signal_file.write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    monkeypatch.setattr(
        tavrik.cli.command,
        "read_input",
        lambda *a: pytest.fail("the signal was read before the path"),
    )
    monkeypatch.setattr(
        tavrik.cli.demo,
        "demo_signal",
        lambda *a: pytest.fail("the demo ran before the path was checked"),
    )
    option = "--plot" if command == "segment" else "--out"
    arguments = (
        ["segment", signal_file, "--plot", target]
        if command == "segment"
        else ["demo", "--out", target]
    )
    status, out, err = run_cli(arguments, capsys)
    assert status == 2 and out == ""
    assert err.startswith(f"tavrik: error: {option} {target}: ") and problem in err, err
    assert os.path.exists("/dev/null") and stat.S_ISCHR(os.stat("/dev/null").st_mode)


def _segment_with_picture(tmp_path, capsys):
    signal_file = tmp_path / "signal.csv"
    signal_file.write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    return run_cli(["segment", signal_file, "--plot", tmp_path / "picture.png"], capsys)


def _failing_save(failure):
    """A savefig that writes part of a picture and then fails as ``failure`` says."""

    def savefig(self, stream, **options):
        stream.write(b"\x89PNG cut short")
        stream.flush()
        if failure == "full disk":
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        raise KeyboardInterrupt

    return savefig


@pytest.mark.parametrize(
    "failure, status, words",
    [("full disk", 2, "cannot write the picture (No space left on device)"), ("Ctrl-C", 130, None)],
)
def test_a_failed_picture_leaves_the_earlier_one_whole(
    tmp_path, capsys, monkeypatch, failure, status, words
):
    pytest.importorskip("matplotlib")
    import matplotlib.figure

    picture = tmp_path / "picture.png"
    assert _segment_with_picture(tmp_path, capsys)[0] == 0
    earlier = picture.read_bytes()
    assert earlier.startswith(b"\x89PNG\r\n")
    monkeypatch.setattr(matplotlib.figure.Figure, "savefig", _failing_save(failure))
    code, _, err = _segment_with_picture(tmp_path, capsys)
    assert code == status
    if words:
        assert err.strip().splitlines()[-1] == f"tavrik: error: {picture}: {words}", err
    assert picture.read_bytes() == earlier
    assert sorted(os.listdir(tmp_path)) == ["picture.png", "signal.csv"]  # nothing left over


def test_a_killed_picture_leaves_the_earlier_one_whole(tmp_path):
    pytest.importorskip("matplotlib")
    picture = tmp_path / "picture.png"
    signal_file = tmp_path / "signal.csv"
    signal_file.write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    picture.write_bytes(b"the earlier picture")
    os.chmod(picture, 0o640)
    killed = textwrap.dedent(f"""
        import os, signal, sys
        import matplotlib.figure
        def savefig(self, stream, **options):
            stream.write(b"half a picture")
            stream.flush()
            os.kill(os.getpid(), signal.SIGKILL)
        matplotlib.figure.Figure.savefig = savefig
        from tavrik.cli import main
        sys.exit(main(["segment", {str(signal_file)!r}, "--plot", {str(picture)!r}]))
    """)
    run = subprocess.run(
        [sys.executable, "-c", killed],
        capture_output=True,
        timeout=120,
        env=dict(os.environ, MPLBACKEND="Agg"),
    )
    assert run.returncode == -signal.SIGKILL
    assert picture.read_bytes() == b"the earlier picture"
    assert _tavrik(["segment", str(signal_file), "--plot", str(picture)]).returncode == 0
    assert (
        picture.read_bytes().startswith(b"\x89PNG")
        and stat.S_IMODE(os.stat(picture).st_mode) == 0o640
    )


# ---- a directory's entries that are no files ----------------------------------------

#: (entry, how it is made, the words of its error line).
ENTRIES = [
    ("loop.csv", lambda d: os.symlink("loop.csv", d / "loop.csv"), "is a symbolic link that loops"),
    (
        "broken.csv",
        lambda d: os.symlink("nowhere.csv", d / "broken.csv"),
        "is a symbolic link to nothing (nowhere.csv)",
    ),
    ("pipe.csv", lambda d: os.mkfifo(d / "pipe.csv"), "is a named pipe (FIFO)"),
]


@pytest.mark.parametrize("entry, make, words", ENTRIES, ids=[case[0] for case in ENTRIES])
def test_a_directorys_entries_that_are_no_files_are_reported_in_place(tmp_path, entry, make, words):
    (tmp_path / "a.csv").write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    (tmp_path / "z.csv").write_text(_rows("v", [str(v) for v in STEP_VALUES]))
    make(tmp_path)
    run = _tavrik(["segment", str(tmp_path), "--format", "jsonl"])
    assert run.returncode == 2 and "Traceback" not in run.stderr
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert [os.path.basename(line["file"]) for line in lines] == ["a.csv", entry, "z.csv"]
    assert (
        words in lines[1]["error"] and "change_points" in lines[0] and "change_points" in lines[2]
    )
    assert f"tavrik: error: {tmp_path / entry} {words}" in run.stderr


# ---- workers for a batch --------------------------------------------------------------


@pytest.mark.parametrize(
    "sizes, cores, workers",
    [
        ([200] * 5000, 15, 1),  # small files: Python's work, one at a time
        ([4096] * 100, 15, 4),  # a worker per kilobyte of the typical file
        ([20000] * 100, 15, 15),  # up to one per core
        ([20000] * 3, 15, 3),  # never more than the files
        ([100, 100, 100, 50000, 50000], 8, 1),  # the typical file, not the largest
        ([], 8, 1),
    ],
)
def test_a_batch_chooses_its_workers_by_the_work(tmp_path, sizes, cores, workers):
    paths = []
    for i, size in enumerate(sizes):
        path = tmp_path / f"{i}.csv"
        with open(path, "wb") as handle:
            handle.truncate(size)
        paths.append(str(path))
    assert cli_batch.default_jobs(paths, cores) == workers


# ---- legends ----------------------------------------------------------------------------


def _legends(figure):
    return [[t.get_text() for t in ax.get_legend().get_texts()] for ax in figure.axes]


def _entry_colours(legend, label):
    """The colours of the lines a legend draws beside ``label``."""
    import matplotlib.offsetbox

    def rows(box):
        for child in box.get_children():
            parts = child.get_children() if isinstance(child, matplotlib.offsetbox.HPacker) else []
            if [type(part) for part in parts] == [
                matplotlib.offsetbox.DrawingArea,
                matplotlib.offsetbox.TextArea,
            ]:
                yield parts
            elif isinstance(child, matplotlib.offsetbox.OffsetBox):
                yield from rows(child)

    for handle, text in rows(legend.get_children()[0]):
        if text.get_text() == label:
            return {
                line.get_color()
                for line in handle.get_children()
                if isinstance(line, matplotlib.lines.Line2D)
            }
    raise AssertionError(f"no entry {label!r}")


#: (case, signal, options, each panel's legend).
LEGENDS = [
    (
        "two columns, one panel",
        pd.DataFrame(SIGNAL, columns=["a", "b"]),
        {},
        [["found segments", "a", "b", "segment means"]],
    ),
    (
        "two columns, two panels",
        pd.DataFrame(SIGNAL * [1.0, 100.0], columns=["a", "b"]),
        {},
        [["found segments", "a", "segment means"], ["b", "segment means"]],
    ),
    (
        "a trend",
        pd.Series(np.arange(90.0), name="level"),
        {"fit": "lines"},
        [["found segments", "level", "segment lines"]],
    ),
    (
        "no fit, the truth",
        pd.Series(SIGNAL[:, 0], name="x"),
        {"fit": None, "true_change_points": [30]},
        [["found segments", "x", "true change points"]],
    ),
]


@pytest.mark.parametrize(
    "case, signal, options, expected", LEGENDS, ids=[case[0] for case in LEGENDS]
)
def test_every_panels_legend_names_its_lines_in_their_colours(case, signal, options, expected):
    pytest.importorskip("matplotlib")
    figure = tavrik.plot_segmentation(signal, [30, 60], **options)
    assert _legends(figure) == expected
    for ax in figure.axes:
        data = [
            line for line in ax.lines if line.get_gid() != "fit" and line.get_linestyle() == "-"
        ]
        fits = [line for line in ax.lines if line.get_gid() == "fit"]
        # The data above their fit, which would hide them otherwise.
        assert all(d.get_zorder() > f.get_zorder() for d in data for f in fits)
        if fits:
            entry = _entry_colours(ax.get_legend(), f"segment {options.get('fit', 'means')}")
            assert entry == {f.get_color() for f in fits} == {d.get_color() for d in data}
    tavrik.plots.pyplot().close(figure)


def test_a_picture_through_a_symbolic_link_replaces_the_file_it_points_to(tmp_path, capsys):
    pytest.importorskip("matplotlib")
    (tmp_path / "pictures").mkdir()
    target = tmp_path / "pictures" / "real.png"
    target.write_bytes(b"the earlier picture")
    link = tmp_path / "picture.png"
    link.symlink_to(target)
    assert _segment_with_picture(tmp_path, capsys)[0] == 0
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert target.read_bytes().startswith(b"\x89PNG")
    assert sorted(os.listdir(tmp_path / "pictures")) == ["real.png"]


class _EndlessZeros:
    """A pipe of zero bytes that never ends, counting what is read from it."""

    def __init__(self):
        self.read_so_far = 0

    def read(self, size):
        self.read_so_far += size
        return bytes(size)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


@pytest.mark.parametrize("source", ["stdin", "named pipe"])
def test_a_pipe_that_is_no_text_is_refused_by_its_first_chunk(tmp_path, monkeypatch, source):
    pipe = _EndlessZeros()
    if source == "stdin":
        monkeypatch.setattr(sys, "stdin", type("Stdin", (), {"buffer": pipe})())
        path = "-"
    else:
        path = str(tmp_path / "pipe.csv")
        os.mkfifo(path)
        monkeypatch.setattr(files, "open", lambda *a, **k: pipe, raising=False)
    with pytest.raises(InvalidValueError, match="is not a text file .it holds zero bytes"):
        files.read_table(path, max_bytes=3 << 30)
    assert pipe.read_so_far <= files.PIPE_CHUNK


#: (how the shell hands the file over, the command line): a .npy file through a pipe
#: is read from the bytes it sends, whatever the pipe is named.
NPY_PIPES = [
    ("named pipe called .npy", "mkfifo pipe.npy; cat {file} > pipe.npy & tavrik segment pipe.npy"),
    ("named pipe of another name", "mkfifo pipe; cat {file} > pipe & tavrik segment pipe"),
    ("process substitution", "tavrik segment <(cat {file})"),
    ("standard input from a pipe", "cat {file} | tavrik segment -"),
    ("standard input from the file", "tavrik segment - < {file}"),
]
#: (what is sent, the exit status, words of the answer or of the refusal).
NPY_SENT = [
    ("the whole file", 0, "18 observations x 1, method auto"),
    ("its header cut", 2, "is not a readable .npy file (EOF: reading array header"),
    ("its data cut", 2, "is not a readable .npy file"),
    ("Python objects", 2, "holds Python objects, which tavrik does not load"),
]


@pytest.mark.parametrize("sent, status, words", NPY_SENT, ids=[case[0] for case in NPY_SENT])
@pytest.mark.parametrize("how, command", NPY_PIPES, ids=[case[0] for case in NPY_PIPES])
def test_a_npy_file_through_a_pipe_is_read_from_its_bytes(
    tmp_path, how, command, sent, status, words
):
    whole = tmp_path / "whole.npy"
    np.save(whole, np.array(STEP_VALUES))
    payload = {
        "the whole file": whole.read_bytes(),
        "its header cut": whole.read_bytes()[:100],
        "its data cut": whole.read_bytes()[:-10],
    }.get(sent)
    sent_file = tmp_path / "sent.bin"
    if payload is None:
        np.save(sent_file, np.array([{}], dtype=object), allow_pickle=True)
        os.replace(sent_file.with_suffix(".bin.npy"), sent_file)
    else:
        sent_file.write_bytes(payload)
    tavrik_command = " ".join(shlex.quote(w) for w in [sys.executable, "-m", "tavrik"])
    script = command.format(file=shlex.quote(str(sent_file))).replace(
        "tavrik ", tavrik_command + " ", 1
    )
    run = subprocess.run(
        ["bash", "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=120
    )
    assert (run.returncode, run.stderr.count("\n")) == (status, 0 if status == 0 else 1)
    assert words in (run.stdout if status == 0 else run.stderr)
    assert "Traceback" not in run.stderr and "not a text file" not in run.stderr
    if status == 0:
        regular = subprocess.run(
            [sys.executable, "-m", "tavrik", "segment", str(whole)],
            capture_output=True,
            text=True,
            timeout=120,
        )
        assert run.stdout == regular.stdout
