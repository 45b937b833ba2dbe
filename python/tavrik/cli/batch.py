"""``tavrik segment`` on several files or directories: one result line per file.

Files are segmented in parallel and reported in a stable order: the files as
given, each directory's signal files in name order in its place (a directory
without any is skipped with a note).  A file that cannot be segmented gets an
error line in its place and a line on stderr; the others go on, and the exit
status tells that something failed.
"""

import concurrent.futures
import errno
import json
import os
import re
import stat
import sys

from ..batch import default_workers, segment_stream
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
    """(paths, problems): the files to segment, in report order, and what is wrong with
    those of a directory's entries named like signal files that are no regular files
    (a symbolic link that loops or leads nowhere, a named pipe, a device), by path:
    each is reported in its place, never skipped without a word.  Directories without
    any signal file are noted."""
    paths, empty, problems = [], [], {}
    for argument in arguments:
        if argument == "-":
            raise InvalidValueError("'-' (standard input) cannot be one of several files")
        if not os.path.isdir(argument):
            paths.append(argument)
            continue
        found = []
        for name in sorted(os.listdir(argument)):
            path = os.path.join(argument, name)
            if (
                name.startswith(".")
                or not name.lower().endswith(SIGNAL_EXTENSIONS)
                or os.path.isdir(path)
            ):
                continue
            found.append(path)
            problem = _not_a_file(path)
            if problem:
                problems[path] = problem
        if not found:
            empty.append(argument)
        paths.extend(found)
    kinds = ", ".join(SIGNAL_EXTENSIONS)
    if not paths:
        raise InvalidValueError(
            f"{', '.join(empty)} {'holds' if len(empty) == 1 else 'hold'} no signal files ({kinds})"
        )
    for directory in empty:
        print(
            f"tavrik: note: {directory} holds no signal files ({kinds}); skipped", file=sys.stderr
        )
    return paths, problems


def _not_a_file(path):
    """Why a directory's entry is not read as a file, or None for a regular file."""
    try:
        info = os.stat(path)
    except OSError as exc:
        if exc.errno == errno.ELOOP:
            return f"{path} is a symbolic link that loops; not read"
        if os.path.islink(path):
            return f"{path} is a symbolic link to nothing ({os.readlink(path)}); not read"
        return f"{path}: {exc.strerror}"
    if stat.S_ISREG(info.st_mode):
        return None
    if stat.S_ISFIFO(info.st_mode):
        return (
            f"{path} is a named pipe (FIFO), which could wait for ever; a directory's "
            f"pipes are not read: name it alone to read it"
        )
    return f"{path} is not a regular file (a device or socket); not read"


#: Below this size a file's segmentation is mostly Python work, which holds the
#: interpreter's lock: threads then only wait for each other (5,000 files of 12
#: rows took twice as long on every core as on one).  A worker per this many
#: bytes of the typical file, up to one per core.
BYTES_PER_WORKER = 1024


def default_jobs(paths, cores):
    """Workers for a batch, chosen by the work: its typical file's size and its count."""
    sizes = []
    for path in paths:
        try:
            sizes.append(os.stat(path).st_size)
        except OSError:
            continue
    typical = sorted(sizes)[len(sizes) // 2] if sizes else 0
    return max(1, min(cores, len(paths), typical // BYTES_PER_WORKER))


class _Failure(str):
    """The one-line problem of a file that could not be segmented."""


#: Names of Python parameters and the options that set them, for messages from deep inside.
OPTION_NAMES = {
    "min_size": "--min-size",
    "bandwidth": "--bandwidth",
    "pen": "--penalty",
    "jump": "--jump",
    "kernel": "--kernel",
}


def in_option_terms(message):
    """A message from the Python layer, with its parameter names as the options that set them."""
    return re.sub(
        r"(?<![-\w])(" + "|".join(OPTION_NAMES) + r")\b(?= must)",
        lambda m: OPTION_NAMES[m.group(1)],
        str(message),
    )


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
        return _Failure(f"{path}: internal error ({type(exc).__name__}: {exc}); please report it")


def segment_files(args, out, file_report, announce):
    """Write one line per file; returns True when every file was segmented.

    ``file_report(path, args)`` segments one file and returns its report as
    a dict; it runs on ``args.jobs`` threads (default: :func:`default_jobs`).
    ``announce(path, notes)`` tells what was inferred from a file (its
    "notes"), just before the file's line, unless they are the notes told last.
    """
    if args.format not in BATCH_FORMATS:
        raise InvalidValueError(
            f"--format {args.format} takes one file; several files are "
            f"written as --format jsonl or text"
        )
    if args.plot:
        raise InvalidValueError("--plot takes one file")
    if args.jobs is not None:
        as_int(args.jobs, "--jobs", minimum=1)
    paths, problems = signal_paths(args.file)
    jobs = args.jobs or default_jobs(paths, default_workers())
    executor = concurrent.futures.ThreadPoolExecutor(jobs)
    succeeded = True
    told = None

    def report(path, args):
        if path in problems:
            raise InvalidValueError(problems[path])
        return file_report(path, args)

    try:
        outcomes = segment_stream(paths, _attempt, executor=executor, file_report=report, args=args)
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
                out.write(
                    f"{path}: {segments} segment{'' if segments == 1 else 's'}, "
                    f"change points: {points}{times}\n"
                )
            out.flush()
    finally:
        executor.shutdown(cancel_futures=True)
    return succeeded
