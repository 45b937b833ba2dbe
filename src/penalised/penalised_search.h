// Exact penalised segmentation: the segmentation that minimises its total
// cost plus pen times its number of change points, over segments between the
// caller's ends of at least min_size observations. Each search validates its
// arguments, writes its outputs only once it has succeeded and otherwise
// writes nothing.
#ifndef TAVRIK_PENALISED_PENALISED_SEARCH_H
#define TAVRIK_PENALISED_PENALISED_SEARCH_H

#include <tavrik.h>

#include "penalised/grid.h"

namespace tavrik {
namespace penalised {

enum class Status { done, invalid, out_of_memory };

// Where the results go: at most m - 1 change points (first observations of
// segments 2, 3, ...), their count, the total cost and the cost plus pen * count.
struct Output {
    int *points;
    int *count;
    double *cost;
    double *penalised;
};

// The best pruning: functional for one column; for several, the inequality
// rule with resting starts (left aside over the ends where they surely lose).
// Resting serves any number of columns; inequality pruning alone weighs every
// start that has not lost outright at every end.
enum class Pruning { best, resting, inequality };

// Weighted least squares (w null: unit weights), row-major X.
Status least_squares(const double *X, const double *w, Index n, Index d, const int *ends, Index m, Index min_size,
                     double pen, Pruning pruning, const Output &out);

// Kernel scatter; param: unused (linear), &h, h[d], &alpha (energy).
Status kernel_scatter(const double *X, Index n, Index d, int kernel, const double *param, const int *ends, Index m,
                      Index min_size, double pen, const Output &out);

// Least-squares residuals around each segment's own line in time.
Status line_residuals(const double *X, Index n, Index d, const int *ends, Index m, Index min_size, double pen,
                      const Output &out);

}  // namespace penalised
}  // namespace tavrik

#endif
