"""The seeded generators: reproducible, well-formed, true to their change points."""

import doctest

import numpy as np
import pytest

from tavrik import datasets
from tavrik.errors import InvalidTypeError, InvalidValueError

GENERATORS = {
    "constant": lambda **o: datasets.piecewise_constant(
        o.pop("n", 200), o.pop("k", 3), o.pop("d", 2), **o
    ),
    "linear": lambda **o: datasets.piecewise_linear(
        o.pop("n", 200), o.pop("k", 3), o.pop("d", 2), **o
    ),
    "walk": lambda **o: datasets.random_walk(o.pop("n", 200), o.pop("d", 2), **o),
}
NOISES = [
    {},
    {"ar": 0.7},
    {"df": 3},
    {"outliers": 0.05},
    {"period": 12.5, "amplitude": 2.0},
    {"noise": [0.1, 5.0]},
    {"noise": 0},
]


@pytest.mark.parametrize("name", GENERATORS)
def test_a_seed_gives_the_same_signal_and_another_seed_another(name):
    make = GENERATORS[name]
    first, again, other = make(seed=5), make(seed=5), make(seed=6)
    assert first.signal.tobytes() == again.signal.tobytes()
    assert first.change_points == again.change_points
    assert first.signal.tobytes() != other.signal.tobytes()
    # A Generator is drawn from: two calls on one continue its stream.
    rng = np.random.default_rng(5)
    assert make(seed=rng).signal.tobytes() == first.signal.tobytes()
    assert make(seed=rng).signal.tobytes() != first.signal.tobytes()


@pytest.mark.parametrize("name", GENERATORS)
@pytest.mark.parametrize("n, d", [(1, 1), (7, 1), (200, 3)])
def test_shapes_and_types(name, n, d):
    options = {"n": n, "d": d, "seed": 0}
    if name != "walk":
        options["k"] = min(3, n - 1)
    signal, change_points = GENERATORS[name](**options)
    assert signal.shape == (n, d) and signal.dtype == np.float64 and signal.flags.c_contiguous
    assert np.all(np.isfinite(signal))
    assert isinstance(change_points, list) and all(type(c) is int for c in change_points)


@pytest.mark.parametrize("name", ["constant", "linear"])
@pytest.mark.parametrize("seed", range(30))
def test_drawn_change_points_respect_the_segment_length(name, seed):
    rng = np.random.default_rng(seed)
    n, k = int(rng.integers(1, 300)), int(rng.integers(0, 6))
    min_size = int(rng.integers(1, n // (k + 1) + 1)) if n >= k + 1 else 1
    if (k + 1) * min_size > n:
        k = 0
    _, points = GENERATORS[name](n=n, k=k, min_size=min_size, seed=seed)
    lengths = np.diff([0, *points, n])
    assert len(points) == k and np.all(lengths >= min_size)
    # By default every segment holds at least half the mean length.
    _, points = GENERATORS[name](n=n, k=k, seed=seed)
    assert np.all(np.diff([0, *points, n]) >= max(1, n // (2 * (k + 1))))


def test_every_placement_is_drawn_when_the_room_is_tight():
    # n = 6, min_size 2, two change points: the only placement is [2, 4];
    # one observation more leaves three, and all three come up.
    assert datasets.piecewise_constant(6, 2, min_size=2, seed=0).change_points == [2, 4]
    seen = {
        tuple(datasets.piecewise_constant(7, 2, min_size=2, seed=s).change_points)
        for s in range(60)
    }
    assert seen == {(2, 4), (2, 5), (3, 5)}


@pytest.mark.parametrize("noise", NOISES, ids=lambda o: ",".join(o) or "gaussian")
def test_the_clean_part_is_exact_between_the_change_points(noise):
    """Without noise the signal is the steps (or lines) themselves; noise adds only noise."""
    x, points = datasets.piecewise_constant(300, [100, 180], 2, noise=0, seed=1)
    bounds = [0, *points, 300]
    for a, b in zip(bounds[:-1], bounds[1:]):
        assert np.all(x[a:b] == x[a])
    jumps = np.abs(np.diff(x[[0, 100, 180]], axis=0)) / 3.0
    assert set(jumps.ravel()) <= {1.0, 2.0}
    assert np.all(np.sign(np.diff(x[[0, 100, 180]], axis=0)) == [[1, 1], [-1, -1]])
    noisy = datasets.piecewise_constant(300, [100, 180], 2, seed=1, **noise).signal
    assert noisy.shape == x.shape and (noise.get("noise") == 0) == np.array_equal(noisy, x)

    line, _ = datasets.piecewise_linear(300, [100], 1, slopes=[0.0, 0.5], noise=0, seed=1)
    assert np.all(line[:100] == 0) and np.array_equal(line[100:, 0], 0.5 * np.arange(1, 201))


def test_noise_has_the_scale_asked_for():
    x, _ = datasets.piecewise_constant(20000, [], 3, noise=[0.5, 1.0, 4.0], seed=2)
    np.testing.assert_allclose(x.std(axis=0), [0.5, 1.0, 4.0], rtol=0.03)
    ar, _ = datasets.piecewise_constant(20000, [], ar=0.8, seed=2)
    assert ar.std() == pytest.approx(1.0, rel=0.05)
    assert np.corrcoef(ar[1:, 0], ar[:-1, 0])[0, 1] == pytest.approx(0.8, abs=0.02)
    # t with 3 degrees of freedom: beyond 6 about 1 value in 110 (Gaussian: 2 in 10**9).
    t, _ = datasets.piecewise_constant(20000, [], df=3, seed=2)
    assert np.mean(np.abs(t) > 6) == pytest.approx(0.0092, rel=0.25)
    walk, _ = datasets.random_walk(20000, 2, step=[1.0, 3.0], seed=2)
    np.testing.assert_allclose(np.diff(walk, axis=0).std(axis=0), [1.0, 3.0], rtol=0.03)


def test_outliers_are_isolated_spikes_of_the_size_asked():
    clean, _ = datasets.piecewise_constant(5000, [2500], 2, noise=[1.0, 2.0], seed=3)
    spiky, truth = datasets.piecewise_constant(
        5000, [2500], 2, noise=[1.0, 2.0], seed=3, outliers=0.01, outlier_size=50.0
    )
    assert truth == [2500]
    moved = spiky != clean
    assert moved.mean() == pytest.approx(0.01, rel=0.25)
    np.testing.assert_array_equal(
        np.abs(spiky - clean)[moved], np.where(moved, [50.0, 100.0], 0)[moved]
    )
    assert set(np.sign(spiky - clean)[moved]) == {-1.0, 1.0}


def test_a_season_is_a_sine_of_the_period():
    x, points = datasets.piecewise_constant(100, [], noise=0, period=20, amplitude=3.0)
    assert points == []
    np.testing.assert_allclose(
        x[:, 0], 3.0 * np.sin(2 * np.pi * np.arange(100) / 20), atol=0, rtol=0
    )


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: datasets.piecewise_constant(0, 1), InvalidValueError, "n must be at least 1"),
        (lambda: datasets.piecewise_constant(10.0, 1), InvalidTypeError, "n must be an integer"),
        (
            lambda: datasets.piecewise_constant(10, 1, 0),
            InvalidValueError,
            "n_dims must be at least",
        ),
        (
            lambda: datasets.piecewise_constant(10, -1),
            InvalidValueError,
            "change_points must be at",
        ),
        (
            lambda: datasets.piecewise_constant(10, 4, min_size=3),
            InvalidValueError,
            "4 change points need at least 15 observations",
        ),
        (lambda: datasets.piecewise_constant(10, [5, 3]), InvalidValueError, "segment 1 is 5..3"),
        (lambda: datasets.piecewise_constant(10, [0]), InvalidValueError, "within 1..9"),
        (lambda: datasets.piecewise_constant(10, [10]), InvalidValueError, "segment 1 is 10..10"),
        (
            lambda: datasets.piecewise_constant(10, [4], min_size=5),
            InvalidValueError,
            "at least 5 observations; segment 0 is 0..4",
        ),
        (lambda: datasets.piecewise_constant(10, [2.5]), InvalidTypeError, "whole numbers"),
        (lambda: datasets.piecewise_constant(10, "3"), InvalidTypeError, "a count or a sequence"),
        (
            lambda: datasets.piecewise_constant(10, [5], min_size=0),
            InvalidValueError,
            "min_size must be at least 1",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], change_size=0),
            InvalidValueError,
            "change_size must be pos",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], means=[1.0]),
            InvalidValueError,
            r"means must have shape \(2, 1\)",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], 2, means=np.zeros((2, 3))),
            InvalidValueError,
            r"shape \(2, 2\).*got \(2, 3\)",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], means=[0.0, np.nan]),
            InvalidValueError,
            "means holds nan",
        ),
        (
            lambda: datasets.piecewise_linear(10, [5], slopes=[0.0]),
            InvalidValueError,
            r"slopes must have shape \(2, 1\)",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], noise=-1),
            InvalidValueError,
            "noise must not be negative",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], 2, noise=[1, 2, 3]),
            InvalidValueError,
            "noise must hold 2 values",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], noise="1"),
            InvalidTypeError,
            "noise must be",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], ar=1.0),
            InvalidValueError,
            "strictly between -1 and 1",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], ar=np.nan),
            InvalidValueError,
            "ar must be finite",
        ),
        (lambda: datasets.piecewise_constant(10, [5], df=0), InvalidValueError, "df must be pos"),
        (
            lambda: datasets.piecewise_constant(10, [5], outliers=1.5),
            InvalidValueError,
            r"probability in \[0, 1\]",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], outlier_size=-2),
            InvalidValueError,
            "outlier_size must be positive",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], period=0),
            InvalidValueError,
            "period must be positive",
        ),
        (
            lambda: datasets.piecewise_constant(10, [5], period=4, amplitude=None),
            InvalidTypeError,
            "amplitude must be a number",
        ),
        (lambda: datasets.random_walk(10, step=-1.0), InvalidValueError, "step must not be neg"),
        (lambda: datasets.random_walk(10, seed=-1), InvalidValueError, "seed must be at least 0"),
        (lambda: datasets.random_walk(10, seed=1.5), InvalidTypeError, "seed must be None, an int"),
        (
            lambda: datasets.random_walk(10, seed=True),
            InvalidTypeError,
            "seed must be None, an int",
        ),
    ],
)
def test_bad_arguments_are_refused_in_the_package_errors(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_the_examples_in_the_docstrings_hold():
    assert doctest.testmod(datasets).failed == 0
