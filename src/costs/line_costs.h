// Residuals of segments around their own least-squares line in time, in
// every column, from prefix sums taken at the grid boundaries. Time is
// centred on the middle of the signal and values are standardised, so the
// differences of prefix sums lose as little as possible.
#ifndef TAVRIK_COSTS_LINE_COSTS_H
#define TAVRIK_COSTS_LINE_COSTS_H

#include <algorithm>
#include <cstddef>

#include "costs/boundary_costs.h"
#include "penalised/standardise.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace costs {

using penalised::Standardised;

class LineCosts {
public:
    // false when out of memory.
    bool reset(const Standardised &x, const Grid &grid, Index n, Index d) {
        d_ = static_cast<std::size_t>(d);
        grid_ = &grid;
        const std::size_t rows = static_cast<std::size_t>(grid.last()) + 1;
        if (d_ != 0 && rows > static_cast<std::size_t>(-1) / d_) return false;
        if (!time_.reset(rows) || !time2_.reset(rows) || !square_.reset(rows) || !value_.reset(rows * d_) ||
            !cross_.reset(rows * d_) || !running_value_.reset(d_) || !running_cross_.reset(d_))
            return false;
        const double middle = static_cast<double>(n - 1) / 2.0;
        double time = 0.0, time2 = 0.0, square = 0.0;
        Index t = 0;
        for (Index j = 1; j <= grid.last(); ++j) {
            for (const Index stop = grid.position(j); t < stop; ++t) {
                const double u = static_cast<double>(t) - middle;
                time += u;
                time2 += u * u;
                double norm = 0.0;
                for (std::size_t c = 0; c < d_; ++c) {
                    const double v = x.value(t, static_cast<Index>(c));
                    norm += v * v;
                    running_value_[c] += v;
                    running_cross_[c] += u * v;
                }
                square += norm;
            }
            const std::size_t row = static_cast<std::size_t>(j);
            time_[row] = time, time2_[row] = time2, square_[row] = square;
            for (std::size_t c = 0; c < d_; ++c) {
                value_[row * d_ + c] = running_value_[c];
                cross_[row * d_ + c] = running_cross_[c];
            }
        }
        scale_ = square;
        return true;
    }

    double scale() const { return scale_; }
    void advance(Index, const Index *, double *, std::size_t) const {}

    void costs(Index end, const Index *starts, const double *, std::size_t count, double *out) const {
        const std::size_t e = static_cast<std::size_t>(end);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t s = static_cast<std::size_t>(starts[k]);
            const double length = static_cast<double>(grid_->position(end) - grid_->position(starts[k]));
            const double time = time_[e] - time_[s];
            const double mean_time = time / length;
            const double spread = (time2_[e] - time2_[s]) - time * mean_time;
            double residual = square_[e] - square_[s];
            for (std::size_t c = 0; c < d_; ++c) {
                const double value = value_[e * d_ + c] - value_[s * d_ + c];
                const double covariance = (cross_[e * d_ + c] - cross_[s * d_ + c]) - mean_time * value;
                residual -= value * value / length;
                residual -= spread > 0.0 ? covariance * covariance / spread : 0.0;
            }
            out[k] = std::max(residual, 0.0);
        }
    }

private:
    std::size_t d_ = 0;
    const Grid *grid_ = nullptr;
    ScratchArray<double> time_, time2_, square_, value_, cross_, running_value_, running_cross_;
    double scale_ = 0.0;
};

}  // namespace costs
}  // namespace tavrik

#endif
