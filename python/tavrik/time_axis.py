"""Time labels of a signal: a pandas index, or the time column of a file.

Segmentation works on positions; these helpers keep what the positions stand
for (dates, timestamps, numbers) next to them, so results can be read in the
caller's own terms.  pandas is only touched when the caller already uses it:
a signal can only be a pandas object if pandas is imported.
"""

import dataclasses
import functools
import sys
import warnings
from dataclasses import dataclass
from typing import Optional

import numpy as np

from .errors import InvalidTypeError, InvalidValueError


@dataclass(frozen=True)
class Labels:
    """What the rows and columns of a signal are called.

    Attributes:
        times: one label per observation (a pandas Index: dates, timestamps
            or numbers), or None when the observations are only positions.
        columns: one name per column, or None.
    """

    times: object = None
    columns: Optional[list] = None

    def time_of(self, positions):
        """The labels of ``positions``; the positions themselves without labels."""
        if self.times is None:
            return [int(p) for p in positions]
        return list(self.times[np.asarray(positions, dtype=np.int64)])

    def column_names(self, n_columns):
        """A name for every column: its own, or "column j"."""
        if self.columns is not None:
            return [str(name) for name in self.columns]
        return [f"column {j}" for j in range(n_columns)]


NO_LABELS = Labels()

#: Steps of at least 28 days that differ by at most 31/28 (with a day to spare for a
#: leap year) are calendar months, quarters or years: regular.
CALENDAR_MONTH = (np.timedelta64(28, "D"), 31 / 28 + 1 / 365)


def _pandas():
    return sys.modules.get("pandas")


def is_pandas(signal):
    # pandas may be half-imported by another thread: a pandas object exists
    # only once its classes do.
    kinds = tuple(getattr(_pandas(), name, None) for name in ("Series", "DataFrame"))
    return None not in kinds and isinstance(signal, kinds)


def split_labels(signal, name="signal"):
    """(values, Labels) of a signal: a DataFrame's or Series' index is its time axis.

    Anything else comes back unchanged, without labels.  A DataFrame column
    that does not hold numbers is refused by name, with how to make it the
    index when it holds dates.
    """
    if not is_pandas(signal):
        return signal, NO_LABELS
    pandas = _pandas()
    if isinstance(signal, pandas.Series):
        frame = signal.to_frame()
        columns = None if signal.name is None else [signal.name]
    else:
        frame = signal
        columns = list(signal.columns)
    # By position: a DataFrame may name two columns alike, and frame[name] is then a frame.
    for position, column in enumerate(frame.columns):
        dtype = frame.iloc[:, position].dtype
        if pandas.api.types.is_bool_dtype(dtype) or pandas.api.types.is_numeric_dtype(dtype):
            if not pandas.api.types.is_complex_dtype(dtype):
                continue
        if pandas.api.types.is_datetime64_any_dtype(dtype):
            what, hint = "dates", f"; make it the time axis with .set_index({column!r})"
        elif _dates_as_text(frame.iloc[:, position]):
            what, hint = (
                f"dates as text ({frame.iloc[:, position].dropna().iloc[0]!r})",
                f"; make it the time axis with .set_index(pandas.to_datetime(frame[{column!r}]))",
            )
        else:
            what, hint = f"values of type {dtype}", ""
        label = (
            f"column {column!r} of the {name}"
            if isinstance(signal, pandas.DataFrame)
            else f"the {name}"
        )
        raise InvalidTypeError(f"{label} holds {what}, not numbers{hint}")
    values = frame.to_numpy(dtype=np.float64, na_value=np.nan)
    times = signal.index
    if isinstance(times, pandas.RangeIndex) and times.start == 0 and times.step == 1:
        times = None  # the default index: positions already
    return values, Labels(times=times, columns=columns)


def _dates_as_text(column, sample=5):
    """Whether the first values of a column of text read as dates."""
    pandas = _pandas()
    values = column.dropna().iloc[:sample]
    if values.empty or not all(isinstance(v, str) for v in values):
        return False
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pandas.to_datetime(values)
    except (ValueError, TypeError, OverflowError):
        return False
    return True


def time_numbers(times):
    """Float time values of labels, for interpolation: seconds for dates, else the numbers."""
    dates = as_datetimes(times)
    if dates is not None:
        # Microseconds: the unit that spans any calendar date.
        microseconds = dates[0].astype("datetime64[us]").astype(np.int64)
        return (microseconds - microseconds[0]).astype(np.float64) / 1e6
    values = np.asarray(times)
    if values.dtype.kind not in "biuf":
        raise InvalidValueError("the time labels must be dates or numbers to interpolate in time")
    return values.astype(np.float64)


def as_datetimes(times):
    """(datetime64 array, time zone or None) of dates, timestamps or periods (months,
    quarters: their starts); None for others.

    numpy has no time zones: a zone-aware pandas index, which would become
    an array of objects, comes back in UTC (which never goes back, as a
    clock does when summer time ends) with its zone beside it.
    """
    pandas = _pandas()
    dtype = getattr(times, "dtype", None)
    if pandas is not None and isinstance(dtype, pandas.PeriodDtype):
        return pandas.PeriodIndex(times).to_timestamp().to_numpy(), None
    if pandas is not None and dtype is not None and pandas.api.types.is_datetime64_any_dtype(dtype):
        index = pandas.DatetimeIndex(times)
        if index.tz is None:
            return index.to_numpy(), None
        return index.tz_convert("UTC").tz_localize(None).to_numpy(), index.tz
    values = np.asarray(times)
    return (values, None) if values.dtype.kind == "M" else None


def spacing_note(times):
    """A note when the steps between time labels differ, or None when they are even."""
    if times is None or len(times) < 3:
        return None
    pandas = _pandas()
    if isinstance(times, pandas.DatetimeIndex):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the coming change of infer_freq's return type
            if pandas.infer_freq(times) is not None:
                return None
        steps = pandas.Series(times).diff().iloc[1:]
        low, high = steps.min(), steps.max()
        if low >= CALENDAR_MONTH[0] and high <= low * CALENDAR_MONTH[1]:
            return None  # months, quarters or years: as even as the calendar allows
        return (
            f"time steps are irregular, from {_duration(low)} to {_duration(high)}; "
            f"segments are counted in observations"
        )
    steps = np.diff(time_numbers(times))
    if np.allclose(steps, steps[0], rtol=1e-9, atol=0):
        return None
    return (
        f"time steps are irregular, from {steps.min():g} to {steps.max():g}; segments "
        f"are counted in observations"
    )


def _duration(delta):
    """A time step in words: '1 day', '2 hours', '31 days'."""
    seconds = delta.total_seconds()
    for unit, size in (("day", 86400), ("hour", 3600), ("minute", 60), ("second", 1)):
        if seconds >= size or unit == "second":
            count = seconds / size
            text = f"{count:g}"
            return f"{text} {unit}" + ("" if text == "1" else "s")
    return str(delta)


def check_time_order(times, name="time labels"):
    """Refuse labels that go back in time; ties are allowed."""
    numbers = time_numbers(times)
    if np.isnan(numbers).any():
        raise InvalidValueError(
            f"{name} hold a missing value at position {int(np.flatnonzero(np.isnan(numbers))[0])}"
        )
    back = np.flatnonzero(np.diff(numbers) < 0)
    if back.size:
        i = int(back[0]) + 1
        raise InvalidValueError(
            f"{name} go back in time at position {i}: {times[i]} follows {times[i - 1]}"
        )


def with_labels(outcome, labels):
    """The result(s) of a segmentation carrying ``labels``."""
    if isinstance(outcome, tuple):
        return tuple(with_labels(part, labels) for part in outcome)
    if dataclasses.is_dataclass(outcome) and hasattr(outcome, "labels"):
        return dataclasses.replace(outcome, labels=labels)
    return outcome


def labelled(function):
    """Let ``function(signal, ...)`` take a pandas signal: its index and column
    names come back on the result (``result.times``, ``result.change_times(k)``)."""

    @functools.wraps(function)
    def wrapper(signal, *args, **kwargs):
        values, labels = split_labels(signal)
        outcome = function(values, *args, **kwargs)
        return outcome if labels is NO_LABELS else with_labels(outcome, labels)

    return wrapper
