// Kernel scatter of segments between grid boundaries, without an n x n
// matrix: the scatter of [a, b) is the sum of k(x_i, x_i) less B(a, b) / (b - a),
// B the sum of the kernel over all ordered pairs in [a, b). Every surviving
// start carries its B, grown by one kernel row per observation, so each
// observation costs a row as long as the earliest survivor is old. The
// searches see the scatter less its diagonal part, -B / (b - a); the
// diagonal's sum is added to the total at the end.
#ifndef TAVRIK_COSTS_KERNEL_COSTS_H
#define TAVRIK_COSTS_KERNEL_COSTS_H

#include <cmath>
#include <cstddef>

#include "kernels/kernel_formulas.h"
#include "costs/boundary_costs.h"

namespace tavrik {
namespace costs {

// exp(-|x - y|^2 / h).
struct GaussianPair {
    double h;
    double operator()(const double *x, const double *y, int d) const { return gaussian_kernel(x, y, d, h); }
};

// sum_k exp(-(x_k - y_k)^2 / h_k).
struct GaussianSumPair {
    const double *h;
    double operator()(const double *x, const double *y, int d) const { return gaussian_sum_kernel(x, y, d, h); }
};

// The energy kernel |x|^a + |y|^a - |x - y|^a less its terms of one
// observation, which cancel from every scatter: only -|x - y|^a is summed,
// so no offset of the signal is lost to cancellation.
struct EnergyPair {
    double alpha;
    double operator()(const double *x, const double *y, int d) const {
        return -std::pow(std::sqrt(squared_distance(x, y, d)), alpha);
    }
};

template <class Pair>
class KernelCosts {
public:
    KernelCosts(const double *X, Index d, Pair pair, const Grid &grid)
        : X_(X), d_(static_cast<int>(d)), pair_(pair), grid_(grid) {
        const Index n = grid.position(grid.last());
        for (Index t = 0; t < n; ++t) {
            const double k = diagonal(t);
            offset_ += k;
            scale_ += std::fabs(k);
        }
        // The energy kernel's diagonal is zero: judge rounding by the spread instead.
        if (scale_ == 0.0)
            for (Index t = 1; t < n; ++t) scale_ += std::fabs(pair_(row(t), row(0), d_));
    }

    double scale() const { return scale_; }
    double offset() const { return offset_; }

    void advance(Index end, const Index *starts, double *carry, std::size_t count) const {
        for (Index t = grid_.position(end - 1), stop = grid_.position(end); t < stop; ++t) {
            const double *xt = row(t);
            const double own = diagonal(t);
            double across = 0.0;  // the kernel of t with i..t-1, summed from t-1 down
            Index i = t;
            for (std::size_t k = count; k-- > 0;) {
                for (const Index first = grid_.position(starts[k]); i > first;) {
                    --i;
                    across += pair_(row(i), xt, d_);
                }
                carry[k] += 2.0 * across + own;
            }
        }
    }

    void costs(Index end, const Index *starts, const double *carry, std::size_t count, double *out) const {
        const Index stop = grid_.position(end);
        for (std::size_t k = 0; k < count; ++k)
            out[k] = -carry[k] / static_cast<double>(stop - grid_.position(starts[k]));
    }

private:
    const double *row(Index t) const { return X_ + static_cast<std::size_t>(t) * static_cast<std::size_t>(d_); }
    double diagonal(Index t) const { return pair_(row(t), row(t), d_); }

    const double *X_;
    int d_;
    Pair pair_;
    const Grid &grid_;
    double offset_ = 0.0, scale_ = 0.0;
};

}  // namespace costs
}  // namespace tavrik

#endif
