"""Seeded synthetic signals whose change points are known.

Every generator returns a :class:`Dataset`, a named pair ``(signal,
change_points)``: the signal as a float64 array of shape (n, n_dims), and the
true change points as a list of ints (indices of the first observation of each
new segment, as everywhere in Tavrik).  The same arguments and seed give the
same signal, bit for bit: the tests and benchmarks rely on it.

Signals: :func:`piecewise_constant` (steps), :func:`piecewise_linear`
(kinks of a continuous trend), :func:`random_walk`; the first two take
Gaussian, heavy-tailed or AR(1) noise, per-column noise levels, gross outliers
and a season.  :func:`recording`: regimes of a repeated pattern, a sine or
AR(1) noise that differ in shape, period or spectrum, not in level.  ruptures' generators by their names and signatures, returning
``(signal, breakpoints)`` as ruptures does: :func:`pw_constant`,
:func:`pw_normal`, :func:`pw_linear`, :func:`pw_wavy`.

Example:
    >>> from tavrik import datasets
    >>> signal, change_points = datasets.piecewise_constant(300, 2, n_dims=3, seed=0)
    >>> signal.shape, len(change_points)
    ((300, 3), 2)
"""

import numbers
from typing import List, NamedTuple

import numpy as np

from .checks import as_int, as_vector, is_integer, uses_old_name
from .errors import InvalidTypeError, InvalidValueError


class Dataset(NamedTuple):
    """A generated signal and its true change points."""

    #: float64 array of shape (n, n_dims).
    signal: np.ndarray
    #: increasing positions in 1..n-1, each the first observation of a new segment.
    change_points: List[int]


def piecewise_constant(
    n,
    change_points,
    n_dims=1,
    *,
    min_size=None,
    change_size=None,
    means=None,
    noise=1.0,
    df=None,
    ar=0.0,
    outliers=0.0,
    outlier_size=10.0,
    period=None,
    amplitude=1.0,
    seed=None,
    jump=None,
):
    """Means that change at the change points, plus noise.

    Args:
        n: number of observations.
        change_points: how many change points to place at random, or their
            positions (increasing, in 1..n-1).
        n_dims: number of columns.
        min_size: least number of observations in a segment; by default
            half the mean segment length for placed change points, 1 for
            given ones (given ones are checked against it).
        change_size: at each change point the mean of every column moves
            by ``change_size`` (default 3) times 1 or 2, drawn at random, up
            and down in turn, so that no change is smaller than
            ``change_size`` and the level stays bounded.
        means: the segment means instead, of shape (segments, n_dims).
        noise: scale of the noise, one value or one per column (the
            standard deviation when Gaussian); 0 gives the clean signal.
        df: Student's t noise with this many degrees of freedom instead of
            Gaussian, for heavy tails; ``noise`` is then the scale of the t
            distribution.
        ar: AR(1) coefficient of the noise, in (-1, 1).  The noise keeps
            the variance it has without it: the first value as drawn, the
            later innovations scaled by sqrt(1 - ar**2).
        outliers: probability that a value (each independently) becomes a
            gross outlier: ``outlier_size`` times its column's noise scale
            added, of a random sign.  Outliers are no change points.
        outlier_size: see ``outliers``.
        period: when set, a season ``amplitude * sin(2 pi t / period)`` is
            added to every column; a season is no change either.
        amplitude: see ``period``.
        seed: None (fresh entropy), a non-negative integer, or a
            ``numpy.random.Generator``, which is drawn from and so advanced.
            The same arguments and seed give the same signal, bit for bit.
        jump: deprecated name of ``change_size`` (``jump`` is the grid
            step of the methods).

    Returns:
        A :class:`Dataset` ``(signal, change_points)``.

    Example:
        >>> from tavrik import datasets
        >>> x, truth = datasets.piecewise_constant(240, [60, 150], ar=0.5, seed=1)
        >>> x.shape, truth
        ((240, 1), [60, 150])
    """
    size = _change_size(change_size, jump, 3.0)
    rng, points, levels = _steps(n, change_points, n_dims, min_size, size, means, "means", seed)
    return _noisy(levels, points, rng, noise, df, ar, outliers, outlier_size, period, amplitude)


def piecewise_linear(
    n,
    change_points,
    n_dims=1,
    *,
    min_size=None,
    change_size=None,
    slopes=None,
    noise=1.0,
    df=None,
    ar=0.0,
    outliers=0.0,
    outlier_size=10.0,
    period=None,
    amplitude=1.0,
    seed=None,
    jump=None,
):
    """A continuous trend whose slope changes at the change points, plus noise.

    The trend rises by its segment's slope at every observation, the first
    included: it is the running sum of the slopes.

    Args:
        n, change_points, n_dims, min_size: as for :func:`piecewise_constant`.
        change_size: the first segment is flat; at each change point the
            slope of every column changes by ``change_size`` (default 0.1)
            times 1 or 2, drawn at random, up and down in turn.
        slopes: the segment slopes instead, of shape (segments, n_dims); one
            slope and no change point make a straight line.
        noise, df, ar, outliers, outlier_size, period, amplitude, seed, jump:
            as for :func:`piecewise_constant`.

    Returns:
        A :class:`Dataset` ``(signal, change_points)``.

    Example:
        >>> from tavrik import datasets
        >>> x, truth = datasets.piecewise_linear(240, [120], slopes=[0.0, 0.5], seed=1)
        >>> x.shape, truth
        ((240, 1), [120])
    """
    size = _change_size(change_size, jump, 0.1)
    rng, points, slopes = _steps(n, change_points, n_dims, min_size, size, slopes, "slopes", seed)
    return _noisy(
        np.cumsum(slopes, axis=0),
        points,
        rng,
        noise,
        df,
        ar,
        outliers,
        outlier_size,
        period,
        amplitude,
    )


def random_walk(n, n_dims=1, *, step=1.0, seed=None):
    """The running sum of Gaussian steps: no change point.

    A walk wanders like a signal whose level shifts everywhere; a detector
    should leave it whole, or read it through its differences.

    Args:
        n: number of observations.
        n_dims: number of columns.
        step: standard deviation of the steps, one value or one per column.
        seed: None, a non-negative integer or a numpy Generator.

    Returns:
        A :class:`Dataset` ``(signal, [])``.

    Example:
        >>> from tavrik import datasets
        >>> x, truth = datasets.random_walk(500, n_dims=2, seed=3)
        >>> x.shape, truth
        ((500, 2), [])
    """
    n, n_dims, rng = _sizes(n, n_dims, seed)
    step = _scales(step, "step", n_dims)
    return Dataset(np.cumsum(step * rng.standard_normal((n, n_dims)), axis=0), [])


#: The families of :func:`recording`.
RECORDING_KINDS = ("pattern", "sine", "ar")


def recording(
    n,
    change_points,
    n_dims=1,
    *,
    kind="pattern",
    period=None,
    jitter=0.1,
    noise=0.1,
    ar=0.7,
    min_size=None,
    seed=None,
):
    """A recording whose regimes differ in shape, period or spectrum, at one level.

    Args:
        n: number of observations.
        change_points: how many change points to place at random, or their
            positions (increasing, in 1..n-1); 0 gives a stationary signal.
        n_dims: number of columns, each with its own patterns.
        kind: "pattern" (default): each regime repeats its own smooth random
            pattern (a Gaussian random walk of ``period`` steps, centred and
            scaled to unit spread), every repetition stretched by up to
            ``jitter`` of its length and scaled by up to ``jitter`` at
            random; "sine": a sine of the regime's period at a random phase;
            "ar": AR(1) noise, its coefficient ``ar`` in the even regimes and
            ``-ar`` in the odd ones (the same spread, another spectrum).
        period: the first regime's period in observations (default 40);
            later regimes take it times a factor drawn in [1.5, 2.5], up and
            down in turn, for "sine", and new patterns of the same length
            for "pattern".
        jitter: the pattern's random stretch and scale, in [0, 1).
        noise: standard deviation of Gaussian noise added (the patterns and
            sines have unit spread or amplitude).
        ar: the AR(1) coefficient of "ar", strictly between -1 and 1.
        min_size: as :func:`piecewise_constant`.

    Example::

        signal, points = datasets.recording(20000, 3, kind="pattern", seed=1)
    """
    n, n_dims, rng = _sizes(n, n_dims, seed)
    if kind not in RECORDING_KINDS:
        raise InvalidValueError(f"kind must be one of {', '.join(RECORDING_KINDS)}; got {kind!r}")
    period = 40.0 if period is None else _positive(period, "period")
    jitter = _real(jitter, "jitter")
    if not 0 <= jitter < 1:
        raise InvalidValueError(f"jitter must lie in [0, 1), got {jitter}")
    noise = _scales(noise, "noise", n_dims)
    ar = _real(ar, "ar")
    if not -1 < ar < 1:
        raise InvalidValueError(f"ar must lie strictly between -1 and 1, got {ar}")
    points = _change_points(change_points, n, min_size, rng)
    bounds = [0, *points, n]
    signal = np.empty((n, n_dims))
    for column in range(n_dims):
        length = period
        for regime, (start, stop) in enumerate(zip(bounds[:-1], bounds[1:])):
            size = stop - start
            if kind == "pattern":
                values = _repeated_pattern(size, max(2, int(round(length))), jitter, rng)
            elif kind == "sine":
                if regime > 0:
                    factor = rng.uniform(1.5, 2.5)
                    length = length * factor if regime % 2 == 1 else length / factor
                values = np.sin(2 * np.pi * np.arange(size) / length + rng.uniform(0, 2 * np.pi))
            else:
                values = _ar_noise(size, ar if regime % 2 == 0 else -ar, rng)
            signal[start:stop, column] = values
    return Dataset(signal + noise * rng.standard_normal((n, n_dims)), points)


def _repeated_pattern(size, period, jitter, rng):
    """size values repeating one random pattern of period values, each time
    stretched and scaled by up to jitter."""
    pattern = np.cumsum(rng.standard_normal(period))
    pattern -= pattern.mean()
    pattern /= pattern.std() or 1.0
    grid = np.arange(period)
    pieces, filled = [], 0
    while filled < size:
        length = max(2, int(round(period * rng.uniform(1 - jitter, 1 + jitter))))
        pieces.append(
            np.interp(np.linspace(0, period - 1, length), grid, pattern)
            * rng.uniform(1 - jitter, 1 + jitter)
        )
        filled += length
    return np.concatenate(pieces)[:size]


def _ar_noise(size, coefficient, rng):
    """Stationary unit-variance AR(1) noise."""
    values = rng.standard_normal(size)
    innovation = np.sqrt(1 - coefficient**2)
    for t in range(1, size):
        values[t] = coefficient * values[t - 1] + innovation * values[t]
    return values


def _change_size(change_size, jump, default):
    """``change_size``, or its deprecated name ``jump``, or ``default``."""
    if uses_old_name(change_size, "change_size", jump, "jump", required=False):
        return jump
    return default if change_size is None else change_size


def _steps(n, change_points, n_dims, min_size, change_size, given, name, seed):
    """(generator, change points, per observation the segment's value, given or drawn)."""
    n, n_dims, rng = _sizes(n, n_dims, seed)
    points = _change_points(change_points, n, min_size, rng)
    if given is None:
        values = _alternating_levels(points, n_dims, change_size, rng)
    else:
        values = _per_segment(given, name, len(points) + 1, n_dims)
    return rng, points, np.repeat(values, np.diff([0, *points, n]), axis=0)


def _sizes(n, n_dims, seed):
    return as_int(n, "n", minimum=1), as_int(n_dims, "n_dims", minimum=1), _generator(seed)


def _generator(seed):
    if seed is None or isinstance(seed, np.random.Generator):
        return np.random.default_rng(seed)
    if not is_integer(seed):
        raise InvalidTypeError(f"seed must be None, an integer or a numpy Generator, got {seed!r}")
    return np.random.default_rng(as_int(seed, "seed", minimum=0))


def _change_points(change_points, n, min_size, rng):
    """Sorted positions in 1..n-1, segments of at least min_size; drawn when given a count."""
    if min_size is not None:
        min_size = as_int(min_size, "min_size", minimum=1)
    if is_integer(change_points):
        count = as_int(change_points, "change_points", minimum=0)
        if min_size is None:
            min_size = max(1, n // (2 * (count + 1)))
        slack = n - (count + 1) * min_size
        if slack < 0:
            raise InvalidValueError(
                f"{count} change points need at least "
                f"{(count + 1) * min_size} observations with "
                f"min_size={min_size}, got n={n}"
            )
        if count == 0:
            return []
        # Uniform over every placement: `count` distinct draws among slack + count
        # slots, less the draws before each, are the slack given out before each point.
        before = np.sort(rng.choice(slack + count, size=count, replace=False)) - np.arange(count)
        return [int(b) + (i + 1) * min_size for i, b in enumerate(before)]
    if isinstance(change_points, (str, bytes)) or not hasattr(change_points, "__len__"):
        raise InvalidTypeError(
            f"change_points must be a count or a sequence of positions, got {change_points!r}"
        )
    points = list(change_points)
    if not all(is_integer(c) for c in points):
        raise InvalidTypeError(f"change_points must be whole numbers, got {points!r}")
    points = [int(c) for c in points]
    bounds = [0, *points, n]
    shortest = 1 if min_size is None else min_size
    for i, (start, stop) in enumerate(zip(bounds[:-1], bounds[1:])):
        if stop - start < shortest:
            raise InvalidValueError(
                f"change_points must increase within 1..{n - 1} leaving segments of at least "
                f"{shortest} observations; segment {i} is {start}..{stop}"
            )
    return points


def _alternating_levels(points, n_dims, change_size, rng):
    """Cumulative changes of change_size * (1 or 2) per column, up at odd change points, down at even."""
    size = _positive(change_size, "change_size")
    levels = np.zeros((len(points) + 1, n_dims))
    for i in range(len(points)):
        levels[i + 1] = levels[i] + size * (1 if i % 2 == 0 else -1) * rng.choice([1, 2], n_dims)
    return levels


def _per_segment(values, name, segments, n_dims):
    array = np.asarray(values)
    if array.ndim == 1 and n_dims == 1:
        array = array[:, np.newaxis]
    if array.shape != (segments, n_dims):
        raise InvalidValueError(
            f"{name} must have shape ({segments}, {n_dims}): one row per "
            f"segment, one column per dimension; got {array.shape}"
        )
    return as_vector(array.ravel(), name).reshape(segments, n_dims)


def _noisy(clean, points, rng, noise, df, ar, outliers, outlier_size, period, amplitude):
    """The clean signal plus the noise of the keywords, all checked before any draw."""
    n, n_dims = clean.shape
    scale = _scales(noise, "noise", n_dims)
    df = None if df is None else _positive(df, "df")
    ar = _real(ar, "ar")
    if not -1 < ar < 1:
        raise InvalidValueError(f"ar must lie strictly between -1 and 1, got {ar}")
    outliers = _real(outliers, "outliers")
    if not 0 <= outliers <= 1:
        raise InvalidValueError(f"outliers must be a probability in [0, 1], got {outliers}")
    outlier_size = _positive(outlier_size, "outlier_size")
    if period is not None:
        period, amplitude = _positive(period, "period"), _real(amplitude, "amplitude")

    draws = rng.standard_normal((n, n_dims)) if df is None else rng.standard_t(df, (n, n_dims))
    if ar != 0:
        innovation = np.sqrt(1 - ar**2)
        for t in range(1, n):
            draws[t] = ar * draws[t - 1] + innovation * draws[t]
    signal = clean + scale * draws
    if outliers > 0:
        hit = rng.random((n, n_dims)) < outliers
        sign = rng.choice([-1.0, 1.0], (n, n_dims))
        signal += np.where(hit, sign * outlier_size * scale, 0.0)
    if period is not None:
        signal += amplitude * np.sin(2 * np.pi * np.arange(n) / period)[:, np.newaxis]
    return Dataset(signal, points)


def _real(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise InvalidTypeError(f"{name} must be a number, got {value!r}")
    value = float(value)
    if not np.isfinite(value):
        raise InvalidValueError(f"{name} must be finite, got {value}")
    return value


def _positive(value, name):
    value = _real(value, name)
    if value <= 0:
        raise InvalidValueError(f"{name} must be positive, got {value}")
    return value


def _scales(value, name, n_dims):
    """One scale per column, from one value or one per column."""
    if np.ndim(value) == 0:
        values = np.full(n_dims, _real(value, name))
    else:
        values = as_vector(value, name, length=n_dims)
    if np.any(values < 0):
        raise InvalidValueError(f"{name} must not be negative, got {value!r}")
    return values


# ruptures' generators, by their names and signatures.  Each returns (signal, breakpoints):
# the breakpoints are the change points followed by n_samples, as ruptures' estimators
# report them.  Change points are placed as by :func:`piecewise_constant`.


def _breakpoints(n_samples, n_bkps, rng):
    return _change_points(as_int(n_bkps, "n_bkps", minimum=0), n_samples, None, rng) + [n_samples]


def _noise(rng, shape, noise_std):
    """Gaussian noise of standard deviation noise_std; none for None or 0."""
    if noise_std is None or noise_std == 0:
        return np.zeros(shape)
    return _positive(noise_std, "noise_std") * rng.standard_normal(shape)


def pw_constant(n_samples=200, n_features=1, n_bkps=3, noise_std=None, delta=(1, 10), seed=None):
    """Piecewise constant signal of shape (n_samples, n_features) and its breakpoints.

    At each change point every column's mean moves by a size drawn uniformly
    in ``delta`` = (smallest, largest), up or down at random; Gaussian noise
    of standard deviation ``noise_std`` (none when None).
    """
    n_samples, n_features, rng = _sizes(n_samples, n_features, seed)
    low, high = (_real(d, "delta") for d in delta)
    if not 0 <= low <= high:
        raise InvalidValueError(
            f"delta must be (smallest, largest) jump with 0 <= smallest <= largest; got {delta!r}"
        )
    bkps = _breakpoints(n_samples, n_bkps, rng)
    jumps = rng.uniform(low, high, (len(bkps), n_features)) * rng.choice(
        [-1, 1], (len(bkps), n_features)
    )
    jumps[0] = 0.0
    means = np.cumsum(jumps, axis=0)
    signal = np.repeat(means, np.diff([0, *bkps]), axis=0)
    return signal + _noise(rng, signal.shape, noise_std), bkps


def pw_normal(n_samples=200, n_bkps=3, seed=None):
    """Two-dimensional centred Gaussian signal whose correlation flips sign at each change
    point (0.9, then -0.9, ...), and its breakpoints."""
    n_samples, _, rng = _sizes(n_samples, 2, seed)
    bkps = _breakpoints(n_samples, n_bkps, rng)
    signal = np.empty((n_samples, 2))
    for i, (start, stop) in enumerate(zip([0, *bkps[:-1]], bkps)):
        rho = 0.9 if i % 2 == 0 else -0.9
        signal[start:stop] = rng.multivariate_normal([0, 0], [[1, rho], [rho, 1]], stop - start)
    return signal, bkps


def pw_linear(n_samples=200, n_features=1, n_bkps=3, noise_std=None, seed=None):
    """A response linear in ``n_features`` Gaussian covariates, with coefficients that change
    at each change point: shape (n_samples, n_features + 1), the response first (as the
    "linear" cost reads it), and its breakpoints."""
    n_samples, n_features, rng = _sizes(n_samples, n_features, seed)
    coefficients, bkps = pw_constant(n_samples, n_features, n_bkps, seed=rng)
    covariates = rng.standard_normal((n_samples, n_features))
    response = np.sum(coefficients * covariates, axis=1)
    response += _noise(rng, n_samples, noise_std)
    return np.column_stack([response, covariates]), bkps


def pw_wavy(n_samples=200, n_bkps=3, noise_std=None, seed=None):
    """One-dimensional sum of two sines whose frequencies change at each change point
    (shape (n_samples,)), and its breakpoints."""
    n_samples, _, rng = _sizes(n_samples, 1, seed)
    bkps = _breakpoints(n_samples, n_bkps, rng)
    frequencies = rng.uniform(0.02, 0.2, (len(bkps), 2))
    per_sample = np.repeat(frequencies, np.diff([0, *bkps]), axis=0)
    # The phase accumulates, so the signal stays continuous where the frequencies change.
    phase = 2 * np.pi * np.cumsum(per_sample, axis=0)
    signal = np.sin(phase[:, 0]) + np.sin(phase[:, 1])
    return signal + _noise(rng, n_samples, noise_std), bkps
