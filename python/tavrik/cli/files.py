"""Reading the tables people keep their series in: delimited text and .npy.

Text is parsed by pandas' C parser.  What the file does not say is inferred
from its first lines and reported in ``Table.notes``: the encoding (UTF-8,
UTF-16 or UTF-32 by their byte-order mark or their zero bytes, otherwise
Windows-1252), the delimiter (tab, semicolon, comma or bar, whichever splits
every sampled line into the same number of fields; Excel's ``sep=`` line
decides where present), whether the first row is a header, and which column
is the time axis:

- a first column of dates or timestamps is the time axis;
- a first column of numbers is the time axis only when its name says so
  (``TIME_NAMES``, e.g. "t", "time (s)", "year") and it strictly increases;
- ``time=`` names the time column instead, or "none" for no time axis.

Missing values are empty fields, blank lines and ``NA_TOKENS``.  Numbers
written with thousands separators ("1,000") or a decimal comma ("2,5" in a
semicolon-separated file, "0,25" anywhere) are read as such.  A file that is
no text is refused by its first bytes, before it is read whole.  Every
problem is an InvalidValueError naming the file and, where known, the line
and column.
"""

import codecs
import csv
import datetime
import io
import os
import re
import stat
import sys
import warnings
from dataclasses import dataclass, field

import numpy as np

from ..checks import listed
from ..errors import InvalidValueError
from ..time_axis import spacing_note

#: Files larger than this are refused before they are read, unless raised.
DEFAULT_MAX_BYTES = 1 << 30
#: Missing-value tokens besides pandas' own (NA, N/A, null, NaN, #N/A, None, ...).
NA_TOKENS = (".", "?")
#: Names of numeric columns that are taken as the time axis when first and increasing.
TIME_NAMES = (
    "t",
    "time",
    "times",
    "timestamp",
    "date",
    "datetime",
    "year",
    "years",
    "month",
    "day",
    "hour",
    "minute",
    "second",
    "seconds",
    "sec",
    "secs",
    "s",
    "ms",
    "epoch",
    "unix_time",
)
HEADER_CHOICES = ("auto", "yes", "no")
#: Lines read to infer the dialect.
SAMPLE_LINES = 50
#: Bytes of a file's start that its dialect (delimiter, header, comments) is guessed from.
SNIFF_BYTES = 1 << 20
DELIMITER_NAMES = {"\t": "tab", ";": "semicolon", ",": "comma", "|": "bar", r"\s+": "white space"}
EXTENSION_DELIMITERS = {".tsv": "\t", ".tab": "\t"}

# Unambiguous, so that a long field that is no number fails in linear time; the digits
# 0-9 only (re.ASCII), as the parser reads them.
_NUMBER = re.compile(
    r"\s*[+-]?(\d+(\.\d*)?([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?|inf|nan)\s*",
    re.IGNORECASE | re.ASCII,
)
# Thousands are never grouped after a leading zero: "0,218" and "-0,5" are decimal commas.
_THOUSANDS_COMMA = r"[+-]?[1-9]\d{0,2}(,\d{3})+(\.\d*)?"
_DECIMAL_COMMA = r"[+-]?(\d{1,3}(\.\d{3})+|\d*),\d+"
_TIME_NAME = re.compile(r"^\s*(" + "|".join(TIME_NAMES) + r")\b\s*([\[(_ ].*)?$", re.IGNORECASE)
#: What a file is, judged by its first bytes, when it is not text.
_MAGIC = (
    (b"PK\x03\x04", "a zip archive (an .xlsx workbook or an .npz?)"),
    (b"PAR1", "a Parquet file"),
    (b"\x1f\x8b", "gzip-compressed"),
    (b"BZh", "bzip2-compressed"),
    (b"\xfd7zXZ", "xz-compressed"),
    (b"\xd0\xcf\x11\xe0", "an old Excel workbook (.xls)"),
)


@dataclass
class Table:
    """A signal read from a file.

    Attributes:
        values: float64 array (n_samples, n_columns); NaN marks a missing value.
        columns: the data columns' names (None when the file has no header).
        times: the time axis (a pandas Index of dates or numbers) or None.
        time_column: the name of the column the time axis came from.
        time_format: how the file writes its dates (a strftime format, or
            "quarters"), so that answers write them alike; None for numbers.
        first_line: the file's line number of the first observation.
        descending: the file listed the observations newest first (they
            are returned oldest first).
        notes: what was inferred from the file, one sentence each.
        delimiter: the field delimiter of a text file.
    """

    values: np.ndarray
    columns: list = None
    times: object = None
    time_column: str = None
    time_format: str = None
    first_line: int = 1
    descending: bool = False
    notes: list = field(default_factory=list)
    delimiter: str = None

    def line_of(self, row):
        """The file line of observation ``row`` (None for .npy files)."""
        if self.first_line is None:
            return None
        n = self.values.shape[0]
        return self.first_line + (n - 1 - row if self.descending else row)


def parse_size(text):
    """Bytes of a size such as 1000000, 500K, 200M or 2G (powers of 1024)."""
    match = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([kmgt]?)i?b?\s*", str(text), re.IGNORECASE)
    if not match:
        raise InvalidValueError(f"--max-bytes must be a size such as 500M or 2G, got {text!r}")
    power = " kmgt".index(match.group(2).lower() or " ")
    return int(float(match.group(1)) * 1024**power)


def _size(n_bytes):
    for unit, size in (("GB", 1 << 30), ("MB", 1 << 20), ("kB", 1 << 10)):
        if n_bytes >= size:
            return f"{n_bytes / size:.1f} {unit}"
    return f"{n_bytes} bytes"


def read_table(path, columns=None, time=None, header="auto", max_bytes=DEFAULT_MAX_BYTES):
    """The Table of a .npy or delimited text file ('-': standard input).

    ``columns``: comma-separated names or 0-based numbers of the data
    columns to keep (default: every column but the time axis).  ``time``:
    the time column's name or number, "none", or None to infer it.
    ``header``: "auto", "yes" or "no".  Files of more than ``max_bytes``
    are refused before they are read.
    """
    if header not in HEADER_CHOICES:
        raise InvalidValueError(
            f"--header must be one of {', '.join(HEADER_CHOICES)}, got {header!r}"
        )
    if path == "-":
        raw = _read_capped(sys.stdin.buffer, "<stdin>", max_bytes)
        path = "<stdin>"
    else:
        raw = _read_file(path, max_bytes)
    if raw is None or raw.startswith(NPY_MAGIC):
        # A regular .npy file is loaded from its path, one from a pipe from its bytes.
        table = _read_npy(path if raw is None else io.BytesIO(raw), path)
        frame = None
    else:
        frame, table = _read_text(raw, path, header)
    return _choose_columns(frame, table, path, columns, time)


#: The first bytes of every .npy file.
NPY_MAGIC = b"\x93NUMPY"
#: Bytes read at a time from a pipe, whose length is not known before.
PIPE_CHUNK = 1 << 24


def _read_capped(stream, path, max_bytes, expected=None):
    """All bytes of the stream, refusing more than ``max_bytes``.

    ``expected``: the size when known (a regular file, sniffed before), so
    that one read of that size takes it all: a read of ``max_bytes`` would
    allocate them all first, whatever the file holds.  A pipe is sniffed by
    its first chunk, before the rest is read: text or a .npy file.
    """
    parts, total = [], 0
    want = PIPE_CHUNK if expected is None else expected + 1
    while True:
        part = stream.read(min(want, max_bytes + 1 - total))
        if not part:
            break
        if expected is None and not parts and not part.startswith(NPY_MAGIC):
            _refuse_binary(part[:HEAD_BYTES], path, _is_utf8(part[:HEAD_BYTES], cut=True))
        parts.append(part)
        total += len(part)
        if total > max_bytes:
            raise InvalidValueError(
                f"{path} holds more than --max-bytes ({_size(max_bytes)}); "
                f"give a larger --max-bytes to read it"
            )
        want = PIPE_CHUNK  # a file that grew since its size was taken
    return parts[0] if len(parts) == 1 else b"".join(parts)


def _read_file(path, max_bytes):
    """The bytes of a text file, or None for a regular .npy file (read by numpy itself);
    a pipe's bytes, .npy or text, whole."""
    info = os.stat(path)
    if stat.S_ISDIR(info.st_mode):
        raise InvalidValueError(f"{path} is a directory")
    fifo = stat.S_ISFIFO(info.st_mode)
    if not (stat.S_ISREG(info.st_mode) or fifo):
        raise InvalidValueError(
            f"{path} is not a regular file (a device or socket); "
            f"tavrik reads files, pipes and standard input"
        )
    if not fifo and info.st_size > max_bytes:
        raise InvalidValueError(
            f"{path} is {_size(info.st_size)}, more than --max-bytes "
            f"({_size(max_bytes)}); give a larger --max-bytes to read it"
        )
    with open(path, "rb") as handle:
        if not fifo:
            # Sniffed before the whole is read: a large file that is no text is refused
            # at once, whatever --max-bytes allows.
            head = handle.read(HEAD_BYTES)
            if head.startswith(NPY_MAGIC):
                return None
            _refuse_misnamed_npy(head, path)
            _refuse_binary(head, path, _is_utf8(head, cut=True))
            handle.seek(0)
        raw = _read_capped(handle, path, max_bytes, None if fifo else info.st_size)
    if not raw:
        raise InvalidValueError(f"{path} is empty")
    _refuse_misnamed_npy(raw, path)
    return raw


def _refuse_misnamed_npy(head, path):
    """Refuse a file named .npy that has no .npy header, saying what it is if known."""
    if path.lower().endswith(".npy") and head and not head.startswith(NPY_MAGIC):
        what = next((what for magic, what in _MAGIC if head.startswith(magic)), None)
        raise InvalidValueError(
            f"{path} is not a .npy file"
            + (f": it is {what}" if what else " (it has no .npy header)")
        )


def _read_npy(source, path):
    """The Table of a .npy file: ``source`` is its path or its bytes as a file."""
    try:
        array = np.load(source, allow_pickle=False)
    except ValueError as exc:
        if "allow_pickle" in str(exc):
            raise InvalidValueError(
                f"{path} holds Python objects, which tavrik does not "
                f"load (they could run code); save numbers"
            ) from None
        raise InvalidValueError(f"{path} is not a readable .npy file ({exc})") from None
    except (EOFError, OSError) as exc:
        raise InvalidValueError(f"{path} is a damaged .npy file ({exc or 'cut short'})") from None
    names = None
    if array.dtype.names:
        names = list(array.dtype.names)
        array = (
            np.column_stack([array[name] for name in names])
            if array.size
            else np.empty((0, len(names)))
        )
    if array.dtype.kind not in "biuf":
        raise InvalidValueError(f"{path} holds values of type {array.dtype}, not numbers")
    if array.ndim == 1:
        array = array[:, np.newaxis]
    if array.ndim != 2:
        raise InvalidValueError(
            f"{path} holds an array of {array.ndim} dimensions; a signal has 1 or 2"
        )
    if array.shape[0] == 0:
        raise InvalidValueError(f"{path} holds no observations")
    return Table(values=np.asarray(array, dtype=np.float64), columns=names, first_line=None)


#: Bytes of a file's start that tell text from other files.
HEAD_BYTES = 4096
_BYTE_ORDER_MARKS = (
    (codecs.BOM_UTF32_LE, "utf-32", "UTF-32"),
    (codecs.BOM_UTF32_BE, "utf-32", "UTF-32"),
    (codecs.BOM_UTF16_LE, "utf-16", "UTF-16"),
    (codecs.BOM_UTF16_BE, "utf-16", "UTF-16"),
)


def _utf16_order(head):
    """ "utf-16-le" or "utf-16-be" when the zero bytes of ``head`` are those of UTF-16
    text without a byte-order mark, else None."""
    even, odd = head[0::2], head[1::2]
    if odd.count(0) > 0.9 * len(odd) and not even.count(0):
        return "utf-16-le"
    if even.count(0) > 0.9 * len(even) and not odd.count(0):
        return "utf-16-be"
    return None


def _refuse_binary(head, path, utf8):
    """Refuse a file that is no text by its first bytes ``head``: zero bytes that are
    not UTF-16's, or, when it is not UTF-8 (``utf8``), a known file type's magic
    number or control characters."""
    if head.startswith(codecs.BOM_UTF8) or any(
        head.startswith(bom) for bom, _, _ in _BYTE_ORDER_MARKS
    ):
        return
    what = next((what for magic, what in _MAGIC if head.startswith(magic)), None)
    if b"\x00" in head and _utf16_order(head) is None:
        raise InvalidValueError(
            f"{path} is not a text file"
            + (f": it is {what}" if what else " (it holds zero bytes)")
            + "; tavrik reads CSV or TSV text and .npy files"
        )
    if utf8 or b"\x00" in head:
        return
    if what:
        raise InvalidValueError(
            f"{path} is {what}, not text; tavrik reads CSV or TSV text and .npy files"
        )
    controls = sum(head.count(bytes([c])) for c in range(32) if chr(c) not in "\t\n\r\f")
    if controls > 0.01 * len(head):
        raise InvalidValueError(
            f"{path} is not a text file (it holds control characters); "
            f"tavrik reads CSV or TSV text and .npy files"
        )


def _is_utf8(raw, cut=False):
    """Whether ``raw`` is UTF-8; ``cut``: it may end inside a character (a file's head)."""
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError as exc:
        return cut and exc.start >= len(raw) - 3 and exc.reason == "unexpected end of data"
    return True


def _as_utf8(raw, path):
    """(UTF-8 bytes, note or None): the encoding from a byte-order mark, zero bytes, or UTF-8.

    UTF-8 files, by far the most common, are passed on as they are; others
    are converted, so that the parser always reads UTF-8.
    """
    if raw.startswith(codecs.BOM_UTF8):
        raw = raw[len(codecs.BOM_UTF8) :]
    for bom, codec, name in _BYTE_ORDER_MARKS:
        if raw.startswith(bom):
            return _recode(raw, codec, path), f"read as {name}"
    head = raw[:HEAD_BYTES]
    utf8 = raw.isascii() or _is_utf8(raw)
    _refuse_binary(head, path, utf8)
    if b"\x00" in head:
        return _recode(raw, _utf16_order(head), path), "read as UTF-16"
    if utf8:
        return raw, None
    try:
        return raw.decode("cp1252").encode("utf-8"), "read as Windows-1252 (it is not UTF-8)"
    except UnicodeDecodeError:
        return raw.decode("latin-1").encode("utf-8"), "read as Latin-1 (it is not UTF-8)"


def _recode(raw, codec, path):
    try:
        return raw.decode(codec).encode("utf-8")
    except UnicodeDecodeError as exc:
        raise InvalidValueError(
            f"{path} is not valid {codec.upper()} text (byte {exc.start})"
        ) from None


def _trailing_blank_lines(data):
    """Blank lines at the end of the text, which are no observations."""
    tail = data[-65536:]
    return tail[len(tail.rstrip()) :].count(b"\n") - 1 if tail.strip() else 0


@dataclass
class _Dialect:
    delimiter: str
    skip: int  # lines before the header (or the first data line)
    header: bool
    sample: list  # the first data lines
    first: list  # the fields of the first row (the names, with a header)


def _split(line, delimiter):
    if delimiter == r"\s+":
        return line.split()
    try:
        fields = next(csv.reader([line], delimiter=delimiter), [""])
    except csv.Error:  # a field beyond the csv module's size limit: no quotes to honour
        fields = line.split(delimiter)
    return [f.strip() for f in fields]


def _shown(value, limit=40):
    """repr of a field, cut short: a message stays one readable line."""
    text = repr(value)
    return text if len(text) <= limit else text[: limit - 4] + "...'"


def plain_name(name, limit=40):
    """A column's name for a text table: as it is when short and printable, else with
    its control characters escaped (a newline would break the table) and cut short."""
    text = str(name)
    if not text.isprintable():
        text = repr(text)[1:-1]
    return text if len(text) <= limit else text[: limit - 3] + "..."


def _is_number(field):
    return bool(_NUMBER.fullmatch(field))


def _sniff(text, path, extension, header):
    lines = text.splitlines()[: SAMPLE_LINES + 200]
    skip = 0
    while skip < len(lines) and (not lines[skip].strip() or lines[skip].lstrip().startswith("#")):
        skip += 1
    if skip == len(lines):
        raise InvalidValueError(f"{path} holds no data")
    delimiter = EXTENSION_DELIMITERS.get(extension)
    excel = re.fullmatch(r"\s*sep=(.)\s*", lines[skip])
    if excel:
        delimiter = excel.group(1)
        skip += 1
        if skip == len(lines):
            raise InvalidValueError(f"{path} holds no data")
    first = lines[skip]
    sample = [line for line in lines[skip + 1 : skip + 1 + SAMPLE_LINES] if line.strip()]
    if delimiter is None:
        delimiter = _delimiter([first] + sample)
    fields = _split(first, delimiter)
    if header == "auto":
        named = not all(_is_number(f) for f in fields if f)
        if not named and len(fields) > 1 and sample and _numeric_header(fields, sample, delimiter):
            named = True
    else:
        named = header == "yes"
    return _Dialect(delimiter, skip, named, sample, fields)


def _delimiter(lines):
    """The delimiter that splits every line into the same number (> 1) of fields."""
    for candidate in ("\t", ";", ",", "|"):
        counts = {len(_split(line, candidate)) for line in lines}
        if len(counts) == 1 and counts.pop() > 1:
            return candidate
    whitespace = {len(line.split()) for line in lines}
    if len(whitespace) == 1 and whitespace.pop() > 1:
        return r"\s+"
    for candidate in ("\t", ";", ",", "|"):
        if candidate in lines[0]:
            return candidate
    return ","


def _numeric_header(fields, sample, delimiter):
    """Whether a first row of whole numbers names the columns (e.g. years 1990,1991).

    It does when its fields are distinct whole numbers and no data line
    below is made of whole numbers only: the row is then unlike the data.
    """
    if not all(re.fullmatch(r"[+-]?\d+", f) for f in fields) or len(set(fields)) < len(fields):
        return False
    return not any(
        all(re.fullmatch(r"[+-]?\d+", f) for f in _split(line, delimiter) if f) for line in sample
    )


def _read_text(raw, path, header):
    import pandas

    data, encoding = _as_utf8(raw, path)
    del raw
    extension = os.path.splitext(path)[1].lower()
    dialect = _sniff(data[:SNIFF_BYTES].decode("utf-8", errors="replace"), path, extension, header)
    notes = [encoding] if encoding else []
    if dialect.delimiter != EXTENSION_DELIMITERS.get(extension, ","):
        notes.append(
            "fields separated by " + DELIMITER_NAMES.get(dialect.delimiter, repr(dialect.delimiter))
        )
    options = dict(
        sep=dialect.delimiter,
        header=0 if dialect.header else None,
        skiprows=dialect.skip,
        index_col=False,
        skip_blank_lines=False,
        na_values=list(NA_TOKENS),
        keep_default_na=True,
        skipinitialspace=True,
        engine="c",
    )
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            frame = pandas.read_csv(io.BytesIO(data), encoding="utf-8", **options)
    except pandas.errors.EmptyDataError:
        raise InvalidValueError(f"{path} holds no data") from None
    except pandas.errors.ParserError as exc:
        raise InvalidValueError(_parser_problem(str(exc), path)) from None
    blank = _trailing_blank_lines(data)
    del data
    if blank > 0 and frame.shape[0] >= blank and frame.iloc[-blank:].isna().all(axis=None):
        frame = frame.iloc[:-blank]
    first_line = dialect.skip + (2 if dialect.header else 1)
    if frame.shape[0] == 0:
        raise InvalidValueError(f"{path} has a header but no data rows")
    frame = _drop_empty_columns(frame, dialect.header, notes)
    if not dialect.header:
        frame.columns = list(range(frame.shape[1]))
    else:
        _note_repeated_names(dialect.first, frame.columns, notes)
    if (
        dialect.header
        and all(re.fullmatch(r"[+-]?\d+", str(c)) for c in frame.columns)
        and header == "auto"
    ):
        notes.append(
            f"the first row ({listed(map(str, frame.columns))}) is taken as the "
            f"column names, as the rows below are unlike it; --header no reads it "
            f"as data"
        )
    table = Table(
        values=None,
        columns=[str(c) for c in frame.columns] if dialect.header else None,
        first_line=first_line,
        notes=notes,
        delimiter=dialect.delimiter,
    )
    return frame, table


def _note_repeated_names(written, columns, notes):
    """Say what a name written twice or more is called in its later places."""
    repeated = [name for name in dict.fromkeys(written) if name and written.count(name) > 1]
    renamed = [str(c) for c in columns if str(c) not in written]
    if repeated and renamed:
        notes.append(
            f"column names written more than once ({listed(map(_shown, repeated))}): "
            f"the later ones are called {listed(map(_shown, renamed))}"
        )


def _parser_problem(message, path):
    fields = re.search(r"Expected (\d+) fields in line (\d+), saw (\d+)", message)
    if fields:
        expected, line, saw = fields.groups()
        return f"{path}, line {line}: {saw} fields where {expected} were expected"
    return f"{path}: {message.replace('Error tokenizing data. C error: ', '').strip()}"


def _drop_empty_columns(frame, named, notes):
    """Drop unnamed columns without a value: what a trailing delimiter leaves."""
    empty = [
        j
        for j, column in enumerate(frame.columns)
        if (not named or str(column).startswith("Unnamed: ") or not str(column).strip())
        and frame.iloc[:, j].isna().all()
    ]
    if empty and len(empty) < frame.shape[1]:
        notes.append(
            "ignored "
            + ("an empty column" if len(empty) == 1 else f"{len(empty)} empty columns")
            + " without a name (a delimiter at the end of each line?)"
        )
        frame = frame.drop(columns=[frame.columns[j] for j in empty])
    return frame


def _choose_columns(frame, table, path, columns, time):
    """Fill in the table's time axis and values from the parsed columns."""
    if frame is None:  # .npy: no time axis, columns by number or field name
        if time not in (None, "none"):
            raise InvalidValueError(
                f"{path}: --time needs a table with a time column; a .npy file holds values only"
            )
        keep = _column_numbers(columns, table.columns, table.values.shape[1], path)
        if keep is not None:
            table.values = table.values[:, keep]
            table.columns = [table.columns[j] for j in keep] if table.columns else None
        return table
    names = table.columns
    width = frame.shape[1]
    time_index, times, how = _time_column(frame, table, path, time)
    if time_index is not None:
        table.time_column = names[time_index] if names else str(time_index)
    keep = _column_numbers(columns, names, width, path)
    if keep is None:
        keep = [j for j in range(width) if j != time_index]
    elif time_index in keep:
        raise InvalidValueError(
            f"{path}: {_label(names, time_index)} is the time "
            f"axis, not data; --time none reads it as data"
        )
    if not keep:
        raise InvalidValueError(
            f"{path} holds no data columns besides the time axis, {_label(names, time_index)}"
        )
    values = np.empty((frame.shape[0], len(keep)), dtype=np.float64)
    for out, j in enumerate(keep):
        values[:, out] = _numbers(frame.iloc[:, j], table, j, path)
    table.values = values
    table.columns = [names[j] for j in keep] if names else None
    if times is not None:
        table.times = times.rename(table.time_column)
        table.notes.append(f"time: {_label(names, time_index)} ({how})")
        _order_in_time(table, path)
        note = spacing_note(table.times)
        if note:
            table.notes.append(note)
    table.notes.append(
        "data: "
        + (listed(_shown(names[j]) for j in keep) if names else "columns " + listed(map(str, keep)))
    )
    _check_values(table, path)
    return table


def _label(names, j):
    return f"column {_shown(names[j])}" if names else f"column {j}"


def _column_numbers(columns, names, width, path):
    """The 0-based numbers of the comma-separated names or numbers, or None for all."""
    if columns is None or not str(columns).strip():
        return None
    chosen = []
    for token in (t.strip() for t in str(columns).split(",")):
        if names and token in names:
            chosen.append(names.index(token))
        elif re.fullmatch(r"\d+", token) and int(token) < width:
            chosen.append(int(token))
        else:
            known = (
                listed(f"{j} {_shown(name)}" for j, name in enumerate(names))
                if names
                else f"0 to {width - 1}"
            )
            raise InvalidValueError(f"{path} has no column {token!r}; its columns are {known}")
    return chosen


def _time_column(frame, table, path, time):
    """(column number, time labels, how they were read) of the time axis, or Nones."""
    import pandas

    names = table.columns
    if time == "none":
        return None, None, None
    if time is not None:
        chosen = _column_numbers(time, names, frame.shape[1], path) or []
        if len(chosen) != 1:
            raise InvalidValueError(
                f"--time names one column, the time axis; got {len(chosen)} ({_shown(time)})"
            )
        [j] = chosen
        column = frame.iloc[:, j]
        if pandas.api.types.is_numeric_dtype(column.dtype):
            _require_complete(column, table, j, path)
            return j, pandas.Index(column.to_numpy()), "numbers, named by --time"
        dates, how, table.time_format = _dates(column)
        if dates is None:
            _refuse_misfit_dates(column, table, j, path)
            first = column.dropna().iloc[0] if column.notna().any() else ""
            raise InvalidValueError(
                f"{path}, {_label(names, j)}: --time names a "
                f"column of neither numbers nor dates ({first!r})"
            )
        _require_complete(column, table, j, path)
        return j, dates, how
    column = frame.iloc[:, 0]
    if frame.shape[1] > 1 and pandas.api.types.is_numeric_dtype(column.dtype):
        name = names[0] if names else ""
        values = column.to_numpy(dtype=np.float64)
        if (
            _TIME_NAME.match(str(name))
            and not np.isnan(values).any()
            and np.all(np.diff(values) > 0)
        ):
            return (
                0,
                pandas.Index(column.to_numpy()),
                (
                    "numbers; taken as time for its name and increasing values; --time "
                    "none reads it as data"
                ),
            )
        return None, None, None
    if not pandas.api.types.is_numeric_dtype(column.dtype):
        dates, how, table.time_format = _dates(column)
        if dates is not None:
            _require_complete(column, table, 0, path)
            return 0, dates, how
        _refuse_misfit_dates(column, table, 0, path)
    return None, None, None


#: Share of a column's fields that must read as dates for the others to be called misfits.
MOSTLY_DATES = 0.5


def _refuse_misfit_dates(column, table, j, path):
    """Name the first field that is no date in a column of dates in the first field's form.

    Without it, a mistyped date (2000-13-45) would leave the column to be
    read as data, and the error would name its first, well-formed date.
    """
    import pandas
    from pandas.tseries.api import guess_datetime_format

    _refuse_mixed_offsets(column, table, j, path)
    present = column.dropna().astype(str).str.strip()
    if present.empty:
        return
    first = present.iloc[0]
    if _QUARTER.fullmatch(first):
        fmt, bad = "2000Q1", ~present.str.fullmatch(_QUARTER.pattern).to_numpy()
    else:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            fmt = guess_datetime_format(first, dayfirst="." in first)
            if fmt is None:
                return
            bad = (
                pandas.to_datetime(present, format=fmt, errors="coerce", utc=True).isna().to_numpy()
            )
    if not bad.any() or bad.mean() >= 1 - MOSTLY_DATES:
        return
    misfit = int(np.flatnonzero(bad)[0])
    row = int(np.flatnonzero(column.notna().to_numpy())[misfit])
    raise InvalidValueError(
        f"{path}, line {table.first_line + row}, "
        f"{_label(table.columns, j)}: {_shown(present.iloc[misfit])} is not "
        f"a date in the form of the others ({fmt})"
    )


_QUARTER = re.compile(r"\d{4}[Qq][1-4]")
#: ISO weeks, 2020-W07, and their days, 2020-W07-3 (Monday is day 1).
_ISO_WEEK = re.compile(r"(\d{4})-?W(\d\d)(?:-?([1-7]))?", re.IGNORECASE | re.ASCII)
#: Date formats pandas does not guess, tried after its own guess: among them the ISO
#: forms, which it does not guess for the first centuries (0001-01-01).
EXTRA_DATE_FORMATS = (
    "%b %Y",
    "%B %Y",
    "%d %b %Y",
    "%d %B %Y",
    "%b %d, %Y",
    "%B %d, %Y",
    "%Y%m%d",
    "%Y-%m-%d",
    "%Y-%m-%dT%H:%M:%S",
    "%Y-%m-%d %H:%M:%S",
    "%Y-%m-%dT%H:%M",
    "%Y-%m-%d %H:%M",
)
#: A UTC offset at the end of a timestamp.
_UTC_OFFSET = r".*\d(Z|[+-]\d\d(:?\d\d)?)"


def _dates(column):
    """(DatetimeIndex, description, format) when every field of the column is a date.

    The format is the strftime format the dates were read with, or
    "quarters"; (None, None, None) when some field is no date.
    """
    import pandas
    from pandas.tseries.api import guess_datetime_format

    present = column.dropna() if column.hasnans else column
    if present.empty:
        return None, None, None
    strings = present.astype(str)
    first = strings.iloc[0].strip()
    # Each pass over a million fields costs; the first field rules most readings out.
    if _QUARTER.fullmatch(first):
        quarters = strings.str.strip()
        if quarters.str.fullmatch(_QUARTER.pattern).all():
            periods = pandas.PeriodIndex(quarters.str.upper(), freq="Q")
            return _full_dates(column, periods.to_timestamp()), "quarters", "quarters"
    if _ISO_WEEK.fullmatch(first):
        weeks = _iso_weeks(strings.str.strip())
        if weeks is not None:
            return (_full_dates(column, weeks[0]), f"ISO weeks, {weeks[1]}", weeks[1])
    formats = []
    # Day first where dots separate day, month and year (31.01.2000), as where
    # such dates are written.
    for dayfirst in (True, False) if "." in first else (False, True):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            guess = guess_datetime_format(first, dayfirst=dayfirst)
        if guess and guess not in formats:
            formats.append(guess)
    readings = []
    stripped = None  # made only when a field has spaces around it
    for fmt in formats + list(EXTRA_DATE_FORMATS):
        try:
            parsed = _parse_dates(strings, fmt)
        except (ValueError, TypeError, OverflowError):
            if stripped is None:
                stripped = strings.str.strip()
            try:
                parsed = _parse_dates(stripped, fmt)
            except (ValueError, TypeError, OverflowError):
                continue
        readings.append((fmt, *parsed))
        if parsed[0].is_monotonic_increasing or parsed[0].is_monotonic_decreasing:
            break  # of the readings of 01/02/2000, the one that keeps the rows in order
    if not readings:
        return None, None, None
    fmt, parsed, in_utc = next(
        (r for r in readings if r[1].is_monotonic_increasing or r[1].is_monotonic_decreasing),
        readings[0],
    )
    kind = "timestamps" if any(code in fmt for code in ("%H", "%M", "%S")) else "dates"
    how = f"{kind}, {fmt}" + (", put in UTC as their UTC offsets differ" if in_utc else "")
    return _full_dates(column, parsed), how, _written_as(fmt, first)


def _iso_weeks(strings):
    """(DatetimeIndex, format) of ISO weeks (their Mondays) or week days, or None when
    some field is no such week."""
    import pandas

    parts = strings.str.extract(f"^{_ISO_WEEK.pattern}$", flags=re.IGNORECASE)
    if parts[0].isna().any():
        return None
    with_day = parts[2].notna()
    if with_day.any() and not with_day.all():
        return None
    try:
        days = [
            datetime.date.fromisocalendar(int(year), int(week), int(day or 1))
            for year, week, day in zip(parts[0], parts[1], parts[2].fillna("1"))
        ]
    except ValueError:  # week 53 of a year of 52 weeks
        return None
    return pandas.DatetimeIndex(days), "%G-W%V-%u" if with_day.all() else "%G-W%V"


def _refuse_mixed_offsets(column, table, j, path):
    """Name the first timestamp whose UTC offset is there or not, unlike the first's.

    A time without an offset is on a clock of unknown zone, so it cannot be
    put in order with times that have one.
    """
    import pandas

    present = column.dropna().astype(str).str.strip()
    offset = present.str.fullmatch(_UTC_OFFSET).to_numpy()
    if present.empty or offset.all() or not offset.any():
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        parsed = pandas.to_datetime(present, format="ISO8601", utc=True, errors="coerce")
    if parsed.isna().any():
        return
    misfit = int(np.flatnonzero(offset != offset[0])[0])
    row = int(np.flatnonzero(column.notna().to_numpy())[misfit])
    raise InvalidValueError(
        f"{path}, line {table.first_line + row}, {_label(table.columns, j)}: "
        f"{_shown(present.iloc[misfit])} {'has a' if offset[misfit] else 'has no'} UTC offset, "
        f"unlike {_shown(present.iloc[0])}: times with and without one cannot be put in "
        f"order; give every time its offset, or none"
    )


def _written_as(fmt, first):
    """The format that writes dates as ``first`` is written: %z alone would write
    a UTC offset +0200 where the file has Z or +02:00."""
    if not fmt.endswith("%z"):
        return fmt
    if first.endswith("Z"):
        return fmt[:-2] + "Z"
    return fmt[:-2] + "%:z" if re.search(r"[+-]\d\d:\d\d$", first) else fmt


def _parse_dates(strings, fmt):
    """(DatetimeIndex, whether it was put in UTC) of strings in format fmt.

    Timestamps whose UTC offsets differ (a change to summer time) share no
    zone, so they are put in UTC; dates beyond 1677-2262 are kept in
    microseconds.
    """
    import pandas

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return pandas.DatetimeIndex(pandas.to_datetime(strings, format=fmt)), False
    except pandas.errors.OutOfBoundsDatetime:
        parsed = [datetime.datetime.strptime(s, fmt) for s in strings]
        return pandas.DatetimeIndex(np.array(parsed, dtype="datetime64[us]")), False
    except ValueError as exc:
        if "utc=True" not in str(exc):
            raise
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return pandas.DatetimeIndex(pandas.to_datetime(strings, format=fmt, utc=True)), True


def _full_dates(column, parsed):
    """Dates at every row of the column (NaT where it is empty)."""
    import pandas

    if len(parsed) == len(column):
        return pandas.DatetimeIndex(parsed)
    full = pandas.Series(pandas.NaT, index=column.index, dtype=parsed.dtype)
    full[column.notna().to_numpy()] = parsed.to_numpy()
    return pandas.DatetimeIndex(full)


def _require_complete(column, table, j, path):
    gaps = np.flatnonzero(column.isna().to_numpy())
    if gaps.size:
        raise InvalidValueError(
            f"{path}, line {table.first_line + int(gaps[0])}: the time "
            f"{_label(table.columns, j)} is empty; every "
            f"observation needs its time"
        )


def _order_in_time(table, path):
    """Observations oldest first: a file listed newest first is turned round."""
    from ..time_axis import time_numbers

    steps = np.diff(time_numbers(table.times))
    if steps.size and np.all(steps < 0):
        table.values = table.values[::-1].copy()
        table.times = table.times[::-1]
        table.descending = True
        table.notes.append("the rows run newest first; they are segmented oldest first")
        return
    back = np.flatnonzero(steps < 0)
    if back.size:
        row = int(back[0]) + 1
        raise InvalidValueError(
            f"{path}, line {table.first_line + row}: time "
            f"{table.times[row]} comes before the previous line's "
            f"{table.times[row - 1]}; sort the rows by "
            f"{table.time_column!r} first"
        )


def _numbers(column, table, j, path):
    """The column as float64, NaN where missing; refuses text that is no number."""
    import pandas

    if pandas.api.types.is_bool_dtype(column.dtype) or pandas.api.types.is_numeric_dtype(
        column.dtype
    ):
        return column.to_numpy(dtype=np.float64, na_value=np.nan)
    strings = column.astype("string").str.strip()
    numbers = pandas.to_numeric(strings, errors="coerce").to_numpy(
        dtype=np.float64, na_value=np.nan
    )
    unread = np.isnan(numbers) & strings.notna().to_numpy()
    if unread.any():
        bad = strings[unread]
        thousands = bad.str.fullmatch(_THOUSANDS_COMMA).all()
        decimal = bad.str.fullmatch(_DECIMAL_COMMA).all()
        # "1,500" is 1.5 where commas cannot separate fields, and 1500 where they do.
        if decimal and not (thousands and table.delimiter == ","):
            fixed = bad.str.replace(".", "", regex=False).str.replace(",", ".", regex=False)
            table.notes.append(f"{_label(table.columns, j)}: decimal commas")
        elif thousands:
            fixed = bad.str.replace(",", "", regex=False)
            table.notes.append(f"{_label(table.columns, j)}: thousands separators")
        else:
            row = int(np.flatnonzero(unread)[0])
            dates = _dates(column)[0]
            what = (
                "is a number beyond the range of floating point (about 1.8e308)"
                if _is_number(strings.iloc[row])
                else "is not a number in the digits 0-9, which tavrik reads"
                if re.search(r"\d", strings.iloc[row])
                and not re.search(r"\d", strings.iloc[row], re.ASCII)
                else "is not a number"
                if dates is None
                else "is a date, not a number; a time axis is the first column or --time names it"
                if table.time_column is None
                else f"is a date, not a number; the time axis is {table.time_column!r}, so "
                f"leave this column out with --columns"
            )
            raise InvalidValueError(
                f"{path}, line {table.first_line + row}, "
                f"{_label(table.columns, j)}: {_shown(strings.iloc[row])} {what}"
            )
        numbers[unread] = pandas.to_numeric(fixed).to_numpy(dtype=np.float64)
    return numbers


def _check_values(table, path):
    """Refuse infinities by line and column: they are never a measurement."""
    bad = np.isinf(table.values)
    if bad.any():
        row, j = np.unravel_index(int(np.flatnonzero(bad)[0]), bad.shape)
        where = (
            f"line {table.line_of(row)}" if table.first_line is not None else f"observation {row}"
        )
        raise InvalidValueError(
            f"{path}, {where}, {_label(table.columns, j)}: "
            f"{table.values[row, j]} is not a finite number"
        )
