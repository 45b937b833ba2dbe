// The four exported kernel programmes, each on the fastest instruction set
// the processor offers.
#include <tavrik.h>

#include "dynprog/programme_dispatch.h"

namespace {

// The entry points differ only in kernel kind, parameter and thread count. Each scalar pointer is
// read here, before the programme starts, so it must point to a value; entry points without a
// thread argument run with 1.
void run(tavrik::KernelKind kind, double *const *rows, const int *n, const int *d, const int *K,
         int *back, double *cost, const double *param, double *diag, const int *w, int threads = 1) {
    // Here w moves ahead of param, and cost and diag share a type, so a swapped argument would
    // still compile. Cell (r, j) of back and cost sits at r * n + j: with n = 5, row 2 and end 4
    // it is 14, so K = 3 needs 15 entries.
    tavrik::run_kernel_programme(tavrik::fastest_instruction_set(), kind, rows, *n, *d, *K, *w, param,
                                 tavrik::ProgrammeTables{back, cost, diag}, threads);
}

}  // namespace

extern "C" {

// LinearTerms is a plain dot product with no parameter, so nothing in it reads `unused`.
void KernDynProg_dD_L2(double *const *rows, const int *n, const int *d, const int *K, int *back,
                       double *cost, const double *unused, double *diag, const int *w) {
    run(tavrik::KernelKind::linear, rows, n, d, K, back, cost, unused, diag, w);
}

// h divides the squared distance directly, with no factor of 2: distance 2 and h = 2 give exp(-4 /
// 2) = exp(-2).
void KernDynProg_dD_Gaussian(double *const *rows, const int *n, const int *d, const int *K,
                             int *back, double *cost, const double *h, double *diag, const int *w) {
    run(tavrik::KernelKind::gaussian, rows, n, d, K, back, cost, h, diag, w);
}

// GaussianSumTerms keeps h as a pointer, so the array must stay valid and unchanged during the
// call.
void KernDynProg_dD_CNBAF(double *const *rows, const int *n, const int *d, const int *K, int *back,
                          double *cost, const double *h, double *diag, const int *w) {
    run(tavrik::KernelKind::gaussian_sum, rows, n, d, K, back, cost, h, diag, w);
}

// In one dimension with alpha = 1, rows 1 and 3 give 1 + 3 - 2 = 2.
void KernDynProg_dD_DivMatt_op0(double *const *rows, const int *n, const int *d, const int *K,
                                int *back, double *cost, const double *alpha, double *diag,
                                const int *w) {
    run(tavrik::KernelKind::energy, rows, n, d, K, back, cost, alpha, diag, w);
}

// Reads `threads` through its pointer, in place of the default of 1.
void KernDynProg_dD_L2_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                               double *cost, const double *unused, double *diag, const int *w,
                               const int *threads) {
    run(tavrik::KernelKind::linear, rows, n, d, K, back, cost, unused, diag, w, *threads);
}

void KernDynProg_dD_Gaussian_Threads(double *const *rows, const int *n, const int *d, const int *K,
                                     int *back, double *cost, const double *h, double *diag, const int *w,
                                     const int *threads) {
    run(tavrik::KernelKind::gaussian, rows, n, d, K, back, cost, h, diag, w, *threads);
}

void KernDynProg_dD_CNBAF_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                  double *cost, const double *h, double *diag, const int *w,
                                  const int *threads) {
    run(tavrik::KernelKind::gaussian_sum, rows, n, d, K, back, cost, h, diag, w, *threads);
}

void KernDynProg_dD_DivMatt_op0_Threads(double *const *rows, const int *n, const int *d, const int *K,
                                        int *back, double *cost, const double *alpha, double *diag,
                                        const int *w, const int *threads) {
    run(tavrik::KernelKind::energy, rows, n, d, K, back, cost, alpha, diag, w, *threads);
}

}  // extern "C"
