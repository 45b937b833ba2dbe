// Optimal segmentation restricted to caller-chosen candidate ends, from
// prefix sums. Column i of the tables depends only on row 0 and on earlier
// columns, so columns are filled left to right and each segment cost ending at
// a candidate is computed once and shared by every row of that column.
#include "restricted/restricted_dp.h"

#include <atomic>
#include <cstddef>

#include "costs/prefix_row_costs.h"
#include "runtime/scratch.h"
#include "runtime/threads.h"

namespace {

// The host's column-major prefix sums, one row per prefix, behind a zero row
// for the empty prefix so that a segment from observation 0 needs no branch.
void copy_prefix_rows(const double *S, std::size_t n, std::size_t d, const tavrik::RowMatrix &P) {
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t c = 0; c < d; ++c) P.row(t + 1)[c] = S[t + c * n];
}

// One row's scan over the predecessors of a column: it starts from the
// first admissible predecessor itself, so that the back-pointer names a real
// candidate even when its value is NaN, infinite or too large to be moved by
// any offset; later ones replace it only when strictly smaller, keeping the
// earliest tie. A scan may stop at any predecessor and go on from there.
struct Scan {
    double best;
    std::size_t at;

    void over(const double *previous, const double *ending, std::size_t from, std::size_t to) {
        for (std::size_t l = from; l < to; ++l) {
            const double value = previous[l] + ending[l];
            if (value < best) {
                best = value;
                at = l;
            }
        }
    }
};

// Each thread takes this many columns of a block.
constexpr std::size_t kColumnsPerThread = 4;

// The threaded programme. Columns are taken in blocks of four per thread;
// for each block, one ticket per column computes its segment costs and
// starts each row's scan over the predecessors before the block (whose
// cells are final), then one ticket finishes the scans column after column
// in the block. Each scan is the one-thread scan, cut in two: the same
// comparisons in the same order.
class ThreadedColumns {
public:
    ThreadedColumns(const double *const *rows, const double *Q, const double *W, int d, const int *cand, std::size_t m,
                    std::size_t last_row, int *back, double *cost, std::size_t block, double *ending, double *tail,
                    Scan *scans)
        : rows_(rows),
          Q_(Q),
          W_(W),
          d_(d),
          cand_(cand),
          m_(m),
          last_row_(last_row),
          back_(back),
          cost_(cost),
          block_(block),
          ending_(ending),
          tail_(tail),
          scans_(scans) {}

    std::size_t tickets() const { return blocks() * (block_ + 1); }

    void run(tavrik::Tickets &tickets) {
        double *const ending = ending_ + m_ * next_thread_.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t ticket = tickets.take(); ticket < this->tickets(); ticket = tickets.take()) {
            const std::size_t b = ticket / (block_ + 1), e = ticket % (block_ + 1);
            tickets.wait_for(b * (block_ + 1) + (e == block_ ? block_ : 0));
            const std::size_t i0 = 1 + b * block_, i1 = i0 + block_ < m_ ? i0 + block_ : m_;
            if (e == block_)
                finish(i0, i1);
            else if (i0 + e < i1)
                start(i0, i0 + e, e, ending);
            tickets.done();
        }
    }

private:
    std::size_t blocks() const { return m_ > 1 ? (m_ - 2) / block_ + 1 : 0; }
    std::size_t rows_here(std::size_t i) const { return i < last_row_ ? i : last_row_; }

    // Column i, the e-th of the block starting at i0, in `ending` (m
    // doubles of the thread's own): its segment costs, each row's scan over
    // the predecessors before the block, and the costs from the block on
    // kept for finish().
    void start(std::size_t i0, std::size_t i, std::size_t e, double *ending) {
        for (std::size_t j = 0; j < i; ++j)
            ending[j] = tavrik::weighted_segment_cost(rows_, Q_, W_, cand_[i], cand_[j], d_);
        for (std::size_t l = i0; l < i; ++l) tail_[e * block_ + l - i0] = ending[l];
        for (std::size_t r = 1; r <= rows_here(i) && r - 1 < i0; ++r) {
            const double *previous = cost_ + (r - 1) * m_;
            Scan scan{previous[r - 1] + ending[r - 1], r - 1};
            scan.over(previous, ending, r, i0);
            scans_[e * last_row_ + r - 1] = scan;
        }
    }

    void finish(std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            const std::size_t e = i - i0;
            const double *const tail = tail_ + e * block_ - i0;  // tail[l] for l in [i0, i)
            for (std::size_t r = 1; r <= rows_here(i); ++r) {
                const double *previous = cost_ + (r - 1) * m_;
                const bool started = r - 1 < i0;
                Scan scan = started ? scans_[e * last_row_ + r - 1] : Scan{previous[r - 1] + tail[r - 1], r - 1};
                scan.over(previous, tail, started ? i0 : r, i);
                cost_[r * m_ + i] = scan.best;
                back_[r * m_ + i] = static_cast<int>(scan.at);
            }
        }
    }

    const double *const *rows_;
    const double *Q_, *W_;
    int d_;
    const int *cand_;
    std::size_t m_, last_row_;
    int *back_;
    double *cost_;
    std::size_t block_;
    double *ending_;  // m per thread
    std::atomic<std::size_t> next_thread_{0};
    double *tail_;  // block_ x block_: the segment costs of column i0 + e from predecessors in the block
    Scan *scans_;   // block_ x last_row_: each row's scan over the predecessors before the block
};

}  // namespace

void tavrik::restricted_programme(const double *S, const double *Q, const double *W, int n_in, int d, const int *cand,
                                  int m_in, int K, int *back, double *cost, int threads_in) {
    const std::size_t n = count_of(n_in);
    const std::size_t m = count_of(m_in);
    // Rows 1..min(i, K - 1) of column i; K <= 1 leaves every column at row 0.
    const std::size_t last_row = K > 1 ? static_cast<std::size_t>(K) - 1 : 0;
    // At most one thread per kColumnsPerThread columns; one without rows to fill.
    std::size_t threads = threads_in > 1 && last_row > 0 ? static_cast<std::size_t>(threads_in) : 1;
    if (threads > m / kColumnsPerThread) threads = m / kColumnsPerThread > 1 ? m / kColumnsPerThread : 1;
    const std::size_t block = kColumnsPerThread * threads;

    const RowMatrix P(n + 1, count_of(d));
    // The segment costs of a column (on threads: one column per thread, and
    // those from within its block for each column of the block), and the
    // scans' state.
    ScratchArray<double> ending_cost, tail;
    ScratchArray<Scan> scans;
    require_scratch(P && (threads < 2 ? ending_cost.reset(m)
                                      : ending_cost.reset(threads * m) && tail.reset(block * block) &&
                                            scans.reset(block * last_row)));
    copy_prefix_rows(S, n, count_of(d), P);
    const double *const *rows = P.rows();

    for (std::size_t i = 0; i < m; ++i) {
        cost[i] = weighted_segment_cost(rows, Q, W, cand[i], -1, d);
        back[i] = -1;
    }
    if (threads > 1) {
        ThreadedColumns columns(rows, Q, W, d, cand, m, last_row, back, cost, block, ending_cost.get(), tail.get(),
                                scans.get());
        run_team(static_cast<unsigned>(threads),
                 Team{&columns, [](void *, unsigned) {},
                      [](void *c, Tickets &tickets) { static_cast<ThreadedColumns *>(c)->run(tickets); }});
        return;
    }

    for (std::size_t i = 1; i < m; ++i) {
        for (std::size_t j = 0; j < i; ++j) ending_cost[j] = weighted_segment_cost(rows, Q, W, cand[i], cand[j], d);
        const std::size_t rows_here = i < last_row ? i : last_row;
        for (std::size_t r = 1; r <= rows_here; ++r) {
            const double *previous = cost + (r - 1) * m;
            Scan scan{previous[r - 1] + ending_cost[r - 1], r - 1};
            scan.over(previous, ending_cost.get(), r, i);
            cost[r * m + i] = scan.best;
            back[r * m + i] = static_cast<int>(scan.at);
        }
    }
}
