// Differential fuzzing of one kernel programme entry point, chosen at build
// time: TAVRIK_FUZZ_KERNEL 0..3 (linear, Gaussian, Gaussian sum, energy) and
// TAVRIK_FUZZ_FLAT 0 (row-pointer programme) or 1 (flat-matrix entry point).
// Every output array is sized exactly and prefilled with sentinels, so ASan
// catches a write past the end and the comparison a wrong or missing cell.
#include <tavrik.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kernel_programme_reference.h"

namespace {

// Runs a reference implementation and the library on the same decoded signal, each on its own copy
// of identical prefilled tables, and compares the results. reference_kernel and run_library switch
// on the same build-time kernel code, which keeps the two sides on one formula. Sizes may be drawn
// negative: count turns those into zero cells for allocation, while both programmes still receive
// the raw n and K.
std::size_t count(int value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// The lambdas capture param by value, so the returned kernel does not depend on the caller's
// vector.
reference::Kernel reference_kernel(int d, const std::vector<double> &param) {
    switch (TAVRIK_FUZZ_KERNEL) {
        case 0: return [d](const reference::Row &x, const reference::Row &y) { return reference::linear(x, y, d); };
        case 1:
            return [d, param](const reference::Row &x, const reference::Row &y) {
                return reference::gaussian(x, y, d, param[0]);
            };
        case 2:
            return [d, param](const reference::Row &x, const reference::Row &y) {
                return reference::gaussian_sum(x, y, d, param);
            };
        default:
            return [d, param](const reference::Row &x, const reference::Row &y) {
                return reference::energy(x, y, d, param[0]);
            };
    }
}

void run_library(const std::vector<double> &X, std::vector<double *> &rows, const int &n, const int &d, const int &K,
                 const int &w, const int &option, const std::vector<double> &param, reference::Tables &out) {
    int *b = out.back.data();
    double *c = out.cost.data(), *g = out.diag.data();
    const double *p = param.data();
    // A plain if, not a preprocessor one, so every build type-checks all eight calls. Only the
    // flat energy call takes option.
    if (TAVRIK_FUZZ_FLAT) {
        switch (TAVRIK_FUZZ_KERNEL) {
            case 0: KernDynProg_dD_L2_Raccess(X.data(), &n, &d, &K, b, c, p, g, &w); break;
            case 1: KernDynProg_dD_Gaussian_Raccess(X.data(), &n, &d, &K, b, c, p, g, &w); break;
            case 2: KernDynProg_dD_CNBAF_Raccess(X.data(), &n, &d, &K, b, c, p, g, &w); break;
            default: KernDynProg_dD_DivMatt_Raccess(X.data(), &n, &d, &K, b, c, p, g, &w, &option); break;
        }
        return;
    }
    switch (TAVRIK_FUZZ_KERNEL) {
        case 0: KernDynProg_dD_L2(rows.data(), &n, &d, &K, b, c, p, g, &w); break;
        case 1: KernDynProg_dD_Gaussian(rows.data(), &n, &d, &K, b, c, p, g, &w); break;
        case 2: KernDynProg_dD_CNBAF(rows.data(), &n, &d, &K, b, c, p, g, &w); break;
        default: KernDynProg_dD_DivMatt_op0(rows.data(), &n, &d, &K, b, c, p, g, &w); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    // Byte 0 maps to the lower bound, so an exhausted input yields n = -2, d = -1 and K = -1,
    // while byte 70 gives n = -2 + 70 % 67 = 1.
    const int n = input.integer(-2, 64);
    const int d = input.integer(-1, 4);
    const int K = input.integer(-1, 10);
    // A segment s..e needs e - s >= w: w = 3 admits 2..5 but not 2..4.
    const int w = input.integer(-2, 6);
    // Drawn in every build, even where no entry point takes it, so one input decodes to the same
    // param and X for any kernel.
    const int option = input.flag() ? 0 : input.integer(-3, 3);
    // At least one value, because the Gaussian and energy kernels read param[0] even when d is 0
    // or less.
    const std::vector<double> param = input.values(count(d) > 0 ? count(d) : 1);
    const std::vector<double> X = input.values(count(n) * count(d));

    std::vector<reference::Row> row_values(count(n), reference::Row(count(d)));
    for (std::size_t i = 0; i < row_values.size(); ++i)
        for (std::size_t k = 0; k < count(d); ++k) row_values[i][k] = X[i * count(d) + k];
    // These addresses point into row_values, which must not be resized or destroyed while rows is
    // in use.
    std::vector<double *> rows;
    for (auto &row : row_values) rows.push_back(row.data());

    const double sentinel = tavrik_test::sentinel_double();
    // Row 0 of cost exists even when K is below 1, but back has no such extra row: n = 5 and K = 0
    // give 5 cost cells and no back cells, K = 3 gives 15 of each.
    const std::size_t cost_cells = (K > 1 ? count(K) : 1) * count(n);
    const reference::Tables untouched{std::vector<int>(count(K) * count(n), tavrik_test::kSentinelInt),
                                      std::vector<double>(cost_cells, sentinel),
                                      std::vector<double>(count(n), sentinel)};

    // Starting from the sentinels makes skipped cells part of the comparison: row 0 of back, which
    // the programme leaves alone, must still hold them on both sides.
    reference::Tables expected = untouched;
    // The energy-distance flat entry point runs nothing for an option other than 0.
    if (!(TAVRIK_FUZZ_FLAT && TAVRIK_FUZZ_KERNEL == 3 && option != 0))
        reference::kernel_programme(row_values, n, K, w, reference_kernel(d, param), expected);

    reference::Tables actual = untouched;
    run_library(X, rows, n, d, K, w, option, param, actual);

    tavrik_fuzz::require_same("diag", expected.diag, actual.diag);
    tavrik_fuzz::require_same("cost", expected.cost, actual.cost);
    tavrik_fuzz::require_same("back", expected.back, actual.back);
    return 0;
}
