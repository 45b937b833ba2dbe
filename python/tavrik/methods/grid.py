"""Segment ends on a grid: change points on the multiples of a step."""

import numpy as np

from ..checks import as_candidates, as_int
from ..errors import UnsupportedParameterError

#: The grid's defaults, as ruptures' Dynp has them.
GRID_JUMP = 5
GRID_MIN_SIZE = 2


def check_grid(jump, min_size):
    """Validated (jump, min_size); min_size must not exceed jump."""
    jump = as_int(jump, "jump", minimum=1)
    min_size = as_int(min_size, "min_size", minimum=1)
    if min_size > jump:
        raise UnsupportedParameterError(
            f"min_size={min_size} larger than jump={jump} cannot be enforced over candidate "
            f"positions; use jump >= min_size, or the kernel method with the linear kernel, "
            f"which optimises the same least-squares cost with a minimum segment length"
        )
    return jump, min_size


def grid_candidates(n, jump, min_size):
    """Segment ends that keep change points on multiples of ``jump``.

    Change points (first observations of segments) are the multiples of
    ``jump`` that leave at least ``min_size`` observations on either side;
    the ends are those minus one, and the signal's last observation.  Every
    segment between two such change points is then at least ``jump`` long,
    so ``min_size`` holds everywhere only when ``min_size <= jump``.
    """
    jump, min_size = check_grid(jump, min_size)
    return ends_on_grid(n, jump, min_size)


def ends_on_grid(n, jump, min_size):
    """:func:`grid_candidates` without the check: min_size may exceed jump."""
    points = np.arange(jump, n, jump)
    points = points[(points >= min_size) & (points <= n - min_size)]
    return np.append(points - 1, n - 1).astype(np.int64)


def segment_ends(n, candidates=None, jump=GRID_JUMP, min_size=GRID_MIN_SIZE):
    """``candidates`` checked, or without them :func:`grid_candidates`."""
    if candidates is None:
        return grid_candidates(n, jump, min_size)
    return as_candidates(candidates, n)
