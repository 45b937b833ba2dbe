// Segment costs over one signal: the price of any half-open segment
// [start, end) of a row-major n x d matrix, read from prefix tables the
// caller keeps, so that a search prices each segment in O(d^2) (l1: in the
// segment's length) whatever its length. The same model codes, parameters
// and table layout serve every host.
#ifndef TAVRIK_COSTS_SEGMENT_COSTS_H
#define TAVRIK_COSTS_SEGMENT_COSTS_H

#include <cstdint>

namespace tavrik::costs {

// The costs by code. param: normal {small diagonal added to each covariance},
// ar {order}, mahalanobis {0: the metric learned from the signal; 1, then the
// d x d metric}, rbf {bandwidth h, 0: no table / 1: the Gram matrix's prefix
// table}; the others take none.
enum class Model : int {
    l2 = 0,
    l1 = 1,
    normal = 2,
    ar = 3,
    linear = 4,
    clinear = 5,
    rank = 6,
    mahalanobis = 7,
    rbf = 8
};

enum class Status { ok, invalid };

struct Signal {
    const double *X;  // row-major n x d
    std::int64_t n, d;
};

// Doubles the model's tables take for a signal of n x d (-1: invalid model,
// sizes or parameter).
std::int64_t table_size(int model, std::int64_t n, std::int64_t d, const double *param);

// Fills tables[table_size(...)] from the signal (every value finite).
Status fill_tables(int model, Signal signal, const double *param, double *tables);

// out[i]: the cost of [starts[i], ends[i]) for i < m; each segment within
// 0 <= start < end <= n and at least as long as the model needs (l2, l1 1;
// normal 2; ar order + 1). Nothing written when one is not.
Status price(int model, Signal signal, const double *param, const double *tables, const int *starts, const int *ends,
             std::int64_t m, double *out);

// rbf without a table prices a segment from its kernel sum kept exactly: each
// kernel value truncated to a multiple of 2^-62 and the multiples summed in 128
// bits, so that the sum, and the price, are the same whatever the order of
// the terms (a lone segment, a run, two segments merged).
constexpr int kKernelUnitBits = 62;
constexpr double kKernelUnit = 0x1p62;

struct KernelSum {
    std::uint64_t low = 0, high = 0;  // high x 2^64 + low units
    void add(std::uint64_t units);
    void add(const KernelSum &other);
    // Row i against rows [first, end), both ways, and itself.
    void add_row(Signal s, double h, std::int64_t i, std::int64_t first, std::int64_t end);
};

// The sums over i and j in [a, b), and over i in [a, b) and j in [b, c), of
// k(x_i, x_j), bandwidth h.
KernelSum kernel_within(Signal s, double h, std::int64_t a, std::int64_t b);
KernelSum kernel_across(Signal s, double h, std::int64_t a, std::int64_t b, std::int64_t c);

// length less the mean of the kernel over the segment's pairs, from its sum.
double kernel_scatter(const KernelSum &within, std::int64_t length);

// Whether the model prices from kernel sums (rbf without a table).
bool priced_from_kernel_sums(int model, const double *param);

// Whether the model's cost of a segment is never below the costs of its parts
// together, so that a penalised search may drop a start for good once it
// loses (a fit over the whole restricted to each part is a fit of that part).
bool sub_additive(int model);

}  // namespace tavrik::costs

#endif
