/*
 * Entry points that turn a caller's signal, allowed ends and penalty into an optimal segmentation.
 * Each one checks its arguments first, then builds the grid and a cost object, runs a search that
 * fills a Found, and hands that to write_found as the last step before returning done. Any earlier
 * return therefore leaves the outputs untouched. Costs are converted back to the caller's units
 * just before writing, whatever scale the search worked in.
 */
#include "penalised/penalised_search.h"

#include <cmath>

#include "kernels/kernel_codes.h"
#include "kernels/kernel_parameter.h"
#include "penalised/found_output.h"
#include "penalised/functional_pruning.h"
#include "costs/kernel_costs.h"
#include "costs/least_squares_costs.h"
#include "costs/line_costs.h"
#include "penalised/pruned_search.h"
#include "penalised/resting_starts.h"
#include "penalised/standardise.h"

namespace tavrik {
namespace penalised {
namespace {

bool finite_all(const double *values, Index count) {
    for (Index i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// Sizes, grid and penalty, and a signal of finite values only.
bool valid(const double *X, Index n, Index d, const int *ends, Index m, Index min_size, double pen) {
    // The order matters: valid_grid bounds n, m and min_size before finite_all reads n * d values
    // of X.
    return d >= 1 && n >= 1 && std::isfinite(pen) && pen >= 0.0 && valid_grid(ends, m, n, min_size) &&
           finite_all(X, n * d);
}

template <class Pair>
Status kernel_search(const double *X, Index d, Pair pair, const Grid &grid, double pen, const Output &out) {
    costs::KernelCosts<Pair> costs(X, d, pair, grid);
    Found found;
    if (!pruned_search(costs, grid, pen, found)) return Status::out_of_memory;
    // The offset is added only after the search, so it shifts the reported cost without affecting
    // which cuts win.
    write_found(found, grid, found.cost + costs.offset(), pen, out);
    return Status::done;
}

}  // namespace

Status least_squares(const double *X, const double *w, Index n, Index d, const int *ends, Index m, Index min_size,
                     double pen, Pruning pruning, const Output &out) {
    if (!valid(X, n, d, ends, m, min_size, pen)) return Status::invalid;
    // The negated comparison rejects NaN as well as zero and negative weights; isfinite then
    // rejects infinity.
    if (w != nullptr)
        for (Index t = 0; t < n; ++t)
            if (!(w[t] > 0.0) || !std::isfinite(w[t])) return Status::invalid;
    const Grid grid(ends, m, min_size);
    Standardised x;
    if (!x.reset(X, w, n, d)) return Status::out_of_memory;
    // The penalty must be on the same scale as the standardised costs it is weighed against;
    // write_found below gets the original pen because its cost has been converted back.
    const double search_pen = x.to_search(pen);
    Found found;
    if (d == 1 && pruning == Pruning::best) {
        if (!functional_search(x, grid, search_pen, found)) return Status::out_of_memory;
    } else {
        costs::LeastSquaresCosts costs;
        if (!costs.reset(x, grid, d)) return Status::out_of_memory;
        if (pruning == Pruning::inequality) {
            if (!pruned_search(costs, grid, search_pen, found)) return Status::out_of_memory;
        } else {
            // Reached by an explicit resting request, or by best when d > 1.
            LeastSquaresRest rest;
            if (!rest.reset(costs, grid.last()) || !pruned_search(costs, grid, search_pen, found, rest))
                return Status::out_of_memory;
        }
    }
    write_found(found, grid, x.from_search(found.cost), pen, out);
    return Status::done;
}

Status kernel_scatter(const double *X, Index n, Index d, int kernel, const double *param, const int *ends, Index m,
                      Index min_size, double pen, const Output &out) {
    // param is read only once valid has passed, so d is at least 1 when h[d] is scanned.
    if (!valid(X, n, d, ends, m, min_size, pen) || !valid_kernel_parameter(kernel, param, d)) return Status::invalid;
    const Grid grid(ends, m, min_size);
    switch (static_cast<Kernel>(kernel)) {
        case Kernel::linear: return least_squares(X, nullptr, n, d, ends, m, min_size, pen, Pruning::best, out);
        case Kernel::gaussian: return kernel_search(X, d, costs::GaussianPair{*param}, grid, pen, out);
        case Kernel::gaussian_sum: return kernel_search(X, d, costs::GaussianSumPair{param}, grid, pen, out);
        case Kernel::energy: return kernel_search(X, d, costs::EnergyPair{*param}, grid, pen, out);
    }
    return Status::invalid;
}

Status line_residuals(const double *X, Index n, Index d, const int *ends, Index m, Index min_size, double pen,
                      const Output &out) {
    if (!valid(X, n, d, ends, m, min_size, pen)) return Status::invalid;
    const Grid grid(ends, m, min_size);
    Standardised x;
    costs::LineCosts costs;
    Found found;
    // The short circuit keeps the order: x must be filled before costs.reset reads its rows
    // through the lambda, and both before the search.
    if (!x.reset(X, nullptr, n, d) || !costs.reset(grid, n, d, [&x](Index t, double *row) { return x.row(t, row); }) ||
        !pruned_search(costs, grid, x.to_search(pen), found))
        return Status::out_of_memory;
    write_found(found, grid, x.from_search(found.cost), pen, out);
    return Status::done;
}

}  // namespace penalised
}  // namespace tavrik
