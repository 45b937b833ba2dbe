"""``tavrik segment`` on several files or directories: one result line per file.

Files are segmented in parallel and reported in a stable order: the files as
given, each directory's signal files in name order in its place (a directory
without any is skipped with a note).  A file that cannot be segmented gets an
error line in its place and a line on stderr; the others go on, and the exit
status tells that something failed.
"""

import concurrent.futures
import json
import os
import re
import sys

from ..batch import segment_stream
from ..checks import as_int
from ..errors import InvalidValueError, TavrikError

#: Extensions of the files a directory contributes.
SIGNAL_EXTENSIONS = (".csv", ".tsv", ".tab", ".txt", ".npy")

BATCH_FORMATS = ("jsonl", "text")


def spaced(values):
    """Change points or times on a text line: separated by spaces (by commas where a
    timestamp holds a space itself), or "none"."""
    texts = [str(value) for value in values]
    return (", " if any(" " in text for text in texts) else " ").join(texts) or "none"


def is_batch(paths):
    return len(paths) > 1 or os.path.isdir(paths[0])


def signal_paths(arguments):
    """The files to segment, in report order; directories without any are noted."""
    paths, empty = [], []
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
            empty.append(argument)
        paths.extend(os.path.join(argument, name) for name in found)
    kinds = ", ".join(SIGNAL_EXTENSIONS)
    if not paths:
        raise InvalidValueError(f"{', '.join(empty)} {'holds' if len(empty) == 1 else 'hold'} "
                                f"no signal files ({kinds})")
    for directory in empty:
        print(f"tavrik: note: {directory} holds no signal files ({kinds}); skipped",
              file=sys.stderr)
    return paths


class _Failure(str):
    """The one-line problem of a file that could not be segmented."""


#: Names of Python parameters and the options that set them, for messages from deep inside.
OPTION_NAMES = {"min_size": "--min-size", "bandwidth": "--bandwidth", "pen": "--penalty",
                "jump": "--jump", "kernel": "--kernel"}


def in_option_terms(message):
    """A message from the Python layer, with its parameter names as the options that set them."""
    return re.sub(r"(?<![-\w])(" + "|".join(OPTION_NAMES) + r")\b(?= must)",
                  lambda m: OPTION_NAMES[m.group(1)], str(message))


def _attempt(path, file_report, args):
    try:
        return file_report(path, args)
    except (TavrikError, ValueError) as exc:
        return _Failure(in_option_terms(exc))
    except OSError as exc:
        return _Failure(f"{exc.filename}: {exc.strerror}" if exc.filename else str(exc))
    except MemoryError:
        return _Failure(f"{path}: out of memory")
    except Exception as exc:  # a fault of tavrik's own must not end the other files
        return _Failure(f"{path}: internal error ({type(exc).__name__}: {exc}); please "
                        f"report it")


def segment_files(args, out, file_report, announce):
    """Write one line per file; returns True when every file was segmented.

    ``file_report(path, args)`` segments one file and returns its report as
    a dict; it runs on ``args.jobs`` threads (default: one per core).
    ``announce(path, notes)`` tells what was inferred from a file (its
    "notes"), just before the file's line, unless they are the notes told last.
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
    told = None
    try:
        outcomes = segment_stream(paths, _attempt, executor=executor, file_report=file_report,
                                  args=args)
        for path, outcome in zip(paths, outcomes):
            if isinstance(outcome, _Failure):
                succeeded = False
                print(f"tavrik: error: {outcome}", file=sys.stderr)
                if args.format == "jsonl":
                    out.write(json.dumps({"file": path, "error": str(outcome)}) + "\n")
                else:
                    out.write(f"{path}: error: {outcome}\n")
                out.flush()
                continue
            if outcome["notes"] and outcome["notes"] != told:
                announce(path, outcome["notes"])
                told = outcome["notes"]
            if args.format == "jsonl":
                out.write(json.dumps(outcome) + "\n")
            else:
                points = spaced(outcome["change_points"])
                times = f", times: {spaced(outcome['times'])}" if "times" in outcome else ""
                segments = outcome["n_segments"]
                out.write(f"{path}: {segments} segment{'' if segments == 1 else 's'}, "
                          f"change points: {points}{times}\n")
            out.flush()
    finally:
        if executor is not None:
            executor.shutdown(cancel_futures=True)
    return succeeded
