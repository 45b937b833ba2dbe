// Residuals of segments around their own least-squares line in time, in
// every column, from prefix sums taken at the grid boundaries. Time is
// centred on the middle of the signal, and the caller gives the values
// centred and rescaled (each programme its own way), so the differences of
// prefix sums lose as little as possible.
#ifndef TAVRIK_COSTS_LINE_COSTS_H
#define TAVRIK_COSTS_LINE_COSTS_H

#include <cmath>
#include <cstddef>

#include "costs/boundary_costs.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace costs {

class LineCosts {
public:
    // Prefix sums over the n x d observations, which row(t, values) writes
    // into values[d] one observation at a time, returning their squared
    // norm. false when out of memory.
    template <class Row>
    bool reset(const Grid &grid, Index n, Index d, Row row) {
        d_ = static_cast<std::size_t>(d);
        rows_ = static_cast<std::size_t>(grid.last()) + 1;
        if (d_ != 0 && rows_ > static_cast<std::size_t>(-1) / d_) return false;
        if (!time_.reset(rows_) || !time2_.reset(rows_) || !square_.reset(rows_) || !position_.reset(rows_) ||
            !value_.reset(rows_ * d_) || !cross_.reset(rows_ * d_) || !by_start_.reset(4 * rows_) ||
            !values_.reset(d_) || !running_value_.reset(d_) || !running_cross_.reset(d_))
            return false;
        const double middle = static_cast<double>(n - 1) / 2.0;
        double time = 0.0, time2 = 0.0, square = 0.0;
        Index t = 0;
        for (Index j = 1; j <= grid.last(); ++j) {
            for (const Index stop = grid.position(j); t < stop; ++t) {
                const double u = static_cast<double>(t) - middle;
                square += row(t, values_.get());
                time += u;
                time2 += u * u;
                for (std::size_t c = 0; c < d_; ++c) {
                    running_value_[c] += values_[c];
                    running_cross_[c] += u * values_[c];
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
        return true;
    }

    double scale() const { return square_[rows_ - 1]; }
    void advance(Index, const Index *, double *, std::size_t) const {}

    void costs(Index end, const Index *starts, const double *, std::size_t count, double *out) const {
        residuals(
            static_cast<std::size_t>(end), count, [starts](std::size_t k) { return starts[k]; }, out,
            [](double residual) { return residual; });
    }
    // out[s] = finish(residual) for every start s < count, the segments from
    // boundary s to end.
    template <class Finish>
    void costs_from_each(Index end, std::size_t count, double *out, Finish finish) const {
        residuals(
            static_cast<std::size_t>(end), count, [](std::size_t k) { return k; }, out, finish);
    }

private:
    // out[k]: the residual of the segment from boundary start(k) to boundary
    // stop holding count observations, clamped at zero:
    //   residual = square - sum over columns of value^2 / count + covariance^2 / spread,
    //   spread = time2 - time mean_time, covariance = cross - mean_time value,
    // from differences of prefix sums, the terms subtracted one by one in
    // this order. Taken column after column over all starts at once, so the
    // loops run in vectors.
    template <class Start, class Finish>
    void residuals(std::size_t stop, std::size_t starts, Start start, double *out, Finish finish) const {
        const double *time = time_.get(), *time2 = time2_.get(), *square = square_.get();
        const double *position = position_.get();
        double *count = by_start_.get(), *mean_time = count + rows_, *divisor = mean_time + rows_;
        double *used = divisor + rows_;
        for (std::size_t k = 0; k < starts; ++k) {
            const std::size_t s = static_cast<std::size_t>(start(k));
            count[k] = position[stop] - position[s];
            const double t = time[stop] - time[s];
            mean_time[k] = t / count[k];
            const double spread = (time2[stop] - time2[s]) - t * mean_time[k];
            // The slope's share, covariance^2 / spread, counts only where the
            // spread is positive: elsewhere it is divided by 1 and taken 0
            // times (exactly +0), so the loop below needs no branch.
            used[k] = spread > 0.0 ? 1.0 : 0.0;
            divisor[k] = spread > 0.0 ? spread : 1.0;
            out[k] = square[stop] - square[s];
        }
        for (std::size_t c = 0; c < d_; ++c) {
            const double *value = value_.get() + c * rows_, *cross = cross_.get() + c * rows_;
            for (std::size_t k = 0; k < starts; ++k) {
                const std::size_t s = static_cast<std::size_t>(start(k));
                const double v = value[stop] - value[s];
                const double covariance = (cross[stop] - cross[s]) - mean_time[k] * v;
                out[k] -= v * v / count[k];
                out[k] -= covariance * covariance / divisor[k] * used[k];
            }
        }
        // Zero of either sign becomes +0; NaN is kept.
        for (std::size_t k = 0; k < starts; ++k) out[k] = finish(out[k] > 0.0 || std::isnan(out[k]) ? out[k] : 0.0);
    }

    std::size_t d_ = 0, rows_ = 0;
    ScratchArray<double> time_, time2_, square_, position_, value_, cross_;
    // Of one end's segments, by start: the count, mean time, divisor and use
    // of each (rows_ apart); written by the const batch calls, which one
    // search makes one at a time.
    ScratchArray<double> by_start_;
    ScratchArray<double> values_, running_value_, running_cross_;
};

}  // namespace costs
}  // namespace tavrik

#endif
