"""Regimes: recordings whose states differ in the shape, period or spectrum of
a repeated pattern more than in level (walking then running, one heart rhythm
then another, a machine idle then cutting).

The library (``Call_RegimeSegmentation`` in tavrik.h) describes each window
of w observations, w the dominant period of the signal (its
autocorrelation's highest peak), by its mean, its spread and the magnitudes
of its Fourier coefficients; it segments those descriptions exactly under
the Gaussian kernel and chooses the number of regimes k minimising
m log(C(k) / m) + k P over m descriptions, C(k) their within-segment kernel
scatter: the penalty P is the larger of 1.75 times what one more change point
gains where the table fits only noise (its upper half; the slope heuristic)
and what a stationary signal of that length gains by chance (calibrated on
change-free recordings of :func:`tavrik.datasets.recording`).  Change
points come back as observation positions, midway between the windows on
either side of each.
"""

import numpy as np

from .. import native
from ..checks import as_int, as_jobs, as_signal
from ..results import PointTable
from .number import Selection
from ..time_axis import labelled

#: The found array of Call_RegimeSegmentation, in its order (tavrik.h: TAVRIK_REGIMES_*).
FOUND_FIELDS = ("window", "spacing", "points", "rows", "count")
#: Regimes weighed by default: change points 0..15.
DEFAULT_MAX_REGIMES = 16


def regime_window(signal):
    """The dominant period of a signal, the window its regimes are read by: the
    lag of the highest peak of its autocorrelation (summed over the
    standardised columns) after the first fall below zero, between 10 and
    min(n / 20, 1000) observations; 10 when there is no such peak.

    Example::

        tavrik.regime_window(np.sin(np.arange(5000) / 8))   # 50
    """
    x = as_signal(signal, check_magnitude=False)
    n, d = x.shape
    window = np.zeros(1, dtype=np.int32)
    native.call(
        "Call_RegimeWindow",
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        native.ints(window),
    )
    return int(window[0])


@labelled
def regime_segmentation(signal, window=None, max_regimes=DEFAULT_MAX_REGIMES, n_jobs=None):
    """Segment a recording into regimes and choose their number.

    Parameters:
        signal: array (n_samples,) or (n_samples, n_dims), or a pandas
            Series or DataFrame (the results then carry its labels).  The
            columns are standardised first.
        window: observations per window; default None, the dominant period
            (:func:`regime_window`).  Never needed: give it only to override
            the signal's own.
        max_regimes: the most regimes weighed (default 16); fewer on short
            signals, at least 4 window descriptions per regime.
        n_jobs: threads for the exact kernel programme (the same bits on any
            count); default one, -1 for every core.

    Returns:
        (result, selection) as :func:`tavrik.detect`: ``result`` holds the
        best segmentation for every number of change points it weighed
        (``result.change_points(k)``, ``result.costs[k]``, the kernel scatter
        of the window descriptions; ``result.params`` has the ``window``,
        the ``spacing`` of the descriptions in observations, their number
        ``points`` and the ``bandwidth``); ``selection`` the choice
        (``n_change_points``, ``change_points``, ``criterion``, ``penalty``
        P, ``representation`` "regimes").

    Time O(n d w) for the descriptions and O(m^2 d w) for the exact search
    over m <= 1000 of them (consecutive windows are averaged in blocks on
    long signals): near-linear in n.

    Example::

        result, chosen = tavrik.regime_segmentation(accelerometer)
        chosen.change_points
    """
    x = as_signal(signal, check_magnitude=False)
    n, d = x.shape
    window = (
        0
        if window is None
        else as_int(
            window, "window", minimum=2, maximum=n, why=f" (the signal has {n} observations)"
        )
    )
    rows = as_int(max_regimes, "max_regimes", minimum=1, maximum=2**15)
    threads = as_jobs(n_jobs, native.available_cores(), lambda: 1)
    found = np.zeros(len(FOUND_FIELDS), dtype=np.int32)
    change_points = np.zeros(max(rows - 1, 1), dtype=np.int32)
    costs = np.full(rows, np.nan)
    criterion = np.full(rows, np.nan)
    table = np.zeros((rows, max(rows - 1, 1)), dtype=np.int32)
    penalty, bandwidth = np.zeros(1), np.zeros(1)
    native.call(
        "Call_RegimeSegmentation",
        native.doubles(x),
        native.int_ref(n),
        native.int_ref(d),
        native.int_ref(window),
        native.int_ref(rows),
        native.int_ref(threads),
        native.ints(found),
        native.ints(change_points),
        native.doubles(costs),
        native.doubles(criterion),
        native.ints(table),
        native.doubles(penalty),
        native.doubles(bandwidth),
    )
    answer = dict(zip(FOUND_FIELDS, (int(v) for v in found)))
    written = answer["rows"]
    result = PointTable(
        method="regimes",
        n_samples=n,
        costs=costs[:written].copy(),
        complete=written < rows,
        params={
            "window": answer["window"],
            "spacing": answer["spacing"],
            "points": answer["points"],
            "bandwidth": float(bandwidth[0]),
        },
        point_table=table[:written].copy(),
    )
    k = answer["count"]
    selection = Selection(
        n_change_points=k,
        change_points=[int(c) for c in change_points[:k]],
        method="regimes",
        criterion=criterion[:written].copy(),
        penalty=float(penalty[0]),
        representation="regimes",
    )
    return result, selection
