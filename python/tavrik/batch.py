"""Segmenting many signals at once: on threads, processes or a Dask cluster.

The library keeps no state and ctypes releases the GIL for the length of each
call, so one process runs as many segmentations at a time as it has cores.
Work goes to any ``concurrent.futures.Executor``; each task carries the
function, the signal and the parameters, all of which pickle, so a process
pool or ``distributed.Client(...).get_executor()`` needs nothing more than
``tavrik`` installed where its workers run.
"""

import collections
import concurrent.futures
import functools
import inspect
import os
import sys
import uuid

import numpy as np

from . import native
from .checks import RENAMED_COUNTS, as_int, check_choice, is_integer, uses_old_name
from .errors import InvalidTypeError, InvalidValueError
from .methods import get_method, penalised

ERROR_POLICIES = ("raise", "collect")

#: Tasks in flight per worker: enough to keep a worker busy while the
#: results before it wait to be delivered in order.
TASKS_PER_WORKER = 4


def segment_many(
    signals, method, executor=None, progress=None, errors="raise", max_in_flight=None, **params
):
    """Segment every signal of ``signals`` with the same method and parameters.

    Args:
        signals: an iterable of signals, each an array of shape (n_samples,)
            or (n_samples, n_dims) (lengths may differ), or a 3-D array of
            shape (n_signals, n_samples, n_dims).  A 2-D array is refused as
            ambiguous: pass ``[x]`` for one signal, ``list(x)`` for its rows.
        method: "kernel", "binseg", "restricted" or "trend" (or a picklable
            function taking a signal and the keyword ``params``, such as
            :func:`tavrik.detect`).
        executor: where the work runs; default a thread pool with one thread
            per core, closed before the call returns.  Any
            ``concurrent.futures.Executor`` serves: a ``ProcessPoolExecutor``,
            or ``distributed.Client(...).get_executor()`` for a Dask cluster.
        progress: True for a tqdm progress bar on stderr, False for none;
            None (default) shows one when stderr is a terminal and tqdm is
            installed.
        errors: "raise" (default) raises the first failure in input order,
            its message starting "signal <index>:"; "collect" puts the
            exception (with the same message) in the failing signal's slot
            and goes on.  The index is also in the exception's
            ``signal_index``.
        max_in_flight: most signals submitted but not yet delivered
            (default four per worker); bounds memory for long streams.
        **params: passed to the method, e.g. ``max_change_points=4``; with
            ``pen=`` (a method name only) each signal gets the segmentation
            that penalty chooses, as :func:`tavrik.methods.penalised` finds
            it (the library's exact search where the method has one).

    Returns:
        A list with one result per signal, in input order, each exactly what
        the single-signal function returns for that signal.

    Example::

        results = tavrik.segment_many(signals, "kernel", max_change_points=5, kernel="linear")
        [r.change_points(2) for r in results]
    """
    return list(
        segment_stream(signals, method, executor, progress, errors, max_in_flight, **params)
    )


def segment_stream(
    signals, method, executor=None, progress=None, errors="raise", max_in_flight=None, **params
):
    """Like :func:`segment_many`, but yields the results one by one, in order.

    The signals are read lazily, so a generator over files or a database
    is segmented with at most ``max_in_flight`` inputs and results held at
    a time.  Arguments are checked at once; the work starts on iteration.
    The parameters and their defaults are :func:`segment_many`'s.

    Example::

        signals = (np.load(path) for path in paths)
        for path, result in zip(paths, tavrik.segment_stream(signals, "binseg", n_change_points=5)):
            print(path, result.change_points(2))
    """
    function, params = _method_function(method, params)
    # The signals share the cores: each runs on one thread unless asked otherwise.
    if "n_jobs" not in params and "n_jobs" in inspect.signature(function).parameters:
        params = {**params, "n_jobs": 1}
    check_choice(errors, "errors", ERROR_POLICIES)
    if max_in_flight is not None:
        max_in_flight = as_int(max_in_flight, "max_in_flight", minimum=1)
    total = _batch_length(signals)
    # Loading here fails early, on the caller's side, if the library is
    # missing, and names the file the workers should use.
    library_path = native.load_library().path
    return _run(
        iter(signals),
        total,
        function,
        params,
        library_path,
        executor,
        progress,
        errors,
        max_in_flight,
    )


def default_workers():
    """Cores this process may run on."""
    return native.available_cores()


def _method_function(method, params):
    """(function of one signal, its keyword arguments) for ``method`` and ``params``."""
    if callable(method):
        return method, params
    if "pen" in params:
        get_method(method)
        return functools.partial(_penalised_result, method), params
    function = get_method(method).function
    return function, _current_names(function, params)


def _current_names(function, params):
    """``params`` with the deprecated names of counts given in the current ones."""
    accepted = inspect.signature(function).parameters
    for old, (name, more) in RENAMED_COUNTS.items():
        if old in params and name in accepted:
            if uses_old_name(
                params.get(name), name, params[old], old, " (one less)" if more else ""
            ):
                if is_integer(params[old]):
                    params = {**params, name: params[old] - more}
                    del params[old]
    return params


def _penalised_result(method, signal, pen, **options):
    return penalised(method, signal, pen, **options)[0]


def _batch_length(signals):
    """Number of signals when known up front (for the progress bar), else None."""
    if isinstance(signals, (str, bytes)):
        raise InvalidTypeError("signals must be a collection of arrays; got a string")
    if isinstance(signals, np.ndarray) and signals.ndim != 3:
        raise InvalidValueError(
            f"signals as one array must be 3-D (n_signals, n_samples, n_dims); got "
            f"{signals.ndim} dimensions; pass [x] to segment one signal x, or list(x) "
            f"to segment each row of x as a signal"
        )
    try:
        iter(signals)
    except TypeError:
        raise InvalidTypeError(
            f"signals must be an iterable of arrays; got {type(signals).__name__}"
        ) from None
    try:
        return len(signals)
    except TypeError:
        return None


def _run(signals, total, function, params, library_path, executor, progress, errors, max_in_flight):
    own_executor = executor is None
    if own_executor:
        executor = concurrent.futures.ThreadPoolExecutor(
            max_workers=default_workers(), thread_name_prefix="tavrik"
        )
    window = max_in_flight or TASKS_PER_WORKER * _worker_count(executor)
    bar = _progress_bar(progress, total)
    # Dask names a task by its arguments, and cancelling one of ours would
    # cancel an identical task of another run: the run's own token tells them apart.
    run = uuid.uuid4().hex
    pending = collections.deque()
    try:
        for index, signal in enumerate(signals):
            pending.append(
                (
                    index,
                    executor.submit(
                        _segment_one, run, index, function, signal, params, library_path
                    ),
                )
            )
            if len(pending) >= window:
                yield _deliver(pending, errors, bar)
        while pending:
            yield _deliver(pending, errors, bar)
    finally:
        for _, future in pending:
            future.cancel()
        if own_executor:
            executor.shutdown(wait=True, cancel_futures=True)
        if bar is not None:
            bar.close()


def _deliver(pending, errors, bar):
    """The outcome of the oldest task: its result, or its failure under ``errors``."""
    index, future = pending.popleft()
    try:
        outcome = future.result()
    except Exception as error:
        # Failures of the executor itself (a lost worker, a result that
        # would not pickle) never passed through _segment_one.
        if getattr(error, "signal_index", None) is None:
            _name_signal(error, index)
        if errors == "raise":
            raise
        outcome = error
    if bar is not None:
        bar.update()
    return outcome


def _segment_one(run, index, function, signal, params, library_path):
    """One task: runs wherever the executor puts it, so it brings its own library.

    ``run`` is not used here; it only makes the arguments unique to their run.
    """
    _use_library(library_path)
    try:
        return function(signal, **params)
    except Exception as error:
        _name_signal(error, index)
        raise


def _use_library(path):
    """Load the caller's library file in a worker that has not, if it can see it.

    A worker on another machine without that file keeps its own installed copy.
    """
    loaded = native.loaded_library()
    if (loaded is None or loaded.path != path) and os.path.isfile(path):
        native.load_library(path)


def _name_signal(error, index):
    """Prefix the message with the signal's index; the exception keeps its type."""
    error.args = (f"signal {index}: {error}",)
    error.signal_index = index


def _worker_count(executor):
    """Workers behind an executor, for sizing the window of tasks in flight.

    The standard pools and Dask's executor expose no public count; a guess
    too small only idles workers, never changes results.
    """
    workers = getattr(executor, "_max_workers", None)
    if workers is None and hasattr(executor, "_client"):
        try:
            workers = sum(executor._client.nthreads().values())
        except Exception:
            workers = None
    return workers or default_workers()


def _progress_bar(progress, total):
    """A tqdm bar when asked for, or by default on a terminal; None for silence."""
    asked = progress is not None
    if not asked:
        progress = sys.stderr is not None and sys.stderr.isatty()
    if not progress:
        return None
    try:
        from tqdm.auto import tqdm
    except ImportError:
        if not asked:
            return None
        raise ImportError(
            "a progress bar needs tqdm: pip install tqdm (or pip install 'tavrik[progress]')"
        ) from None
    return tqdm(total=total, unit="signal", desc="segmenting")
