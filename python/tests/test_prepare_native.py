"""The library's signal preparation (Call_PrepareSignal, Call_Standardise,
Call_MedianHeuristic) against the numpy code it replaced (reference/prepare.py):
bitwise on seeded random signals with the awkward cases mixed in, through the
package's functions and through the entry points themselves."""

import numpy as np
import pytest

import tavrik
from tavrik import native
from tavrik.errors import InvalidValueError
from tavrik.selection.pipeline import remove_spikes, standardise

from reference import prepare as reference

# Compared with numpy: run again under each of its CPU dispatches (make test-numpy-dispatch).
pytestmark = pytest.mark.numpy_reference

SENTINEL = -1.2345e300
SEEDS = range(60)


def awkward_signal(seed):
    """An (n, d) signal of 1 to a few thousand observations, each column of its own
    magnitude (down to 1e-150, up to 1e150), with some of: ties, a constant
    column, signed zeros, steps, a trend and spikes."""
    rng = np.random.default_rng(seed)
    n = (
        int(rng.choice([1, 2, 3, 4, 5, 6, 7, 9, 17, 130, 1000, 1001]))
        if seed % 3 == 0
        else int(rng.integers(1, 3500))
    )
    d = int(rng.integers(1, 5))
    x = rng.standard_normal((n, d))
    x += np.repeat(rng.standard_normal((4, d)) * 4, -(-n // 4), axis=0)[:n]  # steps
    if rng.random() < 0.3:
        x += np.linspace(0, 5, n)[:, np.newaxis]
    if rng.random() < 0.4:
        x = np.round(x * 2) / 2  # ties, zeros of either sign
        x[rng.random((n, d)) < 0.1] = -0.0
    if rng.random() < 0.2:
        x[:, int(rng.integers(d))] = rng.choice([0.0, -0.0, 3.0, 1e-300])
    spikes = rng.random((n, d)) < 0.02
    x[spikes] += rng.choice([-1, 1], size=spikes.sum()) * 40
    return x * rng.choice([1e-150, 1e-8, 1.0, 1e8, 1e150], size=d)


def prepared(x, scale, out=None):
    out = np.full_like(x, SENTINEL) if out is None else out
    native.call(
        "Call_PrepareSignal",
        native.doubles(x),
        native.int_ref(x.shape[0]),
        native.int_ref(x.shape[1]),
        native.int_ref(scale),
        native.doubles(out),
    )
    return out


def bits(a):
    return np.asarray(a, dtype=np.float64).tobytes()


@pytest.mark.parametrize("seed", SEEDS)
def test_preparation_is_bitwise_numpys(seed):
    x = awkward_signal(seed)
    given = x.copy()
    scaled = reference.standardise(x)
    assert bits(standardise(x)) == bits(scaled)
    assert bits(remove_spikes(scaled)) == bits(reference.remove_spikes(scaled))
    for scale in (0, 1):
        want = reference.remove_spikes(scaled if scale else x)
        assert bits(prepared(x, scale)) == bits(want)
        in_place = x.copy()
        prepared(in_place, scale, out=in_place)
        assert bits(in_place) == bits(want)
    assert bits(x) == bits(given)


@pytest.mark.parametrize("seed", SEEDS)
def test_median_heuristic_is_bitwise_numpys(seed):
    x = reference.standardise(awkward_signal(seed))
    assert bits(tavrik.median_heuristic(x)) == bits(reference.median_heuristic(x))
    assert bits(tavrik.median_heuristic(x, per_dimension=True)) == bits(
        reference.median_heuristic(x, per_dimension=True)
    )


@pytest.mark.parametrize("n", [1001, 1002, 1998, 2000, 2997, 12345, 100_000])
def test_median_heuristic_reads_the_rows_numpy_spaces(n):
    """The rows kept on long signals: linspace rounded half to even, as numpy does.
    Rows of their own index and noise make another choice of rows show in the median."""
    x = np.c_[np.arange(n), np.random.default_rng(n).standard_normal(n)]
    assert bits(tavrik.median_heuristic(x)) == bits(reference.median_heuristic(x))
    assert bits(tavrik.median_heuristic(x, per_dimension=True)) == bits(
        reference.median_heuristic(x, per_dimension=True)
    )


def test_spikes_are_replaced_and_the_rest_kept():
    x = np.random.default_rng(3).standard_normal((200, 1))
    x[100:] += 4.0  # a step stays
    x[[50, 120, 121]] += 30.0
    out = prepared(x, 0)
    median = reference.running_median(x)
    np.testing.assert_array_equal(out[[50, 120, 121]], median[[50, 120, 121]])
    keep = np.setdiff1d(np.arange(200), [50, 120, 121])
    np.testing.assert_array_equal(out[keep], x[keep])
    # A column whose values mostly equal their running medians has no robust noise: kept.
    smooth = np.sin(np.arange(200) / 7.0)[:, np.newaxis]
    smooth[50] += 30.0
    np.testing.assert_array_equal(prepared(smooth, 0), smooth)


@pytest.mark.parametrize(
    "entry_point, options",
    [
        ("Call_PrepareSignal", (0,)),
        ("Call_PrepareSignal", (1,)),
        ("Call_Standardise", ()),
        ("Call_MedianHeuristic", (0,)),
        ("Call_MedianHeuristic", (1,)),
    ],
)
@pytest.mark.parametrize(
    "n, d, bad",
    [(0, 1, None), (5, 0, None), (-1, 2, None), (4, 2, np.nan), (4, 2, np.inf), (1, 1, -np.inf)],
)
def test_invalid_arguments_write_nothing(entry_point, options, n, d, bad):
    x = np.ones((max(n, 1), max(d, 1)))
    if bad is not None:
        x[-1, -1] = bad
    out = np.full(x.size, SENTINEL)
    with pytest.raises(InvalidValueError, match=entry_point):
        native.call(
            entry_point,
            native.doubles(x),
            native.int_ref(n),
            native.int_ref(d),
            *(native.int_ref(o) for o in options),
            native.doubles(out),
        )
    assert np.all(out == SENTINEL)


def test_the_package_checks_stay():
    with pytest.raises(InvalidValueError):
        standardise(np.zeros((0, 2)))
    with pytest.raises(InvalidValueError):
        remove_spikes([1.0, np.nan])
    with pytest.raises(InvalidValueError):
        remove_spikes([1e200, -1e200])  # squares overflow
    with pytest.raises(InvalidValueError):
        tavrik.median_heuristic([[1.0, np.inf]])
    # Standardising takes any finite magnitude: it scales by a power of two first.
    assert bits(standardise([1e300, -1e300])) == bits([[1.0], [-1.0]])
