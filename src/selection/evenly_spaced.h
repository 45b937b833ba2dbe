// Rows read from a long stretch of a signal, evenly spaced so that the cost
// stays bounded and the answer deterministic: the values of numpy's
// linspace(start, stop - 1, most) rounded half to even, as the Python
// package picked them (i * step + start, the last one stop - 1).
#ifndef TAVRIK_SELECTION_EVENLY_SPACED_H
#define TAVRIK_SELECTION_EVENLY_SPACED_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavrik {
namespace selection {

using Index = std::int64_t;

// Appends start..stop-1 to out, or `most` of them evenly spaced when there
// are more. Spaced more than one apart, the rounded indices never repeat.
inline void evenly_spaced(Index start, Index stop, Index most, std::vector<Index> &out) {
    if (stop - start <= most) {
        for (Index i = start; i < stop; ++i) out.push_back(i);
        return;
    }
    if (most == 1) {
        out.push_back(start);
        return;
    }
    const double step = static_cast<double>(stop - 1 - start) / static_cast<double>(most - 1);
    for (Index i = 0; i + 1 < most; ++i)
        out.push_back(static_cast<Index>(std::nearbyint(static_cast<double>(i) * step + static_cast<double>(start))));
    out.push_back(stop - 1);
}

}  // namespace selection
}  // namespace tavrik

#endif
