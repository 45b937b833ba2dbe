// Plain packed Gaussian block sums: every cell (i, j) summed from scratch over
// the ordered pairs of [i, j), stored at its closed-form packed offset.
#ifndef TAVRIK_REFERENCE_BLOCK_SUMS_H
#define TAVRIK_REFERENCE_BLOCK_SUMS_H

#include <cmath>
#include <vector>

namespace tavrik_reference {

inline void block_sums(const std::vector<double> &x, double h, std::vector<double> &out) {
    const long n = static_cast<long>(x.size());
    for (long i = 0; i < n - 1; ++i)
        for (long j = i + 1; j <= n - 1; ++j) {
            double sum = 0.0;
            for (long k = i; k < j; ++k)
                for (long l = i; l < j; ++l) {
                    const double diff = x[k] - x[l];
                    sum = sum + std::exp(-(diff * diff) / h);
                }
            out[i * (2 * n - i - 1) / 2 + (j - i - 1)] = sum;
        }
}

}  // namespace tavrik_reference

#endif
