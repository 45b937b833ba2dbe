// The search the Gaussian segment models share (changes of mean and spread,
// changes of covariance): binary segmentation proposes cuts, an exact pruned
// penalised search chooses among them, and each change point chosen then
// moves to its best place between its neighbours. The model is a cost
// functor cost(a, b) for rows a..b-1, additive over segments.
#ifndef TAVRIK_SELECTION_SEGMENT_SEARCH_H
#define TAVRIK_SELECTION_SEGMENT_SEARCH_H

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "selection/rules.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// The change points, each segment at least size long (size >= 1), minimising
// the total cost plus beta a change, over the cuts binary segmentation
// proposes (the piece whose best split gains most split first, up to
// kCandidates), each change point then moved in turn within kRadius.
template <class Cost>
std::vector<Index> penalised_candidate_search(Index n, Index size, double beta, const Cost &cost) {
    struct Piece {
        Index start, stop, split;
        double gain;
    };
    auto best_split = [&](Index a, Index b) {
        Piece piece{a, b, -1, 0.0};
        const double whole = cost(a, b);
        for (Index s = a + size; s + size <= b; ++s) {
            const double gain = whole - cost(a, s) - cost(s, b);
            if (piece.split < 0 || gain > piece.gain) piece.split = s, piece.gain = gain;
        }
        return piece;
    };
    std::vector<Piece> pieces{best_split(0, n)};
    std::vector<Index> candidates;
    while (static_cast<Index>(candidates.size()) < kCandidates) {
        // The first piece of the largest gain among those that can split.
        const auto most = std::max_element(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
            return a.split < 0 ? b.split >= 0 : b.split >= 0 && a.gain < b.gain;
        });
        if (most->split < 0) break;
        const Piece split = *most;
        candidates.push_back(split.split);
        *most = best_split(split.start, split.split);
        pieces.push_back(best_split(split.split, split.stop));
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.push_back(n);
    const std::size_t m = candidates.size();
    std::vector<double> best(m);
    std::vector<std::ptrdiff_t> last(m);  // -1: the segment starts at 0
    std::vector<std::ptrdiff_t> open{-1};
    std::vector<double> value;
    auto position = [&](std::ptrdiff_t i) { return i < 0 ? Index{0} : candidates[static_cast<std::size_t>(i)]; };
    auto before = [&](std::ptrdiff_t i) { return i < 0 ? -beta : best[static_cast<std::size_t>(i)]; };
    for (std::size_t j = 0; j < m; ++j) {
        value.resize(open.size());
        double least = std::numeric_limits<double>::infinity();
        std::ptrdiff_t argmin = -1;
        for (std::size_t i = 0; i < open.size(); ++i) {
            value[i] = before(open[i]) + cost(position(open[i]), candidates[j]);
            if (value[i] + beta < least) least = value[i] + beta, argmin = open[i];
        }
        best[j] = least;
        last[j] = argmin;
        // A start whose cost already exceeds the best with one more change never wins later.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < open.size(); ++i)
            if (value[i] <= least) open[kept++] = open[i];
        open.resize(kept);
        open.push_back(static_cast<std::ptrdiff_t>(j));
    }
    std::vector<Index> change_points;
    for (std::ptrdiff_t i = last[m - 1]; i >= 0; i = last[static_cast<std::size_t>(i)])
        change_points.push_back(candidates[static_cast<std::size_t>(i)]);
    std::reverse(change_points.begin(), change_points.end());
    // Each change point moved, in turn, to its best place between its neighbours, within kRadius.
    for (std::size_t j = 0; j < change_points.size(); ++j) {
        const Index a = j == 0 ? 0 : change_points[j - 1];
        const Index b = j + 1 == change_points.size() ? n : change_points[j + 1];
        const Index from = std::max(a + size, change_points[j] - kRadius);
        const Index to = std::min(b - size, change_points[j] + kRadius);
        double least = cost(a, change_points[j]) + cost(change_points[j], b);
        for (Index t = from; t <= to; ++t) {
            const double moved = cost(a, t) + cost(t, b);
            if (moved < least) least = moved, change_points[j] = t;
        }
    }
    return change_points;
}

}  // namespace selection
}  // namespace tavrik

#endif
