// The kernel programme four ends at a time, for kernels whose values are
// cheap beside the sums around them (the linear one). Three serial chains
// bound the one-end-at-a-time loop: the two dependent additions of each
// block sum, and the row-0 block sum, one addition per pair across the whole
// run. Taking ends j0 .. j0+3 together (a group, one end per vector lane),
// lane e carries the block sums of end j0+e, so four independent chains
// share each step; the row-0 sum of the previous group advances a few terms
// at a time inside both the block sums and the minimum search, so its
// additions hide under their work; and the minimum search reads each cost
// row once for four ends. Every individual sum keeps the order of the
// one-end loop.
#ifndef TAVRIK_DYNPROG_GROUPED_ENDS_H
#define TAVRIK_DYNPROG_GROUPED_ENDS_H

#include <cstddef>
#include <limits>

#include "dynprog/kernel_programme.h"
#include "runtime/simd.h"

TAVRIK_NAMESPACE_BEGIN

constexpr std::size_t kGroup = simd::kLanes;  // ends taken together, one per lane

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }
inline std::ptrdiff_t smaller(std::ptrdiff_t a, std::ptrdiff_t b) { return a < b ? a : b; }

// A group's minimum search, kGroup slots per table row. Two are kept: a group's
// cells are completed during the next group's search.
struct GroupSearch {
    double *best;        // least candidate sum so far
    double *block;       // first start of the block holding it
    std::ptrdiff_t *at;  // its start g, -1 for none
};

// Slot kGroup * i + e of the lane arrays belongs to end j0 + e.
struct GroupScratch {
    double *acc;       // n
    double *seg;       // kGroup * n: c(g, j0 + e) at kGroup * g + e
    double *terms[2];  // kGroup * n each: one group's row-0 terms, in the order the row-0 sum takes them
    double *ends;      // the group's rows as Terms::gather_ends lays them out
    GroupSearch search[2];
};

// The row-0 terms of ends i = j0 .. j0+3 come in runs: k(x_i, x_i), then
// 2 k(x_i, x_t) for t = 0 .. i-1. Run e starts here in a group's array.
inline std::size_t run_start(std::size_t j0, std::size_t e) { return e * j0 + e * (e + 1) / 2; }

// The row-0 block sum: one running sum over all runs, in order. Each
// addition leaves the sum in its term's slot, so that any loop can advance
// it a few terms at a time (its latency then hides under that loop's work)
// and the cells are read from the run ends afterwards.
struct FirstRowSum {
    double sum;
    double *next = nullptr, *stop = nullptr;

    std::size_t left() const { return static_cast<std::size_t>(stop - next); }
    void take() {
        sum = *next + sum;
        *next++ = sum;
    }
    template <std::size_t Count>
    void take() {
        for (std::size_t i = 0; i < Count; ++i) take();
    }
    void begin(double *group_terms, std::size_t j0) {
        next = group_terms;
        stop = group_terms + run_start(j0, kGroup);
    }
    void finish() {
        while (next != stop) take();
    }
};

// cost[0][j0 .. j0+3] from the running sums at the ends of the group's runs.
inline void first_row_cells(const ProgrammeTables &out, int w, std::size_t j0, const double *sums) {
    for (std::size_t e = 0; e < kGroup; ++e) first_row_cell(out.cost, w, j0 + e, sums[run_start(j0, e) + j0 + e]);
}

// One step t < j0 of the block sums of ends j0 .. j0+3, lane e for end
// j0 + e.
template <class Terms>
struct BlockSumStep {
    const Terms &terms;
    const double *ends;
    double *acc, *seg;
    const double *diag;
    std::size_t j0;
    double *run[kGroup];  // run[e][t] = 2 k(x_t, x_{j0+e})

    void take(std::size_t t, simd::Vec &q) const {
        using namespace simd;
        const Vec k = terms.across_ends(t, ends);
        const Vec twice = splat(2.0) * k;
        for (std::size_t e = 0; e < kGroup; ++e) run[e][t] = twice[e];
        // acc[t] takes the four new values in end order; lane e sees it after end j0 + e.
        static_assert(kGroup == 4, "one serial chain through the four lanes");
        const double a0 = k[0] + acc[t], a1 = k[1] + a0, a2 = k[2] + a1, a3 = k[3] + a2;
        acc[t] = a3;
        const Vec a = {a0, a1, a2, a3};
        const Vec plus_one = lane_numbers() + splat(1.0);
        q = (q + splat(2.0) * a) + broadcast(diag + t);
        store(seg + kGroup * t, -q / (splat(static_cast<double>(j0 - t)) + plus_one));
    }

    // Steps t0+3 .. t0, in that order. The kernel values come with lane i
    // for row t0 + i, so that acc[t0 .. t0+3] take the four ends in vector
    // form; a transpose then hands each step its lane-per-end accumulators.
    void take_four(std::size_t t0, simd::Vec &q) const {
        using namespace simd;
        Vec k[kGroup], sums[kGroup];
        terms.four_rows_across_ends(t0, ends, k);
        Vec a = load(acc + t0);
        for (std::size_t e = 0; e < kGroup; ++e) {
            store(run[e] + t0, splat(2.0) * k[e]);
            a = k[e] + a;
            sums[e] = a;
        }
        store(acc + t0, a);
        transpose(sums);
        // Segment lengths j0 + e - t + 1, whole numbers, so each step adds one exactly.
        Vec length = splat(static_cast<double>(j0 - t0 - (kGroup - 1))) + (lane_numbers() + splat(1.0));
        for (std::size_t i = kGroup; i-- > 0;) {
            const std::size_t t = t0 + i;
            q = (q + splat(2.0) * sums[i]) + broadcast(diag + t);
            store(seg + kGroup * t, -q / length);
            length = length + splat(1.0);
        }
    }
};

// Accumulators, block sums and segment costs of ends j0 .. j0+3 (all < n),
// right to left, with `row0` taking Share terms per step while it has them.
// Fills seg and the group's row-0 terms.
template <std::size_t Share, class Terms>
void group_block_sums(const Terms &terms, std::size_t j0, const ProgrammeTables &out, const GroupScratch &s,
                      double *row0_terms, FirstRowSum &row0) {
    using namespace simd;
    double *const acc = s.acc, *const seg = s.seg;
    const double *const diag = out.diag;
    terms.gather_ends(j0, s.ends);
    double *run[kGroup];  // run[e][t] = 2 k(x_t, x_{j0+e})
    for (std::size_t e = 0; e < kGroup; ++e) {
        row0_terms[run_start(j0, e)] = diag[j0 + e];
        run[e] = row0_terms + run_start(j0, e) + 1;
    }
    Vec q = load(diag + j0);
    for (std::size_t e = 0; e < kGroup; ++e) seg[kGroup * (j0 + e) + e] = -diag[j0 + e];

    // The pairs t >= j0 exist only for the later ends of the group.
    for (std::size_t t = j0 + kGroup - 1; t-- > j0;) {
        double a = acc[t];
        for (std::size_t e = t - j0 + 1; e < kGroup; ++e) {
            const double k = terms.single(terms.rows[t], terms.rows[j0 + e]);
            run[e][t] = 2.0 * k;
            a = k + a;
            q[e] = (q[e] + 2.0 * a) + diag[t];
            seg[kGroup * t + e] = -q[e] / static_cast<double>(j0 + e - t + 1);
        }
        acc[t] = a;
    }
    BlockSumStep<Terms> step{terms, s.ends, acc, seg, diag, j0, {}};
    for (std::size_t e = 0; e < kGroup; ++e) step.run[e] = run[e];
    std::size_t t = j0;
    for (std::size_t shared = smaller(j0 / kGroup, row0.left() / (kGroup * Share)); shared; --shared) {
        t -= kGroup;
        step.take_four(t, q);
        row0.take<kGroup * Share>();
    }
    for (; t >= kGroup; t -= kGroup) step.take_four(t - kGroup, q);
    while (t > 0) step.take(--t, q);
}

constexpr std::size_t kSearchBlock = 128;

// The first start of a last segment after r segments of w + 1 observations
// or more: before it the previous row's cells are +inf, which no search takes.
inline std::size_t first_start(std::size_t r, std::size_t w) { return r * (w + 1); }

// The minimum search of ends j0 .. j0+3 over starts g in [first, last]:
// per row and lane, folds the least sum of each block of starts into
// s.best, with the block's first start in s.block when it beats all before.
// Blocks are taken in turn for every row, so that the group's segment costs
// stay in cache; `row0` takes one term per step while it has any.
inline void search_blocks(const ProgrammeTables &out, std::size_t n, std::size_t rows, std::size_t w, std::size_t first,
                          std::size_t last, const GroupScratch &s, const GroupSearch &found, FirstRowSum &row0) {
    using namespace simd;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double *const seg = s.seg;
    for (std::size_t start = first; start <= last; start += kSearchBlock) {
        const std::size_t stop = last - start < kSearchBlock ? last : start + kSearchBlock - 1;
        for (std::size_t r = 1; r <= rows && first_start(r, w) <= stop; ++r) {
            const double *c = out.cost + (r - 1) * n - 1;  // c[g] = cost[r-1][g-1]
            std::size_t g = first_start(r, w) > start ? first_start(r, w) : start;
            Vec low = splat(inf), high = low;
            // One row-0 term per four candidates keeps that sum off the critical path.
            constexpr std::size_t kPerTerm = 4;
            const std::size_t shared_to = g + kPerTerm * smaller((stop - g + 1) / kPerTerm, row0.left());
            for (; g < shared_to; g += kPerTerm) {
                low = keep_smaller(broadcast(c + g) + load(seg + kGroup * g), low);
                high = keep_smaller(broadcast(c + g + 1) + load(seg + kGroup * (g + 1)), high);
                low = keep_smaller(broadcast(c + g + 2) + load(seg + kGroup * (g + 2)), low);
                high = keep_smaller(broadcast(c + g + 3) + load(seg + kGroup * (g + 3)), high);
                row0.take();
            }
            for (; g + 1 <= stop; g += 2) {
                low = keep_smaller(broadcast(c + g) + load(seg + kGroup * g), low);
                high = keep_smaller(broadcast(c + g + 1) + load(seg + kGroup * (g + 1)), high);
            }
            if (g == stop) low = keep_smaller(broadcast(c + g) + load(seg + kGroup * g), low);
            const Vec least = keep_smaller(high, low);
            double *const best = found.best + kGroup * (r - 1);
            double *const block = found.block + kGroup * (r - 1);
            const Vec held = load(best);
            const auto better = least < held;
            store(best, better ? least : held);
            store(block, better ? splat(static_cast<double>(start)) : load(block));
        }
    }
}

// After search_blocks over [1, last]: the first start of the best block
// whose sum equals the least one, -1 where no sum was taken.
inline void resolve_first_minima(const ProgrammeTables &out, std::size_t n, std::size_t rows, std::ptrdiff_t last,
                                 const GroupScratch &s, const GroupSearch &found) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (std::size_t r = 1; r <= rows; ++r) {
        const double *c = out.cost + (r - 1) * n - 1;
        for (std::size_t e = 0; e < kGroup; ++e) {
            const std::size_t i = kGroup * (r - 1) + e;
            const double least = found.best[i];
            std::ptrdiff_t at = -1;
            if (least < inf && static_cast<std::ptrdiff_t>(r) <= last) {
                std::size_t g = static_cast<std::size_t>(found.block[i]);
                if (g < r) g = r;
                while (c[g] + s.seg[kGroup * g + e] != least) ++g;
                at = static_cast<std::ptrdiff_t>(g);
                // The sum of that start itself: lane minima may hold a later zero of the other sign.
                found.best[i] = c[g] + s.seg[kGroup * g + e];
            }
            found.at[i] = at;
        }
    }
}

// The candidates that the common search left out, g in (hi, hi + e] for
// lane e, read from `tail` (tail[4i + e] = c(hi + 1 + i, j0 + e)), in order
// after the common ones; then the cells of ends j0 .. j0+3 in rows 1..K-1.
// Ends are done in order, so a cell of the group is final before a later end
// reads it.
inline void group_cells(const ProgrammeTables &out, std::size_t n, int K, int w, std::size_t j0, std::ptrdiff_t hi,
                        const double *tail, const GroupSearch &found) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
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
            double best = found.best[i];
            std::ptrdiff_t at = found.at[i];
            const double *c = out.cost + static_cast<std::size_t>(r - 1) * n - 1;
            const auto from = static_cast<std::ptrdiff_t>(first_start(static_cast<std::size_t>(r), width));
            for (std::ptrdiff_t g = from > hi + 1 ? from : hi + 1; g <= last_start; ++g) {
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
// whole number of groups before the last, go one at a time. The row-0 sum
// of each group runs through the next group's block sums and the portion of its
// minimum search that reads no cell of the previous group (starts up to
// j0 - kGroup); then the previous group's cells are completed, and the search
// takes the few starts left.
template <class Terms>
void grouped_programme_body(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out, GroupScratch s) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t lead = (n - 1) % kGroup;
    const double sum = single_end_body(terms, n, lead, K, w, out, ProgrammeScratch{s.acc, s.terms[0], s.terms[1]});
    if (lead + 1 >= n) return;

    const std::size_t rows = K > 1 ? smaller(static_cast<std::size_t>(K - 1), n - 1) : 0;
    FirstRowSum row0{sum};
    double tail[(kGroup - 1) * kGroup];
    std::ptrdiff_t tail_hi = 0;
    int current = 0;
    std::size_t previous_j0 = 0;
    auto complete_previous = [&]() {
        row0.finish();
        if (!previous_j0) return;
        first_row_cells(out, w, previous_j0, s.terms[current ^ 1]);
        group_cells(out, n, K, w, previous_j0, tail_hi, tail, s.search[current ^ 1]);
    };
    for (std::size_t j0 = lead + 1; j0 < n; j0 += kGroup) {
        // With few rows to search, the block sums take the whole row-0 sum.
        if (rows >= 4)
            group_block_sums<2>(terms, j0, out, s, s.terms[current], row0);
        else
            group_block_sums<4>(terms, j0, out, s, s.terms[current], row0);

        const std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(j0) - (w > 0 ? w : 0);
        const std::ptrdiff_t early = smaller(hi, static_cast<std::ptrdiff_t>(j0) - static_cast<std::ptrdiff_t>(kGroup));
        const GroupSearch &found = s.search[current];
        for (std::size_t i = 0; i < kGroup * rows; ++i) found.best[i] = inf;
        const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
        if (early >= 1) search_blocks(out, n, rows, width, 1, static_cast<std::size_t>(early), s, found, row0);
        complete_previous();
        if (hi >= 1 && hi > early)
            search_blocks(out, n, rows, width, static_cast<std::size_t>(early + 1 > 1 ? early + 1 : 1),
                          static_cast<std::size_t>(hi), s, found, row0);
        resolve_first_minima(out, n, rows, hi, s, found);

        for (std::size_t i = 0; i + 1 < kGroup; ++i) {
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
    complete_previous();
}

TAVRIK_NAMESPACE_END

#endif
