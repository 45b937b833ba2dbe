// Exact kernel segmentation by dynamic programming, shared by the four
// kernels. A kernel is a callable k(x, y) over two rows; everything else --
// which cells are written, the tie-break, the order of every addition -- is
// common to all of them.
#ifndef TAVRIK_DYNPROG_KERNEL_PROGRAMME_H
#define TAVRIK_DYNPROG_KERNEL_PROGRAMME_H

#include <cstddef>
#include <limits>

#include "runtime/scratch.h"

namespace tavrik {

struct ProgrammeTables {
    int *back;
    double *cost;
    double *diag;
};

// Fills diag, row 0 of cost for every prefix, and rows 1..K-1 of both tables
// in columns 1..n-1. Segment costs are -S(s, e) / length, where S sums the
// kernel over all ordered pairs of the segment; they are produced right to
// left for each end j from per-start accumulators, so the n x n kernel
// matrix is never formed and each off-diagonal pair is evaluated once.
template <class Kernel>
void run_kernel_programme(double *const *rows, int n_in, int K, int w, const Kernel &kernel,
                          ProgrammeTables out) {
    if (n_in <= 0) return;
    const std::size_t n = static_cast<std::size_t>(n_in);
    const double inf = std::numeric_limits<double>::infinity();

    // acc[t] = sum of k(x_t, x_u) for t < u <= j; seg[t] = cost of segment t..j.
    ScratchArray<double> acc(n), seg(n);
    if (!acc || !seg) {
        report_out_of_memory();
        return;
    }

    for (std::size_t i = 0; i < n; ++i) out.diag[i] = kernel(rows[i], rows[i]);

    // Row 0 at column j is the block sum of the prefix 0..j. It takes each
    // new pair (t, j) in the same ascending order as the accumulators, so one
    // kernel evaluation serves both.
    auto first_row_cell = [&](std::size_t j, double prefix_sum) {
        const bool admissible = static_cast<long long>(j) >= w;
        out.cost[j] = admissible ? -prefix_sum / static_cast<double>(j + 1) : inf;
    };
    double prefix_sum = out.diag[0] + 0.0;
    first_row_cell(0, prefix_sum);

    for (std::size_t j = 1; j < n; ++j) {
        prefix_sum = out.diag[j] + prefix_sum;
        for (std::size_t t = 0; t < j; ++t) {
            const double k = kernel(rows[t], rows[j]);
            acc[t] = k + acc[t];
            prefix_sum = 2.0 * k + prefix_sum;
        }
        first_row_cell(j, prefix_sum);

        double block = out.diag[j];
        seg[j] = -block;
        for (std::size_t t = j; t-- > 0;) {
            block = (block + 2.0 * acc[t]) + out.diag[t];
            seg[t] = -block / static_cast<double>(j - t + 1);
        }

        // The last segment g..j must span at least w + 1 observations.
        const long long last_start = static_cast<long long>(j) - (w > 0 ? w : 0);
        for (int r = 1; r < K; ++r) {
            const std::size_t cell = static_cast<std::size_t>(r) * n + j;
            double best = inf;
            int best_start = -1;
            const double *previous_row = out.cost + static_cast<std::size_t>(r - 1) * n;
            for (long long g = r; g <= last_start; ++g) {
                const double candidate = previous_row[g - 1] + seg[g];
                if (best > candidate) {
                    best = candidate;
                    best_start = static_cast<int>(g);
                }
            }
            out.cost[cell] = best;
            out.back[cell] = best_start;
        }
    }
}

}  // namespace tavrik

#endif
