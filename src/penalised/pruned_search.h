// Optimal partitioning with inequality pruning, for any segment cost that
// splitting never raises (least squares, kernel scatter, line residuals).
//
// F(e) = min over starts s of F(s) + cost(s, e) + pen, one boundary e at a
// time. A start that loses to e by more than rounding explains,
// F(s) + cost(s, e) > F(e) + slack, loses to e at every later end from which
// a segment may start at e, so it is dropped once such ends come (the grid's
// ready(e)). Among equal values the fewest segments win, then the earliest
// start (values equal up to rounding count as equal), so ties go to the
// fewest and then the earliest change points.
#ifndef TAVRIK_PENALISED_PRUNED_SEARCH_H
#define TAVRIK_PENALISED_PRUNED_SEARCH_H

#include <cmath>
#include <cstddef>
#include <limits>

#include "penalised/grid.h"
#include "runtime/scratch.h"

// Tests plant a pruning bug by dropping losing starts this many boundaries early.
#ifndef TAVRIK_PENALISED_PRUNE_LEAD
#define TAVRIK_PENALISED_PRUNE_LEAD 0
#endif

namespace tavrik {
namespace penalised {

// A start is dropped only when it loses by more than this share of the
// magnitudes involved: pruning never decides between values equal to rounding.
constexpr double kPruneSlack = 1e-9;

// The segmentation a search found: the start of the last segment ending at
// each boundary, its total cost without penalties and its number of segments.
struct Found {
    ScratchArray<int> previous;
    double cost = 0.0;
    Index segments = 0;
};

// Values within this share of the magnitudes count as equal, so that the
// tie rule is not decided by rounding; kept well below the pruning slack.
constexpr double kTieSlack = 1e-11;

// The start to take among values[0..count): the least value, and among the
// values that equal it up to rounding the fewest segments, then the first.
// NaN values are never taken while another exists.
inline std::size_t choose(const double *values, const Index *segments, std::size_t count, double scale) {
    std::size_t least = 0;
    for (std::size_t i = 1; i < count; ++i)
        if (values[i] < values[least] || (std::isnan(values[least]) && !std::isnan(values[i]))) least = i;
    const double within = values[least] + kTieSlack * (scale + std::fabs(values[least]));
    std::size_t pick = count;  // ascending, so the first of the fewest stays
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] <= within && (pick == count || segments[i] < segments[pick])) pick = i;
    if (pick == count) pick = least;  // NaN everywhere
    return pick;
}

// Cost policy: scale() for the slack, advance(end, starts, carry, count) to
// take in the observations before boundary end (carry[i] is survivor i's own
// state), costs(end, starts, carry, count, out) for the segments starts[i]..end.
template <class Cost>
bool pruned_search(Cost &cost, const Grid &grid, double pen, Found &found) {
    const Index last = grid.last();
    const std::size_t boundaries = static_cast<std::size_t>(last) + 1;
    ScratchArray<Index> start(boundaries), ready(boundaries), drop(boundaries), segments(boundaries);
    ScratchArray<double> best(boundaries), unpenalised(boundaries), carry(boundaries), costs(boundaries),
        values(boundaries);
    if (!start || !ready || !drop || !segments || !best || !unpenalised || !carry || !costs || !values ||
        !found.previous.reset(boundaries))
        return false;

    const Index never = last + 1;
    std::size_t count = 1;  // survivors, ascending in start (and so in ready)
    start[0] = 0;
    ready[0] = grid.ready(0);
    drop[0] = never;
    Index next_drop = never;
    found.previous[0] = -1;
    const double scale = cost.scale();

    for (Index end = 1; end <= last; ++end) {
        if (end >= next_drop) {
            std::size_t kept = 0;
            next_drop = never;
            for (std::size_t i = 0; i < count; ++i) {
                if (drop[i] <= end) continue;
                start[kept] = start[i], ready[kept] = ready[i], drop[kept] = drop[i];
                segments[kept] = segments[i], best[kept] = best[i];
                unpenalised[kept] = unpenalised[i], carry[kept] = carry[i];
                if (drop[kept] < next_drop) next_drop = drop[kept];
                ++kept;
            }
            count = kept;
        }
        cost.advance(end, start.get(), carry.get(), count);
        std::size_t usable = count;
        while (usable > 0 && ready[usable - 1] > end) --usable;
        found.previous[static_cast<std::size_t>(end)] = -1;
        if (usable == 0) continue;

        cost.costs(end, start.get(), carry.get(), usable, costs.get());
        for (std::size_t i = 0; i < usable; ++i) values[i] = best[i] + costs[i];
        const std::size_t pick = choose(values.get(), segments.get(), usable, scale);
        const double pick_value = values[pick];
        const double total = pick_value + pen;
        const double total_unpenalised = unpenalised[pick] + costs[pick];
        const Index total_segments = segments[pick] + 1;
        found.previous[static_cast<std::size_t>(end)] = static_cast<int>(start[pick]);
        if (end == last) {
            found.cost = total_unpenalised;
            found.segments = total_segments;
            break;
        }

        const Index ready_end = grid.ready(end);
        const double threshold = total + kPruneSlack * (scale + std::fabs(total));
        const Index drop_at = ready_end - TAVRIK_PENALISED_PRUNE_LEAD;
        for (std::size_t i = 0; i < usable; ++i) {
            // A segment the cost forbids (+inf) is never counted as losing.
            if (values[i] > threshold && costs[i] < std::numeric_limits<double>::infinity() &&
                drop_at < drop[i]) {
                drop[i] = drop_at;
                if (drop_at < next_drop) next_drop = drop_at;
            }
        }
        if (ready_end > last) continue;  // no segment may start here
        start[count] = end, ready[count] = ready_end, drop[count] = never;
        segments[count] = total_segments, best[count] = total;
        unpenalised[count] = total_unpenalised, carry[count] = 0.0;
        ++count;
    }
    return true;
}

}  // namespace penalised
}  // namespace tavrik

#endif
