// Sums in the order numpy takes them, for the library's code whose outputs
// must be those of the package's former numpy code to the bit: numpy adds a
// contiguous run of values pairwise (below 8 terms one after another, up to
// 128 in eight interleaved partial sums, beyond that the two halves, split
// at a multiple of 8, apart), and reduces the rows of a row-major matrix one
// after another per column, except for a single column, which is a
// contiguous run; its sums start from 0.
//
// That order, and the rounding of numpy's elementwise +, -, *, /, sqrt and
// abs, its sorts, medians, cumulative sums and interp, are the same on every
// CPU, so these are what the library promises to match. numpy's exp, log,
// power, tanh, expm1 and log1p take a vectorised kernel chosen by the CPU
// (AVX-512 ones round differently from the C library), and its dot and
// matrix products are BLAS's, whose order changes with the CPU: where the
// library's arithmetic has those, it uses the C library's scalar functions
// and adds in its own fixed order.
#ifndef TAVRIK_RUNTIME_NUMPY_SUMS_H
#define TAVRIK_RUNTIME_NUMPY_SUMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavrik {

// The pairwise sum of value(first .. first + count - 1).
template <class Value>
double pairwise_sum(const Value &value, std::int64_t first, std::int64_t count) {
    if (count < 8) {
        double sum = 0.0;
        for (std::int64_t i = 0; i < count; ++i) sum += value(first + i);
        return sum;
    }
    if (count <= 128) {
        double r[8];
        for (std::int64_t j = 0; j < 8; ++j) r[j] = value(first + j);
        std::int64_t i = 8;
        for (; i < count - count % 8; i += 8)
            for (std::int64_t j = 0; j < 8; ++j) r[j] += value(first + i + j);
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < count; ++i) sum += value(first + i);
        return sum;
    }
    std::int64_t half = count / 2;
    half -= half % 8;
    return pairwise_sum(value, first, half) + pairwise_sum(value, first + half, count - half);
}

// The pairwise sum of a[0], a[stride], ... (count terms).
inline double array_pairwise_sum(const double *a, std::int64_t count, std::int64_t stride = 1) {
    return pairwise_sum([&](std::int64_t i) { return a[i * stride]; }, 0, count);
}

// np.sum of a contiguous run.
inline double numpy_sum(const double *a, std::int64_t count) { return 0.0 + array_pairwise_sum(a, count); }

// Each column's sum over t of value(t, c) of an n x d array held row-major
// (numpy's sum over axis 0).
template <class Value>
void column_sums(const Value &value, std::int64_t n, std::int64_t d, double *sums) {
    if (d == 1) {
        sums[0] = 0.0 + pairwise_sum([&](std::int64_t t) { return value(t, 0); }, 0, n);
        return;
    }
    std::fill(sums, sums + d, 0.0);
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t c = 0; c < d; ++c) sums[c] += value(t, c);
}

// x.mean(axis=0) of a row-major n x d block.
inline void column_means(const double *x, std::int64_t n, std::int64_t d, double *mean) {
    column_sums([&](std::int64_t t, std::int64_t c) { return x[t * d + c]; }, n, d, mean);
    for (std::int64_t c = 0; c < d; ++c) mean[c] /= static_cast<double>(n);
}

}  // namespace tavrik

#endif
