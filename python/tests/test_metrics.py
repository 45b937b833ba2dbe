"""F1 with a margin and segmentation covering, on the worked cases of their definitions."""

import pytest

from tavrik.errors import InvalidTypeError, InvalidValueError
from tavrik.metrics import annotated_precision_recall, covering, f1_score, true_positives


@pytest.mark.parametrize(
    "annotations, prediction, expected",
    [
        ({1: [10, 20], 2: [11, 20], 3: [10], 4: [0, 5]}, [10, 20], 1.0),
        ({1: [], 2: [10], 3: [50]}, [10], 0.9090909090909091),
        ({1: [], 2: [10], 3: [50]}, [], 0.8),
        # A plain list of annotators, and duplicates collapsing to one point.
        ([[], [10], [50]], [10, 10], 0.9090909090909091),
        # Just outside the margin: nothing but the start matches.
        ({1: [20]}, [26], 2 * 0.5 * 0.5 / 1.0),
    ],
)
def test_f1_worked_cases(annotations, prediction, expected):
    assert f1_score(annotations, prediction) == pytest.approx(expected, abs=1e-12)


def test_each_predicted_point_matches_once():
    # Two annotated points near one prediction: only one may take it.
    assert true_positives({10, 12}, {11}) == {10}
    precision, recall = annotated_precision_recall({1: [10, 12]}, [11])
    assert (precision, recall) == (1.0, pytest.approx(2 / 3))


def test_closest_unused_prediction_is_taken():
    # 10 takes 9 (distance 1) rather than 13, which leaves 13 for 14.
    assert true_positives({10, 14}, {9, 13}) == {10, 14}


@pytest.mark.parametrize(
    "annotations, prediction, n, expected",
    [
        ({1: [10, 20], 2: [10], 3: [0, 5]}, [10, 20], 45, 0.7962962962962963),
        ({1: [10]}, [10], 30, 1.0),
        ({1: []}, [], 30, 1.0),
        # One annotated segment [0, 40) against halves: best overlap 1/2.
        ({1: []}, [20], 40, 0.5),
    ],
)
def test_covering_worked_cases(annotations, prediction, n, expected):
    assert covering(annotations, prediction, n) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: covering({1: [50]}, [], 45), InvalidValueError),
        (lambda: covering({1: [5]}, [-1], 45), InvalidValueError),
        (lambda: covering({1: [5]}, [5], 0), InvalidValueError),
        (lambda: f1_score({1: [5.5]}, []), InvalidTypeError),
        (lambda: f1_score({}, [3]), InvalidValueError),
    ],
)
def test_bad_input_is_refused(call, error):
    with pytest.raises(error):
        call()
