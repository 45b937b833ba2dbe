// The kernel programme on several threads, with the bits of the one-thread
// body. Ends are taken in blocks of four per thread. For each block:
//
// - phase A, divided by starts t: every kernel value k(x_t, x_j) of the
//   block's ends j, each accumulator acc[t] taking them in end order (its
//   value after each end kept for that end), and the values kept for the
//   row-0 sum;
// - phase B, divided by groups of four ends: the block sums S(t, j) right
//   to left, one end per lane, and the minimum search over the starts whose
//   previous cells lie before the block;
// - then one ticket adds the block's terms to the row-0 sum (the one chain
//   of dependent additions over all pairs, see ordered_sum.h; phase A finds
//   each run of 64 terms' steps for the binade that sum had two blocks
//   before, so that where it still lies there one addition takes them) and completes
//   the cells over the few starts inside the block, end after end, while the
//   other threads run phase A of the next block.
//
// Every sum keeps the order of the one-thread body; only who computes what
// changes.
#ifndef TAVRIK_DYNPROG_THREADED_PROGRAMME_H
#define TAVRIK_DYNPROG_THREADED_PROGRAMME_H

#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "dynprog/grouped_ends.h"
#include "dynprog/kernel_programme.h"
#include "dynprog/kernel_terms.h"
#include "dynprog/ordered_sum.h"
#include "runtime/simd.h"
#include "runtime/threads.h"

TAVRIK_NAMESPACE_BEGIN

// Kernels whose values have a part prepared four rows at a time (`lanes`,
// and `single` for one row).
template <class Terms, class = void>
struct HasLanes : std::false_type {};
template <class Terms>
struct HasLanes<Terms, std::void_t<decltype(std::declval<const Terms &>().single(nullptr, nullptr))>> : std::true_type {
};

// Scratch of a call; kBlockEnds below is ThreadedProgramme::block_ends of
// the most threads the call may run on.
struct ThreadedScratch {
    double *acc;                              // n
    double *kernel[2];                        // kBlockEnds * n each: k(x_t, x_{j0+e}) at e * n + t, for blocks in turn
    double *seg;                              // kBlockEnds * n: group q at 4 q n, slot 4 t + i for end j0 + 4 q + i
    double *tail;                             // kBlockEnds^2: segment costs of the starts left to the cells pass
    double *best;                             // (K-1) * kBlockEnds, as GroupSearch::best per group
    double *block;                            // the same, GroupSearch::block
    std::ptrdiff_t *at;                       // the same, GroupSearch::at
    std::ptrdiff_t *tail_first;               // per group: the first start left to the cells pass
    ordered_sum::PreparedBlock *prepared[2];  // kBlockEnds * prepared_stride(n) each: end e's at e * stride
    const double *columns;                    // d * n: coordinate k of row t at k * n + t
};

inline std::size_t larger(std::size_t a, std::size_t b) { return a > b ? a : b; }
// Prepared runs of row-0 terms per end: every whole run of kBlock before it.
inline std::size_t prepared_stride(std::size_t n) { return n / ordered_sum::kBlock + 1; }
inline std::ptrdiff_t larger(std::ptrdiff_t a, std::ptrdiff_t b) { return a > b ? a : b; }

template <class Terms>
class ThreadedProgramme {
public:
    ThreadedProgramme(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out, ThreadedScratch s)
        : terms_(terms),
          n_(n),
          K_(K),
          w_(w > 0 ? static_cast<std::size_t>(w) : 0),
          out_(out),
          s_(s),
          rows_(K > 1 ? smaller(static_cast<std::size_t>(K - 1), n - 1) : 0),
          lead_((n - 1) % kGroup) {}

    // Ends per block on `threads` threads: a group of four per thread, and at
    // least kLeastBlockEnds, so that short-lived phases do not multiply
    // where threads are few. Never fewer for fewer threads.
    static std::size_t block_ends(unsigned threads) { return larger(kGroup * threads, kLeastBlockEnds); }

    // Fixes the number of threads that will run the body; each calls run().
    void set_threads(unsigned threads) {
        threads_ = threads;
        block_ends_ = block_ends(threads);
    }

    inline void run(Tickets &tickets) {
        Phase phase{Phase::lead, 0, 0, 0, 1, 0, 0, 0, 0};
        for (std::size_t ticket = tickets.take();; ticket = tickets.take()) {
            while (ticket >= phase.first + phase.count) {
                phase = following(phase);
                if (phase.kind == Phase::end) return;
            }
            tickets.wait_for(phase.first);
            work(phase, ticket - phase.first);
            tickets.done();
        }
    }

private:
    // The phases: the first ends one at a time; per block of ends, phase A
    // (its first ticket completes the previous block) and phase B; the
    // completion of the last block.
    struct Phase {
        enum Kind { lead, kernel, sums, last, end } kind;
        std::size_t j0, ends;
        std::size_t first, count;  // its tickets
        std::size_t chunk;         // starts per ticket of phase A
        std::size_t previous_j0, previous_ends;
        unsigned slot;
    };

    inline Phase following(const Phase &p) const {
        Phase next = p;
        next.first = p.first + p.count;
        switch (p.kind) {
            case Phase::lead:
            case Phase::sums: {
                const bool first_block = p.kind == Phase::lead;
                next.previous_j0 = first_block ? 0 : p.j0;
                next.previous_ends = first_block ? 0 : p.ends;
                next.j0 = first_block ? lead_ + 1 : p.j0 + p.ends;
                next.slot = first_block ? 0 : p.slot ^ 1;
                if (next.j0 >= n_) {
                    next.kind = next.previous_ends ? Phase::last : Phase::end;
                    next.count = 1;
                    return next;
                }
                next.kind = Phase::kernel;
                next.ends = smaller(block_ends_, n_ - next.j0);
                // About four tickets per thread over the starts t < j0 + ends - 1,
                // in whole runs of row-0 terms, so that each prepares its own.
                constexpr std::size_t run = ordered_sum::kBlock;
                static_assert(run % kGroup == 0, "runs hold whole groups of starts");
                const std::size_t span = next.j0 + next.ends - 1, share = kGroup * threads_;
                next.chunk = ((span + share - 1) / share + run - 1) / run * run;
                next.count = 1 + (span + next.chunk - 1) / next.chunk;
                return next;
            }
            case Phase::kernel:
                next.kind = Phase::sums;
                next.count = p.ends / kGroup;
                return next;
            case Phase::last:
            case Phase::end: break;
        }
        next.kind = Phase::end;
        return next;
    }

    inline void work(const Phase &p, std::size_t i) {
        switch (p.kind) {
            case Phase::lead:
                row0_ = single_end_body(terms_, n_, lead_, K_, static_cast<int>(w_), out_,
                                        ProgrammeScratch{s_.acc, s_.kernel[0], s_.kernel[1]});
                expected_[0] = expected_[1] = row0_;
                return;
            case Phase::kernel:
                if (i == 0) {
                    if (p.previous_ends) finish_block(p.previous_j0, p.previous_ends, p.slot ^ 1);
                } else {
                    const std::size_t span = p.j0 + p.ends - 1;
                    kernel_values(p.j0, p.ends, p.slot, (i - 1) * p.chunk, smaller(i * p.chunk, span));
                }
                return;
            case Phase::sums: group_sums_and_search(p.j0, i); return;
            case Phase::last: finish_block(p.previous_j0, p.previous_ends, p.slot ^ 1); return;
            case Phase::end: return;
        }
    }

    // Phase A for starts [t_begin, t_end) of the block j0 .. j0+ends-1: the
    // kernel values end by end as the one-thread body makes them (prepared
    // four rows at a time, then finished one by one with no vector held
    // across the library calls), then the accumulators start by start.
    inline void kernel_values(std::size_t j0, std::size_t ends, unsigned slot, std::size_t t_begin,
                              std::size_t t_end) const {
        using namespace simd;
        double *const kernel = s_.kernel[slot];
        for (std::size_t e = 0; e < ends; ++e) {
            const std::size_t j = j0 + e, stop = smaller(t_end, j);
            if (stop <= t_begin) continue;
            double *const values = kernel + e * n_;
            if constexpr (HasLanes<Terms>::value) {
                std::size_t t = t_begin;
                for (; t + kLanes <= stop; t += kLanes)
                    store(values + t, terms_.lanes(FourOfColumns{s_.columns, n_, t}, terms_.rows[j]));
                for (; t < stop; ++t) values[t] = terms_.single(terms_.rows[t], terms_.rows[j]);
            }
            for (std::size_t t = t_begin; t < stop; ++t) values[t] = terms_.finish(values[t], t, j);
            // t_begin is a whole number of runs; runs that end after j are added plainly.
            ordered_sum::PreparedBlock *const prepared = s_.prepared[slot] + e * prepared_stride(n_);
            for (std::size_t t = t_begin; t + ordered_sum::kBlock <= stop; t += ordered_sum::kBlock)
                prepared[t / ordered_sum::kBlock] = ordered_sum::prepare_block(values + t, expected_[slot]);
        }
        std::size_t t = t_begin;
        // Four starts at a time while every end of the block lies after them.
        for (; t + kLanes <= t_end && t + kLanes <= j0; t += kLanes) {
            Vec a = load(s_.acc + t);
            for (std::size_t q = 0; q < ends / kGroup; ++q) {
                Vec sums[kGroup];
                for (std::size_t i = 0; i < kGroup; ++i) {
                    a = load(kernel + (kGroup * q + i) * n_ + t) + a;
                    sums[i] = a;
                }
                transpose(sums);  // sums[i]: the four ends of group q at start t + i
                double *const group = s_.seg + kGroup * q * n_;
                for (std::size_t i = 0; i < kGroup; ++i) store(group + kGroup * (t + i), sums[i]);
            }
            store(s_.acc + t, a);
        }
        for (; t < t_end; ++t) {
            double a = s_.acc[t];
            for (std::size_t e = t >= j0 ? t - j0 + 1 : 0; e < ends; ++e) {
                a = kernel[e * n_ + t] + a;
                s_.seg[kGroup * ((e / kGroup) * n_ + t) + e % kGroup] = a;
            }
            s_.acc[t] = a;
        }
    }

    inline GroupSearch search_of(std::size_t q) const {
        const std::size_t base = kGroup * rows_ * q;
        return GroupSearch{s_.best + base, s_.block + base, s_.at + base};
    }

    // Phase B for ends j0 + 4q .. j0 + 4q + 3.
    inline void group_sums_and_search(std::size_t j0, std::size_t q) const {
        using namespace simd;
        constexpr double inf = std::numeric_limits<double>::infinity();
        const double *const diag = out_.diag;
        double *const seg = s_.seg + kGroup * q * n_;
        const std::size_t first = j0 + kGroup * q;  // the group's first end

        Vec sum = load(diag + first);
        for (std::size_t i = 0; i < kGroup; ++i) seg[kGroup * (first + i) + i] = -diag[first + i];
        // Starts inside the group exist only for its later ends.
        for (std::size_t t = first + kGroup - 1; t-- > first;)
            for (std::size_t i = t - first + 1; i < kGroup; ++i) {
                double &slot = seg[kGroup * t + i];
                sum[i] = (sum[i] + 2.0 * slot) + diag[t];
                slot = -sum[i] / static_cast<double>(first + i - t + 1);
            }
        Vec length = lane_numbers() + splat(2.0);  // j - t + 1 at t = first - 1, lane i the end first + i
        for (std::size_t t = first; t-- > 0;) {
            double *const slot = seg + kGroup * t;
            sum = (sum + splat(2.0) * load(slot)) + broadcast(diag + t);
            store(slot, -sum / length);
            length = length + splat(1.0);
        }

        // Starts whose previous cell lies before the block.
        const std::ptrdiff_t early = smaller(static_cast<std::ptrdiff_t>(j0),
                                             static_cast<std::ptrdiff_t>(first) - static_cast<std::ptrdiff_t>(w_));
        const GroupSearch found = search_of(q);
        for (std::size_t i = 0; i < kGroup * rows_; ++i) found.best[i] = inf;
        if (rows_ && early >= 1) {
            GroupScratch view{};
            view.seg = seg;
            FirstRowSum none{0.0};
            search_blocks(out_, n_, rows_, w_, 1, static_cast<std::size_t>(early), view, found, none);
            resolve_first_minima(out_, n_, rows_, early, view, found);
        } else {
            for (std::size_t i = 0; i < kGroup * rows_; ++i) found.at[i] = -1;
        }
        // The remaining starts' segment costs, for the cells pass.
        const std::ptrdiff_t tail_first = larger(early + 1, std::ptrdiff_t{1});
        s_.tail_first[q] = tail_first;
        if (!rows_) return;
        for (std::size_t i = 0; i < kGroup; ++i) {
            const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(first + i) - static_cast<std::ptrdiff_t>(w_);
            double *const tail = s_.tail + (kGroup * q + i) * block_ends_;
            for (std::ptrdiff_t g = tail_first; g <= last; ++g)
                tail[g - tail_first] = seg[kGroup * static_cast<std::size_t>(g) + i];
        }
    }

    // The row-0 cells of the block's ends, then their cells in rows 1..K-1,
    // end after end so that each cell is final before a later end reads it.
    inline void finish_block(std::size_t j0, std::size_t ends, unsigned slot) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const int w = static_cast<int>(w_);
        for (std::size_t e = 0; e < ends; ++e) {
            const std::size_t j = j0 + e;
            row0_ = out_.diag[j] + row0_;
            row0_ = twice_added_in_order_prepared(row0_, s_.kernel[slot] + e * n_, j,
                                                  s_.prepared[slot] + e * prepared_stride(n_));
            first_row_cell(out_.cost, w, j, row0_);
        }
        // For the block after next, of the same slot: the one after this is
        // being prepared meanwhile, from the other slot's.
        expected_[slot] = row0_;
        for (std::size_t e = 0; e < ends; ++e) {
            const std::size_t j = j0 + e, q = e / kGroup, i = e % kGroup;
            const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(w_);
            const std::ptrdiff_t tail_first = s_.tail_first[q];
            const double *const tail = s_.tail + e * block_ends_;
            const GroupSearch found = search_of(q);
            for (int r = 1; r < K_; ++r) {
                const std::size_t cell = static_cast<std::size_t>(r) * n_ + j;
                if (r > last) {
                    out_.cost[cell] = inf;
                    out_.back[cell] = -1;
                    continue;
                }
                const std::size_t at = kGroup * static_cast<std::size_t>(r - 1) + i;
                double best = found.best[at];
                std::ptrdiff_t start = found.at[at];
                const double *c = out_.cost + static_cast<std::size_t>(r - 1) * n_ - 1;
                const auto from = static_cast<std::ptrdiff_t>(first_start(static_cast<std::size_t>(r), w_));
                for (std::ptrdiff_t g = larger(from, tail_first); g <= last; ++g) {
                    const double candidate = c[g] + tail[g - tail_first];
                    if (best > candidate) {
                        best = candidate;
                        start = g;
                    }
                }
                out_.cost[cell] = best;
                out_.back[cell] = static_cast<int>(start);
            }
        }
    }

    const Terms terms_;
    const std::size_t n_;
    const int K_;
    const std::size_t w_;
    const ProgrammeTables out_;
    const ThreadedScratch s_;
    const std::size_t rows_, lead_;
    unsigned threads_ = 1;
    std::size_t block_ends_ = kGroup;
    double row0_ = 0.0;                // the row-0 block sum so far, carried from block to block
    double expected_[2] = {0.0, 0.0};  // per slot, row0_ when the block two before was done
};

TAVRIK_NAMESPACE_END

#endif
