"""Reading signals from CSV, TSV and .npy files for the command line."""

import csv
import os
import sys

import numpy as np

from ..errors import InvalidValueError

DELIMITERS = {".csv": ",", ".tsv": "\t", ".tab": "\t"}


def _is_number(field):
    try:
        float(field)
        return True
    except ValueError:
        return False


def _delimiter(path, first_line):
    extension = os.path.splitext(path)[1].lower()
    if extension in DELIMITERS:
        return DELIMITERS[extension]
    counts = {d: first_line.count(d) for d in ("\t", ",", ";")}
    best = max(counts, key=counts.get)
    return best if counts[best] else None  # None: fields separated by white space


def _split(line, delimiter):
    if delimiter is None:
        return line.split()
    return [field.strip() for field in next(csv.reader([line], delimiter=delimiter))]


def read_table(text, path="<stdin>"):
    """Numeric table of a delimited text; returns (array, column names or None).

    The first row is a header when any of its fields is not a number.  Rows
    are numbered as lines of the file in every message.  An empty field is a
    missing value (NaN), and so is a blank line between data lines, which is
    how a one-column file shows a gap: dropping it would shift every later
    observation.
    """
    lines = [(number, line) for number, line in enumerate(text.splitlines(), start=1)
             if not line.lstrip().startswith("#")]
    while lines and not lines[0][1].strip():
        lines.pop(0)
    while lines and not lines[-1][1].strip():
        lines.pop()
    if not lines:
        raise InvalidValueError(f"{path} holds no data")
    delimiter = _delimiter(path, lines[0][1])
    header = _split(lines[0][1], delimiter)
    names = None
    if not all(_is_number(field) for field in header):
        names = header
        lines = lines[1:]
        if not lines:
            raise InvalidValueError(f"{path} has a header but no data rows")
    width = len(names) if names else len(header)
    rows = []
    for number, line in lines:
        fields = _split(line, delimiter) or [""]
        if len(fields) != width:
            raise InvalidValueError(f"{path}, line {number}: {len(fields)} fields where "
                                    f"{width} were expected")
        try:
            rows.append([float(field) if field else np.nan for field in fields])
        except ValueError:
            bad = next(f for f in fields if f and not _is_number(f))
            raise InvalidValueError(f"{path}, line {number}: {bad!r} is not a number") from None
    return np.array(rows), names


def select_columns(array, names, columns, path):
    """Keep the columns named or numbered (0-based) in a comma-separated list."""
    if not columns:
        return array, names
    chosen = []
    for token in (t.strip() for t in columns.split(",")):
        if names and token in names:
            chosen.append(names.index(token))
        elif token.lstrip("-").isdigit() and 0 <= int(token) < array.shape[1]:
            chosen.append(int(token))
        else:
            known = f"; columns are {', '.join(names)}" if names else ""
            raise InvalidValueError(f"{path} has no column {token!r} (the file has "
                                    f"{array.shape[1]} columns{known})")
    return array[:, chosen], [names[i] for i in chosen] if names else None


def read_signal(path, columns=None):
    """(signal, column names or None) from a .npy, CSV or TSV file ('-': stdin)."""
    if path == "-":
        array, names = read_table(sys.stdin.read())
    elif path.lower().endswith(".npy"):
        try:
            array = np.load(path, allow_pickle=False)
        except ValueError as exc:
            raise InvalidValueError(f"{path} is not a numeric .npy file ({exc})") from None
        names = None
        if array.ndim == 1:
            array = array[:, np.newaxis]
        if array.ndim != 2:
            raise InvalidValueError(f"{path} holds an array of {array.ndim} dimensions; "
                                    f"a signal has 1 or 2")
    else:
        with open(path, encoding="utf-8-sig") as handle:
            try:
                text = handle.read()
            except UnicodeDecodeError:
                raise InvalidValueError(f"{path} is not a text file (CSV or TSV) "
                                        f"nor a .npy file") from None
        array, names = read_table(text, path)
    return select_columns(array, names, columns, path)
