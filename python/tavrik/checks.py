"""Validation and conversion of what callers pass in.

Every public function funnels its arguments through these helpers, so that
bad input is refused with one message shape before the library sees it:
"<name> must <requirement>; got <value>".  Arrays come back as private
float64 copies: the caller's arrays are never handed to the library,
whatever their order or strides.
"""

import numbers
import os
import sys
import warnings

import numpy as np

from .errors import InvalidTypeError, InvalidValueError, NonFiniteValueError
from .time_axis import split_labels

INT_MAX = 2**31 - 1


def _refuse(name, requirement, value, error=InvalidValueError):
    raise error(f"{name} must {requirement}; got {value}")


def check_choice(value, name, options):
    """``value`` when it is one of ``options`` (names); anything else is refused.

    Only strings are compared: an array would compare elementwise, a list
    would not hash.
    """
    if not (isinstance(value, str) and value in options):
        _refuse(name, "be one of " + ", ".join(repr(o) for o in options), repr(value))
    return value


def check_interval(value, name, low=None, high=None, low_open=False, what=""):
    """``value`` when it lies in [low, high] ((low, high] with ``low_open``); None: unbounded.

    ``what`` follows the interval in the message, e.g. "for the energy kernel".
    """
    below = low is not None and (value <= low if low_open else value < low)
    if below or (high is not None and value > high):
        interval = (
            f"{'(' if low_open else '['}{'-inf' if low is None else low}, "
            f"{'inf)' if high is None else f'{high}]'}"
        )
        _refuse(name, f"lie in {interval}{what and ' ' + what}", value)
    return value


def as_numeric_array(value, name, masked="refuse"):
    """``value`` as a numpy array of numbers (not yet float64), refusing strings and ragged rows.

    A masked array's mask is never dropped: ``masked="refuse"`` refuses masked
    values by the first one's place, ``masked="missing"`` makes them missing
    (NaN), for code that fills missing values.
    """
    if isinstance(value, (str, bytes)):
        raise InvalidTypeError(f"{name} must be numeric; got a string")
    if np.ma.isMaskedArray(value):
        return _unmasked(value, name, masked)
    value, _ = split_labels(value, name)  # a pandas column that is no number, by name
    try:
        array = np.asarray(value)
    except ValueError:
        raise InvalidValueError(f"{name} is ragged: its rows differ in length") from None
    kind = array.dtype.kind
    if kind == "O":
        try:
            return array.astype(np.float64)
        except (TypeError, ValueError):
            raise InvalidTypeError(f"{name} must hold numbers only") from None
    if kind not in "biuf":
        raise InvalidTypeError(f"{name} must be numeric; got values of type {array.dtype}")
    return array


def _unmasked(value, name, masked):
    """A masked array's values, with its masked ones refused or made NaN."""
    hidden = np.ma.getmaskarray(value)
    data = as_numeric_array(np.ma.getdata(value), name)
    if not hidden.any():
        return data
    if masked == "missing":
        return np.where(hidden, np.nan, data.astype(np.float64))
    first = tuple(int(i) for i in np.unravel_index(int(np.flatnonzero(hidden)[0]), hidden.shape))
    where = {
        2: lambda: f"observation {first[0]}, column {first[1]}",
        1: lambda: f"position {first[0]}",
    }.get(hidden.ndim, lambda: f"index {first}")()
    count = int(hidden.sum())
    raise NonFiniteValueError(
        f"{name} is a masked array with {counted(count, 'masked value')} "
        f"(the first at {where}); a masked value is missing: fill it, "
        f"or pass the signal to detect with missing='interpolate'",
        first[0] if len(first) == 1 else first,
    )


def _surely_finite(array):
    """Whether a non-empty array holds finite values only: its least and its
    greatest value carry any NaN or infinity along."""
    return bool(array.size and np.isfinite(array.min()) and np.isfinite(array.max()))


def check_finite(array, name):
    """Raise NonFiniteValueError naming the first NaN or infinity, in row order."""
    if _surely_finite(array):
        return
    bad = np.flatnonzero(~np.isfinite(array))
    if bad.size:
        position = np.unravel_index(bad[0], array.shape)
        value = array[position]
        if array.ndim == 2:
            where = f"observation {position[0]}, column {position[1]}"
            position = (int(position[0]), int(position[1]))
        else:
            where = f"position {position[0]}"
            position = int(position[0])
        raise NonFiniteValueError(
            f"{name} holds {value} at {where}; only finite values can be segmented", position
        )


def check_no_overflow(array, name, weights=None):
    """Refuse values whose (weighted) squares overflow: every cost would be inf or NaN.

    A least-squares cost also squares a segment's sum (of weighted values),
    which can overflow where every square does not: the squared sums of
    absolute values over the whole signal bound it.
    """
    if (
        weights is None
        and array.size
        and _surely_below(array.shape, max(abs(float(array.min())), abs(float(array.max()))))
    ):
        return
    with np.errstate(over="ignore", invalid="ignore"):
        magnitude = np.abs(array)
        if weights is None:
            total = np.einsum("ij,ij->", array, array)
            sums = magnitude.sum(axis=0)
        else:
            total = np.einsum("ij,ij,i->", array, array, weights)
            sums = weights @ magnitude
        total += float(sums @ sums)
    if not np.isfinite(total):
        raise InvalidValueError(
            f"{name} is too large in magnitude (its sum of squares "
            f"overflows double precision); rescale it"
        )


def _surely_below(shape, largest):
    """Whether n x d values of magnitude at most ``largest`` keep the overflow
    check's total, n d largest^2 + d (n largest)^2, far from overflowing
    (a factor 8 above the rounding of its sums)."""
    n, d = shape[0], int(np.prod(shape[1:]))
    with np.errstate(over="ignore", invalid="ignore"):
        total = np.float64(largest) ** 2 * np.float64(n * d + d * float(n) * n)
    return bool(total < np.finfo(np.float64).max / 8)


#: Mean square below which a column's deviations lose precision: the smallest
#: normal double.  Below it their squares fall among the subnormal numbers, whose
#: rounding error is no longer small next to the squares themselves.
SMALLEST_MEAN_SQUARE = float(np.finfo(np.float64).tiny)
#: Deviations no larger than this share of a column's largest magnitude are the
#: rounding of a constant (a few thousand units in the last place): the column
#: costs nothing, whatever its scale.
ROUNDING_SHARE = 2.0**-40


def check_not_too_small(
    array, name, remedy="rescale it (detect standardises a signal first unless scale=False)"
):
    """Refuse columns that vary by so little that their squares lose precision.

    A constant column is fine (it costs nothing anywhere), and so is one
    that varies only by the rounding of a constant (``ROUNDING_SHARE``, as the
    differences of an exact line do); one that varies more needs the mean
    square of its deviations from its mean to be a normal double, or every
    cost and noise level is computed from rounding alone.
    """
    if array.ndim == 2 and array.size and _surely_varied(array):
        return
    deviations = array - array.mean(axis=0)
    spread = np.max(np.abs(deviations), axis=0)
    varies = spread > ROUNDING_SHARE * np.max(np.abs(array), axis=0)
    with np.errstate(under="ignore"):
        small = varies & (np.mean(deviations * deviations, axis=0) < SMALLEST_MEAN_SQUARE)
    if small.any():
        column = int(np.flatnonzero(small)[0])
        raise InvalidValueError(
            f"{name} is too small in magnitude (column {column} varies by "
            f"about {float(spread[column]):.3g}, "
            f"whose squares underflow double precision); {remedy}"
        )


_ROWS_AT_A_TIME = 8192


def _surely_varied(array):
    """Whether every column of a finite (n, d) array spreads far beyond both
    limits of :func:`check_not_too_small`: its range at least 2^-16 of its
    magnitude, far above the rounding of its mean, and a quarter of it, which
    the largest deviation exceeds, with a square a thousand times the smallest
    normal double times n (so the mean square is no smaller). Read along the
    columns of transposed copies of a few thousand rows at a time: reductions
    down the rows of a C array are slow, and a copy of it all costs its pages."""
    low = np.full(array.shape[1], np.inf)
    high = -low
    for first in range(0, array.shape[0], _ROWS_AT_A_TIME):
        columns = np.ascontiguousarray(array[first : first + _ROWS_AT_A_TIME].T)
        low = np.minimum(low, columns.min(axis=1))
        high = np.maximum(high, columns.max(axis=1))
    with np.errstate(over="ignore", invalid="ignore"):
        width = high - low
        wide = width >= 2.0**-16 * np.maximum(np.abs(low), np.abs(high))
        square = (width / 4) ** 2 / array.shape[0] >= 1024 * SMALLEST_MEAN_SQUARE
    return bool(np.all(wide & square))


def as_signal(signal, name="signal", check_magnitude=True, fresh=True):
    """The signal as a fresh C-ordered float64 (n, d) array; 1-D means d = 1.

    ``check_magnitude``: refuse values whose squares overflow or lose their
    precision (see :func:`check_no_overflow` and :func:`check_not_too_small`):
    every cost of such a signal is infinite or rounding.  Off only for code
    that rescales the signal first, or draws it.  ``fresh=False``: the
    signal itself where it is such an array already, for code that only
    reads it (a long signal's copy costs its pages).
    """
    array = as_numeric_array(signal, name)
    if array.ndim == 1:
        array = array[:, np.newaxis]
    elif array.ndim != 2:
        raise InvalidValueError(
            f"{name} must be 1-D or 2-D (n_samples, n_dims); got {array.ndim} dimensions"
        )
    n, d = array.shape
    if n == 0:
        raise InvalidValueError(f"{name} is empty: it has no observations")
    if d == 0:
        raise InvalidValueError(f"{name} is empty: its observations have no columns")
    if n > INT_MAX or d > INT_MAX:
        raise InvalidValueError(f"{name} of shape {array.shape} is too large for 32-bit sizes")
    array = np.array(array, dtype=np.float64, order="C", copy=True if fresh else None)
    check_finite(array, name)
    if check_magnitude:
        check_no_overflow(array, name)
        check_not_too_small(array, name)
    return array


def as_vector(values, name, length=None):
    """A fresh float64 1-D array of finite values, of the given length if set."""
    array = as_numeric_array(values, name)
    if array.ndim != 1:
        raise InvalidValueError(f"{name} must be one-dimensional; got shape {array.shape}")
    if length is not None and array.shape[0] != length:
        raise InvalidValueError(f"{name} must hold {length} values; got {array.shape[0]}")
    if array.shape[0] == 0:
        raise InvalidValueError(f"{name} is empty")
    array = np.array(array, dtype=np.float64)
    check_finite(array, name)
    return array


#: The most items a message or summary lists before it says how many it left out.
LISTED_ITEMS = 12


def listed(texts, limit=LISTED_ITEMS):
    """Texts on one line, separated by commas: the first ``limit`` and how many more."""
    texts = list(texts)
    if len(texts) <= limit:
        return ", ".join(texts)
    return ", ".join(texts[:limit]) + f", ... ({len(texts) - limit} more, {len(texts)} in all)"


def counted(n, word):
    """'1 segment', '2 segments': a count in a message."""
    return f"{n} {word}" + ("" if n == 1 else "s")


def is_integer(value):
    """Whether value is a whole number: an Integral but not a bool, nor a numpy
    time delta, which numpy files under the signed integers."""
    return isinstance(value, numbers.Integral) and not isinstance(
        value, (bool, np.bool_, np.timedelta64)
    )


def as_int(value, name, minimum=None, maximum=None, why=""):
    """An int within [minimum, maximum]; `why` explains the upper limit."""
    if not is_integer(value):
        _refuse(name, "be an integer", repr(value), InvalidTypeError)
    value = int(value)
    if minimum is not None and value < minimum:
        _refuse(name, f"be at least {minimum}", value)
    if maximum is not None and value > maximum:
        _refuse(name, f"be at most {maximum}{why}", value)
    return value


#: Deprecated names of counts: old name -> (name, how much more the old one counts).
RENAMED_COUNTS = {"max_segments": ("max_change_points", 1), "n_splits": ("n_change_points", 0)}


def _caller_level():
    """The ``stacklevel`` at which a warning names the first frame outside the package."""
    package = os.path.dirname(os.path.abspath(__file__)) + os.sep
    frame, level = sys._getframe(2), 2
    while frame is not None and frame.f_code.co_filename.startswith(package):
        frame, level = frame.f_back, level + 1
    return level


def uses_old_name(value, name, old_value, old_name, instead="", required=True):
    """Whether a caller gave ``old_name``, a deprecated name of ``name``
    (warning that it is, ``instead`` saying how the two relate), rather than
    ``name``: not both, and one of them when ``required``."""
    if old_value is None:
        if value is None and required:
            raise InvalidTypeError(f"{name} is required")
        return False
    if value is not None:
        raise InvalidTypeError(f"give {name} only; {old_name} is its deprecated name")
    warnings.warn(
        f"{old_name} is deprecated; give {name}{instead} instead",
        DeprecationWarning,
        stacklevel=_caller_level(),
    )
    return True


def as_segments(max_change_points, max_segments, limit, why=""):
    """The number of segments K a programme's tables cover, at most ``limit``:
    ``max_change_points`` + 1, or the deprecated ``max_segments`` (K itself)."""
    if uses_old_name(
        max_change_points, "max_change_points", max_segments, "max_segments", " (one less)"
    ):
        return as_int(max_segments, "max_segments", minimum=1, maximum=limit, why=why)
    return 1 + as_int(max_change_points, "max_change_points", minimum=0, maximum=limit - 1, why=why)


def as_jobs(value, cores, default):
    """Threads for one signal's call from ``n_jobs``: a count of at least 1,
    -1 for every core, or None for ``default`` (a callable giving the count,
    called only then)."""
    if value is None:
        return default()
    if is_integer(value) and int(value) == -1:
        return cores
    return as_int(
        value,
        "n_jobs",
        minimum=1,
        maximum=INT_MAX,
        why=" (or -1 for every core, None for the default)",
    )


def as_min_size(value, n_samples):
    """A minimum segment length that a signal of ``n_samples`` observations can hold."""
    return as_int(
        value,
        "min_size",
        minimum=1,
        maximum=n_samples,
        why=f" (the signal has {counted(n_samples, 'observation')})",
    )


def as_real(value, name):
    """A real number as a float (bools refused)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        _refuse(name, "be a number", repr(value), InvalidTypeError)
    return float(value)


def as_positive(value, name):
    """A positive, finite float."""
    value = as_real(value, name)
    if not (np.isfinite(value) and value > 0):
        _refuse(name, "be positive and finite", value)
    return value


def as_penalty(value):
    """A finite penalty of at least zero."""
    value = as_real(value, "pen")
    if not (np.isfinite(value) and value >= 0):
        _refuse("pen", "be finite and not negative", value)
    return value


def as_weights(weights, n):
    """Observation weights: n positive finite values, all ones when None.

    A zero weight is refused along with negative ones: a segment made only of
    zero-weight observations has no defined cost (0/0), and the greedy and
    restricted programmes would then compare NaNs.
    """
    if weights is None:
        return np.ones(n)
    weights = as_vector(weights, "weights", length=n)
    bad = np.flatnonzero(weights <= 0)
    if bad.size:
        i = int(bad[0])
        if np.all(weights == 0):
            raise InvalidValueError("weights sum to zero; at least one must be positive")
        raise InvalidValueError(f"weights must be positive; got {weights[i]} at position {i}")
    return weights


def as_candidates(candidates, n):
    """Strictly increasing int32 positions in 0..n-1 that end at n - 1."""
    array = as_numeric_array(candidates, "candidates")
    if array.ndim != 1 or array.shape[0] == 0:
        raise InvalidValueError("candidates must be a non-empty 1-D sequence of positions")
    if array.dtype.kind == "f":
        check_finite(array, "candidates")
        if np.any(array != np.round(array)):
            raise InvalidTypeError("candidates must be whole numbers (observation indices)")
    # Range first: a huge position would not survive the cast to integers.
    outside = np.flatnonzero((array < 0) | (array > n - 1))
    if outside.size:
        i = int(outside[0])
        raise InvalidValueError(f"candidates[{i}] = {array[i]} is out of range 0..{n - 1}")
    array = array.astype(np.int64)
    steps = np.flatnonzero(np.diff(array) <= 0)
    if steps.size:
        i = int(steps[0]) + 1
        raise InvalidValueError(
            f"candidates must be strictly increasing: candidates[{i}] = "
            f"{array[i]} follows {array[i - 1]}"
        )
    if array[-1] != n - 1:
        raise InvalidValueError(
            f"candidates must end at the last observation, {n - 1}; the last is {array[-1]}"
        )
    return array.astype(np.int32)
