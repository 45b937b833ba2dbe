"""Files as people have them: dates, dialects, encodings, missing values, bad files.

Each case is a small file and what reading it must give, or the one line the
command prints for it.
"""

import io
import json
import os
import zipfile

import numpy as np
import pandas as pd
import pytest

from conftest import run_cli as run
from tavrik.selection.pipeline import fill_missing
from tavrik.cli.files import read_table
from tavrik.time_axis import time_numbers


def text(content, encoding="utf-8"):
    return content.encode(encoding)


def npy_bytes(array, allow_pickle=False):
    buffer = io.BytesIO()
    np.save(buffer, array, allow_pickle=allow_pickle)
    return buffer.getvalue()


def zipped(name="sheet.xml"):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(name, "<x/>")
    return buffer.getvalue()


T = pd.Timestamp

# name, bytes, read_table options, expected: columns, time column, values, first two times
READABLE = [
    (
        "iso_dates.csv",
        text("Date,Dollars/Barrel\n2000-01-04,23.95\n2000-01-05,23.72\n2000-01-06,23.55\n"),
        {},
        (
            ["Dollars/Barrel"],
            "Date",
            [[23.95], [23.72], [23.55]],
            [T("2000-01-04"), T("2000-01-05")],
        ),
    ),
    (
        "us_dates.csv",
        text("date,value\n01/31/2000,1\n02/01/2000,2\n02/02/2000,3\n"),
        {},
        (["value"], "date", [[1], [2], [3]], [T("2000-01-31"), T("2000-02-01")]),
    ),
    (
        "day_first.csv",
        text("date,value\n31/01/2000,1\n01/02/2000,2\n"),
        {},
        (["value"], "date", [[1], [2]], [T("2000-01-31"), T("2000-02-01")]),
    ),
    (
        "german.csv",
        text("Datum;Wert\n31.01.2000;1,5\n01.02.2000;2,25\n02.02.2000;1.234,5\n"),
        {},
        (["Wert"], "Datum", [[1.5], [2.25], [1234.5]], [T("2000-01-31"), T("2000-02-01")]),
    ),
    (
        "run_log.csv",
        text(
            "timestamp,Pace,Distance\n2018-07-31 18:22:28,5.1,0\n"
            "2018-07-31 18:22:33,5.3,12.5\n2018-07-31 18:22:41,5.2,30\n"
        ),
        {},
        (
            ["Pace", "Distance"],
            "timestamp",
            [[5.1, 0], [5.3, 12.5], [5.2, 30]],
            [T("2018-07-31 18:22:28"), T("2018-07-31 18:22:33")],
        ),
    ),
    (
        "utc_stamps.csv",
        text("when,v\n2018-07-31T18:22:28Z,1\n2018-07-31T18:22:33Z,2\n"),
        {},
        (
            ["v"],
            "when",
            [[1], [2]],
            [T("2018-07-31 18:22:28", tz="UTC"), T("2018-07-31 18:22:33", tz="UTC")],
        ),
    ),
    # The clocks go back: the offsets differ, so the times are put in UTC.
    (
        "summer_time.csv",
        text("when,v\n2018-10-28 02:30+02:00,1\n2018-10-28 02:30+01:00,2\n"),
        {},
        (
            ["v"],
            "when",
            [[1], [2]],
            [T("2018-10-28 00:30", tz="UTC"), T("2018-10-28 01:30", tz="UTC")],
        ),
    ),
    (
        "months.csv",
        text("month,businv\n1992-01,10\n1992-02,11\n"),
        {},
        (["businv"], "month", [[10], [11]], [T("1992-01-01"), T("1992-02-01")]),
    ),
    (
        "quarters.csv",
        text("quarter,gdp\n1990Q1,1\n1990Q2,2\n"),
        {},
        (["gdp"], "quarter", [[1], [2]], [T("1990-01-01"), T("1990-04-01")]),
    ),
    (
        "words.csv",
        text("month,v\nJan 2000,1\nFeb 2000,2\n"),
        {},
        (["v"], "month", [[1], [2]], [T("2000-01-01"), T("2000-02-01")]),
    ),
    (
        "seconds.csv",
        text("t,value\n0,1\n0.5,2\n2,3\n"),
        {},
        (["value"], "t", [[1], [2], [3]], [0.0, 0.5]),
    ),
    (
        "time_unit.csv",
        text("time (s),value\n0,1\n1,2\n"),
        {},
        (["value"], "time (s)", [[1], [2]], [0, 1]),
    ),
    (
        "years.csv",
        text("year,employment\n1913,1127\n1914,1133\n1919,1191\n"),
        {},
        (["employment"], "year", [[1127], [1133], [1191]], [1913, 1914]),
    ),
    (
        "not_increasing.csv",
        text("time,value\n3,1\n1,2\n"),
        {},
        (["time", "value"], None, [[3, 1], [1, 2]], None),
    ),
    (
        "id_column.csv",
        text("id,value\n1,5\n2,6\n"),
        {},
        (["id", "value"], None, [[1, 5], [2, 6]], None),
    ),
    (
        "named_time.csv",
        text("elapsed,value\n0,1\n10,2\n"),
        {"time": "elapsed"},
        (["value"], "elapsed", [[1], [2]], [0, 10]),
    ),
    (
        "numbered_time.csv",
        text("elapsed,value\n0,1\n10,2\n"),
        {"time": "0"},
        (["value"], "elapsed", [[1], [2]], [0, 10]),
    ),
    (
        "no_time.csv",
        text("t,value\n0,1\n1,2\n"),
        {"time": "none"},
        (["t", "value"], None, [[0, 1], [1, 2]], None),
    ),
    (
        "chosen_columns.csv",
        text("date,a,b,c\n2001-01-01,1,2,3\n2001-01-02,4,5,6\n"),
        {"columns": "c,1"},
        (["c", "a"], "date", [[3, 1], [6, 4]], [T("2001-01-01"), T("2001-01-02")]),
    ),
    (
        "na_tokens.csv",
        text("a,b\n1,NA\nN/A,2\nnull,\n.,?\n#N/A,NaN\n5,6\n"),
        {},
        (
            ["a", "b"],
            None,
            [
                [1, np.nan],
                [np.nan, 2],
                [np.nan, np.nan],
                [np.nan, np.nan],
                [np.nan, np.nan],
                [5, 6],
            ],
            None,
        ),
    ),
    (
        "excel_sep.csv",
        text("sep=;\na;b\n1;2\n3;4\n"),
        {},
        (["a", "b"], None, [[1, 2], [3, 4]], None),
    ),
    ("semicolons.csv", text("a;b\n0;0\n1;1\n"), {}, (["a", "b"], None, [[0, 0], [1, 1]], None)),
    (
        "thousands.csv",
        text('date,sales\n2001-01-01,"1,000"\n2001-01-02,"2,500.5"\n2001-01-03,999\n'),
        {},
        (["sales"], "date", [[1000], [2500.5], [999]], [T("2001-01-01"), T("2001-01-02")]),
    ),
    (
        "trailing_comma.csv",
        text("a,b,\n1,2,\n3,4,\n"),
        {},
        (["a", "b"], None, [[1, 2], [3, 4]], None),
    ),
    (
        "latin1.csv",
        text("Température,Débit\n1,2\n3,4\n", "latin-1"),
        {},
        (["Température", "Débit"], None, [[1, 2], [3, 4]], None),
    ),
    (
        "utf16_bom.csv",
        text("Pace,Distance\n1,2\n3,4\n", "utf-16"),
        {},
        (["Pace", "Distance"], None, [[1, 2], [3, 4]], None),
    ),
    (
        "utf16_le.csv",
        text("Pace,Distance\n1,2\n3,4\n", "utf-16-le"),
        {},
        (["Pace", "Distance"], None, [[1, 2], [3, 4]], None),
    ),
    (
        "utf8_bom.csv",
        text("\ufeffdate,v\n2001-01-01,1\n2001-01-02,2\n"),
        {},
        (["v"], "date", [[1], [2]], [T("2001-01-01"), T("2001-01-02")]),
    ),
    (
        "year_header.csv",
        text("1990,1991\n0.5,1.5\n2.25,3.5\n"),
        {},
        (["1990", "1991"], None, [[0.5, 1.5], [2.25, 3.5]], None),
    ),
    (
        "integer_rows.csv",
        text("1990,1991\n5,6\n7,8\n"),
        {},
        (None, None, [[1990, 1991], [5, 6], [7, 8]], None),
    ),
    (
        "forced_header.csv",
        text("1990,1991\n5,6\n"),
        {"header": "yes"},
        (["1990", "1991"], None, [[5, 6]], None),
    ),
    ("columns.tsv", text("a\tb\n1\t2\n3\t4\n"), {}, (["a", "b"], None, [[1, 2], [3, 4]], None)),
    ("spaces.txt", text("1.0  2.0\n3.0   4.0\n"), {}, (None, None, [[1, 2], [3, 4]], None)),
    (
        "comments.csv",
        text("# exported by the logger\n# units: mV\nv\n1\n2\n"),
        {},
        (["v"], None, [[1], [2]], None),
    ),
    (
        "newest_first.csv",
        text("date,v\n2001-01-03,3\n2001-01-02,2\n2001-01-01,1\n"),
        {},
        (["v"], "date", [[1], [2], [3]], [T("2001-01-01"), T("2001-01-02")]),
    ),
    # A column of names, one of which happens to read as a date, is no time axis.
    (
        "labels.csv",
        text("name,v\nMay 2000,1\nBob,2\nAnn,3\n"),
        {"columns": "v"},
        (["v"], None, [[1], [2], [3]], None),
    ),
    (
        "repeated_names.csv",
        text("v,v,w,v\n1,2,3,4\n5,6,7,8\n"),
        {},
        (["v", "v.1", "w", "v.2"], None, [[1, 2, 3, 4], [5, 6, 7, 8]], None),
    ),
    (
        "plain.npy",
        npy_bytes(np.arange(6.0).reshape(3, 2)),
        {},
        (None, None, [[0, 1], [2, 3], [4, 5]], None),
    ),
    (
        "fields.npy",
        npy_bytes(np.array([(1, 2.5), (3, 4.5)], dtype=[("a", "i4"), ("b", "f8")])),
        {},
        (["a", "b"], None, [[1, 2.5], [3, 4.5]], None),
    ),
]


@pytest.mark.parametrize(
    "name, content, options, expected", READABLE, ids=[case[0] for case in READABLE]
)
def test_readable_files(tmp_path, name, content, options, expected):
    path = tmp_path / name
    path.write_bytes(content)
    columns, time_column, values, first_times = expected
    table = read_table(str(path), **options)
    assert table.columns == columns
    assert table.time_column == time_column
    np.testing.assert_array_equal(table.values, np.array(values, dtype=float))
    if first_times is None:
        assert table.times is None
    else:
        assert list(table.times[:2]) == first_times


def test_notes_say_what_was_inferred(tmp_path):
    path = tmp_path / "brent.csv"
    path.write_bytes("Date;Preis\n03.01.2000;1,5\n04.01.2000;2\n07.01.2000;3\n".encode("cp1252"))
    notes = read_table(str(path)).notes
    assert "fields separated by semicolon" in notes
    assert "column 'Preis': decimal commas" in notes
    assert "time: column 'Date' (dates, %d.%m.%Y)" in notes
    assert "data: 'Preis'" in notes
    assert any(note.startswith("time steps are irregular, from 1 day to 3 days") for note in notes)
    path.write_text("v,v,w,v\n1,2,3,4\n")
    assert read_table(str(path)).notes[0] == (
        "column names written more than once ('v'): the later ones are called 'v.1', 'v.2'"
    )


def test_missing_values_are_filled_in_time_not_by_position(tmp_path):
    # The years jump from 1914 to 1919: the gap at 1913.5 is not half-way in position.
    path = tmp_path / "coal.csv"
    path.write_text("year,employ\n1912,10\n1913,NA\n1914,30\n1919,80\n1920,NA\n1921,90\n")
    table = read_table(str(path))
    filled = fill_missing(table.values, "interpolate", times=time_numbers(table.times))
    np.testing.assert_allclose(filled[:, 0], [10, 20, 30, 80, 85, 90])


def line_of_error(tmp_path, capsys, name, content, *options):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    status, out, err = run(["segment", path if content is not None else name, *options], capsys)
    assert status == 2 and out == "" and err.count("\n") == 1 and "Traceback" not in err
    return err


UNREADABLE = [
    ("empty.npy", b"", [], "empty.npy is empty"),
    ("archive.npy", zipped("arr_0.npy"), [], "archive.npy is not a .npy file: it is a zip archive"),
    (
        "objects.npy",
        npy_bytes(np.array([{"a": 1}], dtype=object), allow_pickle=True),
        [],
        "objects.npy holds Python objects, which tavrik does not load",
    ),
    ("cut.npy", npy_bytes(np.arange(100.0))[:90], [], "cut.npy is not a readable .npy file"),
    ("words.npy", npy_bytes(np.array(["a", "b"])), [], "holds values of type <U1"),
    (
        "huge_field.csv",
        text("v\n1\n" + "7" * 140_000 + "x\n"),
        [],
        "huge_field.csv, line 3, column 'v': '7777",
    ),
    (
        "huge_number.csv",
        text("v\n1\n" + "7" * 140_000 + "\n"),
        [],
        "huge_number.csv, line 3, column 'v': '" + "7" * 35 + "...' is a "
        "number beyond the range of floating point",
    ),
    (
        "three.csv",
        text("a,b,c\n1,2,3\n4,5,6\n"),
        ["--columns", "3"],
        "three.csv has no column '3'; its columns are 0 'a', 1 'b', 2 'c'",
    ),
    (
        "brent_spot.csv",
        text("Date,Dollars/Barrel\n2000-01-04,23.95\n2000-01-05,23.72\n"),
        ["--columns", "Date"],
        "column 'Date' is the time axis, not data",
    ),
    (
        "dates_as_data.csv",
        text("Date,price\n2000-01-04,1\n2000-01-05,2\n"),
        ["--time", "none"],
        "line 2, column 'Date': '2000-01-04' is a date, not a number",
    ),
    (
        "second_dates.csv",
        text("v,when\n1,2000-01-04\n2,2000-01-05\n"),
        [],
        "line 2, column 'when': '2000-01-04' is a date, not a number",
    ),
    (
        "other_time.csv",
        text("date,Pace,Distance\n2018-07-31 18:22:28,5,0\n2018-07-31 18:22:33,6,9\n"),
        ["--time", "Distance"],
        "line 2, column 'date': '2018-07-31 18:22:28' is a date, not a "
        "number; the time axis is 'Distance', so leave this column out "
        "with --columns",
    ),
    (
        "mistyped_date.csv",
        text("date,v\n2000-01-04,1\n2000-13-45,2\n2000-01-06,3\n"),
        [],
        "mistyped_date.csv, line 3, column 'date': '2000-13-45' is not a date in the form of the "
        "others (%Y-%m-%d)",
    ),
    (
        "mistyped_quarter.csv",
        text("v,q\n1,2000Q1\n2,2000Q5\n3,2000Q3\n"),
        ["--time", "q"],
        "mistyped_quarter.csv, line 3, column 'q': '2000Q5' is not a date in the form of the "
        "others (2000Q1)",
    ),
    (
        "dates_only.csv",
        text("date\n2001-01-01\n2001-01-02\n"),
        [],
        "dates_only.csv holds no data columns besides the time axis, column 'date'",
    ),
    (
        "shuffled.csv",
        text("date,v\n2001-01-01,1\n2001-01-03,2\n2001-01-02,3\n"),
        [],
        "shuffled.csv, line 4: time 2001-01-02 00:00:00 comes before the previous line's",
    ),
    (
        "no_time.csv",
        text("date,v\n2001-01-01,1\n,2\n2001-01-03,3\n"),
        [],
        "no_time.csv, line 3: the time column 'date' is empty",
    ),
    ("infinite.csv", text("v\n1\ninf\n3\n"), [], "line 3, column 'v': inf is not a finite"),
    ("header_only.csv", text("a,b\n"), [], "has a header but no data rows"),
    ("ragged.csv", text("a,b\n1,2\n3,4,5\n"), [], "ragged.csv, line 3: 3 fields where 2"),
    (
        "picture.csv",
        b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
        [],
        "picture.csv is not a text file (it holds zero bytes)",
    ),
    (
        "noise.csv",
        bytes(np.random.default_rng(2).integers(1, 256, 400, dtype=np.uint8)),
        [],
        "noise.csv is not a text file (it holds control characters)",
    ),
    (
        "book.xlsx",
        zipped(),
        [],
        "book.xlsx is not a text file: it is a zip archive (an .xlsx workbook",
    ),
    (
        "gaps.csv",
        text("a,b\n1,\n2,\n3,\n"),
        ["--missing", "interpolate"],
        "column 'b' of gaps.csv has no observed value to interpolate from",
    ),
    (
        "short.csv",
        text("v\n" + "1\n" * 300),
        ["--segments", "301", "--method", "binseg"],
        "--segments must be at most 300 for 300 observations",
    ),
    (
        "short_min.csv",
        text("v\n" + "1\n" * 300),
        ["--segments", "100"],
        "--segments must be at most 60 for 300 observations with --min-size 5",
    ),
    (
        "pen.csv",
        text("v\n1\n2\n3\n"),
        ["--penalty", "nan", "--method", "kernel"],
        "--penalty must be finite and not negative",
    ),
    ("width.csv", text("v\n1\n2\n3\n"), ["--bandwidth", "-1"], "--bandwidth must be positive"),
    (
        "energy.csv",
        text("v\n1\n2\n3\n"),
        ["--kernel", "energy", "--bandwidth", "2"],
        "--bandwidth does not apply to --kernel energy",
    ),
    (
        "grid.csv",
        text("v\n" + "1\n" * 40),
        ["--method", "restricted", "--min-size", "7", "--jump", "5"],
        "--min-size 7 cannot be kept with change points on multiples of --jump 5",
    ),
    (
        "big.csv",
        text("v\n" + "1\n" * 50),
        ["--max-bytes", "10"],
        "big.csv is 102 bytes, more than --max-bytes (10 bytes)",
    ),
    (
        "ok.csv",
        text("v\n1\n2\n"),
        ["--plot", "/nonexistent/x.png"],
        "--plot /nonexistent/x.png: no directory /nonexistent",
    ),
    (
        "ok.csv",
        text("v\n1\n2\n"),
        ["--plot", "out.xyz"],
        "--plot out.xyz: unknown picture format .xyz; use one of",
    ),
]


@pytest.mark.parametrize(
    "name, content, options, message",
    UNREADABLE,
    ids=[case[0] + "-" + "-".join(case[2]) for case in UNREADABLE],
)
def test_unreadable_files_get_one_line(tmp_path, capsys, name, content, options, message):
    assert message in line_of_error(tmp_path, capsys, name, content, *options)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="no /dev/zero")
def test_devices_are_refused_before_reading(tmp_path, capsys):
    err = line_of_error(tmp_path, capsys, "/dev/zero", None)
    assert "/dev/zero is not a regular file" in err


def test_demo_checks_its_picture_path_first(capsys):
    status, out, err = run(["demo", "--out", "/nonexistent/x.png"], capsys)
    assert status == 2 and out == "" and "--out /nonexistent/x.png: no directory" in err


def test_answers_carry_times_and_column_names(tmp_path, capsys):
    days = pd.date_range("2000-01-03", periods=60, freq="B")
    level = np.where(np.arange(60) < 25, 20.0, 30.0)
    level += 0.1 * np.random.default_rng(3).standard_normal(60)
    path = tmp_path / "brent.csv"
    path.write_text(
        "Date,Dollars/Barrel\n" + "".join(f"{d:%Y-%m-%d},{v:.3f}\n" for d, v in zip(days, level))
    )
    status, out, err = run(["segment", path, "--segments", 2, "--format", "json"], capsys)
    report = json.loads(out)
    assert status == 0 and report["change_points"] == [25]
    assert report["times"] == [f"{days[25]:%Y-%m-%d}"]
    assert report["time_column"] == "Date" and report["columns"] == ["Dollars/Barrel"]
    assert report["segment_times"] == [
        [f"{days[0]:%Y-%m-%d}", f"{days[24]:%Y-%m-%d}"],
        [f"{days[25]:%Y-%m-%d}", f"{days[59]:%Y-%m-%d}"],
    ]
    assert abs(report["segment_means"][0][0] - 20) < 0.1  # original units, not scaled
    assert "time: column 'Date' (dates, %Y-%m-%d)" in err
    assert "irregular" not in err  # business days are a regular calendar
    status, out, _ = run(["segment", path, "--segments", 2, "--format", "csv"], capsys)
    rows = [line.split(",") for line in out.splitlines()]
    assert rows[0] == ["segment", "start", "stop", "start_time", "end_time", "mean Dollars/Barrel"]
    assert rows[2][:5] == ["2", "25", "60", f"{days[25]:%Y-%m-%d}", f"{days[59]:%Y-%m-%d}"]
    status, out, _ = run(["segment", path, "--segments", 2], capsys)
    assert out.splitlines()[-1] == f"change times: {days[25]:%Y-%m-%d}"
    assert "mean Dollars/Barrel" in out.splitlines()[1]


def test_a_numeric_time_column_is_not_segmented_as_data(tmp_path, capsys):
    rng = np.random.default_rng(5)
    value = np.where(np.arange(300) < 100, 0.0, np.where(np.arange(300) < 200, 3.0, 0.0))
    value += 0.3 * rng.standard_normal(300)
    path = tmp_path / "seconds.csv"
    path.write_text("t,value\n" + "".join(f"{0.5 * i},{v}\n" for i, v in enumerate(value)))
    status, out, _ = run(["segment", path, "--format", "json"], capsys)
    report = json.loads(out)
    assert status == 0 and report["columns"] == ["value"] and report["time_column"] == "t"
    assert report["change_points"] == [100, 200] and report["times"] == [50.0, 100.0]


def test_batch_keeps_one_line_per_input_and_skips_empty_directories(tmp_path, capsys):
    good = tmp_path / "good.csv"
    good.write_text("v\n" + "".join(f"{v}\n" for v in [0.0] * 20 + [5.0] * 20))
    bad = tmp_path / "bad.npy"
    bad.write_bytes(b"")
    odd = tmp_path / "odd.csv"
    odd.write_text("a,b\n1,2\n3,4,5\n")
    (tmp_path / "empty").mkdir()
    files = [good, bad, tmp_path / "empty", odd, good]
    status, out, err = run(["segment", *files, "--segments", 2, "--format", "text"], capsys)
    lines = out.splitlines()
    assert status == 2 and len(lines) == 4
    assert lines[0] == lines[3] == f"{good}: 2 segments, change points: 20"
    assert lines[1] == f"{bad}: error: {bad} is empty"
    assert lines[2] == f"{odd}: error: {odd}, line 3: 3 fields where 2 were expected"
    assert f"tavrik: note: {tmp_path / 'empty'} holds no signal files" in err
    assert "Traceback" not in err
    # What was inferred is told per file, but not again for a file that infers the same.
    assert err.count(f"tavrik: {good}: data: 'v'\n") == 1
    dated = tmp_path / "dated.csv"
    dated.write_text("date,v\n" + "".join(f"2001-01-{d:02d},{d > 10:d}\n" for d in range(1, 21)))
    status, out, err = run(["segment", good, dated, "--segments", 2, "--format", "jsonl"], capsys)
    assert status == 0 and f"tavrik: {dated}: time: column 'date' (dates, %Y-%m-%d)" in err
    assert json.loads(out.splitlines()[1])["notes"][0] == "time: column 'date' (dates, %Y-%m-%d)"


def test_a_missing_plotting_library_is_found_before_the_work(tmp_path, capsys, monkeypatch):
    path = tmp_path / "ok.csv"
    path.write_text("v\n1\n2\n3\n")
    monkeypatch.setitem(__import__("sys").modules, "matplotlib", None)
    status, out, err = run(["segment", path, "--plot", tmp_path / "x.png"], capsys)
    assert status == 2 and out == ""
    assert err == (
        f"tavrik: error: --plot {tmp_path / 'x.png'}: plots need matplotlib: "
        f"pip install 'tavrik[plot]'\n"
    )


# The change time is written as the file writes its dates: first column, then values 0 0 0 0 5 5 5 5.
WRITTEN_AS = [
    ("months", [f"1992-{m:02d}" for m in range(1, 9)], "1992-05"),
    ("quarters", [f"1990Q{q}" for q in range(1, 5)] + [f"1991Q{q}" for q in range(1, 5)], "1991Q1"),
    (
        "words",
        [f"{m} 2000" for m in ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug")],
        "May 2000",
    ),
    ("day first", [f"{d:02d}.02.2000" for d in range(1, 9)], "05.02.2000"),
    ("timestamps", [f"2018-07-31 18:22:{s:02d}" for s in range(0, 40, 5)], "2018-07-31 18:22:20"),
    ("UTC", [f"2018-07-31T18:22:{s:02d}Z" for s in range(0, 40, 5)], "2018-07-31T18:22:20Z"),
    (
        "offsets",
        [f"2018-07-31T18:22:{s:02d}+02:00" for s in range(0, 40, 5)],
        "2018-07-31T18:22:20+02:00",
    ),
    ("numbers", [f"{0.5 * i:g}" for i in range(8)], 2.0),
]


@pytest.mark.parametrize(
    "labels, change_time", [case[1:] for case in WRITTEN_AS], ids=[case[0] for case in WRITTEN_AS]
)
def test_change_times_are_written_as_the_file_writes_them(tmp_path, capsys, labels, change_time):
    path = tmp_path / "series.csv"
    path.write_text("t,v\n" + "".join(f"{t},{0 if i < 4 else 5}\n" for i, t in enumerate(labels)))
    status, out, _ = run(
        ["segment", path, "--segments", 2, "--min-size", 2, "--format", "json"], capsys
    )
    report = json.loads(out)
    assert status == 0 and report["change_points"] == [4] and report["times"] == [change_time]
    written = type(change_time)  # str for dates, float for numbers
    assert report["segment_times"] == [
        [written(labels[0]), written(labels[3])],
        [written(labels[4]), written(labels[7])],
    ]


def test_no_change_reads_none_on_every_text_line(tmp_path, capsys):
    path = tmp_path / "flat.csv"
    path.write_text("date,v\n" + "".join(f"2001-01-{d:02d},1\n" for d in range(1, 11)))
    status, out, _ = run(["segment", path, "--segments", 1], capsys)
    assert status == 0 and out.splitlines()[-2:] == ["change points: none", "change times: none"]
    status, out, _ = run(["segment", path, path, "--segments", 1], capsys)
    assert out.splitlines() == [f"{path}: 1 segment, change points: none, times: none"] * 2


def test_timestamps_on_a_text_line_are_kept_apart(tmp_path, capsys):
    path = tmp_path / "run.csv"
    path.write_text(
        "date,Pace\n"
        + "".join(f"2018-07-31 18:{m:02d}:00,{5 * (m // 10 % 2)}\n" for m in range(30))
    )
    status, out, _ = run(["segment", path, "--segments", 3], capsys)
    assert out.splitlines()[-1] == "change times: 2018-07-31 18:10:00, 2018-07-31 18:20:00"
    status, out, _ = run(["segment", path, path, "--segments", 3], capsys)
    assert out.splitlines()[0].endswith(
        "change points: 10 20, times: 2018-07-31 18:10:00, 2018-07-31 18:20:00"
    )


SERIES = "v\n" + "0\n" * 20 + "5\n" * 20  # 82 bytes

# source, --max-bytes, expected stderr's last line (None: read and segmented)
SIZE_LIMITS = [
    ("file", "1000G", None),  # a limit far beyond memory is no allocation
    ("stdin", "1000G", None),
    ("fifo", "1000G", None),
    ("file", "81", "series is 82 bytes, more than --max-bytes (81 bytes)"),
    ("stdin", "81", "<stdin> holds more than --max-bytes (81 bytes)"),
    ("fifo", "81", "series holds more than --max-bytes (81 bytes)"),
    ("stdin", "82", None),
    ("fifo", "82", None),
]


@pytest.mark.parametrize(
    "source, limit, problem", SIZE_LIMITS, ids=[f"{s}-{limit}" for s, limit, _ in SIZE_LIMITS]
)
def test_size_limits_of_files_pipes_and_standard_input(
    tmp_path, capsys, monkeypatch, source, limit, problem
):
    import threading

    path = tmp_path / "series"
    if source == "file":
        path.write_text(SERIES)
    elif source == "fifo":
        os.mkfifo(path)
        writer = threading.Thread(target=path.write_text, args=(SERIES,), daemon=True)
        writer.start()
    else:
        monkeypatch.setattr(
            "sys.stdin", type("Stdin", (), {"buffer": io.BytesIO(SERIES.encode())})()
        )
    argument = "-" if source == "stdin" else path
    status, out, err = run(["segment", argument, "--max-bytes", limit, "--segments", 2], capsys)
    if source == "fifo":
        writer.join(timeout=10)
    if problem is None:
        assert status == 0 and out.splitlines()[-1] == "change points: 20"
    else:
        assert status == 2 and out == "" and problem + "; give a larger --max-bytes" in err
