#include "costs/bottom_up.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

namespace tavrik::costs {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// A candidate merge: removing bound `at` (an index into the fine partition).
// `version` tells a stale entry from the current one after a neighbour merged.
struct Candidate {
    double loss;
    std::int64_t at, version;
};

// The least loss first, the earliest bound on equal losses.
struct LaterFirst {
    bool operator()(const Candidate &x, const Candidate &y) const {
        return x.loss != y.loss ? x.loss > y.loss : x.at > y.at;
    }
};

bool valid_merging(const Merging &g, std::int64_t n) {
    if (g.m < 2 || g.bounds[0] != 0 || g.bounds[g.m - 1] != n || std::isnan(g.value)) return false;
    if (g.rule < static_cast<int>(Rule::count) || g.rule > static_cast<int>(Rule::total)) return false;
    for (std::int64_t i = 1; i < g.m; ++i)
        if (g.bounds[i] <= g.bounds[i - 1]) return false;
    return true;
}

}  // namespace

Status bottom_up(int model, Signal signal, const double *param, const double *tables, Merging g, int *points,
                 int *kept) {
    if (!valid_merging(g, signal.n)) return Status::invalid;
    // Values not finite would make the order of the merges the sorting library's.
    for (std::int64_t i = 0; i < signal.n * signal.d; ++i)
        if (!std::isfinite(signal.X[i])) return Status::invalid;
    const std::int64_t m = g.m, segments = m - 1, inner = m - 2;
    // Every segment of the partition, then every merge of two neighbours, in one pricing.
    const auto cells = static_cast<std::size_t>(m);
    std::vector<int> segment_cells(2 * (cells - 1 + cells - 2));
    std::vector<double> price_cells(cells - 1 + cells - 2);
    // The partition as a list: the neighbours of each bound still there, the
    // version of its merge, the cost of the segment it ends, the cost without it.
    std::vector<std::int64_t> list_cells(3 * cells);
    std::vector<double> cost_cells(2 * cells, 0.0);
    int *starts = segment_cells.data(), *ends = starts + segments + inner;
    double *prices = price_cells.data();
    std::int64_t *before = list_cells.data(), *after = before + m, *version = after + m;
    double *ending = cost_cells.data(), *merged = ending + m;
    for (std::int64_t i = 0; i < segments; ++i) starts[i] = g.bounds[i], ends[i] = g.bounds[i + 1];
    for (std::int64_t i = 0; i < inner; ++i) starts[segments + i] = g.bounds[i], ends[segments + i] = g.bounds[i + 2];
    if (price(model, signal, param, tables, starts, ends, segments + inner, prices) != Status::ok)
        return Status::invalid;
    // Kernel sums: a merge's sum from its two segments' sums and the pairs across,
    // the same price as the merged segment's own.
    const bool from_sums = priced_from_kernel_sums(model, param);
    std::vector<KernelSum> sum_cells(from_sums ? 2 * cells : 0);
    KernelSum *ending_sum = sum_cells.data(), *merged_sum = ending_sum + (from_sums ? m : 0);
    auto merged_kernel_sum = [&](std::int64_t a, std::int64_t c, std::int64_t b) {
        const KernelSum across = kernel_across(signal, param[0], g.bounds[a], g.bounds[c], g.bounds[b]);
        KernelSum sum = across;
        sum.add(across);
        sum.add(ending_sum[c]);
        sum.add(ending_sum[b]);
        return sum;
    };
    if (from_sums) {
        for (std::int64_t i = 0; i < segments; ++i)
            ending_sum[i + 1] = kernel_within(signal, param[0], g.bounds[i], g.bounds[i + 1]);
        for (std::int64_t i = 1; i <= inner; ++i) merged_sum[i] = merged_kernel_sum(i - 1, i, i + 1);
    }
    double total = 0.0;
    for (std::int64_t i = 0; i < m; ++i) before[i] = i - 1, after[i] = i + 1, version[i] = 0;
    for (std::int64_t i = 0; i < segments; ++i) {
        ending[i + 1] = prices[i];
        total += prices[i];
    }
    auto loss_of = [](double merged, double left, double right) -> double {
        const double loss = merged - left - right;
        if (std::isnan(loss)) return kNever;
        return loss;
    };
    std::priority_queue<Candidate, std::vector<Candidate>, LaterFirst> heap;
    for (std::int64_t i = 0; i < inner; ++i) {
        merged[i + 1] = prices[segments + i];
        heap.push({loss_of(merged[i + 1], prices[i], prices[i + 1]), i + 1, 0});
    }
    int pair_start[2], pair_end[2];
    double pair_price[2];
    std::int64_t left = inner;
    while (left > 0) {
        if (g.rule == static_cast<int>(Rule::count) && static_cast<double>(left) <= g.value) break;
        while (heap.top().version != version[heap.top().at]) heap.pop();
        const Candidate best = heap.top();
        if (best.loss == kNever || (g.rule == static_cast<int>(Rule::penalty) && best.loss > g.value) ||
            (g.rule == static_cast<int>(Rule::total) && total > g.value))
            break;
        heap.pop();
        const std::int64_t at = best.at, a = before[at], b = after[at];
        after[a] = b, before[b] = a;
        ending[b] = merged[at];
        if (from_sums) ending_sum[b] = merged_sum[at];
        version[at] = -1;  // gone
        total += best.loss;
        --left;
        // The merges either side of the new segment [a, b) change.
        std::int64_t count = 0;
        const std::int64_t neighbours[2] = {a, b};
        for (const std::int64_t c : neighbours) {
            if (c == 0 || c == m - 1) continue;
            pair_start[count] = g.bounds[before[c]], pair_end[count] = g.bounds[after[c]];
            ++count;
        }
        if (!from_sums && count > 0 &&
            price(model, signal, param, tables, pair_start, pair_end, count, pair_price) != Status::ok)
            return Status::invalid;
        count = 0;
        for (const std::int64_t c : neighbours) {
            if (c == 0 || c == m - 1) continue;
            if (from_sums) {
                merged_sum[c] = merged_kernel_sum(before[c], c, after[c]);
                pair_price[count] = kernel_scatter(merged_sum[c], g.bounds[after[c]] - g.bounds[before[c]]);
            }
            merged[c] = pair_price[count++];
            heap.push({loss_of(merged[c], ending[c], ending[after[c]]), c, ++version[c]});
        }
    }
    std::int64_t written = 0;
    for (std::int64_t i = after[0]; i < m; i = after[i]) points[written++] = g.bounds[i];
    *kept = static_cast<int>(written);
    return Status::ok;
}

}  // namespace tavrik::costs
