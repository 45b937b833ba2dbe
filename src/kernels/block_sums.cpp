// Packed block sums of the one-dimensional Gaussian kernel matrix along its
// diagonal. Each cell is summed afresh over its ordered pairs, row-major
// within the block, so its value does not depend on any other cell.
#include "kernels/block_sums.h"

#include <cstddef>

#include "kernels/kernel_formulas.h"
#include "runtime/scratch.h"
#include "runtime/threads.h"

namespace {

// Up to this many kernel values (32 MiB) are worth keeping: a cell of length
// L reads L^2 of them, so each exp would otherwise be repeated about n^2/6
// times.
constexpr std::size_t kMostKept = std::size_t{1} << 22;

// Row i of the cells, from out + i (n - 1) - i (i - 1) / 2 on; kernel(k, l)
// gives the term of the ordered pair (k, l).
template <class Kernel>
void fill_row(std::ptrdiff_t n, std::ptrdiff_t i, double *out, const Kernel &kernel) {
    // Row offsets reach n(n-1)/2, past 2^31 for n near 65,536.
    const std::size_t row = static_cast<std::size_t>(i);
    const std::size_t row_start = row * static_cast<std::size_t>(n - 1) - (row * row - row) / 2;
    for (std::ptrdiff_t j = i + 1; j < n; ++j) {
        double sum = 0.0;
        for (std::ptrdiff_t k = i; k < j; ++k)
            for (std::ptrdiff_t l = i; l < j; ++l) sum = sum + kernel(k, l);
        out[row_start + static_cast<std::size_t>(j - i - 1)] = sum;
    }
}

// Every row, one ticket each and the longest first, on up to `threads`.
template <class Kernel>
void fill_block_sums(std::ptrdiff_t n, double *out, const Kernel &kernel, int threads) {
    if (threads < 2) {
        for (std::ptrdiff_t i = 0; i + 1 < n; ++i) fill_row(n, i, out, kernel);
        return;
    }
    struct Rows {
        std::ptrdiff_t n;
        double *out;
        const Kernel *kernel;
    } rows{n, out, &kernel};
    // Row i costs about (n - i)^3 / 3 terms: more threads than n / 4 would only wait.
    const std::size_t most = static_cast<std::size_t>(n) / 4 + 1;
    const auto wanted = static_cast<std::size_t>(threads);
    tavrik::run_team(static_cast<unsigned>(wanted < most ? wanted : most),
                     tavrik::Team{&rows, [](void *, unsigned) {},
                                  [](void *context, tavrik::Tickets &tickets) {
                                      const Rows &r = *static_cast<const Rows *>(context);
                                      for (std::size_t i = tickets.take(); static_cast<std::ptrdiff_t>(i) + 1 < r.n;
                                           i = tickets.take())
                                          fill_row(r.n, static_cast<std::ptrdiff_t>(i), r.out, *r.kernel);
                                  }});
}

}  // namespace

void tavrik::gaussian_block_sums(const double *x, std::ptrdiff_t n, double h, double *out, int threads) {
    if (n < 2) return;
    // Every term is one of g(x_k, x_l), k, l < n - 1, and the formula gives
    // the same bits for (k, l) and (l, k): each is evaluated once into a
    // table when one can be had. Without it the terms are evaluated where
    // they are summed, with the same result (the guard keeps the caller's
    // errno, whatever the failed request left).
    const std::size_t m = static_cast<std::size_t>(n - 1);
    tavrik::ScratchArray<double> table;
    if (m <= kMostKept / m) table.reset(m * m);
    if (!table) {
        fill_block_sums(
            n, out, [x, h](std::ptrdiff_t k, std::ptrdiff_t l) { return tavrik::gaussian_1d(x[k], x[l], h); }, threads);
        return;
    }
    double *const g = table.get();
    for (std::size_t k = 0; k < m; ++k) {
        g[k * m + k] = tavrik::gaussian_1d(x[k], x[k], h);
        for (std::size_t l = k + 1; l < m; ++l) g[k * m + l] = g[l * m + k] = tavrik::gaussian_1d(x[k], x[l], h);
    }
    fill_block_sums(
        n, out,
        [g, m](std::ptrdiff_t k, std::ptrdiff_t l) {
            return g[static_cast<std::size_t>(k) * m + static_cast<std::size_t>(l)];
        },
        threads);
}
