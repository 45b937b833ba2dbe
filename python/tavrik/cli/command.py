"""The ``tavrik`` command: ``tavrik segment FILE...`` and ``tavrik demo``.

Bad input ends with one line on stderr and exit status 2, never a traceback.
"""

import argparse
import json
import os
import sys

from .. import methods
from ..checks import as_int, as_signal
from ..errors import InvalidValueError, TavrikError
from ..selection import RULES, selected
from ..selection.pipeline import MISSING, default_min_size, detect, fill_missing, standardise
from ..version import __version__
from .batch import is_batch, segment_files
from .files import read_signal

EXIT_BAD_INPUT = 2
EXIT_FAILED = 1
#: From this length on, a person at a terminal is told that the run is under way.
LONG_SIGNAL = 20000

#: Methods whose default min_size is the pipeline's (it depends on the signal's
#: length: pipeline.default_min_size), not their own.
PIPELINE_MIN_SIZE = ("kernel", "trend")
#: Options the command line sets, by the names of the methods' options.
GRID_OPTIONS = ("min_size", "jump")
#: The default pipeline's name on the command line.
AUTO = "auto"


class _Parser(argparse.ArgumentParser):
    """argparse that reports a usage error in one line."""

    def error(self, message):
        self.exit(EXIT_BAD_INPUT, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def build_parser():
    parser = _Parser(prog="tavrik", description="Exact change-point detection.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)

    segment = commands.add_parser(
        "segment", help="find the change points of a signal in a file",
        description="Print the change points (first observations of new segments) of the "
                    "signal in FILE: CSV or TSV (a header row is detected), or .npy; '-' "
                    "reads CSV from standard input.  Several files or directories are "
                    "segmented in parallel and give one line per file (--format jsonl "
                    "or text).")
    segment.add_argument("file", metavar="FILE", nargs="+",
                         help="one file, or several files or directories: one result line "
                              "per file, in the order given, directories' files by name")
    segment.add_argument("--method", choices=[AUTO] + list(methods.METHODS),
                         help="auto (the default without --segments or --penalty): the "
                              "default pipeline, levels or trends, whichever the criterion "
                              "prefers; kernel (the default with them), binseg, restricted, "
                              "or trend (a line in time per segment)")
    segment.add_argument("--kernel", choices=list(methods.KERNELS),
                         help="kernel of --method kernel (default: gaussian)")
    segment.add_argument("--bandwidth", type=float,
                         help="Gaussian bandwidth (default: the median heuristic)")
    count = segment.add_mutually_exclusive_group()
    count.add_argument("--segments", type=int, metavar="K", help="number of segments")
    count.add_argument("--penalty", type=float, metavar="P",
                       help="penalty per change point: the number of segments minimises "
                            "cost + P x change points (of the scaled signal, see --no-scale)")
    segment.add_argument("--selection", choices=RULES, default="bic",
                         help="without --segments or --penalty, how the number is chosen: "
                              "bic (default; penalty scaled to the signal's noise) or slope "
                              "(model-selection penalty, slope heuristic)")
    segment.add_argument("--missing", choices=MISSING, default="error",
                         help="missing values (nan, empty): error (default) or interpolate "
                              "(linearly in time)")
    segment.add_argument("--no-scale", action="store_true",
                         help="segment the values as they are (default: each column "
                              "centred and divided by its standard deviation)")
    segment.add_argument("--min-size", type=int, metavar="M",
                         help="least observations per segment (default 5, fewer on signals "
                              "shorter than 20; restricted: 2; binseg: 1 only)")
    segment.add_argument("--jump", type=int, metavar="J",
                         help="restricted: change points on multiples of J (default 5)")
    segment.add_argument("--columns", metavar="COLS",
                         help="comma-separated column names or 0-based numbers (default: all)")
    segment.add_argument("--plot", metavar="PNG", help="also draw the segmentation to PNG")
    segment.add_argument("--format", choices=("text", "json", "jsonl", "csv"), default="text",
                         help="jsonl: one JSON line per file")
    segment.add_argument("--jobs", type=int, metavar="N",
                         help="several files: segment N at a time, one thread each (default: "
                              "one per core); one file: N threads for the kernel method "
                              "(default: every core on 2000 observations or more)")

    demo = commands.add_parser(
        "demo", help="run every method on a generated signal and draw the result",
        description="Segment a generated 3-dimensional signal with known change points "
                    "by every method, print true against found change points and write "
                    "a picture.")
    demo.add_argument("--out", default="tavrik-demo.png", metavar="PNG",
                      help="where to write the picture (default: %(default)s)")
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
        raise InvalidValueError(f"--method auto chooses the number of segments itself; give "
                                f"another --method for {option}")
    return args.method


def method_options(args, n_samples):
    """The options of the chosen method for the command-line choices, refusing misfits."""
    given = {"kernel": args.kernel, "bandwidth": args.bandwidth, "min_size": args.min_size,
             "jump": args.jump}
    method = chosen_method(args)
    if method == AUTO:
        if args.jump is not None:
            raise InvalidValueError("--jump does not apply to --method auto")
        return {name: value for name, value in given.items() if name != "jump"}
    record = methods.get_method(method)
    accepted = record.options
    # A grid of change points (restricted) starts from the method's own grid.
    options = ({name: record.defaults[name] for name in GRID_OPTIONS}
               if record.defaults.get("jump") is not None else {})
    if method in PIPELINE_MIN_SIZE:
        options["min_size"] = default_min_size(n_samples)
    for name, value in given.items():
        if value is None:
            continue
        if name not in accepted:
            if name == "min_size" and value == 1:
                continue
            raise InvalidValueError(f"--{name.replace('_', '-')} does not apply to "
                                    f"--method {method}")
        options[name] = value
    return options


def read_input(path, args):
    """The signal of a file, as the options prepare it, and its column names."""
    signal, names = read_signal(path, args.columns)
    signal = fill_missing(signal, args.missing, os.path.basename(path), "--missing interpolate")
    signal = as_signal(signal, os.path.basename(path))
    if not args.no_scale:
        signal = standardise(signal)
    return signal, names


def segment_signal(signal, names, path, args, n_jobs=1):
    """The report of one signal: what every output format is written from.

    ``n_jobs``: threads for the kernel method (see kernel_segmentation).
    """
    method = chosen_method(args)
    options = method_options(args, len(signal))
    if method == AUTO:
        result, chosen = detect(signal, scale=False, selection=args.selection,
                                kernel=options.pop("kernel") or "gaussian", n_jobs=n_jobs,
                                **options)
        k, points, representation = (chosen.n_change_points, chosen.change_points,
                                     chosen.representation)
    else:
        record = methods.get_method(method)
        representation = record.representation
        threads = {"n_jobs": n_jobs} if "n_jobs" in record.options else {}
        if args.segments is not None:
            k = as_int(args.segments, "--segments", minimum=1) - 1
            result = methods.run(method, signal, k, **options, **threads)
        elif args.penalty is not None:
            result, k = methods.penalised(method, signal, args.penalty, **options, **threads)
        else:
            result, chosen = selected(method, signal, args.selection, **options, **threads)
            k = chosen.n_change_points
        points = result.change_points(k)
    bounds = [0] + points + [len(signal)]
    return {"file": path, "method": method, "options": options,
            "representation": representation,
            "n_samples": len(signal), "n_dims": signal.shape[1], "columns": names,
            "n_segments": k + 1, "change_points": points,
            "segments": list(zip(bounds[:-1], bounds[1:])),
            "cost": float(result.costs[k]),
            "chosen_by": ("--segments" if args.segments is not None else
                          "--penalty" if args.penalty is not None else args.selection),
            "scaled": not args.no_scale}


def file_report(path, args):
    return segment_signal(*read_input(path, args), path, args)


def segment(args, out):
    if is_batch(args.file):
        return None if segment_files(args, out, file_report) else EXIT_BAD_INPUT
    path = args.file[0]
    signal, names = read_input(path, args)
    if sys.stderr.isatty() and len(signal) >= LONG_SIGNAL:
        print(f"tavrik: segmenting {len(signal)} observations with {chosen_method(args)}; "
              f"the dynamic programmes take time quadratic in the length", file=sys.stderr,
              flush=True)
    jobs = None if args.jobs is None else as_int(args.jobs, "--jobs", minimum=1)
    report = segment_signal(signal, names, path, args, n_jobs=jobs)
    points, k = report["change_points"], report["n_segments"] - 1
    if args.format in ("json", "jsonl"):
        out.write(json.dumps(report) + "\n")
    elif args.format == "csv":
        out.write("change_point\n" + "".join(f"{p}\n" for p in points))
    else:
        out.write(f"{len(signal)} observations x {signal.shape[1]}, method {report['method']} "
                  f"({report['representation']}), {k + 1} segments (by {report['chosen_by']})\n"
                  f"change points: {' '.join(map(str, points))}\n")
    if args.plot:
        from ..plots import plot_segmentation, pyplot
        figure = plot_segmentation(signal, points, title=f"{path}: {k + 1} segments")
        figure.savefig(args.plot, dpi=110)
        pyplot().close(figure)
        print(f"tavrik: picture written to {args.plot}", file=sys.stderr)


def demo(args, out):
    from .demo import run_demo
    run_demo(args.out, seed=args.seed, plot=not args.no_plot,
             echo=lambda line: print(line, file=out, flush=True))


def main(argv=None):
    args = build_parser().parse_args(argv)
    command = {"segment": segment, "demo": demo}[args.command]
    try:
        status = command(args, sys.stdout)
    except (TavrikError, ValueError) as exc:
        return _fail(EXIT_BAD_INPUT, exc)
    except OSError as exc:
        if isinstance(exc, BrokenPipeError):
            return 0
        return _fail(EXIT_BAD_INPUT, f"{exc.filename}: {exc.strerror}" if exc.filename else exc)
    except (MemoryError, ImportError) as exc:
        return _fail(EXIT_FAILED, exc or "out of memory")
    except KeyboardInterrupt:
        return 130
    return status or 0


def _fail(status, problem):
    print(f"tavrik: error: {problem}", file=sys.stderr)
    return status
