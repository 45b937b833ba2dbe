// Writing a found segmentation into the caller's outputs.
#ifndef TAVRIK_PENALISED_FOUND_OUTPUT_H
#define TAVRIK_PENALISED_FOUND_OUTPUT_H

#include "penalised/penalised_search.h"
#include "penalised/pruned_search.h"

namespace tavrik {
namespace penalised {

// cost: the total cost in the caller's units.
inline void write_found(const Found &found, const Grid &grid, double cost, double pen, const Output &out) {
    Index k = 0;
    for (Index j = found.previous[static_cast<std::size_t>(grid.last())]; j > 0;
         j = found.previous[static_cast<std::size_t>(j)])
        ++k;
    Index slot = k;
    for (Index j = found.previous[static_cast<std::size_t>(grid.last())]; j > 0;
         j = found.previous[static_cast<std::size_t>(j)])
        out.points[--slot] = static_cast<int>(grid.position(j));
    *out.count = static_cast<int>(k);
    *out.cost = cost;
    *out.penalised = cost + pen * static_cast<double>(k);
}

}  // namespace penalised
}  // namespace tavrik

#endif
