// Weighted least-squares costs of segments between grid boundaries, from
// prefix sums of the standardised signal taken at the boundaries only.
#ifndef TAVRIK_COSTS_LEAST_SQUARES_COSTS_H
#define TAVRIK_COSTS_LEAST_SQUARES_COSTS_H

#include <cstddef>

#include "costs/boundary_costs.h"
#include "penalised/standardise.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace costs {

using penalised::Standardised;

class LeastSquaresCosts {
public:
    // false when out of memory.
    bool reset(const Standardised &x, const Grid &grid, Index d) {
        d_ = static_cast<std::size_t>(d);
        const std::size_t rows = static_cast<std::size_t>(grid.last()) + 1;
        if (d_ != 0 && rows > static_cast<std::size_t>(-1) / d_) return false;
        if (!sums_.reset(rows * d_) || !squares_.reset(rows) || !weights_.reset(rows) || !running_.reset(d_))
            return false;
        double square = 0.0, weight = 0.0;
        Index t = 0;
        for (Index j = 1; j <= grid.last(); ++j) {
            for (const Index stop = grid.position(j); t < stop; ++t) {
                const double w = x.weight(t);
                weight += w;
                for (std::size_t c = 0; c < d_; ++c) {
                    const double v = x.value(t, static_cast<Index>(c));
                    const double wv = w * v;
                    running_[c] += wv;
                    square += wv * v;
                }
            }
            const std::size_t row = static_cast<std::size_t>(j);
            for (std::size_t c = 0; c < d_; ++c) sums_[row * d_ + c] = running_[c];
            squares_[row] = square;
            weights_[row] = weight;
        }
        scale_ = square;
        return true;
    }

    double scale() const { return scale_; }
    void advance(Index, const Index *, double *, std::size_t) const {}

    // The prefix sums at boundary j (weighted values, weight), the width, and
    // the cost of the segment from boundary s to boundary e as costs() gives it.
    const double *sums_at(Index j) const { return sums_.get() + static_cast<std::size_t>(j) * d_; }
    double weight_at(Index j) const { return weights_[static_cast<std::size_t>(j)]; }
    std::size_t width() const { return d_; }
    double cost(Index s, Index e) const {
        double out = 0.0;
        costs(e, &s, nullptr, 1, &out);
        return out;
    }

    void costs(Index end, const Index *starts, const double *, std::size_t count, double *out) const {
        const std::size_t e = static_cast<std::size_t>(end);
        if (d_ == 1) {
            const double square = squares_[e], weight = weights_[e], sum = sums_[e];
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t s = static_cast<std::size_t>(starts[i]);
                const double spread = sum - sums_[s];
                out[i] = (square - squares_[s]) - (spread * spread) / (weight - weights_[s]);
            }
            return;
        }
        switch (d_) {  // the common widths unrolled; the sums in the same order
            case 2: return columns<2>(e, starts, count, out);
            case 3: return columns<3>(e, starts, count, out);
            case 4: return columns<4>(e, starts, count, out);
            default: return columns<0>(e, starts, count, out);
        }
    }

private:
    // Costs for d > 1 columns; Width 0 reads the width from d_.
    template <std::size_t Width>
    void columns(std::size_t e, const Index *starts, std::size_t count, double *out) const {
        const std::size_t d = Width != 0 ? Width : d_;
        const double square = squares_[e], weight = weights_[e];
        const double *at_end = sums_.get() + e * d;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t s = static_cast<std::size_t>(starts[i]);
            const double *at_start = sums_.get() + s * d;
            double norm = 0.0;
            for (std::size_t c = 0; c < d; ++c) {
                const double spread = at_end[c] - at_start[c];
                norm += spread * spread;
            }
            out[i] = (square - squares_[s]) - norm / (weight - weights_[s]);
        }
    }

    std::size_t d_ = 0;
    ScratchArray<double> sums_, squares_, weights_, running_;
    double scale_ = 0.0;
};

}  // namespace costs
}  // namespace tavrik

#endif
