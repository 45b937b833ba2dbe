// The four exported kernel programmes: each binds its kernel and parameter
// and runs the shared programme.
#include <tavrik.h>

#include "dynprog/kernel_programme.h"
#include "kernels/kernel_formulas.h"

namespace {

template <class Kernel>
void run(double *const *rows, const int *n, const int *K, int *back, double *cost, double *diag,
         const int *w, const Kernel &kernel) {
    tavrik::run_kernel_programme(rows, *n, *K, *w, kernel, tavrik::ProgrammeTables{back, cost, diag});
}

}  // namespace

extern "C" {

void KernDynProg_dD_L2(double *const *rows, const int *n, const int *d, const int *K, int *back,
                       double *cost, const double * /*unused*/, double *diag, const int *w) {
    const int dim = *d;
    run(rows, n, K, back, cost, diag, w,
        [dim](const double *x, const double *y) { return tavrik::linear_kernel(x, y, dim); });
}

void KernDynProg_dD_Gaussian(double *const *rows, const int *n, const int *d, const int *K,
                             int *back, double *cost, const double *h, double *diag, const int *w) {
    const int dim = *d;
    run(rows, n, K, back, cost, diag, w, [dim, h](const double *x, const double *y) {
        return tavrik::gaussian_kernel(x, y, dim, *h);
    });
}

void KernDynProg_dD_CNBAF(double *const *rows, const int *n, const int *d, const int *K, int *back,
                          double *cost, const double *h, double *diag, const int *w) {
    const int dim = *d;
    run(rows, n, K, back, cost, diag, w, [dim, h](const double *x, const double *y) {
        return tavrik::gaussian_sum_kernel(x, y, dim, h);
    });
}

void KernDynProg_dD_DivMatt_op0(double *const *rows, const int *n, const int *d, const int *K,
                                int *back, double *cost, const double *alpha, double *diag,
                                const int *w) {
    const int dim = *d;
    run(rows, n, K, back, cost, diag, w, [dim, alpha](const double *x, const double *y) {
        return tavrik::energy_kernel(x, y, dim, *alpha);
    });
}

}  // extern "C"
