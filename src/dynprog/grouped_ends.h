// The kernel programme four ends at a time, for kernels whose values are
// cheap beside the sums around them (the linear one). Three serial chains
// bound the one-end-at-a-time loop: the two dependent additions of each
// block sum, and the row-0 block sum, one addition per pair across the whole
// run. Taking ends j0 .. j0+3 together, lane e of a vector carries the block
// sums of end j0+e, so four independent chains share each step; the row-0
// sum of the previous four ends runs inside the same loop over the terms
// that loop stored, so its additions overlap the rest; and the minimum search
// reads each cost row once for four ends. Every individual sum keeps the
// order of the one-end loop.
#ifndef TAVRIK_DYNPROG_GROUPED_ENDS_H
#define TAVRIK_DYNPROG_GROUPED_ENDS_H

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "dynprog/kernel_programme.h"
#include "runtime/simd.h"

namespace tavrik {

constexpr std::size_t kGroup = simd::kLanes;  // ends taken together, one per lane

// Slot 4i + e of the four-lane arrays belongs to end j0 + e.
struct GroupScratch {
    double *acc;         // n
    double *seg;         // 4n: c(g, j0 + e) at 4g + e
    double *terms[2];    // 4n each: 2 k(x_t, x_{j0+e}) at 4t + e, one group's row-0 terms
    double *ends;        // 4d: coordinate k of the group's rows at 4k
    double *best;        // 4 per table row: least candidate sum so far
    double *block;       // 4 per table row: first start of the block holding it
    std::ptrdiff_t *at;  // 4 per table row: its start g, -1 for none
};

// The row-0 block sum. Its terms for ends i = j0 .. j0+3 come in runs:
// k(x_i, x_i), then 2 k(x_i, x_t) for t = 0 .. i-1; all four runs are added
// in that order to the one running sum, and each run's end yields cost[0][i].
struct FirstRowSum {
    ProgrammeTables out;
    int w;
    double sum;
    const double *terms = nullptr;
    const double *next = nullptr;  // the next term of the current run
    std::size_t left = 0;          // terms left in the current run
    std::size_t end = 0, first = 0;
    bool done = true;

    TAVRIK_INLINE void start_run() {
        sum = out.diag[end] + sum;
        next = terms + (end - first);
        left = end;
    }
    void begin(const double *group_terms, std::size_t j0) {
        terms = group_terms;
        first = end = j0;
        done = false;
        start_run();
    }
    // Adds one term, closing runs that have none left.
    TAVRIK_INLINE void take_one() {
        while (left == 0) {
            if (done) return;
            first_row_cell(out.cost, w, end, sum);
            if (end + 1 == first + kGroup) {
                done = true;
                return;
            }
            ++end;
            start_run();
        }
        sum = *next + sum;
        next += kGroup;
        --left;
    }
    TAVRIK_INLINE void take_four() {
        if (left >= 4) {
            sum = next[0] + sum;
            sum = next[kGroup] + sum;
            sum = next[2 * kGroup] + sum;
            sum = next[3 * kGroup] + sum;
            next += 4 * kGroup;
            left -= 4;
        } else {
            for (int i = 0; i < 4; ++i) take_one();
        }
    }
    void finish() {
        while (!done) take_one();
    }
};

// Accumulators, block sums and segment costs of ends j0 .. j0+3 (all < n),
// right to left, with `row0` taking four terms per step. Fills seg and the
// group's row-0 terms.
template <class Terms>
TAVRIK_INLINE void group_block_sums(const Terms &terms, std::size_t j0, const ProgrammeTables &out,
                                    const GroupScratch &s, double *row0_terms, FirstRowSum &row0) {
    using namespace simd;
    double *const acc = s.acc, *const seg = s.seg;
    const double *const diag = out.diag;
    terms.gather_ends(j0, s.ends);
    Vec q = load(diag + j0);
    for (std::size_t e = 0; e < kGroup; ++e) seg[kGroup * (j0 + e) + e] = -diag[j0 + e];

    // The pairs t >= j0 exist only for the later ends of the group.
    for (std::size_t t = j0 + kGroup - 1; t-- > j0;) {
        double a = acc[t];
        for (std::size_t e = t - j0 + 1; e < kGroup; ++e) {
            const double k = terms.single(terms.rows[t], terms.rows[j0 + e]);
            row0_terms[kGroup * t + e] = 2.0 * k;
            a = k + a;
            q[e] = (q[e] + 2.0 * a) + diag[t];
            seg[kGroup * t + e] = -q[e] / static_cast<double>(j0 + e - t + 1);
        }
        acc[t] = a;
    }
    const Vec plus_one = {1.0, 2.0, 3.0, 4.0};
    for (std::size_t t = j0; t-- > 0;) {
        const Vec k = terms.across_ends(t, s.ends);
        store(row0_terms + kGroup * t, splat(2.0) * k);
        // acc[t] takes the four new values in end order; lane e sees it after end j0 + e.
        const double a0 = k[0] + acc[t], a1 = k[1] + a0, a2 = k[2] + a1, a3 = k[3] + a2;
        acc[t] = a3;
        const Vec a = {a0, a1, a2, a3};
        q = (q + splat(2.0) * a) + splat(diag[t]);
        store(seg + kGroup * t, -q / (splat(static_cast<double>(j0 - t)) + plus_one));
        row0.take_four();
    }
}

// The part of the minimum search of ends j0 .. j0+3 that needs no cell of
// the group itself: starts g in [1, hi] with hi <= j0, where hi is the last
// start admissible for end j0. Per row and lane it leaves the first least
// sum and its start in s.best / s.at. Blocks of starts are taken in turn for
// every row, so that the group's segment costs stay in cache.
TAVRIK_INLINE void group_common_search(const ProgrammeTables &out, std::size_t n, std::size_t rows,
                                       std::ptrdiff_t hi, const GroupScratch &s) {
    using namespace simd;
    constexpr std::size_t kBlock = 128;
    const double inf = std::numeric_limits<double>::infinity();
    const double *const seg = s.seg;
    for (std::size_t r = 1; r <= rows; ++r) store(s.best + kGroup * (r - 1), splat(inf));
    if (hi < 1) {
        for (std::size_t i = 0; i < kGroup * rows; ++i) s.at[i] = -1;
        return;
    }
    const std::size_t last = static_cast<std::size_t>(hi);
    double *const block_of = s.block;
    for (std::size_t start = 1; start <= last; start += kBlock) {
        const std::size_t stop = last - start < kBlock ? last : start + kBlock - 1;
        for (std::size_t r = 1; r <= rows && r <= stop; ++r) {
            const double *c = out.cost + (r - 1) * n - 1;  // c[g] = cost[r-1][g-1]
            std::size_t g = r > start ? r : start;
            Vec low = splat(inf), high = low;
            for (; g + 1 <= stop; g += 2) {
                low = keep_smaller(splat(c[g]) + load(seg + kGroup * g), low);
                high = keep_smaller(splat(c[g + 1]) + load(seg + kGroup * (g + 1)), high);
            }
            if (g == stop) low = keep_smaller(splat(c[g]) + load(seg + kGroup * g), low);
            const Vec least = keep_smaller(high, low);
            double *const best = s.best + kGroup * (r - 1);
            double *const block = block_of + kGroup * (r - 1);
            const Vec held = load(best);
            const auto better = least < held;
            store(best, better ? least : held);
            store(block, better ? splat(static_cast<double>(start)) : load(block));
        }
    }
    // The first start of the best block whose sum equals the least one.
    for (std::size_t r = 1; r <= rows; ++r) {
        const double *c = out.cost + (r - 1) * n - 1;
        for (std::size_t e = 0; e < kGroup; ++e) {
            const std::size_t i = kGroup * (r - 1) + e;
            const double least = s.best[i];
            std::ptrdiff_t found = -1;
            if (least < inf && r <= last) {
                std::size_t g = static_cast<std::size_t>(block_of[i]);
                if (g < r) g = r;
                while (c[g] + seg[kGroup * g + e] != least) ++g;
                found = static_cast<std::ptrdiff_t>(g);
            }
            s.at[i] = found;
        }
    }
}

// The candidates that the common search left out, g in (hi, hi + e] for
// lane e, read from `tail` (tail[4i + e] = c(hi + 1 + i, j0 + e)), in order
// after the common ones; then the cells of ends j0 .. j0+3 in rows 1..K-1.
// Ends are done in order, so a cell of the group is final before a later end
// reads it.
TAVRIK_INLINE void group_cells(const ProgrammeTables &out, std::size_t n, int K, int w, std::size_t j0,
                               std::ptrdiff_t hi, const double *tail, const GroupScratch &s) {
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t e = 0; e < kGroup; ++e) {
        const std::size_t j = j0 + e;
        const std::ptrdiff_t last_start = static_cast<std::ptrdiff_t>(j) - (w > 0 ? w : 0);
        for (int r = 1; r < K; ++r) {
            const std::size_t cell = static_cast<std::size_t>(r) * n + j;
            if (r > last_start) {
                out.cost[cell] = inf;
                out.back[cell] = -1;
                continue;
            }
            const std::size_t i = kGroup * static_cast<std::size_t>(r - 1) + e;
            double best = s.best[i];
            std::ptrdiff_t at = s.at[i];
            const double *c = out.cost + static_cast<std::size_t>(r - 1) * n - 1;
            for (std::ptrdiff_t g = r > hi + 1 ? r : hi + 1; g <= last_start; ++g) {
                const double sum = c[g] + tail[kGroup * static_cast<std::size_t>(g - hi - 1) + e];
                if (best > sum) {
                    best = sum;
                    at = g;
                }
            }
            out.cost[cell] = best;
            out.back[cell] = static_cast<int>(at);
        }
    }
}

// The whole programme; diag is already written. The first ends, up to a
// whole number of groups before the last, go one at a time.
template <class Terms>
TAVRIK_INLINE void grouped_programme_body(const Terms &terms, std::size_t n, int K, int w,
                                          ProgrammeTables out, GroupScratch s) {
    const std::size_t lead = (n - 1) % kGroup;
    const double sum = single_end_body(terms, n, lead, K, w, out,
                                       ProgrammeScratch{s.acc, s.terms[0], s.terms[1]});
    if (lead + 1 >= n) return;

    const std::size_t rows = K > 1 ? std::min(static_cast<std::size_t>(K - 1), n - 1) : 0;
    FirstRowSum row0{out, w, sum};
    double tail[3 * kGroup];
    std::ptrdiff_t tail_hi = 0;
    int current = 0;
    std::size_t previous_j0 = 0;
    for (std::size_t j0 = lead + 1; j0 < n; j0 += kGroup) {
        group_block_sums(terms, j0, out, s, s.terms[current], row0);
        row0.finish();
        if (previous_j0) group_cells(out, n, K, w, previous_j0, tail_hi, tail, s);

        const std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(j0) - (w > 0 ? w : 0);
        group_common_search(out, n, rows, hi, s);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::ptrdiff_t g = hi + 1 + static_cast<std::ptrdiff_t>(i);
            for (std::size_t e = 0; e < kGroup; ++e)
                tail[kGroup * i + e] = g >= 1 && g <= static_cast<std::ptrdiff_t>(j0 + e)
                                           ? s.seg[kGroup * static_cast<std::size_t>(g) + e]
                                           : 0.0;
        }
        tail_hi = hi;
        previous_j0 = j0;
        row0.begin(s.terms[current], j0);
        current ^= 1;
    }
    row0.finish();
    group_cells(out, n, K, w, previous_j0, tail_hi, tail, s);
}

}  // namespace tavrik

#endif
