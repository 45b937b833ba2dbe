// Sums in the order numpy takes them, so that the pipeline's statistics are
// those of its numpy counterparts bit for bit: numpy adds a contiguous run
// of values pairwise (blocks of up to 128 in eight running sums), and the
// rows of a matrix one after another per column, except for a single column,
// which is a contiguous run; both from an initial 0.
#ifndef TAVRIK_SELECTION_SUMS_H
#define TAVRIK_SELECTION_SUMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tavrik {
namespace selection {

using Index = std::int64_t;

// numpy's pairwise summation of value(first .. first + count - 1): in order
// below 8 terms, in 8 interleaved partial sums up to 128, and above that the
// two halves (cut at a multiple of 8) each summed so and then added.
template <class Value>
double pairwise_sum(const Value &value, Index first, Index count) {
    if (count < 8) {
        double sum = 0.0;
        for (Index i = 0; i < count; ++i) sum += value(first + i);
        return sum;
    }
    if (count <= 128) {
        double r[8];
        for (Index j = 0; j < 8; ++j) r[j] = value(first + j);
        Index i = 8;
        for (; i < count - count % 8; i += 8)
            for (Index j = 0; j < 8; ++j) r[j] += value(first + i + j);
        double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < count; ++i) sum += value(first + i);
        return sum;
    }
    Index half = count / 2;
    half -= half % 8;
    return pairwise_sum(value, first, half) + pairwise_sum(value, first + half, count - half);
}

// numpy's sum over t of value(t, c) for each column c of an n x d array held
// row-major (its sum over axis 0): pairwise when the column is contiguous
// (d = 1), row after row otherwise.
template <class Value>
void column_sums(const Value &value, Index n, Index d, double *sums) {
    if (d == 1) {
        sums[0] = 0.0 + pairwise_sum([&](Index t) { return value(t, 0); }, 0, n);
        return;
    }
    std::fill(sums, sums + d, 0.0);
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) sums[c] += value(t, c);
}

inline double pairwise_sum(const double *a, std::size_t n) {
    return pairwise_sum([a](Index i) { return a[i]; }, 0, static_cast<Index>(n));
}

// Each column's mean of a row-major m x d block, as x.mean(axis=0).
inline void column_means(const double *x, Index m, Index d, double *out) {
    column_sums([&](Index t, Index c) { return x[t * d + c]; }, m, d, out);
    for (Index c = 0; c < d; ++c) out[c] /= static_cast<double>(m);
}

}  // namespace selection
}  // namespace tavrik

#endif
