import os

import numpy as np
import pytest

import tavrik
from tavrik import datasets

# The sanitizer run (make sanitize) points the tests at an instrumented build
# and preloads the sanitizer runtime, which worker processes inherit.
if os.environ.get("TAVRIK_TEST_LIBRARY"):
    tavrik.load_library(os.environ["TAVRIK_TEST_LIBRARY"])


def piecewise_signal(seed, change_points, n, d=2, step=3.0, noise=0.5):
    """Segment means drawn independently, N(0, step**2), in Gaussian noise: no ties."""
    rng = np.random.default_rng(seed)
    means = rng.standard_normal((len(change_points) + 1, d)) * step
    return datasets.piecewise_constant(
        n, change_points, d, means=means, noise=noise, seed=rng
    ).signal


def kinked(seed, n=240, kink=120):
    """Flat, then rising 0.5 a step from ``kink`` on, plus Gaussian noise of variance 1."""
    return datasets.piecewise_linear(n, [kink], slopes=[0.0, 0.5], seed=seed).signal


@pytest.fixture
def clear_signal():
    """Three large, unambiguous mean shifts in two dimensions."""
    return datasets.piecewise_constant(
        120, [40, 80], 2, means=[[0, 0], [10, 0], [0, -10]], noise=0.1, seed=7
    )


def run_cli(argv, capsys):
    """(exit status, stdout, stderr) of the tavrik command, usage errors included."""
    from tavrik.cli import main

    try:
        status = main([str(a) for a in argv])
    except SystemExit as exit:
        status = exit.code
    out, err = capsys.readouterr()
    return status, out, err
