// Exact kernel segmentation by dynamic programming, shared by the four
// kernels (see kernel_terms.h for how a kernel plugs in). Which cells are
// written, the tie-break and the order of every addition are common to all of
// them; the loops are arranged for speed without changing any of that.
#ifndef TAVRIK_DYNPROG_KERNEL_PROGRAMME_H
#define TAVRIK_DYNPROG_KERNEL_PROGRAMME_H

#include <cstddef>
#include <limits>

#include "dynprog/first_minimum.h"
#include "dynprog/programme_dispatch.h"
#include "runtime/simd.h"

TAVRIK_NAMESPACE_BEGIN

// Three arrays of n doubles; acc starts at zero.
struct ProgrammeScratch {
    double *acc;
    double *fresh;
    double *spent;
};

// cost[0][j] from the row-0 block sum S(0, j).
inline void first_row_cell(double *cost, int w, std::size_t j, double prefix_sum) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const bool admissible = static_cast<long long>(j) >= w;
    cost[j] = admissible ? -prefix_sum / static_cast<double>(j + 1) : inf;
}

// q[i] holds the block sum S(j-1-i, j) for i < j. Turns it, in place, into
// q[t] = -S(t, j) / (j - t + 1): reversed into start order and divided by
// the segment length, from both ends at once.
inline void segment_costs_from_block_sums(double *q, std::size_t j) {
    using namespace simd;
    const Vec steps = lane_numbers();
    auto length_from = [j](std::size_t t) { return static_cast<double>(j - t + 1); };
    std::size_t lo = 0, hi = j;  // q[lo..hi) is still to do, and lo + hi == j
    while (hi - lo >= 2 * kLanes) {
        const Vec front = load(q + lo), back = load(q + hi - kLanes);
        store(q + lo, -reversed(back) / (splat(length_from(lo)) - steps));
        store(q + hi - kLanes, -reversed(front) / (splat(length_from(hi - kLanes)) - steps));
        lo += kLanes;
        hi -= kLanes;
    }
    for (; hi - lo >= 2; ++lo, --hi) {
        const double front = q[lo], back = q[hi - 1];
        q[lo] = -back / length_from(lo);
        q[hi - 1] = -front / length_from(hi - 1);
    }
    if (hi - lo == 1) q[lo] = -q[lo] / length_from(lo);
}

// Fills row 0 of cost and rows 1..K-1 of both tables for the ends 1..last
// (row 0 also for end 0), reading diag; rows have stride n and last < n.
// Returns the row-0 block sum S(0, last), from which later ends continue.
// For each end j the kernel values k(x_t, x_j) are
// produced right to left, so that the accumulators and the block sums
// S(t, j) advance together with them and the n x n kernel matrix is never
// formed. The row-0 block sum must take its pairs left to right, so it runs
// one end behind, over the kernel values of the previous end kept in
// `spent`; each slot of `spent` then takes a block sum of the current end,
// and afterwards the segment costs that the recurrence reads.
template <class Terms>
double single_end_body(const Terms &terms, std::size_t n, std::size_t last, int K, int w, ProgrammeTables out,
                       ProgrammeScratch scratch) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double *const acc = scratch.acc;  // acc[t] = sum of k(x_t, x_u) for t < u <= j
    double *fresh = scratch.fresh, *spent = scratch.spent;

    double prefix_sum = out.diag[0] + 0.0;

    for (std::size_t j = 1; j <= last; ++j) {
        terms.prepare(j, fresh);
        double block = out.diag[j];
        auto take = [&](std::size_t t) {
            const double k = terms.finish(fresh[t], t, j);
            fresh[t] = k;
            const double a = k + acc[t];
            acc[t] = a;
            block = (block + 2.0 * a) + out.diag[t];
        };
        // Step i takes t = j - 1 - i here and pair i of the previous end there.
        std::size_t i = 0;
        for (; i + 1 < j; ++i) {
            take(j - 1 - i);
            prefix_sum = 2.0 * spent[i] + prefix_sum;
            spent[i] = block;
        }
        take(0);
        spent[i] = block;
        first_row_cell(out.cost, w, j - 1, prefix_sum);
        prefix_sum = out.diag[j] + prefix_sum;

        segment_costs_from_block_sums(spent, j);
        spent[j] = -out.diag[j];

        // The last segment g..j must span at least w + 1 observations.
        const std::ptrdiff_t last_start = static_cast<std::ptrdiff_t>(j) - (w > 0 ? w : 0);
        for (int r = 1; r < K; ++r) {
            // Starts before `first` follow fewer than r segments of w + 1
            // observations: the previous row's cells there are +inf, never taken.
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(r) * (w > 0 ? w + 1 : 1);
            FirstMinimum best{inf, -1};
            if (first <= last_start) {
                const double *previous_row = out.cost + static_cast<std::size_t>(r - 1) * n;
                best = first_minimum_of_sums(previous_row + (first - 1), spent + first,
                                             static_cast<std::size_t>(last_start - first + 1));
            }
            const std::size_t cell = static_cast<std::size_t>(r) * n + j;
            out.cost[cell] = best.value;
            out.back[cell] = best.index < 0 ? -1 : static_cast<int>(best.index + first);
        }
        double *const used = spent;
        spent = fresh;
        fresh = used;
    }
    // The last end's row-0 pairs are still owed.
    for (std::size_t t = 0; t < last; ++t) prefix_sum = 2.0 * spent[t] + prefix_sum;
    first_row_cell(out.cost, w, last, prefix_sum);
    return prefix_sum;
}

TAVRIK_NAMESPACE_END

#endif
