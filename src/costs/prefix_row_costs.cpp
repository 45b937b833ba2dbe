// The two exported segment costs. The unweighted one divides by the number of
// observations instead of a weight difference.
#include "costs/prefix_row_costs.h"

#include <tavrik.h>

double cost_RestrictedDP(double *const *P, const double *Q, const double *W, int t, int s, int d) {
    return tavrik::weighted_segment_cost(P, Q, W, t, s, d);
}

double costSegment(double *const *P, const double *Q, int t, int s, int d) {
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(t) - s;
    const double norm = tavrik::prefix_squared_distance(P, t, s, d);
    return (Q[static_cast<std::ptrdiff_t>(t) + 1] - Q[static_cast<std::ptrdiff_t>(s) + 1]) -
           norm / static_cast<double>(length);
}
