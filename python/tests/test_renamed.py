"""Names that changed: each old spelling still works, warns, and means what it meant."""

import warnings

import numpy as np
import pytest

import tavrik
from tavrik import InvalidTypeError, datasets, methods

X = np.r_[np.zeros(12), np.full(12, 4.0), np.ones(12)] + np.sin(np.arange(36.0))
ENDS = np.append(np.arange(3, 35, 4), 35)

# (old spelling, the same call in the current names)
SAME_CALLS = {
    "kernel, K by position": (
        lambda: tavrik.kernel_segmentation(X, 4, "linear", None, 1.0, 2),
        lambda: tavrik.kernel_segmentation(X, max_change_points=3, kernel="linear", min_size=2),
    ),
    "kernel, max_segments": (
        lambda: tavrik.kernel_segmentation(X, max_segments=3, kernel="energy"),
        lambda: tavrik.kernel_segmentation(X, max_change_points=2, kernel="energy"),
    ),
    "restricted, K by position": (
        lambda: tavrik.restricted_segmentation(X, ENDS, 5, np.linspace(1, 2, 36)),
        lambda: tavrik.restricted_segmentation(
            X, ENDS, max_change_points=4, weights=np.linspace(1, 2, 36)
        ),
    ),
    "trend, K by position": (
        lambda: tavrik.trend_segmentation(X, 3, 4, 2),
        lambda: tavrik.trend_segmentation(X, max_change_points=2, min_size=4, jump=2),
    ),
    "binseg, n_splits": (
        lambda: tavrik.binary_segmentation(X, n_splits=3),
        lambda: tavrik.binary_segmentation(X, n_change_points=3),
    ),
    "batch, max_segments": (
        lambda: tavrik.segment_many([X, -X], "kernel", progress=False, max_segments=3)[1],
        lambda: tavrik.segment_many([X, -X], "kernel", progress=False, max_change_points=2)[1],
    ),
}


def _same(old, new):
    if isinstance(new, datasets.Dataset):
        np.testing.assert_array_equal(old.signal, new.signal)
        assert old.change_points == new.change_points
        return
    np.testing.assert_array_equal(old.costs, new.costs)
    for k in range(len(new.costs)):
        assert old.change_points(k) == new.change_points(k)


@pytest.mark.parametrize("case", SAME_CALLS)
def test_an_old_spelling_warns_and_gives_the_same_result(case):
    old, new = SAME_CALLS[case]
    with pytest.warns(DeprecationWarning, match="deprecated") as caught:
        before = old()
    # The warning points at the caller, not at the package.
    assert all(w.filename == __file__ for w in caught)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        now = new()
    _same(before, now)


@pytest.mark.parametrize(
    "make, default",
    [(datasets.piecewise_constant, 3.0), (datasets.piecewise_linear, 0.1)],
)
def test_datasets_take_the_change_size_by_its_old_name(make, default):
    with pytest.warns(DeprecationWarning, match="jump is deprecated; give change_size"):
        old = make(200, 3, 2, jump=1.5, seed=4)
    _same(old, make(200, 3, 2, change_size=1.5, seed=4))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _same(make(200, 3, seed=5), make(200, 3, change_size=default, seed=5))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: tavrik.kernel_segmentation(X), "max_change_points is required"),
        (lambda: tavrik.binary_segmentation(X), "n_change_points is required"),
        (
            lambda: tavrik.kernel_segmentation(X, 3, max_change_points=2),
            "give max_change_points only; max_segments is its deprecated name",
        ),
        (
            lambda: tavrik.binary_segmentation(X, 2, n_splits=2),
            "give n_change_points only",
        ),
        (
            lambda: datasets.piecewise_constant(50, 2, change_size=1.0, jump=1.0),
            "give change_size only",
        ),
    ],
)
def test_a_count_is_given_once(call, message):
    with pytest.raises(InvalidTypeError, match=message):
        call()


def test_an_old_value_is_checked_under_its_own_name():
    with (
        pytest.warns(DeprecationWarning),
        pytest.raises(ValueError, match="max_segments must be at most 6"),
    ):
        tavrik.kernel_segmentation(X[:6], 7)


def test_methods_offer_neither_count_as_an_option():
    for method in methods.METHODS.values():
        assert not {"max_segments", "n_splits", "max_change_points", "n_change_points"} & set(
            method.options
        ), method.name
