#include "trend/trend_programme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "penalised/grid.h"
#include "trend/line_residual.h"

namespace tavrik {
namespace trend {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A sum in numpy's pairwise order (its add reduction over a contiguous axis):
// below 8 terms one after another, up to 128 in eight interleaved partial
// sums, beyond that the two halves (split at a multiple of 8) apart.
double pairwise_sum(const double *a, Index n, Index stride) {
    if (n < 8) {
        double sum = 0.0;
        for (Index i = 0; i < n; ++i) sum += a[i * stride];
        return sum;
    }
    if (n <= 128) {
        double r[8];
        for (Index j = 0; j < 8; ++j) r[j] = a[j * stride];
        Index i = 8;
        for (; i < n - n % 8; i += 8)
            for (Index j = 0; j < 8; ++j) r[j] += a[(i + j) * stride];
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) sum += a[i * stride];
        return sum;
    }
    Index half = n / 2;
    half -= half % 8;
    return pairwise_sum(a, half, stride) + pairwise_sum(a + half * stride, n - half, stride);
}

// numpy's x.mean(axis=0) of a row-major n x d array: one column is summed
// pairwise, several are summed row after row.
void column_means(const double *x, Index n, Index d, double *mean) {
    const std::size_t columns = static_cast<std::size_t>(d);
    if (d == 1) {
        mean[0] = 0.0 + pairwise_sum(x, n, 1);
    } else {
        std::fill(mean, mean + columns, 0.0);
        for (Index t = 0; t < n; ++t)
            for (std::size_t c = 0; c < columns; ++c) mean[c] += x[static_cast<std::size_t>(t) * columns + c];
    }
    for (std::size_t c = 0; c < columns; ++c) mean[c] /= static_cast<double>(n);
}

// np.maximum(r, 0.0): NaN kept, and zero of either sign becomes +0.
double clamp_at_zero(double r) { return r > 0.0 || std::isnan(r) ? r : 0.0; }

// Prefix sums of centred time and centred, scaled values, taken at the
// segment boundaries (boundary 0 the start, boundary j the observation after
// end j - 1): the sums run observation by observation, each starting from its
// first term, as np.cumsum does.
class LinePrefixes {
public:
    LinePrefixes(const double *x, Index n, Index d, const penalised::Grid &grid)
        : d_(static_cast<std::size_t>(d)),
          rows_(static_cast<std::size_t>(grid.last()) + 1),
          time_(rows_), time2_(rows_), square_(rows_), value_(rows_ * d_), cross_(rows_ * d_),
          mean_(d_), scaled_(d_), squares_(d_), running_value_(d_), running_cross_(d_) {
        column_means(x, n, d, mean_.data());
        // Values divided by the power of two at their largest (exact, undone on
        // the residuals), so the squared sums below stay finite.
        double largest = 0.0;
        for (Index t = 0; t < n; ++t)
            for (std::size_t c = 0; c < d_; ++c)
                largest = std::max(largest, std::fabs(x[static_cast<std::size_t>(t) * d_ + c] - mean_[c]));
        std::frexp(largest, &exponent_);
        const double middle = static_cast<double>(n - 1) / 2.0;
        double time = 0.0, time2 = 0.0, square = 0.0;
        Index t = 0;
        for (Index j = 1; j <= grid.last(); ++j) {
            for (const Index stop = grid.position(j); t < stop; ++t) {
                const double u = static_cast<double>(t) - middle;
                const double *row = x + static_cast<std::size_t>(t) * d_;
                for (std::size_t c = 0; c < d_; ++c) {
                    scaled_[c] = std::ldexp(row[c] - mean_[c], -exponent_);
                    squares_[c] = scaled_[c] * scaled_[c];
                }
                const double norm = pairwise_sum(squares_.data(), d, 1);
                const bool first = t == 0;
                time = first ? u : time + u;
                time2 = first ? u * u : time2 + u * u;
                square = first ? norm : square + norm;
                for (std::size_t c = 0; c < d_; ++c) {
                    running_value_[c] = first ? scaled_[c] : running_value_[c] + scaled_[c];
                    running_cross_[c] = first ? u * scaled_[c] : running_cross_[c] + u * scaled_[c];
                }
            }
            const std::size_t r = static_cast<std::size_t>(j);
            time_[r] = time, time2_[r] = time2, square_[r] = square;
            std::copy(running_value_.begin(), running_value_.end(), value_.begin() + static_cast<std::ptrdiff_t>(r * d_));
            std::copy(running_cross_.begin(), running_cross_.end(), cross_.begin() + static_cast<std::ptrdiff_t>(r * d_));
        }
    }

    // The residual between boundaries start < stop holding count observations.
    double residual(std::size_t start, std::size_t stop, double count) const {
        const PrefixRows rows{time_.data(), time2_.data(), square_.data(), value_.data(), cross_.data()};
        return std::ldexp(clamp_at_zero(line_residual(rows, start, stop, count, d_)), 2 * exponent_);
    }

private:
    std::size_t d_, rows_;
    std::vector<double> time_, time2_, square_, value_, cross_;
    std::vector<double> mean_, scaled_, squares_, running_value_, running_cross_;
    int exponent_ = 0;
};

bool valid(const double *x, Index n, Index d, const int *ends, Index m, Index min_size, Index K) {
    return d >= 1 && K >= 1 && K <= m && penalised::valid_grid(ends, m, n, min_size) &&
           std::all_of(x, x + n * d, [](double v) { return std::isfinite(v); });
}

}  // namespace

std::vector<int> ends_on_grid(Index n, Index jump, Index min_size) {
    std::vector<int> ends;
    for (Index point = jump; point < n; point += jump)
        if (point >= min_size && point <= n - min_size) ends.push_back(static_cast<int>(point - 1));
    ends.push_back(static_cast<int>(n - 1));
    return ends;
}

Index default_jump(Index n) { return std::max<Index>(1, (n + kCandidatesMost - 1) / kCandidatesMost); }

Index trend_limit(Index n, Index min_size, Index jump) {
    if (n < 1 || jump < 1 || min_size < 1 || min_size > n) return -1;
    if (jump == 1) return n / min_size - 1;
    // Cutting at the earliest grid point that leaves min_size behind makes the
    // most cuts; every grid point leaves min_size after it.
    Index last = 0, cuts = 0;
    for (Index point = jump; point < n; point += jump)
        if (point >= min_size && point <= n - min_size && point - last >= min_size) last = point, ++cuts;
    return cuts;
}

bool trend_programme(const double *x, Index n, Index d, const int *ends, Index m, Index min_size,
                     Index K, int *back, double *cost) {
    if (!valid(x, n, d, ends, m, min_size, K)) return false;
    const penalised::Grid grid(ends, m, min_size);
    const LinePrefixes prefixes(x, n, d, grid);
    const std::size_t columns = static_cast<std::size_t>(m);
    std::vector<double> residual(columns);  // of the segments ending at one end, by start

    std::fill(cost, cost + K * m, kInfinity);
    std::fill(back, back + K * m, -1);
    for (std::size_t j = 0; j < columns; ++j) {
        // Segments from boundary s to boundary j + 1; the latest starts make
        // segments shorter than min_size, which no segmentation may use.
        const Index stop = grid.position(static_cast<Index>(j) + 1);
        std::size_t s = 0;
        for (; s <= j; ++s) {
            const Index count = stop - grid.position(static_cast<Index>(s));
            if (count < min_size) break;
            residual[s] = prefixes.residual(s, j + 1, static_cast<double>(count));
        }
        std::fill(residual.begin() + static_cast<std::ptrdiff_t>(s),
                  residual.begin() + static_cast<std::ptrdiff_t>(j + 1), kInfinity);
        cost[j] = residual[0];
        // Row r continues row r - 1 at an end i < j, which r segments reach
        // only from i >= r - 1 on; the first least total wins.
        for (std::size_t r = 1; r < static_cast<std::size_t>(K); ++r) {
            const double *previous = cost + (r - 1) * columns;
            double best = kInfinity;
            int from = -1;
            for (std::size_t i = r - 1; i < j; ++i) {
                const double total = previous[i] + residual[i + 1];
                if (total < best) best = total, from = static_cast<int>(i);
            }
            cost[r * columns + j] = best;
            back[r * columns + j] = from;
        }
    }
    return true;
}

}  // namespace trend
}  // namespace tavrik
