// Weighted least-squares cost of one segment from prefix sums, shared by the
// exported cost functions and the candidate programme. A segment is named by
// the observation before it (s, -1 when it starts at 0) and its last
// observation t; prefix row/entry t + 1 describes observations 0..t, so the
// segment's sums are the differences of entries t + 1 and s + 1.
#ifndef TAVRIK_COSTS_PREFIX_ROW_COSTS_H
#define TAVRIK_COSTS_PREFIX_ROW_COSTS_H

#include <cstddef>

#include "kernels/kernel_formulas.h"

namespace tavrik {

// |P[t+1] - P[s+1]|^2. With no columns the rows are not even looked up, so a
// caller without observations may pass no matrix at all.
inline double prefix_squared_distance(const double *const *P, std::ptrdiff_t t, std::ptrdiff_t s, int d) {
    if (d <= 0) return 0.0;
    return squared_distance(P[t + 1], P[s + 1], d);
}

inline double weighted_segment_cost(const double *const *P, const double *Q, const double *W, std::ptrdiff_t t,
                                    std::ptrdiff_t s, int d) {
    const double norm = prefix_squared_distance(P, t, s, d);
    return (Q[t + 1] - Q[s + 1]) - norm / (W[t + 1] - W[s + 1]);
}

}  // namespace tavrik

#endif
