// Optimal segmentation restricted to caller-chosen candidate ends, from
// prefix sums. Column i of the tables depends only on row 0 and on earlier
// columns, so columns are filled left to right and each segment cost ending at
// a candidate is computed once and shared by every row of that column.
#include "restricted/restricted_dp.h"

#include <cstddef>

#include "restricted/segment_cost.h"
#include "runtime/scratch.h"

namespace {

// The host's column-major prefix sums, one row per prefix, behind a zero row
// for the empty prefix so that a segment from observation 0 needs no branch.
void copy_prefix_rows(const double *S, std::size_t n, std::size_t d, const tavrik::RowMatrix &P) {
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t c = 0; c < d; ++c) P.row(t + 1)[c] = S[t + c * n];
}

}  // namespace

void tavrik::restricted_programme(const double *S, const double *Q, const double *W, int n_in,
                                  int d, const int *cand, int m_in, int K, int *back, double *cost) {
    const std::size_t n = count_of(n_in);
    const std::size_t m = count_of(m_in);

    const RowMatrix P(n + 1, count_of(d));
    const ScratchArray<double> ending_cost(m);
    require_scratch(P && ending_cost);
    copy_prefix_rows(S, n, count_of(d), P);
    const double *const *rows = P.rows();

    for (std::size_t i = 0; i < m; ++i) {
        cost[i] = weighted_segment_cost(rows, Q, W, cand[i], -1, d);
        back[i] = -1;
    }

    // Rows 1..min(i, K - 1) of column i; K <= 1 leaves every column at row 0.
    const std::size_t last_row = K > 1 ? static_cast<std::size_t>(K) - 1 : 0;
    for (std::size_t i = 1; i < m; ++i) {
        for (std::size_t j = 0; j < i; ++j)
            ending_cost[j] = weighted_segment_cost(rows, Q, W, cand[i], cand[j], d);
        const std::size_t rows_here = i < last_row ? i : last_row;
        for (std::size_t r = 1; r <= rows_here; ++r) {
            const double *previous = cost + (r - 1) * m;
            // Start from the first admissible predecessor itself, so that the
            // back-pointer names a real candidate even when its value is NaN,
            // infinite or too large to be moved by any offset; later ones
            // replace it only when strictly smaller, keeping the earliest tie.
            std::size_t best_at = r - 1;
            double best = previous[best_at] + ending_cost[best_at];
            for (std::size_t l = r; l < i; ++l) {
                const double value = previous[l] + ending_cost[l];
                if (value < best) {
                    best = value;
                    best_at = l;
                }
            }
            cost[r * m + i] = best;
            back[r * m + i] = static_cast<int>(best_at);
        }
    }
}
