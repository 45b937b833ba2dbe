// Packed block sums of the one-dimensional Gaussian kernel matrix along its
// diagonal. Each cell is summed afresh over its ordered pairs, row-major
// within the block, so its value does not depend on any other cell.
#include <cstddef>

#include <tavrik.h>

#include "kernels/kernel_formulas.h"

extern "C" void sumsBlock_Gaussian(const double *x, const int *n_, double *out, const double *h_) {
    const std::ptrdiff_t n = *n_;
    const double h = *h_;
    // Row offsets reach n(n-1)/2, past 2^31 for n near 65,536.
    std::size_t row_start = 0;
    for (std::ptrdiff_t i = 0; i + 1 < n; ++i) {
        for (std::ptrdiff_t j = i + 1; j < n; ++j) {
            double sum = 0.0;
            for (std::ptrdiff_t k = i; k < j; ++k)
                for (std::ptrdiff_t l = i; l < j; ++l) sum = sum + tavrik::gaussian_1d(x[k], x[l], h);
            out[row_start + static_cast<std::size_t>(j - i - 1)] = sum;
        }
        row_start += static_cast<std::size_t>(n - 1 - i);
    }
}
