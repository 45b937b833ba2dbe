// Centring and power-of-two rescaling inside the least-squares searches.
// Segment costs do not change when every observation moves by the same
// vector, and scale exactly with a power of two, so the search runs on
// (x - mean) * 2^-e with weights * 2^-f: prefix sums then neither lose an
// offset of 1e8 to rounding nor overflow or underflow for values near 1e150
// or 1e-150, and the result is that of the centred, rescaled signal.
#ifndef TAVRIK_PENALISED_STANDARDISE_H
#define TAVRIK_PENALISED_STANDARDISE_H

#include <cmath>
#include <cstddef>

#include "penalised/grid.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace penalised {

// The power of two, within the normal range, that brings `largest` near 1.
inline int exponent_of(double largest) {
    if (!(largest > 0.0) || !std::isfinite(largest)) return 0;
    int e = 0;
    std::frexp(largest, &e);
    return e < -1021 ? -1021 : (e > 1023 ? 1023 : e);
}

// Observations of a row-major n x d signal as the searches see them.
class Standardised {
public:
    // false when out of memory.
    bool reset(const double *X, const double *w, Index n, Index d) {
        X_ = X, w_ = w, d_ = d;
        const std::size_t columns = static_cast<std::size_t>(d);
        if (!mean_.reset(columns)) return false;
        double total = 0.0, heaviest = 0.0;
        for (Index t = 0; t < n; ++t) {
            const double given = w != nullptr ? w[t] : 1.0;
            total += given;
            if (std::fabs(given) > heaviest) heaviest = std::fabs(given);
            for (std::size_t c = 0; c < columns; ++c) mean_[c] += given * X[static_cast<std::size_t>(t) * columns + c];
        }
        for (std::size_t c = 0; c < columns; ++c) mean_[c] /= total;
        double largest = 0.0;
        for (Index t = 0; t < n; ++t)
            for (std::size_t c = 0; c < columns; ++c) {
                const double centred = std::fabs(X[static_cast<std::size_t>(t) * columns + c] - mean_[c]);
                if (centred > largest) largest = centred;
            }
        value_exponent_ = exponent_of(largest);
        weight_exponent_ = exponent_of(heaviest);
        value_factor_ = std::ldexp(1.0, -value_exponent_);
        weight_factor_ = std::ldexp(1.0, -weight_exponent_);
        return true;
    }

    double value(Index t, Index c) const {
        return (X_[static_cast<std::size_t>(t * d_ + c)] - mean_[static_cast<std::size_t>(c)]) * value_factor_;
    }
    double weight(Index t) const { return w_ != nullptr ? w_[t] * weight_factor_ : 1.0; }
    // Observation t's values into values[d]; returns their squared norm.
    double row(Index t, double *values) const {
        double norm = 0.0;
        for (Index c = 0; c < d_; ++c) {
            const double v = value(t, c);
            values[c] = v;
            norm += v * v;
        }
        return norm;
    }
    // A cost or penalty of the signal as given, in the searches' units.
    double to_search(double cost) const { return std::ldexp(cost, -cost_exponent()); }
    double from_search(double cost) const { return std::ldexp(cost, cost_exponent()); }

private:
    int cost_exponent() const { return 2 * value_exponent_ + (w_ != nullptr ? weight_exponent_ : 0); }

    const double *X_ = nullptr;
    const double *w_ = nullptr;
    Index d_ = 0;
    ScratchArray<double> mean_;
    int value_exponent_ = 0, weight_exponent_ = 0;
    double value_factor_ = 1.0, weight_factor_ = 1.0;
};

}  // namespace penalised
}  // namespace tavrik

#endif
