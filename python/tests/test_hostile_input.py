"""Hostile input at every public function and at the command line.

Whatever is passed in -- wrong dtypes and shapes, NaN and infinities, huge or
negative counts, object arrays, read-only, strided, Fortran-ordered or
byte-swapped views, mismatched weights and candidates -- the only outcomes
are a result or a TavrikError.  The inputs are never modified, and a result
equals the one computed from a plain C-ordered float64 copy of the same
values.  The command line runs as a subprocess: it must exit 0, 1 or 2, with
one error line and no traceback, and never die of a signal.
"""

import os
import subprocess
import sys

import numpy as np
import pytest
from hypothesis import HealthCheck, event, given, settings, strategies as st
from hypothesis.extra import numpy as hnp

import tavrik
from tavrik import TavrikError
from tavrik.selection import pipeline

# TAVRIK_HOSTILE_EXAMPLES raises the number of examples for a long run.
EXAMPLES = int(os.environ.get("TAVRIK_HOSTILE_EXAMPLES", "150"))
# The short run of every test suite draws the same examples each time, so that
# CI results repeat; a long run explores afresh.
DERANDOMIZE = "TAVRIK_HOSTILE_EXAMPLES" not in os.environ
# A warning is a result the caller may never see: here it fails the test.
pytestmark = pytest.mark.filterwarnings("error")

SETTINGS = settings(
    max_examples=EXAMPLES,
    deadline=None,
    derandomize=DERANDOMIZE,
    suppress_health_check=[
        HealthCheck.too_slow,
        HealthCheck.filter_too_much,
        HealthCheck.data_too_large,
    ],
)

DTYPES = [
    np.float64,
    np.float32,
    np.float16,
    np.int64,
    np.int32,
    np.uint8,
    np.int8,
    np.bool_,
    np.complex128,
    np.dtype("U3"),
    np.dtype("M8[s]"),
    np.dtype("m8[s]"),
]
SHAPES = hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=9)
PLAIN_FLOATS = st.floats(-1e3, 1e3, allow_nan=False)

numeric_arrays = st.one_of(
    hnp.arrays(
        np.float64,
        hnp.array_shapes(min_dims=1, max_dims=2, min_side=1, max_side=9),
        elements=PLAIN_FLOATS,
    ),
    st.sampled_from(DTYPES).flatmap(lambda dtype: hnp.arrays(dtype, SHAPES)),
)
object_items = st.one_of(
    st.floats(),
    st.integers(-(2**70), 2**70),
    st.none(),
    st.booleans(),
    st.text(max_size=2),
    st.complex_numbers(),
    st.just([1.0, 2.0]),
)
object_arrays = st.lists(object_items, max_size=9).map(lambda items: _object_array(items))


def _object_array(items):
    array = np.empty(len(items), dtype=object)
    array[:] = items
    return array


def _view(array, how):
    """The same values in another memory layout, or as a Python list."""
    if how == "readonly":
        array = array.copy()
        array.setflags(write=False)
    elif how == "strided" and array.ndim >= 1:
        array = np.repeat(array, 2, axis=0)[::2]
    elif how == "fortran":
        array = np.asfortranarray(array)
    elif how == "swapped" and array.dtype.kind in "biufc" and array.dtype.itemsize > 1:
        array = array.astype(array.dtype.newbyteorder())
    elif how == "list":
        return array.tolist()
    elif how == "masked" and array.dtype.kind in "biuf" and array.size:
        mask = np.zeros(array.shape, dtype=bool)
        mask.flat[0] = True
        return np.ma.masked_array(array, mask=mask)
    return array


small_signals = hnp.arrays(
    np.float64, st.tuples(st.integers(2, 9), st.integers(1, 3)), elements=PLAIN_FLOATS
)
# Half of the signals are ordinary ones, so that the layouts and the other
# arguments get to be tried on input the functions accept.
arrays = st.builds(
    _view,
    st.one_of(small_signals, small_signals.map(lambda x: x[:, 0]), numeric_arrays, object_arrays),
    st.sampled_from(["plain", "readonly", "strided", "fortran", "swapped", "list", "masked"]),
)
hostile_counts = st.one_of(
    st.integers(-(2**70), 2**70),
    st.sampled_from([2**31 - 1, 2**31, 2**63, -(2**31) - 1, 0, -1]),
    st.floats(),
    st.booleans(),
    st.none(),
    st.text(max_size=2),
    st.sampled_from([np.int64(3), np.int8(-1), np.uint64(2**63), np.float64(2.0), np.int32(2)]),
)
EXTREME_PENALTIES = [0.0, 5e-324, 1e-300, 1e-12, 1e300, np.finfo(np.float64).max]
counts = st.one_of(st.integers(1, 4), st.integers(-3, 12), hostile_counts)
scalars = st.one_of(
    st.floats(0.01, 100.0),
    st.floats(),
    st.integers(-5, 5),
    st.none(),
    st.text(max_size=2),
    st.complex_numbers(),
    st.sampled_from([np.float32(0.5), np.int64(2)]),
    hnp.arrays(np.float64, hnp.array_shapes(max_dims=1, max_side=3)),
)


def _length(signal):
    try:
        return len(signal)
    except TypeError:
        return 4


def weights_for(signal):
    n = _length(signal)
    return st.one_of(
        st.none(),
        arrays,
        hnp.arrays(np.float64, n, elements=st.floats(0.1, 5.0)).map(lambda w: _view(w, "strided")),
        hnp.arrays(np.float64, n, elements=st.floats(-1.0, 5.0)),
    )


def candidates_for(signal):
    n = _length(signal)
    increasing = st.sets(st.integers(0, max(n - 2, 0)), max_size=n).map(
        lambda ends: sorted(e for e in ends if e < n - 1) + [n - 1]
    )
    return st.one_of(
        increasing,
        increasing.map(lambda c: np.array(c, dtype=np.float32)),
        increasing.map(lambda c: c[::-1]),
        arrays,
        st.lists(st.integers(-3, 12), max_size=6),
    )


def _snapshot(value):
    if isinstance(value, np.ndarray):
        return (
            "array",
            value.dtype,
            value.shape,
            value.strides,
            value.flags.writeable,
            value.tolist() if value.dtype == object else np.ma.getdata(value).tobytes(),
            np.ma.getmaskarray(value).tobytes() if np.ma.isMaskedArray(value) else None,
        )
    return ("other", repr(value))


def _float_copy(value):
    """The plain C-ordered float64 copy a result must not differ from, or None."""
    try:
        copy = np.array(value, dtype=np.float64, order="C")
    except (TypeError, ValueError):
        return None
    return copy if copy.dtype == np.float64 else None


def _fields(result):
    """Every array and plain value of a result, for comparison."""
    return {name: value for name, value in vars(result).items()}


def _same_results(a, b):
    fa, fb = _fields(a), _fields(b)
    assert fa.keys() == fb.keys()
    for name in fa:
        if isinstance(fa[name], np.ndarray):
            np.testing.assert_array_equal(fa[name], fb[name], err_msg=name)
        else:
            assert fa[name] == fb[name], name


def outcome(function, *args, **kwargs):
    """Call function; a TavrikError gives None. Checks no argument changed."""
    before = [_snapshot(v) for v in (*args, *kwargs.values())]
    try:
        result = function(*args, **kwargs)
    except TavrikError as error:
        assert str(error), "a TavrikError must say what is wrong"
        event(f"refused: {type(error).__name__}")
        result = None
    else:
        event("result")
    after = [_snapshot(v) for v in (*args, *kwargs.values())]
    assert before == after, "an input was modified"
    return result


def check_against_plain_copy(function, signal, *args, **kwargs):
    """Run function on the hostile signal and, when it succeeds, on a clean copy."""
    result = outcome(function, signal, *args, **kwargs)
    assert result is None or not np.ma.is_masked(signal), "a masked value was read as a number"
    if result is not None:
        plain = _float_copy(signal)
        assert plain is not None, "a signal that cannot be read as float64 was accepted"
        _same_results(result, function(plain, *args, **kwargs))
    return result


@SETTINGS
@given(
    signal=arrays,
    segments=counts,
    kernel=st.sampled_from(["linear", "gaussian", "gaussian_sum", "energy", "cosine", 3]),
    bandwidth=scalars,
    alpha=scalars,
    min_size=counts,
)
def test_kernel_segmentation(signal, segments, kernel, bandwidth, alpha, min_size):
    check_against_plain_copy(
        tavrik.kernel_segmentation,
        signal,
        max_change_points=segments,
        kernel=kernel,
        bandwidth=bandwidth,
        alpha=alpha,
        min_size=min_size,
    )


@SETTINGS
@given(signal=arrays, segments=counts, min_size=counts, jump=st.one_of(st.none(), counts))
def test_trend_segmentation(signal, segments, min_size, jump):
    check_against_plain_copy(
        tavrik.trend_segmentation, signal, max_change_points=segments, min_size=min_size, jump=jump
    )


@SETTINGS
@given(signal=arrays, splits=counts, data=st.data())
def test_binary_segmentation(signal, splits, data):
    weights = data.draw(weights_for(signal))
    check_against_plain_copy(tavrik.binary_segmentation, signal, splits, weights=weights)


@SETTINGS
@given(signal=arrays, segments=counts, data=st.data())
def test_restricted_segmentation(signal, segments, data):
    candidates = data.draw(candidates_for(signal))
    weights = data.draw(weights_for(signal))
    check_against_plain_copy(
        tavrik.restricted_segmentation,
        signal,
        candidates,
        max_change_points=segments,
        weights=weights,
    )


@SETTINGS
@given(x=arrays, bandwidth=scalars)
def test_gaussian_block_sums(x, bandwidth):
    check_against_plain_copy(tavrik.gaussian_block_sums, x, bandwidth)


@SETTINGS
@given(signal=arrays, per_dimension=st.one_of(st.booleans(), st.none(), st.integers(0, 2)))
def test_median_heuristic(signal, per_dimension):
    value = outcome(tavrik.median_heuristic, signal, per_dimension=per_dimension)
    if value is not None:
        assert np.all(np.isfinite(value)) and np.all(np.asarray(value) > 0)


@SETTINGS
@given(signal=arrays)
def test_signal_preparation(signal):
    """Scaling and spike removal: an error or a finite signal of the input's shape."""
    for prepare in (pipeline.standardise, pipeline.remove_spikes):
        value = outcome(prepare, signal)
        if value is not None:
            assert value.dtype == np.float64 and value.ndim == 2 and np.all(np.isfinite(value))


def _options(first, good):
    return st.fixed_dictionaries(
        {},
        optional={
            first: st.one_of(
                st.sampled_from(good),
                st.sampled_from(
                    [
                        "l2",
                        "rbf",
                        "linear",
                        "cosine",
                        "l1",
                        7,
                        None,
                        [1],
                        np.array(["l2"]),
                        {"l2": 1},
                    ]
                ),
            ),
            "min_size": st.one_of(st.integers(1, 3), counts, scalars),
            "jump": st.one_of(st.integers(1, 3), counts, scalars),
            "params": st.one_of(
                st.none(),
                st.just({"gamma": 0.5}),
                st.just({"gamma": -1}),
                st.just({"gamma": "x"}),
                st.just({"gamma": [1.0]}),
                st.just([]),
                st.just("gamma"),
                st.just(np.array([0.5, 1.0])),
            ),
        },
    )


estimators = st.one_of(
    st.tuples(st.just(tavrik.KernelCPD), _options("kernel", ["linear", "rbf"])),
    st.tuples(st.sampled_from([tavrik.Binseg, tavrik.Dynp]), _options("model", ["l2"])),
)


@SETTINGS
@given(
    estimator=estimators,
    signal=arrays,
    n_bkps=st.one_of(st.none(), counts, scalars),
    pen=st.one_of(st.none(), scalars),
    data=st.data(),
)
def test_estimators(estimator, signal, n_bkps, pen, data):
    kind, options = estimator
    try:
        model = kind(**options)
    except TavrikError:
        return
    if kind is tavrik.KernelCPD:
        outcome(lambda s: model.fit(s).predict(n_bkps=n_bkps, pen=pen), signal)
    else:
        weights = data.draw(weights_for(signal))
        outcome(
            lambda s, w: model.fit(s, weights=w).predict(n_bkps=n_bkps, pen=pen), signal, weights
        )


@SETTINGS
@given(
    signal=small_signals,
    method=st.sampled_from(["kernel", "binseg", "restricted"]),
    k=counts,
    pen=st.one_of(scalars, st.sampled_from(EXTREME_PENALTIES)),
)
def test_result_queries(signal, method, k, pen):
    n = len(signal)
    result = outcome(
        {
            "kernel": lambda: tavrik.kernel_segmentation(
                signal, max_change_points=n - 1, kernel="linear"
            ),
            "binseg": lambda: tavrik.binary_segmentation(signal, n - 1),
            "restricted": lambda: tavrik.restricted_segmentation(
                signal, range(n), max_change_points=n - 1
            ),
        }[method]
    )
    if result is None:  # values too small for their squares
        return
    for query in (result.change_points, result.segments, result.breakpoints):
        outcome(query, k)
    outcome(result.penalised_change_points, pen)


@SETTINGS
@given(signal=arrays, data=st.data())
def test_plot_segmentation(signal, data):
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    n = _length(signal)
    inside = st.sets(st.integers(1, max(n - 1, 1)), max_size=3).map(sorted)
    points = data.draw(st.one_of(inside, arrays, st.lists(counts, max_size=4)))
    truth = data.draw(st.one_of(st.none(), inside, arrays))
    figure = outcome(tavrik.plot_segmentation, signal, points, true_change_points=truth)
    if figure is not None:
        plt.close(figure)


@SETTINGS
@given(
    signal=arrays,
    method=st.sampled_from(["kernel", "binseg", "restricted", "nope", None]),
    kernel=st.sampled_from(["gaussian", "linear", "energy", 5]),
    min_size=st.one_of(st.none(), counts),
    missing=st.sampled_from(["error", "interpolate", "drop", 1]),
    selection=st.sampled_from(["bic", "slope", "nope", None]),
)
def test_detect(signal, method, kernel, min_size, missing, selection):
    outcome(
        tavrik.detect,
        signal,
        method=method,
        kernel=kernel,
        min_size=min_size,
        missing=missing,
        selection=selection,
    )


@SETTINGS
@given(
    signal=small_signals,
    method=st.sampled_from(["bic", "slope", "nope", 3]),
    refine=counts,
    calibration=st.sampled_from(["fit", "jump", "x"]),
)
def test_select_segments(signal, method, refine, calibration):
    result = outcome(
        tavrik.kernel_segmentation, signal, max_change_points=len(signal) - 1, kernel="linear"
    )
    if result is None:  # values too small for their squares
        return
    outcome(
        tavrik.select_segments,
        result,
        method=method,
        signal=signal,
        refine=refine,
        calibration=calibration,
    )


@SETTINGS
@given(
    truth=st.one_of(arrays, st.lists(counts, max_size=4)),
    prediction=st.one_of(arrays, st.lists(counts, max_size=4)),
    n=counts,
    margin=scalars,
)
def test_metrics(truth, prediction, n, margin):
    outcome(tavrik.f1_score, truth, prediction, margin=margin)
    outcome(tavrik.covering, truth, prediction, n)


@settings(
    max_examples=max(EXAMPLES // 5, 10),
    deadline=None,
    derandomize=DERANDOMIZE,
    suppress_health_check=[HealthCheck.too_slow],
)
@given(
    signals=st.one_of(st.lists(arrays, max_size=4), arrays, counts),
    method=st.sampled_from(["kernel", "binseg", "restricted", "nope"]),
    errors=st.sampled_from(["raise", "collect", "x"]),
    max_in_flight=st.one_of(st.none(), counts),
)
def test_segment_many(signals, method, errors, max_in_flight):
    params = {
        "kernel": {"max_change_points": 1},
        "binseg": {"n_change_points": 1},
        "restricted": {"candidates": [1], "max_change_points": 0},
    }.get(method, {})
    outcome(
        tavrik.segment_many,
        signals,
        method,
        errors=errors,
        max_in_flight=max_in_flight,
        progress=False,
        **params,
    )


@pytest.mark.parametrize(
    "points", [[2.5], "12", ["3"], [np.complex128(3 + 1j)], [True], [np.nan], [float("inf")]]
)
def test_plot_refuses_what_is_not_a_whole_index(points):
    pytest.importorskip("matplotlib")
    with pytest.raises(TavrikError):
        tavrik.plot_segmentation(np.arange(10.0), points)


@pytest.mark.parametrize("pen", EXTREME_PENALTIES)
@pytest.mark.parametrize(
    "make",
    [
        lambda: tavrik.KernelCPD(),
        lambda: tavrik.KernelCPD("rbf"),
        lambda: tavrik.Binseg(),
        lambda: tavrik.Dynp(jump=1, min_size=1),
    ],
    ids=["kernel-linear", "kernel-rbf", "binseg", "dynp"],
)
def test_extreme_penalties(make, pen):
    x = np.r_[np.zeros(40), np.full(40, 10.0)] + 0.1 * np.random.default_rng(0).standard_normal(80)
    breakpoints = make().fit(x).predict(pen=pen)
    assert breakpoints[-1] == 80 and breakpoints == sorted(set(breakpoints))
    if pen >= 1e300:
        assert breakpoints == [80]


# ---- the command line, as a subprocess ----------------------------------------

cells = st.one_of(
    PLAIN_FLOATS.map(repr),
    st.integers(-(10**30), 10**30).map(str),
    st.sampled_from(
        [
            "nan",
            "inf",
            "-inf",
            "",
            " ",
            "x",
            "1e400",
            "0x10",
            "1,5",
            '"3"',
            "NA",
            "\u00e9",
            "\x00",
            '"-0,218"',
            "\u0663",
            "2020-W01",
            "0001-01-01",
            "2020-01-01T00:00:00+01:00",
        ]
    ),
)
hostile_rows = st.lists(st.lists(cells, min_size=0, max_size=3).map(",".join), max_size=12)
# Well-formed files too, so that the options are tried on signals that segment.
good_rows = st.integers(1, 3).flatmap(
    lambda width: st.lists(
        st.lists(PLAIN_FLOATS.map(repr), min_size=width, max_size=width).map(",".join),
        min_size=1,
        max_size=30,
    )
)
csv_rows = st.one_of(good_rows, hostile_rows)
count_options = st.sampled_from(
    [
        ["--segments", "2"],
        ["--segments", "3"],
        ["--penalty", "1.5"],
        ["--penalty", "0"],
        ["--segments", "0"],
        ["--segments", "-4"],
        ["--segments", str(2**40)],
        ["--segments", "x"],
        ["--penalty", "nan"],
        ["--penalty", "-1"],
        ["--penalty", "inf"],
        ["--penalty", "5e-324"],
        ["--segments", "2", "--penalty", "1"],
        [],
    ]
)
other_options = st.lists(
    st.sampled_from(
        [
            ["--method", "kernel"],
            ["--method", "binseg"],
            ["--method", "restricted"],
            ["--method", "nope"],
            ["--kernel", "linear"],
            ["--kernel", "energy"],
            ["--bandwidth", "0"],
            ["--bandwidth", "nan"],
            ["--bandwidth", "-2"],
            ["--bandwidth", "1e-300"],
            ["--min-size", "0"],
            ["--min-size", "1"],
            ["--min-size", "3"],
            ["--min-size", str(2**40)],
            ["--jump", "0"],
            ["--jump", "2"],
            ["--columns", "0"],
            ["--columns", "7"],
            ["--columns", "a,b"],
            ["--columns", ""],
            ["--format", "json"],
            ["--format", "csv"],
            ["--format", "xml"],
        ]
    ),
    max_size=2,
)
cli_options = st.tuples(count_options, other_options).map(lambda t: [t[0]] + t[1])


@settings(
    max_examples=max(EXAMPLES // 4, 10),
    deadline=None,
    derandomize=DERANDOMIZE,
    suppress_health_check=[HealthCheck.too_slow],
)
@given(rows=csv_rows, header=st.booleans(), options=cli_options)
def test_command_line(tmp_path_factory, rows, header, options):
    path = tmp_path_factory.mktemp("cli") / "signal.csv"
    text = ("a,b,c\n" if header else "") + "\n".join(rows) + "\n"
    path.write_text(text, encoding="utf-8", errors="surrogatepass")
    before = path.read_bytes()
    run = subprocess.run(
        [sys.executable, "-m", "tavrik", "segment", str(path)]
        + [word for option in options for word in option],
        capture_output=True,
        text=True,
        timeout=120,
        env=dict(os.environ, MPLBACKEND="Agg"),
    )
    event(f"exit {run.returncode}")
    assert run.returncode in (0, 1, 2), run.stderr
    assert "Traceback" not in run.stderr, run.stderr
    if run.returncode == 0:
        assert run.stdout
    else:
        assert run.stderr.startswith("tavrik"), run.stderr
        assert len(run.stderr.strip().splitlines()) == 1, run.stderr
    assert path.read_bytes() == before
