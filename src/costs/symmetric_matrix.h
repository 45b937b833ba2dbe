// The symmetric matrices the metric costs keep: a pseudo-inverse (the rank
// cost's and the learned Mahalanobis metric) and the nearest positive
// semi-definite matrix (a metric given by the caller), both from one
// eigen-decomposition.
#ifndef TAVRIK_COSTS_SYMMETRIC_MATRIX_H
#define TAVRIK_COSTS_SYMMETRIC_MATRIX_H

#include <cstdint>

namespace tavrik::costs {

// A (m x m, symmetric) replaced by its pseudo-inverse: eigenvalues within
// 1e-15 of the largest in size count as zero.
void pseudo_inverse(double *A, std::int64_t m);

// A (m x m) replaced by its symmetric part with the negative eigenvalues set to zero.
void positive_part(double *A, std::int64_t m);

}  // namespace tavrik::costs

#endif
