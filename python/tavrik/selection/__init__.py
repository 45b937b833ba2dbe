"""Choosing the number of change points, and the default pipeline built on it.

:mod:`.number` reads a result's table of best costs (the "bic" and "slope"
rules); :mod:`.noise` measures the noise the "bic" penalty is scaled to;
:mod:`.pipeline` takes a raw signal to its chosen change points.
"""

from .noise import bic_penalty, noise_variance
from .number import (
    RULES,
    Selection,
    TableTooSmallError,
    model_selection_shape,
    select_segments,
    selected,
    slope_heuristic,
)
from .pipeline import detect

__all__ = [
    "bic_penalty",
    "noise_variance",
    "RULES",
    "Selection",
    "TableTooSmallError",
    "model_selection_shape",
    "select_segments",
    "selected",
    "slope_heuristic",
    "detect",
]
