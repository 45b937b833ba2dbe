"""The ``tavrik`` command: ``tavrik segment FILE...`` and ``tavrik demo``.

Bad input ends with one line on stderr and exit status 2, never a traceback.
"""

import argparse
import json
import math
import os
import sys
from dataclasses import dataclass

import numpy as np

from .. import methods
from ..checks import as_int, as_signal, check_no_overflow, check_not_too_small, counted
from ..errors import InvalidValueError, TavrikError
from ..methods.kernels import ALIASES as KERNEL_ALIASES
from ..selection import RULES, selected
from ..interface import codes
from ..selection.pipeline import (
    AUTO_METHOD,
    MISSING,
    OWN_REPRESENTATIONS,
    default_min_size,
    detect,
    fill_missing,
    standardise,
)
from ..time_axis import as_datetimes, time_numbers
from ..version import __version__
from .batch import in_option_terms, is_batch, segment_files, spaced
from .files import DEFAULT_MAX_BYTES, HEADER_CHOICES, parse_size, plain_name, read_table
from .progress import watched

EXIT_BAD_INPUT = 2
EXIT_FAILED = 1
#: From this length on, a person at a terminal is told that the run is under way.
LONG_SIGNAL = 20000

#: Methods whose default min_size is the pipeline's (it depends on the signal's
#: length: pipeline.default_min_size), not their own.
PIPELINE_MIN_SIZE = ("kernel", "trend")
#: Options that a report names with their value even when left at the method's
#: default: the grid the method ran on.
GRID_OPTIONS = ("min_size", "jump")
#: Columns whose means the text table shows; the others are counted below it.
TABLE_COLUMNS = 6
#: The default pipeline's name on the command line, as detect's.
AUTO = AUTO_METHOD


class _Parser(argparse.ArgumentParser):
    """argparse that reports a usage error in one line, as every other error is, and
    says when its help or version cannot be written."""

    def error(self, message):
        self.exit(EXIT_BAD_INPUT, f"{PREFIX}{message} (see {self.prog} --help)\n")

    def _print_message(self, message, file=None):
        if file is sys.stdout or file is None:
            written(message)
        elif message:
            file.write(message)


#: How every error line starts.
PREFIX = "tavrik: error: "


class OutputError(Exception):
    """Standard output cannot take the answer: closed, full or failing."""


class Output:
    """Standard output, whose failures say that they are standard output's.

    A reader that goes away (BrokenPipeError) is no failure: it is raised
    as it is, and ends the command quietly.
    """

    def __init__(self, stream):
        if stream is None:
            raise OutputError("standard output is closed; nothing could be written")
        self.stream = stream

    def _guarded(self, action, *args):
        try:
            return action(*args)
        except BrokenPipeError:
            raise
        except OSError as exc:
            raise OutputError(f"cannot write to standard output ({exc.strerror or exc})") from None

    def write(self, text):
        return self._guarded(self.stream.write, text)

    def flush(self):
        self._guarded(self.stream.flush)


def written(text):
    """Write ``text`` to standard output and flush it, or raise OutputError."""
    out = Output(sys.stdout)
    out.write(text)
    out.flush()


def _size_option(text):
    try:
        return parse_size(text)
    except InvalidValueError as exc:
        raise argparse.ArgumentTypeError(str(exc).replace("--max-bytes must be ", "")) from None


def build_parser():
    parser = _Parser(prog="tavrik", description="Exact change-point detection.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)

    segment = commands.add_parser(
        "segment",
        help="find the change points of a signal in a file",
        description="Print the change points (first observations of new segments) of the "
        "signal in FILE: CSV or TSV text (delimiter, header, encoding and "
        "decimal commas are recognised; NA, N/A, null, '.' and empty fields "
        "are missing), or .npy; '-' reads text from standard input.  A first "
        "column of dates or timestamps is the time axis, and so is a first "
        "column of increasing numbers named like time (t, time, year, "
        "seconds, ...); stderr says which column is time and which are data.  "
        "Several files or directories are segmented in parallel and give one "
        "line per file (--format jsonl or text).",
    )
    segment.add_argument(
        "file",
        metavar="FILE",
        nargs="+",
        help="one file, or several files or directories: one result line "
        "per file, in the order given, directories' files by name",
    )
    segment.add_argument(
        "--method",
        choices=[AUTO] + list(methods.METHODS),
        help="auto (the default without --segments or --penalty): the "
        "default pipeline, levels or trends, whichever the criterion "
        "prefers; kernel (the default with them), binseg, restricted, "
        "or trend (a line in time per segment)",
    )
    segment.add_argument(
        "--kernel",
        choices=list(methods.KERNELS) + list(KERNEL_ALIASES),
        help="kernel of --method kernel and auto (default: gaussian; rbf is the same)",
    )
    segment.add_argument(
        "--bandwidth", type=float, help="Gaussian bandwidth (default: the median heuristic)"
    )
    count = segment.add_mutually_exclusive_group()
    count.add_argument(
        "--segments",
        type=int,
        metavar="K",
        help="number of segments (default: chosen by --selection)",
    )
    count.add_argument(
        "--penalty",
        type=float,
        metavar="P",
        help="penalty per change point: the number of segments minimises "
        "cost + P x change points (of the scaled signal, see --no-scale; "
        "default: chosen by --selection)",
    )
    segment.add_argument(
        "--selection",
        choices=RULES,
        default="bic",
        help="without --segments or --penalty, how the number is chosen: "
        "bic (default; penalty scaled to the signal's noise) or slope "
        "(model-selection penalty, slope heuristic)",
    )
    segment.add_argument(
        "--representation",
        choices=codes("representation") + OWN_REPRESENTATIONS,
        help="--method auto: what is segmented: auto (default; levels or "
        "trends, whichever the criterion prefers), levels, trends, "
        "differences, or regimes (states that differ in the shape, "
        "period or spectrum of a repeated pattern, read by windows of "
        "the signal's dominant period)",
    )
    segment.add_argument(
        "--missing",
        choices=MISSING,
        default="error",
        help="missing values: error (default) or interpolate (linearly in "
        "time, by the time axis where there is one)",
    )
    segment.add_argument(
        "--no-scale",
        action="store_true",
        help="segment the values as they are (default: each column "
        "centred and divided by its standard deviation)",
    )
    segment.add_argument(
        "--min-size",
        type=int,
        metavar="M",
        help="least observations per segment (default 5, down to 3 on "
        "signals shorter than 20; restricted: 2; binseg: 1 only)",
    )
    segment.add_argument(
        "--jump",
        type=int,
        metavar="J",
        help="restricted: change points on multiples of J (default 5)",
    )
    segment.add_argument(
        "--columns",
        metavar="COLS",
        help="comma-separated data column names or 0-based numbers "
        "(default: every column but the time axis)",
    )
    segment.add_argument(
        "--time",
        metavar="COLUMN",
        help="the time column's name or 0-based number, or none (default: "
        "the first column when it holds dates, or increasing numbers "
        "under a time-like name)",
    )
    segment.add_argument(
        "--header",
        choices=HEADER_CHOICES,
        default="auto",
        help="whether the first row names the columns (default: auto, "
        "when it is not all numbers or unlike the rows below)",
    )
    segment.add_argument(
        "--max-bytes",
        type=_size_option,
        default=DEFAULT_MAX_BYTES,
        metavar="SIZE",
        help="refuse larger files before reading them (default: 1G; suffixes K, M, G)",
    )
    segment.add_argument(
        "--plot",
        metavar="FILE",
        help="also draw the segmentation (PNG, PDF, SVG, ... by extension; default: no picture)",
    )
    segment.add_argument(
        "--format",
        choices=("text", "json", "jsonl", "csv"),
        default="text",
        help="text (default): a table of segments; json; jsonl: one JSON "
        "line per file; csv: one row per segment",
    )
    segment.add_argument(
        "--jobs",
        type=int,
        metavar="N",
        help="several files: segment N at a time, one thread each (default: "
        "chosen by the work: one for small files, up to one per core "
        "as they grow); one file: N threads for the kernel method "
        "(default: as many as get enough work each, up to every core: "
        "more the longer the signal and the dearer the kernel)",
    )

    demo = commands.add_parser(
        "demo",
        help="run every method on a generated signal and draw the result",
        description="Segment a generated 3-dimensional signal with known change points "
        "by every method, print true against found change points and write "
        "a picture.",
    )
    demo.add_argument(
        "--out",
        default="tavrik-demo.png",
        metavar="FILE",
        help="where to write the picture (default: %(default)s)",
    )
    demo.add_argument("--seed", type=int, default=0, help="noise seed (default: 0)")
    demo.add_argument("--no-plot", action="store_true", help="print the table only")
    return parser


def chosen_method(args):
    """The method asked for; without --method, auto unless a number or penalty is given."""
    counted = args.segments is not None or args.penalty is not None
    if args.method is None:
        return "kernel" if counted else AUTO
    if args.method == AUTO and counted:
        option = "--segments" if args.segments is not None else "--penalty"
        raise InvalidValueError(
            f"--method auto chooses the number of segments itself; give "
            f"another --method for {option}"
        )
    return args.method


def method_options(args, n_samples):
    """The options of the chosen method for the command-line choices, refusing misfits."""
    given = {
        "kernel": args.kernel,
        "bandwidth": args.bandwidth,
        "min_size": args.min_size,
        "jump": args.jump,
    }
    method = chosen_method(args)
    representation = getattr(args, "representation", None)
    if method == AUTO:
        if args.jump is not None:
            raise InvalidValueError("--jump does not apply to --method auto")
        options = {name: value for name, value in given.items() if name != "jump"}
        if representation is not None:
            options["representation"] = representation
        return options
    if representation is not None:
        raise InvalidValueError(f"--representation goes with --method auto, not --method {method}")
    record = methods.get_method(method)
    accepted = record.options
    options = {
        name: record.defaults[name]
        for name in GRID_OPTIONS
        if record.defaults.get(name) is not None
    }
    if method in PIPELINE_MIN_SIZE:
        options["min_size"] = default_min_size(n_samples)
    for name, value in given.items():
        if value is None:
            continue
        if name not in accepted:
            if name == "min_size" and value == 1:
                continue
            raise InvalidValueError(
                f"--{name.replace('_', '-')} does not apply to --method {method}"
            )
        options[name] = value
    return options


@dataclass
class Input:
    """A file's signal: as read (missing values filled), and as segmented."""

    table: object
    values: np.ndarray
    signal: np.ndarray


def read_input(path, args):
    """The signal of a file, as the options prepare it."""
    table = read_table(path, args.columns, args.time, args.header, args.max_bytes)
    name = os.path.basename(path)
    line = (lambda row: f"line {table.line_of(row)}") if table.first_line is not None else None
    times = time_numbers(table.times) if table.times is not None else None
    values = fill_missing(
        table.values,
        args.missing,
        name,
        "--missing interpolate",
        times=times,
        row_name=line,
        columns=table.columns,
    )
    # Scaled, values too small for their squares are standardised like any others.
    values = as_signal(values, name, check_magnitude=False)
    check_no_overflow(values, name)
    if args.no_scale:
        check_not_too_small(values, name, "rescale it, or leave out --no-scale")
    return Input(table, values, values if args.no_scale else standardise(values))


def check_counts(args, method, options, n):
    """Refuse a number of segments or a penalty the signal cannot take, in option terms."""
    if args.penalty is not None and not (math.isfinite(args.penalty) and args.penalty >= 0):
        raise InvalidValueError(f"--penalty must be finite and not negative, got {args.penalty:g}")
    if args.min_size is not None and args.min_size < 1:
        raise InvalidValueError(f"--min-size must be at least 1, got {args.min_size}")
    if args.jump is not None and args.jump < 1:
        raise InvalidValueError(f"--jump must be at least 1, got {args.jump}")
    if args.bandwidth is not None and not (math.isfinite(args.bandwidth) and args.bandwidth > 0):
        raise InvalidValueError(f"--bandwidth must be positive, got {args.bandwidth:g}")
    kernel = options.get("kernel") or "gaussian"
    if args.bandwidth is not None and methods.get_kernel(kernel).parameter != "bandwidth":
        raise InvalidValueError(f"--bandwidth does not apply to --kernel {kernel}")
    if options.get("jump") is not None and options.get("min_size", 1) > options["jump"]:
        raise InvalidValueError(
            f"--min-size {options['min_size']} cannot be kept with change "
            f"points on multiples of --jump {options['jump']} (it must "
            f"not exceed --jump); raise --jump, or use --method kernel "
            f"--kernel linear, the same cost with any --min-size"
        )
    if args.segments is None:
        return
    if args.segments < 1:
        raise InvalidValueError(f"--segments must be at least 1, got {args.segments}")
    most = methods.get_method(method).limit(n, **options) + 1
    if args.segments > most:
        sizes = [
            f"--{name.replace('_', '-')} {options[name]}"
            for name in ("min_size", "jump")
            if name in options and options[name] != 1
        ]
        raise InvalidValueError(
            f"--segments must be at most {most} for {observations(n)}"
            + (f" with {' and '.join(sizes)}" if sizes else "")
        )


def observations(n):
    return counted(n, "observation")


def plan(args, n):
    """(method, options) for a signal of n observations, every option checked."""
    method = chosen_method(args)
    options = method_options(args, n)
    check_counts(args, method, options, n)
    return method, options


def segment_signal(data, path, args, planned=None, n_jobs=1, progress=None):
    """The report of one signal: what every output format is written from.

    ``n_jobs``: threads for the kernel method (see kernel_segmentation).
    ``progress``: a :class:`tavrik.Progress` the default pipeline
    reports to and stops by.
    """
    signal = data.signal
    method, options = planned or plan(args, len(signal))
    options = dict(options)
    representation = "trends" if method == "trend" else "levels"
    models = None
    chosen_by = (
        "--segments"
        if args.segments is not None
        else "--penalty"
        if args.penalty is not None
        else args.selection
    )
    if method == AUTO:
        result, chosen = detect(
            signal,
            scale=False,
            selection=args.selection,
            kernel=options.pop("kernel") or "gaussian",
            n_jobs=n_jobs,
            progress=progress,
            **options,
        )
        k, points, representation = (
            chosen.n_change_points,
            chosen.change_points,
            chosen.representation,
        )
        chosen_by = chosen.method
        # The criterion of each model weighed; null (JSON has no NaN nor infinity) for one not
        # weighed, or infinite: more parameters than the values it was weighed on.
        models = {name: v if math.isfinite(v) else None for name, v in chosen.models.items()}
    else:
        record = methods.get_method(method)
        representation = record.representation
        threads = {"n_jobs": n_jobs} if "n_jobs" in record.options else {}
        if args.segments is not None:
            result = methods.run(method, signal, args.segments - 1, **options, **threads)
            k = args.segments - 1
        elif args.penalty is not None:
            result, k = methods.penalised(method, signal, args.penalty, **options, **threads)
        else:
            result, chosen = selected(method, signal, args.selection, **options, **threads)
            k = chosen.n_change_points
        points = result.change_points(k)
    bounds = [0] + points + [len(signal)]
    table = data.table
    report = {
        "file": path,
        "method": method,
        "options": options,
        "representation": representation,
        "n_samples": len(signal),
        "n_dims": signal.shape[1],
        "columns": table.columns,
        "time_column": table.time_column,
        "notes": list(table.notes),
        "n_segments": k + 1,
        "change_points": points,
        "segments": list(zip(bounds[:-1], bounds[1:])),
        "segment_means": [
            [float(m) for m in data.values[a:b].mean(axis=0)]
            for a, b in zip(bounds[:-1], bounds[1:])
        ],
        "cost": float(result.costs[k]),
        "chosen_by": chosen_by,
        "scaled": not args.no_scale,
    }
    if models is not None:
        report["models"] = models
    if representation == "regimes":
        report["window"] = result.params["window"]
    if table.times is not None:
        labels = time_labels(table.times, table.time_format)
        report["times"] = [labels[p] for p in points]
        report["segment_times"] = [
            [labels[a], labels[b - 1]] for a, b in zip(bounds[:-1], bounds[1:])
        ]
    return report


def time_labels(times, written_as=None):
    """JSON values of time labels: dates as the file writes them (``written_as``: a
    strftime format, whose "%:z" ends it with a UTC offset written +02:00, or
    "quarters"), else ISO (without a midnight time); or numbers."""
    if as_datetimes(times) is not None:
        import pandas

        index = pandas.DatetimeIndex(times)  # in its own zone, if it has one
        if written_as == "quarters":
            return [f"{t.year}Q{t.quarter}" for t in index]
        if written_as and written_as.endswith("%:z"):
            return [t[:-2] + ":" + t[-2:] for t in index.strftime(written_as[:-3] + "%z")]
        if written_as:
            return list(index.strftime(written_as))
        dated = bool((index.normalize() == index).all())
        return [t.date().isoformat() if dated else t.isoformat() for t in index]
    values = np.asarray(times)
    if values.dtype.kind in "iu":
        return [int(v) for v in values]
    return [float(v) for v in values]


def file_report(path, args):
    return segment_signal(read_input(path, args), path, args)


def check_picture(path, option):
    """Refuse a picture path that cannot be written, before any work."""
    from ..plots import check_picture_place, pyplot

    try:
        plt = pyplot()
    except ImportError as exc:  # the option cannot be met here: a usage error, found first
        raise InvalidValueError(f"{option} {path}: {exc}") from None
    directory = os.path.dirname(os.path.realpath(path))
    if not os.path.isdir(directory):
        raise InvalidValueError(f"{option} {path}: no directory {directory}")
    if os.path.isdir(path):
        raise InvalidValueError(f"{option} {path}: is a directory; name the picture's file")
    if os.path.lexists(path) and not os.path.isfile(path):
        raise InvalidValueError(
            f"{option} {path}: not a regular file (a device, pipe or "
            f"broken link); a picture replaces a file"
        )
    extension = os.path.splitext(path)[1].lower().lstrip(".")
    formats = plt.figure().canvas.get_supported_filetypes()
    plt.close("all")
    if extension not in formats:
        raise InvalidValueError(
            f"{option} {path}: unknown picture format "
            f"{'.' + extension if extension else '(no extension)'}; use "
            f"one of {', '.join('.' + f for f in sorted(formats))}"
        )
    if os.path.exists(path) and not os.access(path, os.W_OK):
        raise InvalidValueError(f"{option} {path}: not writable")
    try:
        check_picture_place(path)
    except OSError as exc:
        raise InvalidValueError(
            f"{option} {path}: cannot write in {directory} ({exc.strerror or exc})"
        ) from None


def announce(path, notes):
    """What was inferred from a file (its time column, data columns, dialect), on stderr."""
    for note in notes:
        print(f"tavrik: {path}: {note}", file=sys.stderr)


def segment(args, out):
    if args.plot:
        check_picture(args.plot, "--plot")
    if is_batch(args.file):
        return None if segment_files(args, out, file_report, announce) else EXIT_BAD_INPUT
    path = args.file[0]
    data = read_input(path, args)
    planned = plan(args, len(data.signal))
    announce(path, data.table.notes)
    if sys.stderr.isatty() and len(data.signal) >= LONG_SIGNAL and planned[0] != AUTO:
        print(
            f"tavrik: segmenting {len(data.signal)} observations with {chosen_method(args)}; "
            f"the dynamic programmes take time quadratic in the length",
            file=sys.stderr,
            flush=True,
        )
    jobs = None if args.jobs is None else as_int(args.jobs, "--jobs", minimum=1)
    report = watched(
        lambda progress: segment_signal(data, path, args, planned, jobs, progress),
        f"segmenting {observations(len(data.signal))}",
    )
    if args.format in ("json", "jsonl"):
        out.write(json.dumps(report) + "\n")
    elif args.format == "csv":
        out.write(segments_csv(report))
    else:
        out.write(segments_text(report))
    if args.plot:
        from ..plots import plot_regimes, plot_segmentation, save_figure

        k = report["n_segments"] - 1
        title = (
            f"{os.path.basename(path)}: {counted(k + 1, 'segment')} ({report['method']}, "
            f"{report['representation']})"
        )
        figure = (
            plot_regimes(
                data.values,
                report["change_points"],
                report["window"],
                times=data.table.times,
                columns=data.table.columns,
                title=title,
            )
            if report["representation"] == "regimes"
            else plot_segmentation(
                data.values,
                report["change_points"],
                times=data.table.times,
                columns=data.table.columns,
                fit="lines" if report["representation"] == "trends" else "means",
                title=title,
            )
        )
        save_figure(figure, args.plot, dpi=110)
        print(f"tavrik: picture written to {args.plot}", file=sys.stderr)


def _column_names(report):
    return report["columns"] or [f"column {j}" for j in range(report["n_dims"])]


def segments_csv(report):
    """One row per segment: positions, time labels where known, and the column means."""
    import csv
    import io

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    timed = "segment_times" in report
    writer.writerow(
        ["segment", "start", "stop"]
        + (["start_time", "end_time"] if timed else [])
        + [f"mean {name}" for name in _column_names(report)]
    )
    for i, ((start, stop), means) in enumerate(zip(report["segments"], report["segment_means"])):
        writer.writerow(
            [i + 1, start, stop]
            + (report["segment_times"][i] if timed else [])
            + [f"{m:.6g}" for m in means]
        )
    return buffer.getvalue()


def segments_text(report):
    """The summary line, a table of segments, and the change points (and their times)."""
    n, k = report["n_samples"], report["n_segments"] - 1
    lines = [
        f"{observations(n)} x {report['n_dims']}, method {report['method']} "
        f"({report['representation']}), {counted(k + 1, 'segment')} (by {report['chosen_by']})"
    ]
    timed = "segment_times" in report
    names = [plain_name(name) for name in _column_names(report)[:TABLE_COLUMNS]]
    header = (
        ["segment", "start", "stop"]
        + (["first time", "last time"] if timed else [])
        + [f"mean {name}" for name in names]
    )
    rows = [
        [str(i + 1), str(start), str(stop)]
        + ([str(t) for t in report["segment_times"][i]] if timed else [])
        + [f"{m:.6g}" for m in means[:TABLE_COLUMNS]]
        for i, ((start, stop), means) in enumerate(zip(report["segments"], report["segment_means"]))
    ]
    widths = [max(len(row[c]) for row in rows + [header]) for c in range(len(header))]
    for row in [header] + rows:
        lines.append(
            "  ".join(
                cell.rjust(w) if cell[:1].isdigit() or cell[:1] == "-" else cell.ljust(w)
                for cell, w in zip(row, widths)
            ).rstrip()
        )
    hidden = report["n_dims"] - TABLE_COLUMNS
    if hidden > 0:
        lines.append(f"(the means of {counted(hidden, 'more column')}: --format csv or json)")
    lines.append(f"change points: {spaced(report['change_points'])}")
    if timed:
        lines.append(f"change times: {spaced(report['times'])}")
    return "\n".join(lines) + "\n"


def demo(args, out):
    from .demo import run_demo

    if not args.no_plot:
        check_picture(args.out, "--out")
    run_demo(
        args.out,
        seed=args.seed,
        plot=not args.no_plot,
        echo=lambda line: print(line, file=out, flush=True),
    )


def main(argv=None):
    if sys.stderr is None:  # closed: notes and errors go nowhere, never into the answer
        sys.stderr = open(os.devnull, "w")
    try:
        args = build_parser().parse_args(argv)
    except OutputError as exc:  # --help or --version into a closed or full output
        return _fail(EXIT_FAILED, exc)
    command = {"segment": segment, "demo": demo}[args.command]
    try:
        out = Output(sys.stdout)
        status = command(args, out)
        out.flush()
    except OutputError as exc:
        return _fail(EXIT_FAILED, exc)
    except (TavrikError, ValueError) as exc:
        return _fail(EXIT_BAD_INPUT, in_option_terms(exc))
    except OSError as exc:
        if isinstance(exc, BrokenPipeError):
            return 0
        return _fail(EXIT_BAD_INPUT, f"{exc.filename}: {exc.strerror}" if exc.filename else exc)
    except MemoryError:
        return _fail(EXIT_FAILED, "out of memory")
    except ImportError as exc:
        return _fail(EXIT_FAILED, exc)
    except KeyboardInterrupt:
        return 130
    except Exception as exc:  # a fault of tavrik's own: still one line, with what it was
        return _fail(EXIT_FAILED, f"internal error ({type(exc).__name__}: {exc}); please report it")
    return status or 0


def _fail(status, problem):
    if sys.stderr is not None:
        print(f"{PREFIX}{problem}", file=sys.stderr)
    return status
