// Packed block sums of the one-dimensional Gaussian kernel matrix.
#ifndef TAVRIK_KERNELS_BLOCK_SUMS_H
#define TAVRIK_KERNELS_BLOCK_SUMS_H

#include <cstddef>

namespace tavrik {

// out[n(n-1)/2], packed by rows i < j: the sum of gaussian_1d(x_k, x_l, h)
// over the ordered pairs k, l in [i, j). Writes nothing when n <= 1. Needs
// no scratch: a table of the kernel values is used when one can be had.
// With threads >= 2 the rows of cells are shared among up to that many
// threads, the calling one included; every cell is summed as on one.
void gaussian_block_sums(const double *x, std::ptrdiff_t n, double h, double *out, int threads = 1);

}  // namespace tavrik

#endif
