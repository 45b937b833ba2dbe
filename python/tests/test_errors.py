"""Every bad input gets a TavrikError naming the problem; nothing reaches the library."""

import numpy as np
import pytest

import tavrik
from tavrik import InvalidTypeError, InvalidValueError, NonFiniteValueError, TavrikError

GOOD = np.arange(12.0).reshape(6, 2)
kseg, bseg, rseg = (
    tavrik.kernel_segmentation,
    tavrik.binary_segmentation,
    tavrik.restricted_segmentation,
)

CASES = [
    # signals, for every function
    (lambda f: f("abc"), InvalidTypeError, "string"),
    (lambda f: f([["a", "b"], ["c", "d"]]), InvalidTypeError, "numeric"),
    (lambda f: f([1.0, {}, 2.0]), InvalidTypeError, "numbers only"),
    (lambda f: f([1.0, None, 2.0]), NonFiniteValueError, "nan at observation 1"),
    (lambda f: f(np.array([1 + 2j, 3j])), InvalidTypeError, "numeric"),
    (lambda f: f([[1.0, 2.0], [3.0]]), InvalidValueError, "ragged"),
    (lambda f: f([]), InvalidValueError, "empty"),
    (lambda f: f(np.zeros((5, 0))), InvalidValueError, "no columns"),
    (lambda f: f(np.zeros((2, 2, 2))), InvalidValueError, "1-D or 2-D"),
    (
        lambda f: f([[0.0, 1.0], [2.0, np.nan], [1.0, 1.0]]),
        NonFiniteValueError,
        "nan at observation 1, column 1",
    ),
    (lambda f: f([0.0, 1.0, -np.inf]), NonFiniteValueError, "-inf at observation 2, column 0"),
    (lambda f: f([1e200, 2e200, 3.0]), InvalidValueError, "too large"),
]


@pytest.mark.parametrize("make,error,message", CASES)
@pytest.mark.parametrize(
    "function",
    [
        lambda s: kseg(s, max_change_points=0),
        lambda s: bseg(s, 1),
        lambda s: rseg(s, [2], max_change_points=0),
        lambda s: tavrik.KernelCPD().fit(s),
        lambda s: tavrik.plot_segmentation(s, []),
    ],
    ids=["kernel", "binseg", "restricted", "estimator", "plot"],
)
def test_bad_signals(make, error, message, function):
    with pytest.raises(error, match=message) as info:
        make(function)
    assert isinstance(info.value, TavrikError)


def test_error_family_subclasses_builtin_exceptions():
    assert issubclass(InvalidValueError, ValueError)
    assert issubclass(NonFiniteValueError, ValueError)
    assert issubclass(InvalidTypeError, TypeError)
    with pytest.raises(NonFiniteValueError) as info:
        kseg([1.0, 2.0, np.nan, 4.0], max_change_points=0)
    assert info.value.position == (2, 0)


PARAMETER_CASES = [
    (lambda: kseg(GOOD, max_change_points=-1), "max_change_points must be at least 0"),
    (lambda: kseg(GOOD, max_change_points=6), "max_change_points must be at most 5"),
    (lambda: kseg(GOOD, max_change_points=3, min_size=2), "at most 3 segments of min_size 2"),
    (lambda: kseg(GOOD, max_change_points=0, min_size=0), "min_size must be at least 1"),
    (lambda: kseg(GOOD, max_change_points=0, min_size=7), "min_size must be at most 6"),
    (lambda: kseg(GOOD, max_change_points=2.0), "max_change_points must be an integer"),
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="cosine"),
        "kernel must be one of 'linear', 'gaussian', 'gaussian_sum', 'energy', 'rbf'; got 'cosine'",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, bandwidth=0.0),
        "bandwidth must be positive and finite",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, bandwidth=-1.0),
        "bandwidth must be positive and finite",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, bandwidth=np.inf),
        "bandwidth must be positive and finite",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, bandwidth=np.nan),
        "bandwidth must be positive and finite",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="gaussian_sum", bandwidth=[1.0, 0.0]),
        "positive",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="gaussian_sum", bandwidth=[1.0]),
        "must hold 2 values",
    ),
    (lambda: kseg(GOOD, max_change_points=1, kernel="energy", alpha=0.0), "alpha must be positive"),
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="energy", alpha=2.5),
        r"alpha must lie in \(0, 2\]",
    ),
    (lambda: bseg(GOOD, 6), "n_change_points must be at most 5"),
    (lambda: bseg(GOOD, -1), "n_change_points must be at least 0"),
    (lambda: bseg(GOOD, 2, weights=[1, 1, -1, 1, 1, 1]), "positive; got -1.0 at position 2"),
    (lambda: bseg(GOOD, 2, weights=[1, 1, 0, 1, 1, 1]), "positive; got 0.0 at position 2"),
    (lambda: bseg(GOOD, 2, weights=np.zeros(6)), "sum to zero"),
    (lambda: bseg(GOOD, 2, weights=[1, 1, 1]), "must hold 6 values"),
    (lambda: bseg(GOOD, 2, weights=[1, 1, np.nan, 1, 1, 1]), "nan at position 2"),
    (
        lambda: rseg(GOOD, [1, 3, 2, 5], max_change_points=1),
        r"strictly increasing: candidates\[2\] = 2 follows 3",
    ),
    (lambda: rseg(GOOD, [1, 1, 5], max_change_points=1), "strictly increasing"),
    (
        lambda: rseg(GOOD, [1, 3, 6], max_change_points=1),
        r"candidates\[2\] = 6 is out of range 0..5",
    ),
    (lambda: rseg(GOOD, [-1, 5], max_change_points=1), "out of range"),
    (
        lambda: rseg(GOOD, [9.223372036854776e18], max_change_points=0),
        r"candidates\[0\] = 9.2\d*e\+18 is out of range",
    ),
    (lambda: rseg(GOOD, [1, 3], max_change_points=1), "must end at the last observation, 5"),
    (lambda: rseg(GOOD, [], max_change_points=0), "non-empty"),
    (lambda: rseg(GOOD, [1.5, 5], max_change_points=0), "whole numbers"),
    (lambda: rseg(GOOD, [2, 5], max_change_points=2), "max_change_points must be at most 1"),
    (lambda: rseg(GOOD, [2, 5], max_change_points=0, weights=[1, 1, 1, 1, 1, -2]), "positive"),
    (lambda: tavrik.gaussian_block_sums([1.0, 2.0], 0.0), "bandwidth must be positive"),
    (lambda: tavrik.gaussian_block_sums(GOOD, 1.0), "one-dimensional"),
    (lambda: tavrik.gaussian_block_sums([1.0, 2.0, 3.0], 1.0).cell(1, 1), "j must be at least 2"),
    (lambda: kseg(GOOD, max_change_points=2).change_points(3), "k must be at most 2"),
    # numpy files its time deltas under the integers, but int() cannot take them
    (
        lambda: kseg(GOOD, max_change_points=np.timedelta64(2, "s")),
        "max_change_points must be an integer",
    ),
    (lambda: tavrik.f1_score([[np.timedelta64(0, "s")]], []), "integer positions"),
    (lambda: tavrik.covering([[1]], [], np.timedelta64(3, "s")), "n_samples must be a positive"),
]


@pytest.mark.parametrize("call,message", PARAMETER_CASES)
def test_bad_parameters(call, message):
    with pytest.raises(TavrikError, match=message):
        call()


# Every choice among names, whichever layer checks it, is refused in one shape.
CHOICE_CASES = [
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="rbf2"),
        "kernel must be one of 'linear', 'gaussian', 'gaussian_sum', 'energy', 'rbf'; got 'rbf2'",
    ),
    (
        lambda: tavrik.KernelCPD(kernel="rbf2"),
        "kernel must be one of 'linear', 'gaussian', 'rbf', 'gaussian_sum', 'energy', 'cosine'; got 'rbf2'",
    ),
    (
        lambda: tavrik.segment_many([GOOD], "fast"),
        "method must be one of 'kernel', 'binseg', 'restricted', 'trend'; got 'fast'",
    ),
    (
        lambda: tavrik.segment_many([GOOD], "kernel", errors="ignore"),
        "errors must be one of 'raise', 'collect'; got 'ignore'",
    ),
    (
        lambda: tavrik.select_segments(kseg(GOOD, max_change_points=1), "aic", GOOD),
        "selection must be one of 'bic', 'slope'; got 'aic'",
    ),
    (
        lambda: tavrik.detect(GOOD, missing="drop"),
        "missing must be one of 'error', 'interpolate'; got 'drop'",
    ),
    (
        lambda: tavrik.detect(GOOD, representation=["levels"]),
        "representation must be one of 'auto', 'levels', 'trends', 'differences', 'spread', 'seasonal', 'covariance', 'regimes'; got ['levels']",
    ),
    (
        lambda: tavrik.selection.noise_variance(GOOD, estimate="mad"),
        "estimate must be one of 'long_run', 'differences'; got 'mad'",
    ),
    (
        lambda: tavrik.selection.noise_variance(GOOD, around="medians"),
        "around must be one of 'means', 'lines'; got 'medians'",
    ),
    (
        lambda: tavrik.selection.slope_heuristic(np.ones(8), 20, calibration="knee"),
        "calibration must be one of 'fit', 'jump'; got 'knee'",
    ),
    (
        lambda: tavrik.methods.run("binseg", GOOD, 1, min_size=2),
        "an option of method 'binseg' must be one of 'weights'; got 'min_size'",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, kernel="energy", alpha=2.5),
        "alpha must lie in (0, 2] for the energy kernel; got 2.5",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, min_size=7),
        "min_size must be at most 6 (the signal has 6 observations); got 7",
    ),
    # Counts of one read in the singular.
    (
        lambda: kseg(GOOD[:1], max_change_points=0, min_size=2),
        "min_size must be at most 1 (the signal has 1 observation); got 2",
    ),
    (
        lambda: kseg(GOOD, max_change_points=1, min_size=6),
        "max_change_points must be at most 0 (a signal of 6 "
        "observations holds at most 1 segment of min_size 6); "
        "got 1",
    ),
    (
        lambda: rseg(GOOD, [5], max_change_points=1),
        "max_change_points must be at most 0 (there is 1 candidate segment end); got 1",
    ),
    (
        lambda: bseg(GOOD[:2], 2),
        "n_change_points must be at most 1 (a signal of 2 observations has 1 place to cut); got 2",
    ),
]


@pytest.mark.parametrize("call,message", CHOICE_CASES)
def test_one_message_shape(call, message):
    with pytest.raises(InvalidValueError) as info:
        call()
    assert str(info.value) == message
