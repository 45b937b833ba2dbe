// The symmetric matrices the metric costs keep: a pseudo-inverse (the rank
// cost's and the learned Mahalanobis metric) and the nearest positive
// semi-definite matrix (a metric given by the caller), both from one
// eigen-decomposition.
#ifndef TAVRIK_COSTS_SYMMETRIC_MATRIX_H
#define TAVRIK_COSTS_SYMMETRIC_MATRIX_H

#include <cstdint>

namespace tavrik::costs {

// The doubles of scratch the functions below take for an m x m matrix.
inline std::int64_t eigen_scratch(std::int64_t m) { return m * m + m; }

// A (m x m, symmetric) replaced by its pseudo-inverse: eigenvalues within
// 1e-15 of the largest in size count as zero.
void pseudo_inverse(double *A, std::int64_t m, double *scratch);

// A (m x m) replaced by its symmetric part with the negative eigenvalues set to zero.
void positive_part(double *A, std::int64_t m, double *scratch);

}  // namespace tavrik::costs

#endif
