// The four kernels between two observation rows, and the one-dimensional
// Gaussian. The kernel programmes inline exactly these formulas; both go
// through kernel_formulas.h so that they can never drift apart.
#include "kernels/kernel_formulas.h"

#include <tavrik.h>

extern "C" {

double kernel_dD_L2(const double *x, const double *y, int d) {
    return tavrik::linear_kernel(x, y, d);
}

double kernel_dD_Gaussian(const double *x, const double *y, int d, const double *h) {
    return tavrik::gaussian_kernel(x, y, d, *h);
}

double kernel_dD_CNandBAF(const double *x, const double *y, int d, const double *h) {
    return tavrik::gaussian_sum_kernel(x, y, d, h);
}

double kernel_dD_DivMatt(const double *x, const double *y, int d, const double *alpha) {
    return tavrik::energy_kernel(x, y, d, *alpha);
}

double kernelBlock(double a, double b, double h) { return tavrik::gaussian_1d(a, b, h); }

}  // extern "C"
