#include "trend/trend_programme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "costs/line_costs.h"
#include "penalised/grid.h"
#include "runtime/numpy_sums.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace trend {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The line costs of the observations centred on their column means and
// divided by the power of two at their largest (exact, undone on the
// residuals), so the squared sums stay finite; each squared norm summed
// pairwise, the residuals then taken as np.maximum(r, 0.0) would.
class LinePrefixes {
public:
    LinePrefixes(const double *x, Index n, Index d, const penalised::Grid &grid)
        : d_(static_cast<std::size_t>(d)), mean_(d_), squares_(d_) {
        column_means(x, n, d, mean_.data());
        double largest = 0.0;
        for (Index t = 0; t < n; ++t)
            for (std::size_t c = 0; c < d_; ++c)
                largest = std::max(largest, std::fabs(x[static_cast<std::size_t>(t) * d_ + c] - mean_[c]));
        std::frexp(largest, &exponent_);
        // Times a normal power of two rounds once, as ldexp does.
        scaled_by_product_ = 2 * exponent_ >= std::numeric_limits<double>::min_exponent - 1 &&
                             2 * exponent_ < std::numeric_limits<double>::max_exponent;
        factor_ = scaled_by_product_ ? std::ldexp(1.0, 2 * exponent_) : 0.0;
        const auto row = [&](Index t, double *scaled) {
            const double *given = x + static_cast<std::size_t>(t) * d_;
            for (std::size_t c = 0; c < d_; ++c) {
                scaled[c] = std::ldexp(given[c] - mean_[c], -exponent_);
                squares_[c] = scaled[c] * scaled[c];
            }
            return array_pairwise_sum(squares_.data(), d);
        };
        require_scratch(costs_.reset(grid, n, d, row));
    }

    // out[s] for s < starts: the residual of the segment from boundary s to
    // boundary stop.
    void residuals(std::size_t starts, std::size_t stop, double *out) const {
        const Index end = static_cast<Index>(stop);
        if (scaled_by_product_) {
            costs_.costs_from_each(end, starts, out, [this](double residual) { return residual * factor_; });
        } else {
            const int exponent = 2 * exponent_;
            costs_.costs_from_each(end, starts, out,
                                   [exponent](double residual) { return std::ldexp(residual, exponent); });
        }
    }

private:
    std::size_t d_;
    std::vector<double> mean_, squares_;
    costs::LineCosts costs_;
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
