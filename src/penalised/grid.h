// The positions where a penalised segmentation may cut, and which segments
// between them are long enough. Boundary 0 is the start of the signal and
// boundary j >= 1 the position just after the caller's end j - 1, so the last
// boundary is the end of the signal and a segment runs between two boundaries.
// Without ends every observation ends a segment.
#ifndef TAVRIK_PENALISED_GRID_H
#define TAVRIK_PENALISED_GRID_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavrik {
namespace penalised {

using Index = std::int64_t;

class Grid {
public:
    Grid(const int *ends, Index m, Index min_size) : ends_(ends), m_(m), min_size_(min_size) {}

    // Boundaries 0..last().
    Index last() const { return m_; }
    Index position(Index j) const {
        if (ends_ == nullptr) return j;
        return j == 0 ? 0 : static_cast<Index>(ends_[j - 1]) + 1;
    }
    Index min_size() const { return min_size_; }

    // The first boundary at which a segment starting at boundary j may end
    // (at least min_size observations on), last() + 1 when none may.
    Index ready(Index j) const {
        if (ends_ == nullptr) return j + min_size_ <= m_ ? j + min_size_ : m_ + 1;
        const Index target = position(j) + min_size_ - 1;  // the earliest allowed last observation
        // Galloping from j: the answer lies close after j wherever segments are short.
        Index below = j, step = 1;
        while (below + step < m_ && static_cast<Index>(ends_[below + step]) < target) {
            below += step;
            step *= 2;
        }
        const Index above = below + step < m_ ? below + step : m_;
        const int *found =
            std::lower_bound(ends_ + below, ends_ + above, target, [](int end, Index value) { return end < value; });
        return static_cast<Index>(found - ends_) + 1;
    }

private:
    const int *ends_;
    Index m_;
    Index min_size_;
};

// Caller's ends that make a grid: strictly increasing, within the signal,
// the last one its last observation, and room for one segment of min_size.
inline bool valid_grid(const int *ends, Index m, Index n, Index min_size) {
    if (n < 1 || m < 1 || min_size < 1 || min_size > n) return false;
    if (ends == nullptr) return m == n;
    if (ends[0] < 0 || static_cast<Index>(ends[m - 1]) != n - 1) return false;
    for (Index j = 1; j < m; ++j)
        if (ends[j] <= ends[j - 1]) return false;
    return true;
}

}  // namespace penalised
}  // namespace tavrik

#endif
