#include "costs/symmetric_matrix.h"

#include <algorithm>
#include <cmath>

namespace tavrik::costs {
namespace {

constexpr int kMaxSweeps = 64;

// Cyclic Jacobi rotations: A (m x m, symmetric) becomes diagonal, its
// eigenvalues on the diagonal, and V (m x m) holds the eigenvectors as
// columns. Rotations stop once the off-diagonal part is lost to rounding
// next to the diagonal.
void jacobi(double *A, std::int64_t m, double *V) {
    for (std::int64_t i = 0; i < m * m; ++i) V[i] = i % (m + 1) == 0 ? 1.0 : 0.0;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double off = 0.0, diagonal = 0.0;
        for (std::int64_t p = 0; p < m; ++p) {
            diagonal += A[p * m + p] * A[p * m + p];
            for (std::int64_t q = p + 1; q < m; ++q) off += A[p * m + q] * A[p * m + q];
        }
        if (!(off > 1e-32 * diagonal)) return;
        for (std::int64_t p = 0; p < m; ++p)
            for (std::int64_t q = p + 1; q < m; ++q) {
                const double apq = A[p * m + q];
                if (apq == 0.0) continue;
                const double theta = (A[q * m + q] - A[p * m + p]) / (2 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::int64_t k = 0; k < m; ++k) {  // columns p and q
                    const double akp = A[k * m + p], akq = A[k * m + q];
                    A[k * m + p] = c * akp - s * akq;
                    A[k * m + q] = s * akp + c * akq;
                }
                for (std::int64_t k = 0; k < m; ++k) {  // rows p and q
                    const double apk = A[p * m + k], aqk = A[q * m + k];
                    A[p * m + k] = c * apk - s * aqk;
                    A[q * m + k] = s * apk + c * aqk;
                }
                for (std::int64_t k = 0; k < m; ++k) {
                    const double vkp = V[k * m + p], vkq = V[k * m + q];
                    V[k * m + p] = c * vkp - s * vkq;
                    V[k * m + q] = s * vkp + c * vkq;
                }
            }
    }
}

// A = V diag(f(eigenvalue)) V^T after the decomposition of A's symmetric part.
template <class Map>
void map_eigenvalues(double *A, std::int64_t m, double *scratch, Map f) {
    for (std::int64_t r = 0; r < m; ++r)
        for (std::int64_t c = r + 1; c < m; ++c) A[r * m + c] = A[c * m + r] = (A[r * m + c] + A[c * m + r]) / 2;
    double *V = scratch, *values = V + m * m;
    jacobi(A, m, V);
    double largest = 0.0;
    for (std::int64_t i = 0; i < m; ++i) largest = std::max(largest, std::fabs(A[i * m + i]));
    for (std::int64_t i = 0; i < m; ++i) values[i] = f(A[i * m + i], largest);
    for (std::int64_t r = 0; r < m; ++r)
        for (std::int64_t c = 0; c < m; ++c) {
            double sum = 0.0;
            for (std::int64_t k = 0; k < m; ++k) sum += V[r * m + k] * values[k] * V[c * m + k];
            A[r * m + c] = sum;
        }
}

}  // namespace

void pseudo_inverse(double *A, std::int64_t m, double *scratch) {
    map_eigenvalues(A, m, scratch,
                    [](double value, double largest) { return std::fabs(value) > 1e-15 * largest ? 1 / value : 0.0; });
}

void positive_part(double *A, std::int64_t m, double *scratch) {
    map_eigenvalues(A, m, scratch, [](double value, double) { return std::max(value, 0.0); });
}

}  // namespace tavrik::costs
