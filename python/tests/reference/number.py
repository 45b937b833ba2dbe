"""The slope heuristic in numpy, as the package ran it before the library's
rule (``Call_SlopeHeuristic``) replaced it: the plain reference that rule is
tested against, and the one the numpy pipeline (:mod:`reference.pipeline`)
applies.
"""

import math

import numpy as np

from tavrik.checks import check_choice
from tavrik.errors import InvalidValueError
from tavrik.selection.number import CALIBRATIONS, LEBARBIER_C1, LEBARBIER_C2

#: Share of the table, from its largest numbers of segments, that the slope is fitted on.
SLOPE_FIT_SHARE = 0.4

#: The C library's log, element by element: numpy's own rounds differently on each CPU.
_c_log = np.vectorize(math.log, otypes=[np.float64])


def model_selection_shape(n_segments, n_samples, c1, c2):
    """(D / n) * (c1 + c2 * log(n / D)) for each number of segments D."""
    segments = np.asarray(n_segments, dtype=np.float64)
    return segments / n_samples * (c1 + c2 * _c_log(n_samples / segments))


def slope_heuristic(costs, n_samples, c1=LEBARBIER_C1, c2=LEBARBIER_C2, calibration="fit"):
    """Calibrate C of pen(D) = C (D/n) (c1 + c2 log(n/D)); returns (k, C, criterion).

    Works on the risk costs[k] / n with D = k + 1 segments.  The slope
    heuristic (Birge and Massart; Lebarbier 2005 for the Gaussian mean model,
    Arlot, Celisse and Harchaoui 2019 for kernels) assumes that for the
    largest numbers of segments the best cost only fits noise, and then falls
    linearly in the penalty's shape with slope -C_min, the minimal penalty;
    twice that is the penalty chosen.  It assumes independent noise and a
    table reaching well past the true number of segments (Dmax of a few
    times the truth).

    ``calibration="fit"``: C_min from a least-squares line of the risk
    against the shape over the largest ``SLOPE_FIT_SHARE`` of the table (at
    least 3 numbers of segments).  ``calibration="jump"``: C_min where the
    minimiser of risk + C * shape makes its largest jump as C grows.
    """
    check_choice(calibration, "calibration", CALIBRATIONS)
    costs = np.asarray(costs, dtype=np.float64)
    segments = np.arange(1, len(costs) + 1)
    risk = costs / n_samples
    shape = model_selection_shape(segments, n_samples, c1, c2)
    if calibration == "fit":
        first = min(len(costs) - 3, int(math.ceil((1 - SLOPE_FIT_SHARE) * len(costs))) - 1)
        if first < 1:
            raise InvalidValueError(
                f"the slope heuristic needs a table of at least 4 numbers of segments, "
                f"this one has {len(costs)}; compute more segments"
            )
        slope = np.polyfit(shape[first:], risk[first:], 1)[0]
        minimal = max(0.0, -float(slope))
    else:
        minimal = _largest_jump_constant(risk, shape)
    criterion = risk + 2 * minimal * shape
    return int(np.argmin(criterion)), 2 * minimal, criterion * n_samples


def _largest_jump_constant(risk, shape):
    """C at which argmin(risk + C * shape) drops the most, over the lower convex hull."""
    hull = [0]
    for i in range(1, len(risk)):
        # Keep the hull of points (shape, risk) lower and convex, scanning from D = 1 up.
        while len(hull) >= 2 and _cross(shape, risk, hull[-2], hull[-1], i) <= 0:
            hull.pop()
        hull.append(i)
    # Vertices of decreasing risk only: C >= 0 never picks one with a higher risk.
    best = int(np.argmin(risk))
    hull = [v for v in hull if v <= best]
    if len(hull) < 2:
        return 0.0
    jumps = np.diff(hull)
    j = int(np.argmax(jumps[::-1]))  # ties go to the larger C: the later jump in C
    j = len(jumps) - 1 - j
    a, b = hull[j], hull[j + 1]
    return float((risk[a] - risk[b]) / (shape[b] - shape[a]))


def _cross(x, y, a, b, c):
    return (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a])
