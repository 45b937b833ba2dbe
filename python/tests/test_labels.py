"""pandas signals: the index is the time axis, the columns name the dimensions."""

import pickle

import numpy as np
import pandas as pd
import pytest

import tavrik


@pytest.fixture
def prices():
    """Business days, a step at the 40th; two gaps."""
    days = pd.bdate_range("2021-03-01", periods=90, name="Date")
    values = np.where(np.arange(90) < 40, 20.0, 26.0)
    values += 0.2 * np.random.default_rng(11).standard_normal(90)
    values[[10, 70]] = np.nan
    return pd.Series(values, index=days, name="Dollars/Barrel")


def test_series_round_trip_keeps_its_index(prices):
    result, chosen = tavrik.detect(prices, missing="interpolate")
    assert chosen.change_points == [40]
    assert chosen.times == [prices.index[40]]
    assert result.change_times(1) == [prices.index[40]]
    assert result.segment_times(1) == [
        (prices.index[0], prices.index[39]),
        (prices.index[40], prices.index[89]),
    ]
    assert result.times.equals(prices.index) and result.columns == ["Dollars/Barrel"]
    assert pickle.loads(pickle.dumps(result)).change_times(1) == [prices.index[40]]


def test_dataframe_round_trip_for_every_function(prices):
    frame = pd.DataFrame(
        {"a": prices.interpolate().to_numpy(), "b": np.arange(90.0) % 3}, index=prices.index
    )
    for run in (
        lambda f: tavrik.kernel_segmentation(f, max_change_points=2, kernel="rbf"),
        lambda f: tavrik.binary_segmentation(f, 2),
        lambda f: tavrik.restricted_segmentation(f, np.arange(4, 90, 5), max_change_points=2),
        lambda f: tavrik.trend_segmentation(f, max_change_points=2),
    ):
        result = run(frame)
        assert result.columns == ["a", "b"] and result.times.equals(frame.index)
        assert result.change_times(1) == [frame.index[p] for p in result.change_points(1)]


def test_estimators_label_their_result(prices):
    series = prices.interpolate()
    for estimator in (tavrik.KernelCPD(kernel="rbf", min_size=5), tavrik.Binseg(), tavrik.Dynp()):
        breakpoints = estimator.fit(series).predict(n_bkps=1)
        result = estimator.result_
        assert result.columns == ["Dollars/Barrel"] and result.times.equals(series.index)
        assert result.change_times(1) == [series.index[breakpoints[0]]]
    estimator.fit(series.to_numpy())  # refitted on an array: positions again
    estimator.predict(n_bkps=1)
    assert estimator.result_.times is None


def test_gaps_are_filled_in_time_by_the_index():
    # Observed at t = 1 and t = 10: the gap at t = 2 lies a ninth of the way, not half.
    series = pd.Series(
        [0.0, 1.0, np.nan, 9.0, 9.0, 9.0, 9.0, 9.0],
        index=[0.0, 1.0, 2.0, 10.0, 11.0, 12.0, 13.0, 14.0],
    )
    filled = series.to_numpy().copy()
    filled[2] = 1.0 + 8.0 / 9.0
    options = dict(scale=False, representation="levels", min_size=1, method="binseg")
    result, _ = tavrik.detect(series, missing="interpolate", **options)
    by_hand, _ = tavrik.detect(filled, **options)
    np.testing.assert_array_equal(result.costs, by_hand.costs)
    assert result.times.equals(series.index)


def test_plain_arrays_have_positions_for_times():
    result = tavrik.kernel_segmentation(
        np.r_[np.zeros(10), np.ones(10)], max_change_points=1, kernel="linear"
    )
    assert result.times is None and result.change_times(1) == [10]


def test_a_column_of_dates_is_refused_by_name():
    frame = pd.DataFrame({"when": pd.date_range("2020-01-01", periods=5), "v": range(5)})
    with pytest.raises(
        tavrik.InvalidTypeError,
        match=r"column 'when' of the signal holds "
        r"dates.*set_index\('when'\)",
    ):
        tavrik.detect(frame)
    with pytest.raises(tavrik.InvalidTypeError, match="column 'when'"):
        tavrik.KernelCPD().fit(frame)
    as_read = frame.assign(when=frame.when.dt.strftime("%Y-%m-%d"))  # read_csv without dates
    with pytest.raises(
        tavrik.InvalidTypeError,
        match=r"column 'when' of the signal holds "
        r"dates as text \('2020-01-01'\).*"
        r"to_datetime\(frame\['when'\]\)",
    ):
        tavrik.detect(as_read)
    with pytest.raises(
        tavrik.InvalidTypeError,
        match=r"column 'v' of the signal holds values "
        r"of type (str|object), not numbers$",
    ):
        tavrik.detect(frame.set_index("when").assign(v="x"))


def test_unknown_options_of_detect_are_its_own():
    with pytest.raises(TypeError, match=r"detect\(\) got an unexpected keyword argument 'foo'"):
        tavrik.detect(np.zeros(20), foo=1)


def test_a_period_index_is_a_time_axis_too():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.dates
    import matplotlib.pyplot as plt

    months = pd.period_range("2001-01", periods=24, freq="M", name="month")
    series = pd.Series(np.r_[np.zeros(12), np.full(12, 5.0)], index=months, name="level")
    series.iloc[[3, 15]] = np.nan
    result, chosen = tavrik.detect(series, missing="interpolate", min_size=3)
    assert chosen.change_points == [12] and chosen.times == [pd.Period("2002-01", "M")]
    fig = tavrik.plot_segmentation(series.interpolate(), chosen.change_points)
    assert isinstance(fig.axes[0].xaxis.get_major_locator(), matplotlib.dates.AutoDateLocator)
    plt.close(fig)
