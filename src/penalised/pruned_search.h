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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// values[i] = best[i] + costs[i] for i < count, and the least and the
// greatest of them that are not NaN (+inf and -inf when there are none), on
// four independent lanes so that the loop vectorises: the order of the
// comparisons cannot change a least or a greatest.
struct Extremes {
    double least, greatest;
};
inline Extremes sum_extremes(const double *best, const double *costs, double *values, std::size_t count) {
    constexpr std::size_t kLanes = 4;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double low[kLanes] = {inf, inf, inf, inf}, high[kLanes] = {-inf, -inf, -inf, -inf};
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) {
            const double v = best[i + j] + costs[i + j];
            values[i + j] = v;
            low[j] = v < low[j] ? v : low[j];
            high[j] = v > high[j] ? v : high[j];
        }
    for (; i < count; ++i) {
        const double v = best[i] + costs[i];
        values[i] = v;
        low[0] = v < low[0] ? v : low[0];
        high[0] = v > high[0] ? v : high[0];
    }
    Extremes e{low[0], high[0]};
    for (std::size_t j = 1; j < kLanes; ++j) {
        e.least = low[j] < e.least ? low[j] : e.least;
        e.greatest = high[j] > e.greatest ? high[j] : e.greatest;
    }
    return e;
}

// The start to take among values[0..count), whose least value (not NaN) is
// `least`: among the values that equal it up to rounding the fewest
// segments, then the first. NaN values are never taken while another exists.
inline std::size_t choose(const double *values, const Index *segments, std::size_t count, double least, double scale) {
    const double within = least + kTieSlack * (scale + std::fabs(least));
    std::size_t pick = count;  // ascending, so the first of the fewest stays
    auto consider = [&](std::size_t i) {
        if (values[i] <= within && (pick == count || segments[i] < segments[pick])) pick = i;
    };
    // Few values are within reach: blocks of four are passed over by one test.
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        if ((values[i] <= within) | (values[i + 1] <= within) | (values[i + 2] <= within) | (values[i + 3] <= within))
            for (std::size_t j = i; j < i + 4; ++j) consider(j);
    for (; i < count; ++i) consider(i);
    if (pick != count) return pick;
    // No value within reach (least is -inf, or every value NaN): the first least one, else the first.
    for (i = 0; i < count; ++i)
        if (values[i] == least) return i;
    return 0;
}

// Resting searches ask a new start whether it may rest together with the
// starts born beside it, at ends that are multiples of this.
constexpr Index kFirstAsk = 8;

// Every survivor is weighed at every end.
struct NoRest {
    static constexpr bool kRests = false;
    Index until(const Index *, const double *, std::size_t, Index, double, Index end, double) const { return end; }
    Index until_behind(Index, double, Index, double, Index end, double) const { return end; }
};

// Cost policy: scale() for the slack, advance(end, starts, carry, count) to
// take in the observations before boundary end (carry[i] is survivor i's own
// state), costs(end, starts, carry, count, out) for the segments starts[i]..end.
// Rest policy (for costs that carry nothing): until(s, F(s), count, tau,
// F(tau), end, slack), the last end up to which each of the starts s[0..count),
// whose best segmentations end with the segment from tau, surely loses to tau
// by more than the slack; the search leaves them aside until the end after it.
// until_behind(s, F(s), r, F(r), end, slack): the same for one start s and a
// later start r that may end a segment at `end`.
template <class Cost, class Rest = NoRest>
bool pruned_search(Cost &cost, const Grid &grid, double pen, Found &found, const Rest &rest = Rest{}) {
    const Index last = grid.last();
    const std::size_t boundaries = static_cast<std::size_t>(last) + 1;
    ScratchArray<Index> start(boundaries), ready(boundaries), drop(boundaries), segments(boundaries);
    ScratchArray<double> best(boundaries), unpenalised(boundaries), carry(boundaries), costs(boundaries),
        values(boundaries);
    if (!start || !ready || !drop || !segments || !best || !unpenalised || !carry || !costs || !values ||
        !found.previous.reset(boundaries))
        return false;
    // Resting starts: each boundary's best total and segments, and lists of
    // the starts that wake at each end (start + 1, 0 ending a list, so that
    // untouched pages stay unused). Boundaries and segments fit an int, as the
    // change points do.
    ScratchArray<std::int32_t> born_segments, wake_first, wake_next;
    ScratchArray<Index> woken, asked;
    ScratchArray<double> born_best;
    if (Rest::kRests) {
        if (!born_segments.reset(boundaries) || !wake_first.reset(boundaries + 1) || !wake_next.reset(boundaries) ||
            !woken.reset(boundaries) || !asked.reset(boundaries) || !born_best.reset(boundaries))
            return false;
    }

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
                if (Rest::kRests) asked[kept] = asked[i];
                segments[kept] = segments[i], best[kept] = best[i];
                unpenalised[kept] = unpenalised[i], carry[kept] = carry[i];
                if (drop[kept] < next_drop) next_drop = drop[kept];
                ++kept;
            }
            count = kept;
        }
        if (Rest::kRests && wake_first[static_cast<std::size_t>(end)] != 0) {
            // The starts whose rest ends here rejoin the survivors in order of start.
            std::size_t waking = 0;
            for (std::int32_t j = wake_first[static_cast<std::size_t>(end)]; j != 0;
                 j = wake_next[static_cast<std::size_t>(j - 1)])
                woken[waking++] = j - 1;
            // Starts put to rest at one end join the list in order, so it is often one descending run.
            if (std::is_sorted(woken.get(), woken.get() + waking, std::greater<Index>()))
                std::reverse(woken.get(), woken.get() + waking);
            else
                std::sort(woken.get(), woken.get() + waking);
            std::size_t to = count + waking, from = count;
            count = to;
            while (waking > 0) {
                --to;
                if (from > 0 && start[from - 1] > woken[waking - 1]) {
                    --from;
                    start[to] = start[from], ready[to] = ready[from], drop[to] = drop[from];
                    asked[to] = asked[from], segments[to] = segments[from], best[to] = best[from];
                    unpenalised[to] = unpenalised[from], carry[to] = carry[from];
                } else {
                    const Index j = woken[--waking];
                    const std::size_t b = static_cast<std::size_t>(j);
                    start[to] = j, ready[to] = grid.ready(j), drop[to] = never, asked[to] = end;
                    segments[to] = born_segments[b], best[to] = born_best[b];
                    unpenalised[to] = 0.0, carry[to] = 0.0;  // the costs are added along the chain at the end
                }
            }
        }
        cost.advance(end, start.get(), carry.get(), count);
        std::size_t usable = count;
        while (usable > 0 && ready[usable - 1] > end) --usable;
        found.previous[static_cast<std::size_t>(end)] = -1;
        if (usable == 0) continue;

        cost.costs(end, start.get(), carry.get(), usable, costs.get());
        const Extremes range = sum_extremes(best.get(), costs.get(), values.get(), usable);
        const std::size_t pick = choose(values.get(), segments.get(), usable, range.least, scale);
        const double pick_value = values[pick];
        const double total = pick_value + pen;
        const double total_unpenalised = unpenalised[pick] + costs[pick];
        const Index total_segments = segments[pick] + 1;
        found.previous[static_cast<std::size_t>(end)] = static_cast<int>(start[pick]);
        if (end == last) {
            if constexpr (Rest::kRests) {
                // The segments' costs added from the first on, as the search adds them.
                std::size_t k = 0;
                for (Index j = last; j > 0; j = found.previous[static_cast<std::size_t>(j)]) woken[k++] = j;
                double chained = 0.0;
                for (Index from = 0; k > 0;) {
                    const Index to = woken[--k];
                    chained += cost.cost(from, to);
                    from = to;
                }
                found.cost = chained;
            } else {
                found.cost = total_unpenalised;
            }
            found.segments = total_segments;
            break;
        }

        const Index ready_end = grid.ready(end);
        const double threshold = total + kPruneSlack * (scale + std::fabs(total));
        const Index drop_at = ready_end - TAVRIK_PENALISED_PRUNE_LEAD;
        // Most ends drop nothing: then no value lies above the threshold.
        for (std::size_t i = 0; range.greatest > threshold && i < usable; ++i) {
            // A segment the cost forbids (+inf) is never counted as losing.
            if (values[i] > threshold && costs[i] < std::numeric_limits<double>::infinity() && drop_at < drop[i]) {
                drop[i] = drop_at;
                if (drop_at < next_drop) next_drop = drop_at;
            }
        }
        if (Rest::kRests) {
            // A survivor sure to lose for a while rests: it leaves the survivors
            // at the next end and comes back after its rest. One that cannot is
            // asked again after a sixteenth of its age: near a change it keeps
            // failing, far from one its rests are long. Starts that woke
            // together are asked together while they are close beside their
            // age, and alone when the group cannot rest.
            const double slack = threshold - total;
            const Index picked = found.previous[static_cast<std::size_t>(end)];
            auto askable = [&](std::size_t i) {
                return drop[i] == never && asked[i] <= end && found.previous[static_cast<std::size_t>(start[i])] >= 0;
            };
            auto rest_until = [&](std::size_t i, Index through) {
                const std::size_t s = static_cast<std::size_t>(start[i]);
                drop[i] = end + 1;
                if (end + 1 < next_drop) next_drop = end + 1;
                if (through < last) {
                    const std::size_t wake = static_cast<std::size_t>(through + 1);
                    wake_next[s] = wake_first[wake];
                    wake_first[wake] = static_cast<std::int32_t>(start[i] + 1);
                }
            };
            for (std::size_t i = 0; i < usable;) {
                if (!askable(i)) {
                    ++i;
                    continue;
                }
                const Index tau = found.previous[static_cast<std::size_t>(start[i])];
                const double best_tau = born_best[static_cast<std::size_t>(tau)];
                std::size_t group = i + 1;
                while (group < usable && askable(group) &&
                       found.previous[static_cast<std::size_t>(start[group])] == tau &&
                       2 * (start[group] - start[i]) <= start[i] - tau && start[group] - start[i] <= end - start[group])
                    ++group;
                if (group - i > 1) {
                    const Index through =
                        rest.until(start.get() + i, best.get() + i, group - i, tau, best_tau, end, slack);
                    if (through > end) {
                        for (; i < group; ++i) rest_until(i, through);
                        continue;
                    }
                }
                for (; i < group; ++i) {
                    Index through = rest.until(start.get() + i, best.get() + i, 1, tau, best_tau, end, slack);
                    // A start born after a change that its own segmentation had not yet seen loses to
                    // that change's start, the one picked here, for long after it no longer loses to tau.
                    if (through <= end && picked != tau && picked < start[i])
                        through = rest.until(start.get() + i, best.get() + i, 1, picked,
                                             born_best[static_cast<std::size_t>(picked)], end, slack);
                    // One just before a change loses to its start once the new segment has moved away.
                    if (through <= end && picked > start[i])
                        through = rest.until_behind(start[i], best[i], picked,
                                                    born_best[static_cast<std::size_t>(picked)], end, slack);
                    if (through > end)
                        rest_until(i, through);
                    else
                        asked[i] = end + 1 + (end - start[i]) / 16;
                }
            }
        }
        if (ready_end > last) continue;  // no segment may start here
        if (Rest::kRests) {
            const std::size_t b = static_cast<std::size_t>(end);
            born_segments[b] = static_cast<std::int32_t>(total_segments);
            born_best[b] = total;
            // First asked at a multiple of kFirstAsk at least that many ends on, with the
            // starts born beside it: one walk for them all instead of one each.
            asked[count] = (std::max(ready_end, end + kFirstAsk) + kFirstAsk - 1) / kFirstAsk * kFirstAsk;
        }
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
