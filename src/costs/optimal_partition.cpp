/*
 * Works forward over the grid, finding for each bound the cheapest way to cut everything before
 * it, then walks the recorded starts back from n to list the change points. Each bound's segments
 * are priced in one batch call, and its optimum is stored before it becomes a start for later
 * bounds. Results are written only after the last bound, so a refusal part way leaves the outputs
 * untouched.
 */
#include "costs/optimal_partition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavrik::costs {
namespace {

// The size test comes first because the last grid entry is read through m.
bool valid_search(const Penalised &g, std::int64_t n) {
    if (g.m < 2 || g.grid[0] != 0 || g.grid[g.m - 1] != n || g.min_size < 1 || g.min_size > n) return false;
    if (!std::isfinite(g.pen) || g.pen < 0) return false;
    for (std::int64_t i = 1; i < g.m; ++i)
        if (g.grid[i] <= g.grid[i - 1]) return false;
    return true;
}

}  // namespace

Status penalised_search(int model, Signal signal, const double *param, const double *tables, Penalised g, int *points,
                        int *kept, double *penalised) {
    if (!valid_search(g, signal.n) || table_size(model, signal.n, signal.d, param) < 0) return Status::invalid;
    for (std::int64_t i = 0; i < signal.n * signal.d; ++i)
        if (!std::isfinite(signal.X[i])) return Status::invalid;
    const std::int64_t m = g.m;
    const bool prune = sub_additive(model);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // best[j] covers observations before grid[j], with one pen per segment; it stays infinite when
    // no segment can end there.
    std::vector<double> best(static_cast<std::size_t>(m), kInf), prices(static_cast<std::size_t>(m));
    std::vector<std::int64_t> previous(static_cast<std::size_t>(m), 0),
        expiry(static_cast<std::size_t>(m), std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> alive{0};
    alive.reserve(static_cast<std::size_t>(m));
    std::vector<int> starts(static_cast<std::size_t>(m)), ends(static_cast<std::size_t>(m));
    best[0] = 0.0;
    for (std::int64_t j = 1; j < m; ++j) {
        const std::int64_t end = g.grid[j];
        // Must precede the batch: prices[u] and alive[u] are matched by index until the pruning
        // below is done.
        alive.erase(std::remove_if(alive.begin(), alive.end(),
                                   [&](std::int64_t i) { return expiry[static_cast<std::size_t>(i)] <= end; }),
                    alive.end());
        // Alive starts ascend, so those far enough from the end come first.
        std::int64_t usable = 0;
        for (const std::int64_t i : alive) {
            if (end - g.grid[i] < g.min_size) break;
            starts[static_cast<std::size_t>(usable)] = g.grid[i];
            ends[static_cast<std::size_t>(usable)] = static_cast<int>(end);
            ++usable;
        }
        if (usable > 0) {
            // A min_size below the model's least length, such as 1 for normal, can fail here and
            // ends the whole search.
            if (price(model, signal, param, tables, starts.data(), ends.data(), usable, prices.data()) != Status::ok)
                return Status::invalid;
            // A total that is not a number never wins; ties go to the earliest start.
            double least = kInf;
            std::int64_t chosen = 0;
            for (std::int64_t u = 0; u < usable; ++u) {
                const double total = best[static_cast<std::size_t>(alive[static_cast<std::size_t>(u)])] +
                                     prices[static_cast<std::size_t>(u)] + g.pen;
                // The first start is taken unconditionally, so a choice exists even when every
                // total is infinite or NaN.
                if (u == 0 || total < least) {
                    least = std::isnan(total) ? std::numeric_limits<double>::infinity() : total;
                    chosen = u;
                }
            }
            best[static_cast<std::size_t>(j)] = least;
            previous[static_cast<std::size_t>(j)] = alive[static_cast<std::size_t>(chosen)];
            if (prune)
                for (std::int64_t u = 0; u < usable; ++u) {
                    const auto i = static_cast<std::size_t>(alive[static_cast<std::size_t>(u)]);
                    // Splitting at end never costs more than running past it, so start i loses to
                    // start j at later ends, pen being equal on both sides. With end 10 and
                    // min_size 3, i still competes at 11 and 12 and is gone from 13.
                    if (best[i] + prices[static_cast<std::size_t>(u)] > least)
                        expiry[i] = std::min(expiry[i], end + g.min_size);
                }
        }
        // Added after pricing, which keeps alive ascending and every previous[j] below j, so the
        // walk back terminates.
        alive.push_back(j);
    }
    std::vector<int> backwards;
    for (std::int64_t j = m - 1; j > 0; j = previous[static_cast<std::size_t>(j)]) backwards.push_back(g.grid[j]);
    std::reverse_copy(backwards.begin(), backwards.end(), points);
    *kept = static_cast<int>(backwards.size());
    *penalised = best[static_cast<std::size_t>(m - 1)] - g.pen;  // each segment carried a penalty
    return Status::ok;
}

}  // namespace tavrik::costs
