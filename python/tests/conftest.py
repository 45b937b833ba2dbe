import os

import numpy as np
import pytest

import tavrik

# The sanitizer run (make sanitize) points the tests at an instrumented build
# and preloads the sanitizer runtime, which worker processes inherit.
if os.environ.get("TAVRIK_TEST_LIBRARY"):
    tavrik.load_library(os.environ["TAVRIK_TEST_LIBRARY"])


def piecewise_signal(seed, change_points, n, d=2, step=3.0, noise=0.5):
    """Piecewise-constant means with Gaussian noise: continuous values, so no ties."""
    rng = np.random.default_rng(seed)
    bounds = [0] + list(change_points) + [n]
    means = rng.standard_normal((len(bounds) - 1, d)) * step
    x = np.concatenate([np.repeat(means[i:i + 1], b - a, axis=0)
                        for i, (a, b) in enumerate(zip(bounds[:-1], bounds[1:]))])
    return x + noise * rng.standard_normal(x.shape)


def kinked(seed, n=240, kink=120, slope=0.5):
    """Flat, then rising ``slope`` a step from ``kink`` on, plus Gaussian noise of variance 1."""
    time = np.arange(n)
    return (np.where(time < kink, 0.0, slope * (time - kink + 1))
            + np.random.default_rng(seed).normal(size=n))


@pytest.fixture
def clear_signal():
    """Three large, unambiguous mean shifts in two dimensions."""
    x = np.zeros((120, 2))
    x[40:80, 0] = 10.0
    x[80:, 1] = -10.0
    x += 0.1 * np.random.default_rng(7).standard_normal(x.shape)
    return x, [40, 80]


def run_cli(argv, capsys):
    """(exit status, stdout, stderr) of the tavrik command, usage errors included."""
    from tavrik.cli import main
    try:
        status = main([str(a) for a in argv])
    except SystemExit as exit:
        status = exit.code
    out, err = capsys.readouterr()
    return status, out, err
