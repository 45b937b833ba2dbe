// Bottom-up segmentation over a segment cost: a fine partition merged
// greedily, the merge that raises the total cost least first (the earliest
// on equal losses), until the stopping rule holds. A merge whose loss is not
// a number never happens.
#ifndef TAVRIK_COSTS_BOTTOM_UP_H
#define TAVRIK_COSTS_BOTTOM_UP_H

#include <cstdint>

#include "costs/segment_costs.h"

namespace tavrik::costs {

// When the merging stops: at value change points or fewer (count); before a
// merge whose loss is above value (penalty); before a merge once the total
// cost is above value (total, so that the last merge may pass it).
enum class Rule : int { count = 0, penalty = 1, total = 2 };

struct Merging {
    const int *bounds;  // the fine partition: 0 = bounds[0] < ... < bounds[m - 1] = n
    std::int64_t m;
    int rule;
    double value;
};

// points[0 .. *kept - 1]: the bounds left after the first, ascending (the
// last is n). Invalid (a value of the signal not finite, an unknown rule, a value not a number, bounds not a
// partition of 0..n into segments as long as the model needs, what price
// refuses): nothing written.
Status bottom_up(int model, Signal signal, const double *param, const double *tables, Merging merging, int *points,
                 int *kept);

}  // namespace tavrik::costs

#endif
