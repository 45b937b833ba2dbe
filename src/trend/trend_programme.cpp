#include "trend/trend_programme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "penalised/grid.h"
#include "runtime/numpy_sums.h"

namespace tavrik {
namespace trend {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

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
          time_(rows_),
          time2_(rows_),
          square_(rows_),
          value_(rows_ * d_),
          cross_(rows_ * d_),
          position_(rows_),
          count_(rows_),
          mean_time_(rows_),
          divisor_(rows_),
          used_(rows_),
          mean_(d_),
          scaled_(d_),
          squares_(d_),
          running_value_(d_),
          running_cross_(d_) {
        column_means(x, n, d, mean_.data());
        // Values divided by the power of two at their largest (exact, undone on
        // the residuals), so the squared sums below stay finite.
        double largest = 0.0;
        for (Index t = 0; t < n; ++t)
            for (std::size_t c = 0; c < d_; ++c)
                largest = std::max(largest, std::fabs(x[static_cast<std::size_t>(t) * d_ + c] - mean_[c]));
        std::frexp(largest, &exponent_);
        // Times a normal power of two rounds once, as ldexp does.
        scaled_by_product_ = 2 * exponent_ >= std::numeric_limits<double>::min_exponent - 1 &&
                             2 * exponent_ < std::numeric_limits<double>::max_exponent;
        factor_ = scaled_by_product_ ? std::ldexp(1.0, 2 * exponent_) : 0.0;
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
                const double norm = array_pairwise_sum(squares_.data(), d);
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
            for (std::size_t c = 0; c < d_; ++c) {
                value_[c * rows_ + r] = running_value_[c];
                cross_[c * rows_ + r] = running_cross_[c];
            }
            position_[r] = static_cast<double>(grid.position(j));
        }
    }

    // out[s] for s < starts: the residual of the segment from boundary s to
    // boundary stop holding count observations, clamped at zero:
    //   residual = square - sum over columns of value^2 / count + covariance^2 / spread,
    //   spread = time2 - time mean_time, covariance = cross - mean_time value,
    // from differences of prefix sums, the terms subtracted one by one in
    // this order. Taken column after column over all starts at once, so the
    // loops run in vectors.
    void residuals(std::size_t starts, std::size_t stop, double *out) {
        const double *time = time_.data(), *time2 = time2_.data(), *square = square_.data();
        const double *position = position_.data();
        double *count = count_.data(), *mean_time = mean_time_.data();
        double *divisor = divisor_.data(), *used = used_.data();
        for (std::size_t s = 0; s < starts; ++s) {
            count[s] = position[stop] - position[s];
            const double t = time[stop] - time[s];
            mean_time[s] = t / count[s];
            const double spread = (time2[stop] - time2[s]) - t * mean_time[s];
            // The slope's share, covariance^2 / spread, counts only where the
            // spread is positive: elsewhere it is divided by 1 and taken 0
            // times (exactly +0), so the loop below needs no branch.
            used[s] = spread > 0.0 ? 1.0 : 0.0;
            divisor[s] = spread > 0.0 ? spread : 1.0;
            out[s] = square[stop] - square[s];
        }
        for (std::size_t c = 0; c < d_; ++c) {
            const double *value = value_.data() + c * rows_, *cross = cross_.data() + c * rows_;
            for (std::size_t s = 0; s < starts; ++s) {
                const double v = value[stop] - value[s];
                const double covariance = (cross[stop] - cross[s]) - mean_time[s] * v;
                out[s] -= v * v / count[s];
                out[s] -= covariance * covariance / divisor[s] * used[s];
            }
        }
        if (scaled_by_product_) {
            for (std::size_t s = 0; s < starts; ++s) out[s] = clamp_at_zero(out[s]) * factor_;
        } else {
            for (std::size_t s = 0; s < starts; ++s) out[s] = std::ldexp(clamp_at_zero(out[s]), 2 * exponent_);
        }
    }

private:
    std::size_t d_, rows_;
    std::vector<double> time_, time2_, square_, value_, cross_, position_;
    std::vector<double> count_, mean_time_, divisor_, used_;  // of one end's segments, by start
    std::vector<double> mean_, scaled_, squares_, running_value_, running_cross_;
    int exponent_ = 0;
    bool scaled_by_product_ = false;
    double factor_ = 0.0;
};

struct Choice {
    double total;
    int from;  // -1 when every total is +inf
};

// The first least of previous[i] + next[i] over i in [from, to), as a
// strict scan in order from +inf takes it (NaN and +inf never taken), without
// its chain of dependent comparisons: a first pass keeps lane minima block by
// block, in pairs of generic vectors, and remembers the first block
// whose least beats every one before; a second looks in that block alone for
// the first total equal to the least.
Choice first_least(const double *previous, const double *next, std::size_t from, std::size_t to) {
    constexpr std::size_t lanes = 2, block = 256;
    typedef double Pair __attribute__((vector_size(lanes * sizeof(double))));
    double best = kInfinity;
    std::size_t best_block = to;
    for (std::size_t start = from; start < to; start += block) {
        const std::size_t stop = to - start < block ? to : start + block;
        Pair low = {kInfinity, kInfinity}, high = low;
        std::size_t i = start;
        for (; i + 2 * lanes <= stop; i += 2 * lanes) {
            Pair a, b, c, e;
            std::memcpy(&a, previous + i, sizeof a);
            std::memcpy(&b, next + i, sizeof b);
            std::memcpy(&c, previous + i + lanes, sizeof c);
            std::memcpy(&e, next + i + lanes, sizeof e);
            const Pair first = a + b, second = c + e;
            low = first < low ? first : low;
            high = second < high ? second : high;
        }
        low = high < low ? high : low;
        double least = low[1] < low[0] ? low[1] : low[0];
        for (; i < stop; ++i) {
            const double total = previous[i] + next[i];
            if (total < least) least = total;
        }
        if (least < best) best = least, best_block = start;
    }
    if (best_block == to) return {kInfinity, -1};
    // Two totals at a time up to the first two holding it, then one by one.
    typedef long long Equal __attribute__((vector_size(lanes * sizeof(long long))));
    const Pair target = {best, best};
    std::size_t i = best_block;
    for (; i + lanes <= to; i += lanes) {
        Pair a, b;
        std::memcpy(&a, previous + i, sizeof a);
        std::memcpy(&b, next + i, sizeof b);
        const Equal equal = a + b == target;
        if ((equal[0] | equal[1]) != 0) break;
    }
    for (;; ++i) {
        const double total = previous[i] + next[i];
        if (total == best) return {total, static_cast<int>(i)};
    }
}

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

bool trend_programme(const double *x, Index n, Index d, const int *ends, Index m, Index min_size, Index K, int *back,
                     double *cost) {
    if (!valid(x, n, d, ends, m, min_size, K)) return false;
    const penalised::Grid grid(ends, m, min_size);
    LinePrefixes prefixes(x, n, d, grid);
    const std::size_t columns = static_cast<std::size_t>(m);
    std::vector<double> residual(columns);  // of the segments ending at one end, by start

    std::fill(cost, cost + K * m, kInfinity);
    std::fill(back, back + K * m, -1);
    std::size_t s = 0;  // starts long enough for the current end: more as the ends move on
    for (std::size_t j = 0; j < columns; ++j) {
        // Segments from boundary s to boundary j + 1; the latest starts make
        // segments shorter than min_size, which no segmentation may use.
        const Index stop = grid.position(static_cast<Index>(j) + 1);
        while (s <= j && stop - grid.position(static_cast<Index>(s)) >= min_size) ++s;
        prefixes.residuals(s, j + 1, residual.data());
        std::fill(residual.begin() + static_cast<std::ptrdiff_t>(s),
                  residual.begin() + static_cast<std::ptrdiff_t>(j + 1), kInfinity);
        cost[j] = residual[0];
        // Row r continues row r - 1 at an end i < j, which r segments reach
        // only from i >= r - 1 on; the first least total wins.
        for (std::size_t r = 1; r < static_cast<std::size_t>(K); ++r) {
            const double *previous = cost + (r - 1) * columns;
            const Choice best = first_least(previous, residual.data() + 1, r - 1, j);
            cost[r * columns + j] = best.total;
            back[r * columns + j] = best.from;
        }
    }
    return true;
}

}  // namespace trend
}  // namespace tavrik
