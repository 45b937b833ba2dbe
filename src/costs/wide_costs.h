// Least-squares costs of levels or lines over any segment of a long signal,
// from prefix sums carried in two doubles each.
#ifndef TAVRIK_COSTS_WIDE_COSTS_H
#define TAVRIK_COSTS_WIDE_COSTS_H

#include <cstddef>
#include <vector>

#include "costs/boundary_costs.h"

namespace tavrik {
namespace costs {

// A sum carried in two doubles, hi + lo, hi the sum rounded: prefix sums
// over a million observations keep every bit a segment's difference needs.
struct Wide {
    double hi = 0.0, lo = 0.0;
};

// a + b exactly, as a rounded sum and its error (both of any magnitude).
inline Wide two_sum(double a, double b) {
    const double sum = a + b;
    const double b_part = sum - a;
    return {sum, (a - (sum - b_part)) + (b - b_part)};
}

inline Wide plus(Wide a, double b) {
    const Wide sum = two_sum(a.hi, b);
    return two_sum(sum.hi, sum.lo + a.lo);
}

inline Wide minus(Wide a, Wide b) {
    const Wide high = two_sum(a.hi, -b.hi);
    return two_sum(high.hi, high.lo + (a.lo - b.lo));
}

// a * b exactly (Dekker's splitting; no fused multiply-add assumed).
inline Wide two_product(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const auto split = [](double v) {
        const double scaled = kSplitter * v;
        const double high = scaled - (scaled - v);
        return Wide{high, v - high};
    };
    const double product = a * b;
    const Wide x = split(a), y = split(b);
    return {product, ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// a - c * b for a double c.
inline Wide minus_scaled(Wide a, double c, Wide b) {
    const Wide product = two_product(c, b.hi);
    return minus(a, plus(product, c * b.lo));
}

// Least-squares cost of any segment [s, e) from prefix sums of the values,
// of time times the values and of squared norms. The sums are kept in two
// doubles: on a long trend the residual is a tiny part of the sums it is
// taken from (a millionth of a millionth of them on 10^6 observations of a
// scaled trend), and prefix sums in one double would lose it to rounding.
class WideCosts {
public:
    // The costs of levels (lines false) or of lines in time, per column, over
    // the row-major n x d matrix X, every value finite.
    WideCosts(const double *X, Index n, Index d, bool lines) : d_(d), lines_(lines) {
        const auto rows = static_cast<std::size_t>(n + 1);
        const auto cells = rows * static_cast<std::size_t>(d_);
        sums_.assign(cells, Wide{});
        squares_.assign(rows, Wide{});
        if (lines_) timed_.assign(cells, Wide{});
        for (Index t = 0; t < n; ++t) {
            const double *x = X + t * d_;
            Wide square = squares_[static_cast<std::size_t>(t)];
            for (Index c = 0; c < d_; ++c) {
                sums_[at(t + 1, c)] = plus(sums_[at(t, c)], x[c]);
                if (lines_) {
                    const Wide timed = two_product(static_cast<double>(t), x[c]);
                    timed_[at(t + 1, c)] = plus(plus(timed_[at(t, c)], timed.hi), timed.lo);
                }
                const Wide squared = two_product(x[c], x[c]);
                square = plus(plus(square, squared.hi), squared.lo);
            }
            squares_[static_cast<std::size_t>(t + 1)] = square;
        }
    }

    // The cost from every bit of the sums: for the programme and the refinement.
    double cost(Index s, Index e) const { return evaluate<true>(s, e); }
    void costs(Index end, const Index *starts, const double *, std::size_t count, double *out) const {
        for (std::size_t k = 0; k < count; ++k) out[k] = evaluate<true>(starts[k], end);
    }

    // The cost with time times the values about their mean time in one
    // double, where it nearly cancels: within rounding of the exact cost,
    // enough to rank the cuts binary segmentation proposes, in less time.
    double rough(Index s, Index e) const { return evaluate<false>(s, e); }

private:
    // A segment's sum to within rounding of itself: the two parts'
    // differences are each exact or within rounding of their own size.
    static double between(const Wide &to, const Wide &from) { return (to.hi - from.hi) + (to.lo - from.lo); }

    template <bool kExact>
    double evaluate(Index s, Index e) const {
        const double length = static_cast<double>(e - s);
        double residual = between(squares_[static_cast<std::size_t>(e)], squares_[static_cast<std::size_t>(s)]);
        // Time in closed form: its mean over [s, e) and its spread about it.
        const double time_mean = static_cast<double>(s + e - 1) / 2.0;
        const double time_spread = length * (length * length - 1.0) / 12.0;
        for (Index c = 0; c < d_; ++c) {
            const Wide &sums_to = sums_[at(e, c)], &sums_from = sums_[at(s, c)];
            const double sum = between(sums_to, sums_from);
            residual -= sum * sum / length;
            if (lines_ && time_spread > 0.0) {
                // The sum of time times the values about the mean time: on a long
                // trend it is a small part of both terms it is the difference of.
                double covariance;
                if (kExact) {
                    const Wide timed = minus(timed_[at(e, c)], timed_[at(s, c)]);
                    const Wide co = minus_scaled(timed, time_mean, minus(sums_to, sums_from));
                    covariance = co.hi + co.lo;
                } else {
                    covariance = between(timed_[at(e, c)], timed_[at(s, c)]) - time_mean * sum;
                }
                residual -= covariance * covariance / time_spread;
            }
        }
        return residual;
    }

    std::size_t at(Index t, Index c) const { return static_cast<std::size_t>(t * d_ + c); }

    Index d_;
    bool lines_;
    std::vector<Wide> sums_, timed_, squares_;
};

}  // namespace costs
}  // namespace tavrik

#endif
