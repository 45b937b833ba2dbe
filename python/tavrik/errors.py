"""Exceptions raised for input that Tavrik cannot segment.

Every problem with what a caller passes in raises a subclass of
:class:`TavrikError`.  The subclasses also derive from the built-in exception
a Python programmer expects (``ValueError`` for a bad value, ``TypeError`` for
a bad kind of object), so existing ``except ValueError`` handlers keep working.
"""


class TavrikError(Exception):
    """Base class of every error that Tavrik raises for bad input."""


class InvalidValueError(TavrikError, ValueError):
    """An argument has the right type but a value Tavrik cannot use."""


class InvalidTypeError(TavrikError, TypeError):
    """An argument is not of a kind Tavrik can use (e.g. strings, complex)."""


class NonFiniteValueError(InvalidValueError):
    """An array holds NaN or an infinity; ``position`` is the first such index."""

    # position defaults so that the error unpickles (from its message alone,
    # then its attributes) when it comes back from a worker process.
    def __init__(self, message, position=None):
        super().__init__(message)
        self.position = position


class UnsupportedParameterError(InvalidValueError):
    """A parameter that cannot mean here what it means in ruptures."""


class Cancelled(Exception):
    """A long call stopped because its :class:`tavrik.Progress` was cancelled.

    Not a :class:`TavrikError`: nothing was wrong with the input.
    """


class BadSegmentationParameters(InvalidValueError):
    """No segmentation satisfies the request: too many change points for the
    signal's length under ``min_size`` and ``jump`` (ruptures' name)."""


class ConcurrentFitError(TavrikError, RuntimeError):
    """A thread predicts after its own fit while another thread's fit has replaced it."""
