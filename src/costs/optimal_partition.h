// The exact penalised search over a segment cost: the change points on a
// grid that minimise the total cost + pen x their number (optimal
// partitioning, the earliest start on equal totals). Where the model is
// sub-additive, a start whose cost to an end already exceeds that end's
// optimum leaves the search min_size later (the ends before cannot follow
// that end directly), which loses nothing.
#ifndef TAVRIK_COSTS_OPTIMAL_PARTITION_H
#define TAVRIK_COSTS_OPTIMAL_PARTITION_H

#include <cstdint>

#include "costs/segment_costs.h"

namespace tavrik::costs {

struct Penalised {
    const int *grid;  // the admissible bounds: 0 = grid[0] < ... < grid[m - 1] = n
    std::int64_t m;
    std::int64_t min_size;
    double pen;
};

// points[0 .. *kept - 1]: the change points, ascending, then n; *penalised the
// least total. Invalid (a value of the signal not finite, a grid that is no
// such sequence, min_size below 1 or above n, pen not finite or negative, what price
// refuses): nothing written.
Status penalised_search(int model, Signal signal, const double *param, const double *tables, Penalised search,
                        int *points, int *kept, double *penalised);

}  // namespace tavrik::costs

#endif
