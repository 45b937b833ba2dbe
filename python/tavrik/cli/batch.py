"""``tavrik segment`` on several files or directories: one result line per file.

Files are segmented in parallel and reported in a stable order: the files as
given, each directory's signal files in name order in its place.  A file that
cannot be segmented gets an error line in its place and a line on stderr; the
others go on, and the exit status tells that something failed.
"""

import concurrent.futures
import json
import os
import sys

from ..batch import segment_stream
from ..checks import as_int
from ..errors import InvalidValueError, TavrikError

#: Extensions of the files a directory contributes.
SIGNAL_EXTENSIONS = (".csv", ".tsv", ".tab", ".txt", ".npy")

BATCH_FORMATS = ("jsonl", "text")


def is_batch(paths):
    return len(paths) > 1 or os.path.isdir(paths[0])


def signal_paths(arguments):
    """The files to segment, in report order."""
    paths = []
    for argument in arguments:
        if argument == "-":
            raise InvalidValueError("'-' (standard input) cannot be one of several files")
        if not os.path.isdir(argument):
            paths.append(argument)
            continue
        found = sorted(name for name in os.listdir(argument)
                       if not name.startswith(".")
                       and name.lower().endswith(SIGNAL_EXTENSIONS)
                       and os.path.isfile(os.path.join(argument, name)))
        if not found:
            raise InvalidValueError(f"{argument} holds no signal files "
                                    f"({', '.join(SIGNAL_EXTENSIONS)})")
        paths.extend(os.path.join(argument, name) for name in found)
    return paths


class _Failure(str):
    """The one-line problem of a file that could not be segmented."""


def _attempt(path, file_report, args):
    try:
        return file_report(path, args)
    except (TavrikError, ValueError) as exc:
        return _Failure(str(exc))
    except OSError as exc:
        return _Failure(f"{exc.filename}: {exc.strerror}" if exc.filename else str(exc))


def segment_files(args, out, file_report):
    """Write one line per file; returns True when every file was segmented.

    ``file_report(path, args)`` segments one file and returns its report as
    a dict; it runs on ``args.jobs`` threads (default: one per core).
    """
    if args.format not in BATCH_FORMATS:
        raise InvalidValueError(f"--format {args.format} takes one file; several files are "
                                f"written as --format jsonl or text")
    if args.plot:
        raise InvalidValueError("--plot takes one file")
    if args.jobs is not None:
        as_int(args.jobs, "--jobs", minimum=1)
    paths = signal_paths(args.file)
    executor = concurrent.futures.ThreadPoolExecutor(args.jobs) if args.jobs else None
    succeeded = True
    try:
        outcomes = segment_stream(paths, _attempt, executor=executor, file_report=file_report,
                                  args=args)
        for path, outcome in zip(paths, outcomes):
            if isinstance(outcome, _Failure):
                succeeded = False
                print(f"tavrik: error: {outcome}", file=sys.stderr)
                if args.format == "jsonl":
                    out.write(json.dumps({"file": path, "error": str(outcome)}) + "\n")
            elif args.format == "jsonl":
                out.write(json.dumps(outcome) + "\n")
            else:
                points = " ".join(map(str, outcome["change_points"]))
                out.write(f"{path}: {outcome['n_segments']} segments, "
                          f"change points: {points}\n")
            out.flush()
    finally:
        if executor is not None:
            executor.shutdown(cancel_futures=True)
    return succeeded
