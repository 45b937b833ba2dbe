"""Accuracy of change points against several annotators.

Two scores, as used to evaluate change-point methods on annotated real series
where annotators disagree and no single truth exists:

- :func:`f1_score`: F1 with a margin.  The start of the series (0) is added to
  every annotator's set and to the prediction.  Precision counts matches
  against the union of all annotators' points, recall is averaged over
  annotators; each predicted point matches at most one annotated point.
- :func:`covering`: segmentation covering, averaged over annotators.  Each
  annotated segment counts with its length times its best overlap
  (intersection over union) with a predicted segment.

Change points follow the package convention: a change point ``t`` is the
first observation of a new segment, in ``0..n_samples - 1``.  ``annotations``
maps annotator ids to lists of change points (an empty list means the
annotator saw no change); a plain list of lists works too.

ruptures' metrics keep ruptures' conventions (one truth, breakpoints ending
with n_samples): :func:`precision_recall`, :func:`hausdorff`, :func:`randindex`.
"""

import numbers
from typing import Any, Sequence

from .checks import is_integer
from .errors import InvalidTypeError, InvalidValueError

#: Observations a predicted point may lie from an annotated one and still match it.
DEFAULT_MARGIN = 5


def _sequence(values, name):
    """An iterator over values, refusing strings and what cannot be iterated."""
    if not isinstance(values, (str, bytes)):
        try:
            return iter(values.values() if isinstance(values, dict) else values)
        except TypeError:
            pass
    raise InvalidTypeError(
        f"{name} must be a list of change point lists; got {values!r}"
        if name == "annotations"
        else f"{name} must be a list of integer positions; got {values!r}"
    )


def _margin(margin):
    if isinstance(margin, bool) or not isinstance(margin, numbers.Real) or not margin >= 0:
        raise InvalidValueError(
            f"margin must be a number of observations, 0 or more; got {margin!r}"
        )
    return margin


def _points(values, name, n_samples=None):
    """A set of integer change points, checked to be in range when n_samples is known."""
    points = set()
    for value in _sequence(values, name):
        if not is_integer(value):
            raise InvalidTypeError(f"{name} must hold integer positions; got {value!r}")
        value = int(value)
        if value < 0 or (n_samples is not None and value >= n_samples):
            bound = f"0..{n_samples - 1}" if n_samples is not None else "0 or more"
            raise InvalidValueError(f"{name} holds {value}, outside {bound}")
        points.add(value)
    return points


def _annotator_sets(annotations, n_samples=None):
    sets = [
        _points(group, "annotations", n_samples) for group in _sequence(annotations, "annotations")
    ]
    if not sets:
        raise InvalidValueError("annotations must hold at least one annotator")
    return sets


def true_positives(truth, prediction, margin=DEFAULT_MARGIN):
    """Points of ``truth`` matched to a distinct point of ``prediction`` within ``margin``.

    True points are taken in ascending order; each takes the closest unused
    predicted point (the earlier one on a tie), so no predicted point is
    counted twice.
    """
    unused = set(prediction)
    matched = set()
    for point in sorted(truth):
        close = [(abs(point - x), x) for x in unused if abs(point - x) <= margin]
        if close:
            unused.remove(min(close)[1])
            matched.add(point)
    return matched


def annotated_precision_recall(annotations, prediction, margin=DEFAULT_MARGIN):
    """Precision against the union of annotators, recall averaged over annotators."""
    margin = _margin(margin)
    sets = [points | {0} for points in _annotator_sets(annotations)]
    predicted = _points(prediction, "prediction") | {0}
    union = set().union(*sets)
    precision = len(true_positives(union, predicted, margin)) / len(predicted)
    recall = sum(
        len(true_positives(points, predicted, margin)) / len(points) for points in sets
    ) / len(sets)
    return precision, recall


def f1_score(annotations: Any, prediction: Sequence[int], margin: int = DEFAULT_MARGIN) -> float:
    """Harmonic mean of :func:`annotated_precision_recall`; 0 when both are 0.

    Parameters:
        annotations: each annotator's change points (a dict of lists, or a
            list of lists).
        prediction: the predicted change points.
        margin: how many observations a predicted point may lie from an
            annotated one and still match it (default 5).

    Returns a float in [0, 1].

    Example::

        tavrik.f1_score({"a": [50], "b": [52, 80]}, [51, 81])
    """
    precision, recall = annotated_precision_recall(annotations, prediction, margin)
    if precision + recall == 0:
        return 0.0
    return 2 * precision * recall / (precision + recall)


def _partition(points, n_samples):
    """Half-open segments (start, stop) cut at the change points; 0 adds no segment."""
    bounds = [0] + sorted(points - {0}) + [n_samples]
    return list(zip(bounds[:-1], bounds[1:]))


def _jaccard(a, b):
    overlap = max(0, min(a[1], b[1]) - max(a[0], b[0]))
    return overlap / ((a[1] - a[0]) + (b[1] - b[0]) - overlap)


def _cover(truth, prediction, n_samples):
    """Length-weighted best overlap of each true segment with a predicted one."""
    return (
        sum(
            (stop - start) * max(_jaccard((start, stop), segment) for segment in prediction)
            for start, stop in truth
        )
        / n_samples
    )


def covering(annotations: Any, prediction: Sequence[int], n_samples: int) -> float:
    """Segmentation covering of each annotator by the prediction, averaged.

    Parameters:
        annotations: each annotator's change points (a dict of lists, or a
            list of lists).
        prediction: the predicted change points.
        n_samples: the signal's length, which closes the last segment.

    Returns a float in [0, 1]; 1 when the prediction is every annotator's.

    Example::

        tavrik.covering({"a": [50]}, [48], n_samples=100)
    """
    if not is_integer(n_samples) or n_samples < 1:
        raise InvalidValueError(f"n_samples must be a positive integer; got {n_samples!r}")
    predicted = _partition(_points(prediction, "prediction", n_samples), n_samples)
    sets = _annotator_sets(annotations, n_samples)
    return sum(
        _cover(_partition(points, n_samples), predicted, n_samples) for points in sets
    ) / len(sets)


# ruptures' metrics, by their names and conventions: each takes two lists of breakpoints
# (change points followed by n_samples, as the estimators' predict returns them) that end
# at the same n_samples.


def _breakpoint_pair(first, second, names):
    lists = []
    for values, name in zip((first, second), names):
        points = sorted(_points(values, name))
        if not points:
            raise InvalidValueError(f"{name} must end with n_samples; got an empty list")
        lists.append(points)
    if lists[0][-1] != lists[1][-1]:
        raise InvalidValueError(
            f"{names[0]} and {names[1]} must end at the same n_samples; "
            f"got {lists[0][-1]} and {lists[1][-1]}"
        )
    return lists


def precision_recall(true_bkps, my_bkps, margin=10):
    """(precision, recall) of ``my_bkps`` against ``true_bkps``, as ruptures counts them.

    A true change point is found when an unused predicted one lies strictly
    within ``margin`` of it; true points are taken in ascending order, and a
    found one uses up every predicted point within its margin, so a cluster
    of predictions counts once.  n_samples is not a change point.  (0, 0)
    when nothing is predicted.  For several annotators and a one-to-one
    matching see :func:`annotated_precision_recall`.
    """
    truth, predicted = _breakpoint_pair(true_bkps, my_bkps, ("true_bkps", "my_bkps"))
    if isinstance(margin, bool) or not isinstance(margin, numbers.Real) or not margin > 0:
        raise InvalidValueError(f"margin must be a positive number of observations; got {margin!r}")
    truth, predicted = truth[:-1], predicted[:-1]
    if not truth:
        raise InvalidValueError(
            "true_bkps holds no change point before n_samples: recall is undefined"
        )
    if not predicted:
        return 0.0, 0.0
    unused, found = set(predicted), 0
    for point in truth:
        near = {p for p in unused if abs(p - point) < margin}
        if near:
            found += 1
            unused -= near
    return found / len(predicted), found / len(truth)


def hausdorff(bkps1, bkps2):
    """The largest distance from a change point of either list to the other's nearest one."""
    first, second = _breakpoint_pair(bkps1, bkps2, ("bkps1", "bkps2"))
    first, second = first[:-1], second[:-1]
    if not first or not second:
        raise InvalidValueError("hausdorff needs change points before n_samples in both lists")
    return float(
        max(
            max(min(abs(a - b) for b in second) for a in first),
            max(min(abs(a - b) for a in first) for b in second),
        )
    )


def randindex(bkps1, bkps2):
    """Rand index of the two segmentations: the share of pairs of observations that both
    put in one segment or both in different ones."""
    first, second = _breakpoint_pair(bkps1, bkps2, ("bkps1", "bkps2"))
    n = first[-1]
    pairs = n * (n - 1) / 2
    if pairs == 0:
        return 1.0

    def same(points):
        """Pairs within one segment of the segmentation ending at ``points``."""
        return sum((b - a) * (b - a - 1) / 2 for a, b in zip([0] + points[:-1], points))

    # The pieces of the common refinement are the overlaps of a segment of each.
    refined = sorted(set(first) | set(second))
    return 1.0 - (same(first) + same(second) - 2 * same(refined)) / pairs
