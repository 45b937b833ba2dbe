// Kernel formulas shared by the exported kernel functions and by the
// programmes that evaluate them in place, so that the two can never drift
// apart. Sums run over k = 0..d-1 from 0.
#ifndef TAVRIK_KERNELS_KERNEL_FORMULAS_H
#define TAVRIK_KERNELS_KERNEL_FORMULAS_H

#include <cmath>

#include "runtime/target.h"

TAVRIK_NAMESPACE_BEGIN

inline double linear_kernel(const double *x, const double *y, int d) {
    double s = 0.0;
    for (int k = 0; k < d; ++k) s = s + x[k] * y[k];
    return s;
}

inline double squared_distance(const double *x, const double *y, int d) {
    double s = 0.0;
    for (int k = 0; k < d; ++k) {
        const double delta = x[k] - y[k];
        s = s + delta * delta;
    }
    return s;
}

// The bandwidth divides the squared distance as it stands: no factor two.
inline double gaussian_kernel(const double *x, const double *y, int d, double h) {
    return std::exp(-squared_distance(x, y, d) / h);
}

inline double gaussian_sum_kernel(const double *x, const double *y, int d, const double *h) {
    double s = 0.0;
    for (int k = 0; k < d; ++k) {
        const double delta = x[k] - y[k];
        s = s + std::exp(-(delta * delta) / h[k]);
    }
    return s;
}

inline double gaussian_1d(double a, double b, double h) {
    const double delta = a - b;
    return std::exp(-(delta * delta) / h);
}

// |x|^alpha + |y|^alpha - |x - y|^alpha, each norm as pow(sqrt(sum), alpha).
inline double energy_kernel(const double *x, const double *y, int d, double alpha) {
    double p = 0.0, q = 0.0, r = 0.0;
    for (int k = 0; k < d; ++k) {
        p = p + x[k] * x[k];
        q = q + y[k] * y[k];
        const double delta = x[k] - y[k];
        r = r + delta * delta;
    }
    const double ex = std::pow(std::sqrt(p), alpha);
    const double ey = std::pow(std::sqrt(q), alpha);
    const double exy = std::pow(std::sqrt(r), alpha);
    return (ex + ey) - exy;
}

TAVRIK_NAMESPACE_END

#endif
