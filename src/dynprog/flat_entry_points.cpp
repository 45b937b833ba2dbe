// Entry points on a flat row-major matrix: view it as a row-pointer matrix
// and run the programme of the same kernel on it, with the caller's own
// remaining arguments.
#include <tavrik.h>

#include "runtime/scratch.h"

namespace {

using Programme = void (*)(double *const *, const int *, const int *, const int *, int *, double *,
                           const double *, double *, const int *);
using ThreadedProgramme = void (*)(double *const *, const int *, const int *, const int *, int *, double *,
                                   const double *, double *, const int *, const int *);

// The row-pointer matrix addresses the caller's rows where they lie: the
// programme only reads them, so a copy of the values would hold exactly the
// same doubles and cost n*d of them more.
template <class Run>
void run_on_rows(const double *X, const int *n, const int *d, Run &&run) {
    // Testing the sign first keeps a zero or negative n away from count_of and the allocation
    // below.
    if (*n <= 0) return;  // nothing to copy, and the programme writes nothing
    const std::size_t rows = tavrik::count_of(*n), cols = tavrik::count_of(*d);
    tavrik::ScratchArray<double *> row_addresses(rows);
    // The programme has not run yet, so back, cost and diag still hold what the caller put there.
    // These functions return void, which leaves the report as the only sign of failure.
    if (!row_addresses) {
        tavrik::report_out_of_memory();
        return;
    }
    // The programmes take rows as double *const *, whose cells are not const, hence the cast. It
    // holds only while they never write through a row: a kernel that did would change the caller's
    // X.
    double *const values = const_cast<double *>(X);
    // Row i starts i * d cells into X. With n = 3 and d = 2 the addresses are X, X + 2 and X + 4,
    // so row 1, column 1 is X[3]. The product is formed in std::size_t, not int.
    for (std::size_t i = 0; i < rows; ++i) row_addresses[i] = values + i * cols;
    // The addresses live in this function's scratch, so run must finish with them before it
    // returns and keep none.
    run(row_addresses.get());
}

// The overloads differ in argument count: four for the template, ten here, eleven with threads.
// Passing a programme's name therefore selects the right one, and a mismatched signature does not
// compile.
void run_on_rows(Programme programme, const double *X, const int *n, const int *d, const int *K, int *back,
                 double *cost, const double *param, double *diag, const int *w) {
    run_on_rows(X, n, d, [&](double *const *rows) { programme(rows, n, d, K, back, cost, param, diag, w); });
}

// No thread is started at this level: the count goes on unread, and the row table is complete
// before the programme begins.
void run_on_rows(ThreadedProgramme programme, const double *X, const int *n, const int *d, const int *K,
                 int *back, double *cost, const double *param, double *diag, const int *w, const int *threads) {
    run_on_rows(X, n, d,
                [&](double *const *rows) { programme(rows, n, d, K, back, cost, param, diag, w, threads); });
}

}  // namespace

extern "C" {

// The unused pointer fills the slot where the other kernels take their parameter, so that all
// share one function type. It is passed on without being read here.
void KernDynProg_dD_L2_Raccess(const double *X, const int *n, const int *d, const int *K, int *back,
                               double *cost, const double *unused, double *diag, const int *w) {
    run_on_rows(KernDynProg_dD_L2, X, n, d, K, back, cost, unused, diag, w);
}

void KernDynProg_dD_Gaussian_Raccess(const double *X, const int *n, const int *d, const int *K,
                                     int *back, double *cost, const double *h, double *diag,
                                     const int *w) {
    run_on_rows(KernDynProg_dD_Gaussian, X, n, d, K, back, cost, h, diag, w);
}

void KernDynProg_dD_CNBAF_Raccess(const double *X, const int *n, const int *d, const int *K,
                                  int *back, double *cost, const double *h, double *diag,
                                  const int *w) {
    run_on_rows(KernDynProg_dD_CNBAF, X, n, d, K, back, cost, h, diag, w);
}

// The option is read before n, so it must point to an int even for an empty signal. A nonzero
// value returns with the outputs untouched and no error reported.
void KernDynProg_dD_DivMatt_Raccess(const double *X, const int *n, const int *d, const int *K,
                                    int *back, double *cost, const double *alpha, double *diag,
                                    const int *w, const int *option) {
    // Any option but 0 selects no programme: decide before copying anything.
    if (*option != 0) return;
    run_on_rows(KernDynProg_dD_DivMatt_op0, X, n, d, K, back, cost, alpha, diag, w);
}

void KernDynProg_dD_L2_Raccess_Threads(const double *X, const int *n, const int *d, const int *K, int *back,
                                       double *cost, const double *unused, double *diag, const int *w,
                                       const int *threads) {
    run_on_rows(KernDynProg_dD_L2_Threads, X, n, d, K, back, cost, unused, diag, w, threads);
}

void KernDynProg_dD_Gaussian_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                             int *back, double *cost, const double *h, double *diag,
                                             const int *w, const int *threads) {
    run_on_rows(KernDynProg_dD_Gaussian_Threads, X, n, d, K, back, cost, h, diag, w, threads);
}

void KernDynProg_dD_CNBAF_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                          int *back, double *cost, const double *h, double *diag,
                                          const int *w, const int *threads) {
    run_on_rows(KernDynProg_dD_CNBAF_Threads, X, n, d, K, back, cost, h, diag, w, threads);
}

void KernDynProg_dD_DivMatt_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                            int *back, double *cost, const double *alpha, double *diag,
                                            const int *w, const int *option, const int *threads) {
    // As in the version without threads, this choice is made here because the op0 programme has no
    // option argument.
    if (*option != 0) return;
    run_on_rows(KernDynProg_dD_DivMatt_op0_Threads, X, n, d, K, back, cost, alpha, diag, w, threads);
}

}  // extern "C"
