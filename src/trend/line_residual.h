// The least-squares residual of one segment around its own line in time,
// summed over the columns, from differences of prefix sums at its two
// boundaries: of time, of time squared, of the squared row norms, and per
// column of values and of time times values (rows of d cells). The terms
// are taken in one fixed order, so every caller gets the same bits.
#ifndef TAVRIK_TREND_LINE_RESIDUAL_H
#define TAVRIK_TREND_LINE_RESIDUAL_H

#include <cstddef>

namespace tavrik {
namespace trend {

struct PrefixRows {
    const double *time, *time2, *square, *value, *cross;
};

// Before clamping at zero: rounding may leave a residual slightly negative.
inline double line_residual(const PrefixRows &p, std::size_t start, std::size_t stop, double count,
                            std::size_t d) {
    const double time = p.time[stop] - p.time[start];
    const double mean_time = time / count;
    const double spread = (p.time2[stop] - p.time2[start]) - time * mean_time;
    double residual = p.square[stop] - p.square[start];
    const double *value_stop = p.value + stop * d, *value_start = p.value + start * d;
    const double *cross_stop = p.cross + stop * d, *cross_start = p.cross + start * d;
    for (std::size_t c = 0; c < d; ++c) {
        const double value = value_stop[c] - value_start[c];
        const double covariance = (cross_stop[c] - cross_start[c]) - mean_time * value;
        residual -= value * value / count;
        residual -= spread > 0.0 ? covariance * covariance / spread : 0.0;
    }
    return residual;
}

}  // namespace trend
}  // namespace tavrik

#endif
