// Every plain-linkage function of the library. Each one reads its arguments
// through their addresses and hands them to the C++ function of its
// algorithm folder inside the guard (runtime/guard.h), so that no exception
// can reach the caller: those functions obtain all their scratch before
// writing an output, and running out becomes errno ENOMEM with nothing
// written.
#include <tavrik.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "binseg/binary_segmentation.h"
#include "candidates/candidate_search.h"
#include "costs/bottom_up.h"
#include "costs/optimal_partition.h"
#include "costs/segment_costs.h"
#include "dynprog/programme_dispatch.h"
#include "kernels/block_sums.h"
#include "kernels/kernel_formulas.h"
#include "penalised/penalised_search.h"
#include "regimes/regimes.h"
#include "restricted/restricted_dp.h"
#include "runtime/guard.h"
#include "runtime/interface.h"
#include "selection/choice.h"
#include "selection/detect.h"
#include "selection/noise.h"
#include "selection/prepare.h"
#include "trend/trend_programme.h"

using tavrik::guarded;
using tavrik::Kernel;

namespace {

// The kernel programmes' arguments 2..9, shared by the row-pointer and the
// flat-matrix forms of every kernel, on one thread or on several.
void programme_on_rows(Kernel kind, double *const *rows, const int *n, const int *d, const int *K, int *back,
                       double *cost, const double *param, double *diag, const int *w, const int *threads = nullptr) {
    // The arguments are read inside the lambda, so even `*n` is evaluated under the guard. The
    // outputs go on as back, cost, diag, while the parameter list has `param` between cost and
    // diag; keep the two orders apart when editing. A null `threads`, which is what the entry
    // points without a thread count leave as the default, means one thread.
    guarded([&] {
        run_kernel_programme(kind, rows, *n, *d, *K, *w, param, {back, cost, diag}, threads ? *threads : 1);
    });
}

// Twin of programme_on_rows for a signal held in one flat array instead of an array of row
// pointers. The other arguments have the same order and meaning, so a change to one helper usually
// belongs in both.
void programme_on_matrix(Kernel kind, const double *X, const int *n, const int *d, const int *K, int *back,
                         double *cost, const double *param, double *diag, const int *w, const int *threads = nullptr) {
    guarded([&] {
        run_kernel_programme_on_matrix(kind, X, *n, *d, *K, *w, param, {back, cost, diag}, threads ? *threads : 1);
    });
}

// A penalised search's refusal or failure, as errno.
tavrik::Reported report(tavrik::penalised::Status status) {
    // Statuses other than the two failures fall through to 0, so a newly added failure status
    // would pass as success until it gets its own line here.
    if (status == tavrik::penalised::Status::invalid) return {EINVAL};
    if (status == tavrik::penalised::Status::out_of_memory) return {ENOMEM};
    return {0};
}

// A code of one of tavrik.h's lists of `count` entries.
bool declared_code(int code, int count) { return code >= 0 && code < count; }

}  // namespace

extern "C" {

// ---- Kernel functions ---------------------------------------------------

double kernel_dD_L2(const double *x, const double *y, int d) {
    // The guard hands back the lambda's value, so a function that returns a double can be wrapped
    // the same way as one that writes through pointers.
    return guarded([&] { return tavrik::linear_kernel(x, y, d); });
}

double kernel_dD_Gaussian(const double *x, const double *y, int d, const double *h) {
    // One bandwidth is used: `h` is dereferenced here and only `h[0]` reaches the formula.
    return guarded([&] { return tavrik::gaussian_kernel(x, y, d, *h); });
}

double kernel_dD_CNandBAF(const double *x, const double *y, int d, const double *h) {
    // In contrast to the plain Gaussian, the pointer itself is passed on, not `*h`, so the
    // parameter stays an array for the formula to read.
    return guarded([&] { return tavrik::gaussian_sum_kernel(x, y, d, h); });
}

double kernel_dD_DivMatt(const double *x, const double *y, int d, const double *alpha) {
    return guarded([&] { return tavrik::energy_kernel(x, y, d, *alpha); });
}

double kernelBlock(double a, double b, double h) {
    // The only kernel function here that takes its bandwidth by value, since it compares two
    // single numbers and has no array arguments.
    return guarded([&] { return tavrik::gaussian_1d(a, b, h); });
}

// ---- Packed Gaussian block sums -----------------------------------------

void sumsBlock_Gaussian(const double *x, const int *n, double *out, const double *h) {
    // `out` takes n(n-1)/2 cells, row after row. Row i starts at i(n-1) - i(i-1)/2, and its cell
    // j-i-1 is the sum over samples i to j-1. For n = 4 there are 6 cells: row 0 at 0 to 2, row 1
    // at 3 and 4, row 2 at 5. With n below 2 nothing is written. Note that `h` precedes `out` in
    // the inner call, the reverse of the order here.
    guarded([&] { tavrik::gaussian_block_sums(x, *n, *h, out); });
}

// ---- Kernel segmentation by dynamic programming -------------------------

void KernDynProg_dD_L2(double *const *rows, const int *n, const int *d, const int *K, int *back, double *cost,
                       const double *unused, double *diag, const int *w) {
    // `unused` still travels in the `param` position, which keeps the nine-argument shape the same
    // for the four kernels in row-pointer form.
    programme_on_rows(Kernel::linear, rows, n, d, K, back, cost, unused, diag, w);
}

void KernDynProg_dD_Gaussian(double *const *rows, const int *n, const int *d, const int *K, int *back, double *cost,
                             const double *h, double *diag, const int *w) {
    // The pointer to the bandwidth is handed on undereferenced, because the shared helper takes
    // `param` as a pointer for every kernel.
    programme_on_rows(Kernel::gaussian, rows, n, d, K, back, cost, h, diag, w);
}

void KernDynProg_dD_CNBAF(double *const *rows, const int *n, const int *d, const int *K, int *back, double *cost,
                          const double *h, double *diag, const int *w) {
    programme_on_rows(Kernel::gaussian_sum, rows, n, d, K, back, cost, h, diag, w);
}

void KernDynProg_dD_DivMatt_op0(double *const *rows, const int *n, const int *d, const int *K, int *back, double *cost,
                                const double *alpha, double *diag, const int *w) {
    // The row-pointer form has no option argument; it runs the programme that the flat-matrix form
    // runs when its option is 0.
    programme_on_rows(Kernel::energy, rows, n, d, K, back, cost, alpha, diag, w);
}

void KernDynProg_dD_L2_Raccess(const double *X, const int *n, const int *d, const int *K, int *back, double *cost,
                               const double *unused, double *diag, const int *w) {
    // Same programme as KernDynProg_dD_L2, reading the signal from one flat array; the kernel code
    // and the output arrays do not change between the two.
    programme_on_matrix(Kernel::linear, X, n, d, K, back, cost, unused, diag, w);
}

void KernDynProg_dD_Gaussian_Raccess(const double *X, const int *n, const int *d, const int *K, int *back, double *cost,
                                     const double *h, double *diag, const int *w) {
    programme_on_matrix(Kernel::gaussian, X, n, d, K, back, cost, h, diag, w);
}

void KernDynProg_dD_CNBAF_Raccess(const double *X, const int *n, const int *d, const int *K, int *back, double *cost,
                                  const double *h, double *diag, const int *w) {
    programme_on_matrix(Kernel::gaussian_sum, X, n, d, K, back, cost, h, diag, w);
}

// The option is tested before the guard is entered, and another value returns without reporting an
// error. The output arrays then still hold what the caller put there, so a caller has to look at
// its own option to tell this case from a finished run.
void KernDynProg_dD_DivMatt_Raccess(const double *X, const int *n, const int *d, const int *K, int *back, double *cost,
                                    const double *alpha, double *diag, const int *w, const int *option) {
    // Any option but 0 selects no programme: nothing is read or written.
    if (*option == 0) programme_on_matrix(Kernel::energy, X, n, d, K, back, cost, alpha, diag, w);
}

// ---- Several threads for one call ---------------------------------------

void KernDynProg_dD_DefaultThreads(const int *kernel, const int *n, const int *d, const int *K, const int *cores,
                                   int *threads) {
    // The range test comes before the cast, so a Kernel is made only from a declared code. An
    // undeclared code answers 0 threads, a value that cannot be mistaken for advice on a valid
    // kernel with at least one core. A core count below 1 is raised to 1 first: `*cores` of -3 and
    // of 1 ask the same question. This relies on the codes 0 to TAVRIK_KERNELS - 1 matching the
    // enumerators of Kernel.
    guarded([&] {
        *threads =
            *kernel < 0 || *kernel >= TAVRIK_KERNELS
                ? 0
                : tavrik::default_programme_threads(static_cast<Kernel>(*kernel), *n, *d, *K, *cores > 1 ? *cores : 1);
    });
}

// The `_Threads` forms differ from the plain ones in passing a non-null `threads`; its value goes
// to the programme without being clamped here.
void KernDynProg_dD_L2_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back, double *cost,
                               const double *unused, double *diag, const int *w, const int *threads) {
    programme_on_rows(Kernel::linear, rows, n, d, K, back, cost, unused, diag, w, threads);
}

void KernDynProg_dD_Gaussian_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                     double *cost, const double *h, double *diag, const int *w, const int *threads) {
    programme_on_rows(Kernel::gaussian, rows, n, d, K, back, cost, h, diag, w, threads);
}

void KernDynProg_dD_CNBAF_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                  double *cost, const double *h, double *diag, const int *w, const int *threads) {
    programme_on_rows(Kernel::gaussian_sum, rows, n, d, K, back, cost, h, diag, w, threads);
}

void KernDynProg_dD_DivMatt_op0_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                        double *cost, const double *alpha, double *diag, const int *w,
                                        const int *threads) {
    // Unlike the plain form, which leaves the helper's default of a null pointer, this one needs
    // `threads` to point at a count.
    programme_on_rows(Kernel::energy, rows, n, d, K, back, cost, alpha, diag, w, threads);
}

void KernDynProg_dD_L2_Raccess_Threads(const double *X, const int *n, const int *d, const int *K, int *back,
                                       double *cost, const double *unused, double *diag, const int *w,
                                       const int *threads) {
    programme_on_matrix(Kernel::linear, X, n, d, K, back, cost, unused, diag, w, threads);
}

void KernDynProg_dD_Gaussian_Raccess_Threads(const double *X, const int *n, const int *d, const int *K, int *back,
                                             double *cost, const double *h, double *diag, const int *w,
                                             const int *threads) {
    programme_on_matrix(Kernel::gaussian, X, n, d, K, back, cost, h, diag, w, threads);
}

void KernDynProg_dD_CNBAF_Raccess_Threads(const double *X, const int *n, const int *d, const int *K, int *back,
                                          double *cost, const double *h, double *diag, const int *w,
                                          const int *threads) {
    programme_on_matrix(Kernel::gaussian_sum, X, n, d, K, back, cost, h, diag, w, threads);
}

// The thread count comes last, after `option`, so the first ten arguments are those of the plain
// form. With another option `*threads` is not looked at either.
void KernDynProg_dD_DivMatt_Raccess_Threads(const double *X, const int *n, const int *d, const int *K, int *back,
                                            double *cost, const double *alpha, double *diag, const int *w,
                                            const int *option, const int *threads) {
    // Any option but 0 selects no programme: nothing is read or written.
    if (*option == 0) programme_on_matrix(Kernel::energy, X, n, d, K, back, cost, alpha, diag, w, threads);
}

void sumsBlock_Gaussian_Threads(const double *x, const int *n, double *out, const double *h, const int *threads) {
    // A count below 2 runs on the calling thread, and a larger one is capped at n / 4 + 1, so n =
    // 100 uses at most 26. Cells are summed independently in a fixed order, which makes the result
    // the same for any number of threads.
    guarded([&] { tavrik::gaussian_block_sums(x, *n, *h, out, *threads); });
}

void Call_RestrictedDP_Threads(const double *S, const double *Q, const double *W, const int *n, const int *d,
                               const int *cand, const int *m, const int *K, int *back, double *cost,
                               const int *threads) {
    // Takes the same arguments in the same order as Call_RestrictedDP and adds the thread count at
    // the end, so the two calls should be changed together.
    guarded([&] { tavrik::restricted_programme(S, Q, W, *n, *d, cand, *m, *K, back, cost, *threads); });
}

// ---- Greedy binary segmentation -----------------------------------------

void Call_BinSeg(const double *X, const double *w, const int *K, const int *n, const int *d, int *positions,
                 double *deltas) {
    // `*K` comes before `*n` and `*d` here, in the entry point as in the inner call, whereas the
    // dynamic programmes take it after them. The three are ints, so a swap would compile.
    guarded([&] { tavrik::binary_segmentation(X, w, *K, *n, *d, positions, deltas); });
}

// ---- Dynamic programming over candidate change points -------------------

void Call_RestrictedDP(const double *S, const double *Q, const double *W, const int *n, const int *d, const int *cand,
                       const int *m, const int *K, int *back, double *cost) {
    // The thread count is left to the default declared with restricted_programme.
    guarded([&] { tavrik::restricted_programme(S, Q, W, *n, *d, cand, *m, *K, back, cost); });
}

// ---- Penalised segmentation -----------------------------------------------

void Call_PenalisedLeastSquares(const double *X, const double *w, const int *n, const int *d, const int *ends,
                                const int *m, const int *min_size, const double *pen, int *points, int *count,
                                double *cost, double *penalised) {
    // The lambda returns the Reported made by report(), which is how the search's status reaches
    // the guard and from there errno. The pruning rule is fixed here and cannot be chosen by the
    // caller. Output is filled by position: points, count, cost, penalised.
    guarded([&] {
        return report(tavrik::penalised::least_squares(X, w, *n, *d, ends, *m, *min_size, *pen,
                                                       tavrik::penalised::Pruning::best,
                                                       tavrik::penalised::Output{points, count, cost, penalised}));
    });
}

void Call_PenalisedKernel(const double *X, const int *n, const int *d, const int *kernel, const double *param,
                          const int *ends, const int *m, const int *min_size, const double *pen, int *points,
                          int *count, double *cost, double *penalised) {
    guarded([&] {
        // The kernel code is passed as a plain int and is not cast to Kernel here, so this entry
        // has no range test of its own; a status of invalid comes back as EINVAL.
        return report(tavrik::penalised::kernel_scatter(X, *n, *d, *kernel, param, ends, *m, *min_size, *pen,
                                                        tavrik::penalised::Output{points, count, cost, penalised}));
    });
}

void Call_PenalisedTrend(const double *X, const int *n, const int *d, const int *ends, const int *m,
                         const int *min_size, const double *pen, int *points, int *count, double *cost,
                         double *penalised) {
    guarded([&] {
        // Same shape as the other two penalised searches, with neither weights nor a kernel;
        // `ends`, `m`, `min_size` and `pen` keep their order across the three.
        return report(tavrik::penalised::line_residuals(X, *n, *d, ends, *m, *min_size, *pen,
                                                        tavrik::penalised::Output{points, count, cost, penalised}));
    });
}

// ---- Segment costs -----------------------------------------------------------

void Call_CostTableSize(const int *model, const int *n, const int *d, const double *param, long long *size) {
    // The size is written as a long long so that a count beyond the range of int can be returned.
    // There is no status: whatever table_size answers is stored as it is, also for a model code it
    // does not know.
    guarded([&] { *size = tavrik::costs::table_size(*model, *n, *d, param); });
}

void Call_CostTables(const double *X, const int *n, const int *d, const int *model, const double *param,
                     double *tables) {
    guarded([&] {
        // The braces build the signal from X, n and d in that order. Every status but ok is
        // reported as EINVAL, with no finer distinction for the caller.
        const auto status = tavrik::costs::fill_tables(*model, {X, *n, *d}, param, tables);
        return tavrik::Reported{status == tavrik::costs::Status::ok ? 0 : EINVAL};
    });
}

void Call_SegmentCosts(const double *X, const double *tables, const int *n, const int *d, const int *model,
                       const double *param, const int *starts, const int *ends, const int *m, double *out) {
    guarded([&] {
        // The model, the signal and `param` are given again beside the tables, so they have to be
        // the ones Call_CostTables filled those tables from. `starts`, `ends` and `out` are
        // parallel arrays described by the single count `*m`.
        const auto status = tavrik::costs::price(*model, {X, *n, *d}, param, tables, starts, ends, *m, out);
        return tavrik::Reported{status == tavrik::costs::Status::ok ? 0 : EINVAL};
    });
}

void Call_BottomUp(const double *X, const double *tables, const int *n, const int *d, const int *model,
                   const double *param, const int *bounds, const int *m, const int *rule, const double *value,
                   int *points, int *kept) {
    guarded([&] {
        // The second group of braces is positional: bounds, their count, the rule code and the
        // value belonging to that rule. `value` is one number whatever the rule, so it must be
        // read together with `rule`.
        const auto status =
            tavrik::costs::bottom_up(*model, {X, *n, *d}, param, tables, {bounds, *m, *rule, *value}, points, kept);
        return tavrik::Reported{status == tavrik::costs::Status::ok ? 0 : EINVAL};
    });
}

void Call_PenalisedCost(const double *X, const double *tables, const int *n, const int *d, const int *model,
                        const double *param, const int *grid, const int *m, const int *min_size, const double *pen,
                        int *points, int *kept, double *penalised) {
    guarded([&] {
        // Works from the same signal, `param` and tables as the bottom-up call, but its request is
        // the grid, its size, the minimum size and the penalty.
        const auto status = tavrik::costs::penalised_search(*model, {X, *n, *d}, param, tables,
                                                            {grid, *m, *min_size, *pen}, points, kept, penalised);
        return tavrik::Reported{status == tavrik::costs::Status::ok ? 0 : EINVAL};
    });
}

// ---- Long signals: candidates, exact search, refinement ---------------------

void Call_CandidateSegmentation(const double *X, const int *n, const int *d, const int *model, const int *min_size,
                                const int *max_candidates, const int *radius, const int *max_segments, int *points,
                                double *costs, int *found, long long *progress, const int *cancel) {
    guarded([&] {
        namespace cs = tavrik::candidates;
        // The three aggregates separate what is asked, where results go and how the run is
        // steered. `progress` and `cancel` are passed as pointers while the other scalars are
        // dereferenced: reading `*cancel` here would fix its value before the search starts and a
        // later request to stop would be missed.
        const cs::Status status = cs::candidate_segmentation(
            cs::Problem{X, *n, *d, *model, *min_size, *max_candidates, *radius, *max_segments},
            cs::Tables{points, costs, found}, cs::Control{progress, cancel});
        // Cancellation has its own code, so a caller can tell a run it stopped from arguments that
        // were refused. Any other status counts as success.
        return tavrik::Reported{status == cs::Status::invalid     ? EINVAL
                                : status == cs::Status::cancelled ? ECANCELED
                                                                  : 0};
    });
}

// ---- The default pipeline ----------------------------------------------------

void Call_DefaultMinSize(const int *n, int *size) {
    // The size is computed in a wider type or at least another one, and narrowed to int for the C
    // interface.
    guarded([&] { *size = static_cast<int>(tavrik::selection::default_min_size(*n)); });
}

void Call_Detect(const double *X, const int *n, const int *d, const int *options, const double *param,
                 const double *shape, const int *max_rows, int *chosen, double *penalty, int *change_points,
                 double *costs, double *criterion, int *table, double *parameter, double *models, long long *progress,
                 const int *cancel) {
    guarded([&] {
        namespace sel = tavrik::selection;
        sel::Options chosen_options;
        // Tested left to right: with `*max_rows` below 1 the options are not even decoded.
        // options_from fills `chosen_options`, so detect must not run unless it returned true.
        if (*max_rows < 1 || !sel::options_from(options, param, shape, chosen_options)) return tavrik::Reported{EINVAL};
        // The result is collected in this local object and the caller's result arrays are touched
        // only by write_answer, after the outcome has been checked. A refused or cancelled run
        // therefore leaves them as they were; `progress` is the exception, being handed to the run
        // itself.
        sel::Answer answer;
        const sel::Outcome outcome = sel::detect(X, *n, *d, chosen_options, {progress, cancel}, answer);
        if (outcome == sel::Outcome::invalid) return tavrik::Reported{EINVAL};
        if (outcome == sel::Outcome::cancelled) return tavrik::Reported{ECANCELED};
        // EDOM stands for a table too short for the slope fit, the same code Call_SlopeHeuristic
        // gives when it has no fit, so callers can treat both alike.
        if (outcome == sel::Outcome::slope_table_too_small) return tavrik::Reported{EDOM};
        // The eight output pointers are matched by position, and several share a type. Exchanging
        // two double pointers, such as `costs` and `criterion`, would compile and silently swap
        // the results.
        sel::write_answer(answer, *d, *max_rows,
                          {chosen, penalty, change_points, costs, criterion, table, parameter, models});
        return tavrik::Reported{0};
    });
}

// ---- Choosing the number of change points of a table ------------------------

void Call_SlopeHeuristic(const double *costs, const int *rows, const int *n, const double *shape,
                         const int *calibration, int *k, double *constant, double *criterion) {
    guarded([&] {
        namespace sel = tavrik::selection;
        // A null `shape` selects both library constants; a non-null one must hold two values,
        // since there is no way to give one and default the other.
        const double c1 = shape != nullptr ? shape[0] : TAVRIK_SLOPE_C1;
        const double c2 = shape != nullptr ? shape[1] : TAVRIK_SLOPE_C2;
        // The calibration is checked to be 0 or 1 before it is cast to the enumeration, and
        // `*rows` before it bounds the copy of the costs. NaN and infinity are refused for both
        // shape values.
        if (*rows < 1 || *n < 1 || (*calibration != 0 && *calibration != 1) || !std::isfinite(c1) || !std::isfinite(c2))
            return tavrik::Reported{EINVAL};
        const sel::SlopeChoice choice = sel::slope_heuristic(std::vector<double>(costs, costs + *rows), *n, c1, c2,
                                                             static_cast<sel::Calibration>(*calibration));
        // Returning before the assignments leaves `k`, `constant` and `criterion` untouched when
        // no slope could be fitted, so the caller must check for EDOM before reading them.
        if (!choice.fitted) return tavrik::Reported{EDOM};
        *k = static_cast<int>(choice.k);
        *constant = choice.constant;
        // Copies as many values as the choice holds, so the caller's array needs room for that
        // whole vector.
        std::copy(choice.criterion.begin(), choice.criterion.end(), criterion);
        return tavrik::Reported{0};
    });
}

void Call_SchwarzChoice(const double *X, const int *n, const int *d, const int *kernel, const double *param,
                        const int *estimate, const int *around, const int *refine, const double *costs, const int *rows,
                        const int *complete, const int *layout, const int *cells, const int *columns, const int *ends,
                        const double *gains, int *k, double *penalty, double *criterion) {
    guarded([&] {
        namespace sel = tavrik::selection;
        // Widening the row count once lets the products `r * *columns` below be computed in Index
        // instead of int.
        const auto r = static_cast<sel::Index>(*rows);
        // What `columns` must satisfy depends on the layout. Layout 2 ignores it; layout 0 needs
        // at least 1; layout 1 also needs r - 1, because its last row lists r - 1 points, so 4
        // rows require 3 columns. The enumeration codes are tested first, before the cast to
        // Around in the last condition. No change points are supplied, hence the null pointer and
        // the 0.
        if (!declared_code(*estimate, TAVRIK_NOISE_ESTIMATES) || !declared_code(*around, TAVRIK_AROUNDS) || r < 1 ||
            *refine < 0 || *layout < 0 || *layout > 2 || (*layout != 2 && *columns < 1) ||
            (*layout == 1 && *columns < r - 1) ||
            !sel::noise_arguments_valid(X, *n, *d, *kernel, param, nullptr, 0, static_cast<sel::Around>(*around)))
            return tavrik::Reported{EINVAL};
        sel::Table table;
        table.costs.assign(costs, costs + r);
        table.complete = *complete != 0;
        // Layout 0 holds r rows of `*columns` back pointers. `ends` is optional and, when given,
        // has one entry per column; a null pointer leaves `table.ends` empty.
        if (*layout == 0) {
            table.kind = sel::TableKind::back;
            table.columns = *columns;
            table.back.assign(cells, cells + r * *columns);
            if (ends != nullptr) table.ends.assign(ends, ends + *columns);
        } else if (*layout == 1) {
            // Layout 1 stores the points of each row outright, and the row width is kept as the
            // stride because it may exceed the r - 1 points that are needed.
            table.kind = sel::TableKind::points;
            table.stride = *columns;
            table.points.assign(cells, cells + r * *columns);
        } else {
            // Layout 2 is one list for the whole table: going from a row to the next adds one
            // point with its gain. Five rows thus read 4 cells and 4 gains, and a single row reads
            // none. `gains` is read in this layout alone.
            table.kind = sel::TableKind::greedy;
            table.points.assign(cells, cells + (r - 1));
            table.gains.assign(gains, gains + (r - 1));
        }
        // Locals receive the answer, so a table rejected halfway through the choice cannot leave a
        // partial result in the caller's variables.
        sel::Index chosen = 0;
        double pen = 0.0;
        bool told = false;
        // Only InvalidTable is translated here. Anything else, such as a failed allocation, passes
        // on to the guard, which must still see it to report ENOMEM.
        try {
            told = sel::schwarz_choice({X, *n, *d}, *kernel, param, static_cast<sel::Estimate>(*estimate),
                                       static_cast<sel::Around>(*around), *refine, table, chosen, pen);
        } catch (const sel::InvalidTable &) {
            return tavrik::Reported{EINVAL};
        }
        *penalty = pen;
        *k = told ? static_cast<int>(chosen) : -1;
        // Without a choice `k` is -1 and `criterion` stays unwritten, though the penalty is stored
        // in both cases. Otherwise a row's criterion is its cost plus the penalty times its index:
        // cost 10 in row 3 with penalty 2 gives 16, and row 0 keeps its bare cost.
        if (told)
            for (sel::Index row = 0; row < r; ++row)
                criterion[row] = table.costs[static_cast<std::size_t>(row)] + pen * static_cast<double>(row);
        // A missing choice is still reported as 0; the caller recognises it by `k` being -1, not
        // by errno.
        return tavrik::Reported{0};
    });
}

void Call_SchwarzPenalty(const double *variance, const int *n, const int *d, double *penalty) {
    guarded([&] {
        // The dimension is the one argument refused here; the variance and the length go to the
        // formula as given.
        if (*d < 1) return tavrik::Reported{EINVAL};
        *penalty = tavrik::selection::schwarz_penalty(*variance, *n, *d);
        return tavrik::Reported{0};
    });
}

// ---- The declared interface as text ---------------------------------------

void Call_Interface(const int *size, int *needed, char *text) {
    guarded([&] {
        const std::string declared = tavrik::interface_text();
        // The extra byte is the terminating zero, so `needed` is a buffer size and not a string
        // length: a text of 10 characters needs 11.
        const int bytes = static_cast<int>(declared.size()) + 1;
        *needed = bytes;
        // The size is reported whether or not the text fits, which allows two calls: one with
        // `*size` 0 to learn the length, during which `text` is not touched, then one with a large
        // enough buffer. The text is never cut short. Copying from c_str() takes the terminating
        // zero along.
        if (*size >= bytes) std::copy(declared.c_str(), declared.c_str() + bytes, text);
    });
}

// ---- Preparing a signal -----------------------------------------------------

void Call_PrepareSignal(const double *X, const int *n, const int *d, const int *scale, double *out) {
    guarded([&] {
        namespace sel = tavrik::selection;
        // Validation precedes the preparation, so a refused signal leaves `out` unchanged.
        if (!sel::valid_signal(X, *n, *d)) return tavrik::Reported{EINVAL};
        // Any non-zero `*scale` turns scaling on, while the second flag is fixed to true;
        // Call_Standardise runs the same function with true and false.
        sel::prepare_signal(X, *n, *d, *scale != 0, true, out);
        return tavrik::Reported{0};
    });
}

void Call_Standardise(const double *X, const int *n, const int *d, double *out) {
    guarded([&] {
        namespace sel = tavrik::selection;
        if (!sel::valid_signal(X, *n, *d)) return tavrik::Reported{EINVAL};
        // Scaling is not optional here, and the last flag is the opposite of the one
        // Call_PrepareSignal passes. That pair of flags is the whole difference between the two
        // entries.
        sel::prepare_signal(X, *n, *d, true, false, out);
        return tavrik::Reported{0};
    });
}

void Call_MedianHeuristic(const double *X, const int *n, const int *d, const int *per_dimension, double *out) {
    guarded([&] {
        namespace sel = tavrik::selection;
        if (!sel::valid_signal(X, *n, *d)) return tavrik::Reported{EINVAL};
        // Any non-zero `*per_dimension` counts as true, and the flag is passed together with
        // `out`, so the caller's buffer has to suit the mode it selected.
        sel::median_heuristic(X, *n, *d, *per_dimension != 0, out);
        return tavrik::Reported{0};
    });
}

// ---- Noise of a signal ---------------------------------------------------

void Call_NoiseVariance(const double *X, const int *n, const int *d, const int *kernel, const double *param,
                        const int *estimate, const int *around, const int *change_points, const int *count,
                        double *variance) {
    guarded([&] {
        namespace sel = tavrik::selection;
        // The short circuit matters: the cast to Around in the last test is reached only when both
        // codes are in range.
        if (!declared_code(*estimate, TAVRIK_NOISE_ESTIMATES) || !declared_code(*around, TAVRIK_AROUNDS) ||
            !sel::noise_arguments_valid(X, *n, *d, *kernel, param, change_points, *count,
                                        static_cast<sel::Around>(*around)))
            return tavrik::Reported{EINVAL};
        // The int positions are copied into the Index type the estimators take. This has to follow
        // the checks, since `change_points + *count` is used as the end of a range. A count of 0
        // gives an empty vector.
        const std::vector<sel::Index> points(change_points, change_points + *count);
        *variance = sel::noise_variance(X, *n, *d, *kernel, param, static_cast<sel::Estimate>(*estimate), points.data(),
                                        *count, static_cast<sel::Around>(*around));
        return tavrik::Reported{0};
    });
}

void Call_LeastSquaresVariance(const double *X, const int *n, const int *d, const int *around, const int *change_points,
                               const int *count, double *variance) {
    guarded([&] {
        namespace sel = tavrik::selection;
        // Uses the same validation as Call_NoiseVariance with kernel code 0 and no parameter, as
        // this variance has no kernel to choose; there is no estimate code to test either.
        if (!declared_code(*around, TAVRIK_AROUNDS) ||
            !sel::noise_arguments_valid(X, *n, *d, 0, nullptr, change_points, *count,
                                        static_cast<sel::Around>(*around)))
            return tavrik::Reported{EINVAL};
        const std::vector<sel::Index> points(change_points, change_points + *count);
        *variance = sel::least_squares_variance(X, *n, *d, points.data(), *count, static_cast<sel::Around>(*around));
        return tavrik::Reported{0};
    });
}

// ---- Piecewise-linear segmentation ----------------------------------------

void Call_TrendSegmentation(const double *X, const int *n, const int *d, const int *ends, const int *m,
                            const int *min_size, const int *K, int *back, double *cost) {
    guarded([&] {
        // trend_programme answers with a bool, so a refusal has a single meaning for the caller,
        // EINVAL.
        const bool done = tavrik::trend::trend_programme(X, *n, *d, ends, *m, *min_size, *K, back, cost);
        return tavrik::Reported{done ? 0 : EINVAL};
    });
}

void Call_DefaultJump(const int *n, int *jump) {
    // Narrowed to int for the interface; the length is passed on without a check here.
    guarded([&] { *jump = static_cast<int>(tavrik::trend::default_jump(*n)); });
}

// ---- Regimes -------------------------------------------------------------

void Call_RegimeWindow(const double *X, const int *n, const int *d, int *window) {
    guarded([&] {
        // The signal is checked before the period is computed, and `window` keeps its old value
        // when it is refused.
        if (!tavrik::selection::valid_signal(X, *n, *d)) return tavrik::Reported{EINVAL};
        *window = static_cast<int>(tavrik::regimes::dominant_period(X, *n, *d));
        return tavrik::Reported{0};
    });
}

void Call_RegimeSegmentation(const double *X, const int *n, const int *d, const int *window, const int *max_rows,
                             const int *threads, int *found, int *change_points, double *costs, double *criterion,
                             int *table, double *penalty, double *bandwidth) {
    guarded([&] {
        namespace reg = tavrik::regimes;
        // The window is either 0 or between 2 and n. For n = 100, the values 0, 2 and 100 pass
        // while 1, 101 and negative ones are refused. Rows and threads must be at least 1, which
        // also keeps the strides below meaningful.
        if (!tavrik::selection::valid_signal(X, *n, *d) || *max_rows < 1 || *threads < 1 ||
            (*window != 0 && (*window < 2 || *window > *n)))
            return tavrik::Reported{EINVAL};
        const reg::RegimeTables answer = reg::segment_regimes(X, *n, *d, *window, *max_rows, *threads);
        // Two row widths are in play: `stride` is that of the caller's table, sized for
        // `*max_rows`, and `held` that of the answer's own, sized for the rows it found. With
        // `*max_rows` 5 and 3 rows found they are 4 and 2, so row 2, column 1 is read at 5 and
        // written at 9. Both are at least 1, so a one-row table still has a valid width.
        const reg::Index stride = std::max(1, *max_rows - 1), held = std::max<reg::Index>(1, answer.rows - 1);
        // Rows from `answer.rows` on are not written, so the caller must take the row count from
        // `found` before reading the tables.
        for (reg::Index r = 0; r < answer.rows; ++r) {
            costs[r] = answer.costs[static_cast<std::size_t>(r)];
            criterion[r] = answer.criterion[static_cast<std::size_t>(r)];
            // Row r has r change points, which makes the filled part a triangle: row 0 writes
            // nothing, and cells from column r on keep the caller's values.
            for (reg::Index j = 0; j < r; ++j)
                table[r * stride + j] = static_cast<int>(answer.table[static_cast<std::size_t>(r * held + j)]);
        }
        // The chosen row is repeated on its own for convenience of access; its index is also its
        // number of points, so a choice of 0 writes nothing.
        for (reg::Index j = 0; j < answer.chosen; ++j)
            change_points[j] = static_cast<int>(answer.table[static_cast<std::size_t>(answer.chosen * held + j)]);
        // The slots are addressed by the header's constants and not by literal positions, so the
        // layout of `found` is defined in one place. The window stored is the one in the answer,
        // which need not be the 0 a caller may have passed.
        found[TAVRIK_REGIMES_WINDOW] = static_cast<int>(answer.window);
        found[TAVRIK_REGIMES_SPACING] = static_cast<int>(answer.spacing);
        found[TAVRIK_REGIMES_POINTS] = static_cast<int>(answer.points);
        found[TAVRIK_REGIMES_ROWS] = static_cast<int>(answer.rows);
        found[TAVRIK_REGIMES_COUNT] = static_cast<int>(answer.chosen);
        *penalty = answer.penalty;
        *bandwidth = answer.bandwidth;
        return tavrik::Reported{0};
    });
}

}  // extern "C"
