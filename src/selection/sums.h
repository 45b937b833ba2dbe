// Sums in the order numpy takes them, so that the pipeline's statistics are
// those of its numpy counterparts bit for bit: numpy adds a contiguous run
// of values pairwise (blocks of up to 128 in eight running sums), and the
// rows of a matrix one after another per column, except for a single column,
// which is a contiguous run.
#ifndef TAVRIK_SELECTION_SUMS_H
#define TAVRIK_SELECTION_SUMS_H

#include <cstddef>
#include <cstdint>

namespace tavrik {
namespace selection {

inline double pairwise_sum(const double *a, std::size_t n) {
    if (n < 8) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += a[i];
        return sum;
    }
    if (n <= 128) {
        double r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i < n - n % 8; i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += a[i + j];
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) sum += a[i];
        return sum;
    }
    std::size_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

// Each column's mean of a row-major m x d block, as x.mean(axis=0).
inline void column_means(const double *x, std::int64_t m, std::int64_t d, double *out) {
    const std::size_t rows = static_cast<std::size_t>(m), columns = static_cast<std::size_t>(d);
    if (columns == 1) {
        out[0] = pairwise_sum(x, rows) / static_cast<double>(m);
        return;
    }
    for (std::size_t c = 0; c < columns; ++c) out[c] = 0.0;
    for (std::size_t t = 0; t < rows; ++t)
        for (std::size_t c = 0; c < columns; ++c) out[c] += x[t * columns + c];
    for (std::size_t c = 0; c < columns; ++c) out[c] /= static_cast<double>(m);
}

}  // namespace selection
}  // namespace tavrik

#endif
