// Each step mirrors the numpy expression the Python package used to evaluate,
// down to the order of its additions, so that every output is the same to the
// bit: its sums are numpy's (runtime/numpy_sums.h); its median is an order
// statistic, or the mean of two, taken as a sum from 0 divided by the count
// (median).
#include "selection/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/numpy_sums.h"
#include "selection/evenly_spaced.h"

namespace tavrik {
namespace selection {
namespace {

// numpy's median of values[0 .. count - 1], which it reorders: NaN when one
// is NaN, else the middle value, or the two middle ones added and halved, each
// added to 0 first (so a zero median is +0) as numpy's mean of them does.
double median(double *values, Index count) {
    if (std::any_of(values, values + count, [](double v) { return std::isnan(v); }))
        return std::numeric_limits<double>::quiet_NaN();
    const Index upper = count / 2;
    std::nth_element(values, values + upper, values + count);
    if (count % 2 == 1) return (0.0 + values[upper]) / 1.0;
    const double lower = *std::max_element(values, values + upper);
    return (0.0 + lower + values[upper]) / 2.0;
}

// median() of a full window of five by a fixed network of exchanges, the
// running median's inner step: the middle value is the same number whichever
// way it is found, and adding it to 0 settles the sign of a zero.
double median_of_five(double *v) {
    static_assert(kSpikeWindow == 5, "the network sorts a window of five");
    if (std::any_of(v, v + 5, [](double value) { return std::isnan(value); }))
        return std::numeric_limits<double>::quiet_NaN();
    const auto order = [v](int i, int j) {
        if (v[j] < v[i]) std::swap(v[i], v[j]);
    };
    order(0, 1), order(3, 4), order(2, 4), order(2, 3), order(0, 3), order(0, 2), order(1, 4), order(1, 3), order(1, 2);
    return (0.0 + v[2]) / 1.0;
}

// The rows the median heuristic reads: all of them, or kHeuristicSample
// spaced as numpy's linspace(0, n - 1, kHeuristicSample) rounded half to even.
std::vector<Index> heuristic_rows(Index n) {
    std::vector<Index> rows;
    rows.reserve(static_cast<std::size_t>(std::min(n, kHeuristicSample)));
    evenly_spaced(0, n, kHeuristicSample, rows);
    return rows;
}

}  // namespace

void divide_by_largest_power_of_two(double *x, Index n, Index d) {
    for (Index c = 0; c < d; ++c) {
        double largest = 0.0;
        for (Index t = 0; t < n; ++t) largest = std::max(largest, std::fabs(x[t * d + c]));
        int exponent = 0;
        std::frexp(largest, &exponent);
        for (Index t = 0; t < n; ++t) x[t * d + c] = std::ldexp(x[t * d + c], -exponent);
    }
}

void standardise(double *x, Index n, Index d) {
    const auto columns = static_cast<std::size_t>(d);
    std::vector<double> mean(columns), spread(columns);
    divide_by_largest_power_of_two(x, n, d);
    auto at = [&](Index t, Index c) { return x[t * d + c]; };
    const auto count = static_cast<double>(n);
    auto centre = [&] {
        column_sums(at, n, d, mean.data());
        std::transform(mean.begin(), mean.end(), mean.begin(), [&](double sum) { return sum / count; });
    };
    centre();
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) x[t * d + c] -= mean[static_cast<std::size_t>(c)];
    // The standard deviation centres once more, on the mean of the centred values.
    centre();
    column_sums(
        [&](Index t, Index c) {
            const double deviation = x[t * d + c] - mean[static_cast<std::size_t>(c)];
            return deviation * deviation;
        },
        n, d, spread.data());
    for (double &s : spread) {
        s = std::sqrt(s / count);
        if (s == 0.0) s = 1.0;
    }
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) x[t * d + c] /= spread[static_cast<std::size_t>(c)];
}

void remove_spikes(double *x, Index n, Index d) {
    const auto cells = static_cast<std::size_t>(n * d);
    std::vector<double> running(cells), column(static_cast<std::size_t>(n));
    const Index half = kSpikeWindow / 2;
    double window[kSpikeWindow];
    for (Index t = 0; t < n; ++t) {
        const Index first = std::max<Index>(0, t - half), stop = std::min(n, t + half + 1);
        for (Index c = 0; c < d; ++c) {
            for (Index s = first; s < stop; ++s) window[s - first] = x[s * d + c];
            running[static_cast<std::size_t>(t * d + c)] =
                stop - first == kSpikeWindow ? median_of_five(window) : median(window, stop - first);
        }
    }
    for (Index c = 0; c < d; ++c) {
        auto residual = [&](Index t) { return x[t * d + c] - running[static_cast<std::size_t>(t * d + c)]; };
        for (Index t = 0; t < n; ++t) column[static_cast<std::size_t>(t)] = residual(t);
        const double centre = median(column.data(), n);
        for (Index t = 0; t < n; ++t) column[static_cast<std::size_t>(t)] = std::fabs(residual(t) - centre);
        const double noise = kRobustUnit * median(column.data(), n);
        const double limit = noise > 0.0 ? kSpikeLimit * noise : std::numeric_limits<double>::infinity();
        for (Index t = 0; t < n; ++t)
            if (std::fabs(residual(t)) > limit) x[t * d + c] = running[static_cast<std::size_t>(t * d + c)];
    }
}

namespace {

// The rank-th smallest (from 0) of (v[j] - v[i])^2 over i < j, v sorted: the
// least double t (searched over its bits, which order non-negative doubles as
// their values) with more than rank such squares at most t, each count by two
// pointers; every square is the one the pairs' distances take.
double pair_square_rank(const std::vector<double> &v, std::uint64_t rank) {
    const std::size_t m = v.size();
    auto at_most = [&](double t) {
        std::uint64_t count = 0;
        std::size_t j = 0;
        for (std::size_t i = 0; i < m; ++i) {
            if (j < i + 1) j = i + 1;
            while (j < m && (v[j] - v[i]) * (v[j] - v[i]) <= t) ++j;
            count += j - i - 1;
        }
        return count;
    };
    std::uint64_t low = 0, high = 0x7FF0000000000000ULL;  // 0 and infinity
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        double t;
        std::memcpy(&t, &middle, sizeof t);
        if (at_most(t) > rank)
            high = middle;
        else
            low = middle + 1;
    }
    double t;
    std::memcpy(&t, &low, sizeof t);
    return t;
}

// median() of the squared distances of one column's rows, in O(m log m) time
// and O(m) memory instead of O(m^2).
double one_column_median(const double *x, const std::vector<Index> &rows, Index d, Index column) {
    std::vector<double> v(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) v[i] = x[rows[i] * d + column];
    std::sort(v.begin(), v.end());
    const std::uint64_t count = static_cast<std::uint64_t>(v.size()) * (v.size() - 1) / 2, upper = count / 2;
    if (count % 2 == 1) return (0.0 + pair_square_rank(v, upper)) / 1.0;
    return (0.0 + pair_square_rank(v, upper - 1) + pair_square_rank(v, upper)) / 2.0;
}

}  // namespace

void median_heuristic(const double *x, Index n, Index d, bool per_dimension, double *out) {
    const std::vector<Index> rows = heuristic_rows(n);
    const auto m = static_cast<Index>(rows.size());
    std::vector<double> medians(per_dimension ? static_cast<std::size_t>(d) : 1);
    const bool columns_alone = per_dimension || d == 1;
    std::vector<double> distances(columns_alone ? 0 : static_cast<std::size_t>(m * (m - 1) / 2));
    for (std::size_t g = 0; g < medians.size(); ++g) {
        // The columns whose squared differences one distance adds up.
        const Index first = per_dimension ? static_cast<Index>(g) : 0, width = per_dimension ? 1 : d;
        if (columns_alone) {
            const double middle = m < 2 ? 0.0 : one_column_median(x, rows, d, first);
            medians[g] = middle == 0.0 ? 1.0 : middle;
            continue;
        }
        std::size_t k = 0;
        for (Index i = 0; i < m; ++i)
            for (Index j = i + 1; j < m; ++j) {
                const double *a = x + rows[static_cast<std::size_t>(i)] * d + first;
                const double *b = x + rows[static_cast<std::size_t>(j)] * d + first;
                distances[k++] = 0.0 + pairwise_sum(
                                           [&](Index c) {
                                               const double difference = b[c] - a[c];
                                               return difference * difference;
                                           },
                                           0, width);
            }
        const double middle = m < 2 ? 0.0 : median(distances.data(), static_cast<Index>(distances.size()));
        medians[g] = middle == 0.0 ? 1.0 : middle;
    }
    std::copy(medians.begin(), medians.end(), out);
}

std::vector<double> first_differences(const double *x, Index n, Index d) {
    std::vector<double> steps(n < 2 ? 0 : static_cast<std::size_t>((n - 1) * d));
    for (Index t = 0; t + 1 < n; ++t)
        for (Index c = 0; c < d; ++c)
            steps[static_cast<std::size_t>(t * d + c)] =
                x[static_cast<std::size_t>((t + 1) * d + c)] - x[static_cast<std::size_t>(t * d + c)];
    return steps;
}

bool valid_signal(const double *x, Index n, Index d) {
    return n >= 1 && d >= 1 && x != nullptr && std::all_of(x, x + n * d, [](double v) { return std::isfinite(v); });
}

void prepare_signal(const double *x, Index n, Index d, bool scale, bool spikes, double *out) {
    std::vector<double> work(x, x + n * d);
    if (scale) standardise(work.data(), n, d);
    if (spikes) remove_spikes(work.data(), n, d);
    std::copy(work.begin(), work.end(), out);
}

}  // namespace selection
}  // namespace tavrik
