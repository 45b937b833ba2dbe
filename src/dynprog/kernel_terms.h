// The four kernels as the programme consumes them. For an end j the kernel
// values k(x_t, x_j), t < j, come in two steps: `prepare` fills the portion that
// needs no library call (a dot product or squared distance, four rows per
// vector), `finish` applies the runtime's exp, sqrt or pow one value at a
// time. Each value is the kernel formula with x = row t and y = row j, in the
// formula's own order of operations.
#ifndef TAVRIK_DYNPROG_KERNEL_TERMS_H
#define TAVRIK_DYNPROG_KERNEL_TERMS_H

#include <cmath>
#include <cstddef>

#include "kernels/kernel_formulas.h"
#include "runtime/simd.h"

TAVRIK_NAMESPACE_BEGIN

// Four consecutive rows as `lanes` reads them, coordinate by coordinate:
// through their row addresses, or from a column-major copy (coordinate k of
// row t at k * n + t) with one load each.
struct FourRows {
    double *const *rows;  // the first of the four
    simd::Vec column(std::size_t k) const { return simd::column(rows, k); }
};
struct FourOfColumns {
    const double *columns;
    std::size_t n, t;
    simd::Vec column(std::size_t k) const { return simd::load(columns + k * n + t); }
};

// out[t] = formula(rows[t], rows[j]) for t < j: Formula::lanes on four rows
// at once, Formula::single on the rest.
template <class Formula>
void fill_by_rows(const Formula &f, double *const *rows, std::size_t j, double *out) {
    const double *y = rows[j];
    std::size_t t = 0;
    for (; t + simd::kLanes <= j; t += simd::kLanes) simd::store(out + t, f.lanes(FourRows{rows + t}, y));
    for (; t < j; ++t) out[t] = f.single(rows[t], y);
}

// The rows column by column in `storage` (d * count doubles): coordinate k
// of row t at k * count + t, so that four rows' coordinate k is one load.
inline void copy_columns(double *const *rows, int d, std::size_t count, double *storage) {
    const std::size_t dims = d > 0 ? static_cast<std::size_t>(d) : 0;
    for (std::size_t k = 0; k < dims; ++k)
        for (std::size_t t = 0; t < count; ++t) storage[k * count + t] = rows[t][k];
}

template <class Four>
inline simd::Vec squared_distances(const Four &four, const double *y, int d) {
    simd::Vec s = simd::splat(0.0);
    for (int k = 0; k < d; ++k) {
        const simd::Vec delta = four.column(static_cast<std::size_t>(k)) - simd::splat(y[k]);
        s = s + delta * delta;
    }
    return s;
}

struct LinearTerms {
    double *const *rows;
    int d;
    const double *columns = nullptr;  // coordinate k of row t at k * n + t, once with_columns made it
    std::size_t n = 0;

    double self(std::size_t i) const { return linear_kernel(rows[i], rows[i], d); }
    void prepare(std::size_t j, double *out) const { fill_by_rows(*this, rows, j, out); }
    double finish(double dot, std::size_t, std::size_t) const { return dot; }

    template <class Four>
    simd::Vec lanes(const Four &four, const double *y) const {
        simd::Vec s = simd::splat(0.0);
        for (int k = 0; k < d; ++k) s = s + four.column(static_cast<std::size_t>(k)) * simd::splat(y[k]);
        return s;
    }
    double single(const double *x, const double *y) const { return linear_kernel(x, y, d); }

    // Ends taken four at a time (grouped_ends.h). The coordinates of rows
    // j0 .. j0+3 interleaved (coordinate k of end e at L k + e, L = kLanes),
    // then each repeated in every lane (at L d + L^2 k + L e), for vector
    // loads alone.
    static constexpr bool grouped = true;
    static constexpr std::size_t ends_per_dimension = 5 * simd::kLanes;
    void gather_ends(std::size_t j0, double *ends) const {
        const std::size_t dims = d > 0 ? static_cast<std::size_t>(d) : 0;
        for (std::size_t k = 0; k < dims; ++k)
            for (std::size_t e = 0; e < simd::kLanes; ++e) {
                const double v = rows[j0 + e][k];
                ends[simd::kLanes * k + e] = v;
                simd::store(ends + simd::kLanes * (dims + simd::kLanes * k + e), simd::splat(v));
            }
    }
    // The terms reading their rows column by column from `storage`.
    LinearTerms with_columns(double *storage, std::size_t rows_count) const {
        copy_columns(rows, d, rows_count, storage);
        return LinearTerms{rows, d, storage, rows_count};
    }
    // k(x_{t+i}, x_{j0+e}) in lane i of out[e].
    void four_rows_across_ends(std::size_t t, const double *ends, simd::Vec (&out)[simd::kLanes]) const {
        const std::size_t dims = d > 0 ? static_cast<std::size_t>(d) : 0;
        const double *repeated = ends + simd::kLanes * dims;
        for (simd::Vec &v : out) v = simd::splat(0.0);
        for (std::size_t k = 0; k < dims; ++k, repeated += simd::kLanes * simd::kLanes) {
            const simd::Vec x = simd::load(columns + k * n + t);
            for (std::size_t e = 0; e < simd::kLanes; ++e)
                out[e] = out[e] + x * simd::load(repeated + simd::kLanes * e);
        }
    }
    simd::Vec across_ends(std::size_t t, const double *ends) const {
        const double *x = rows[t];
        simd::Vec s = simd::splat(0.0);
        for (int k = 0; k < d; ++k)
            s = s + simd::splat(x[k]) * simd::load(ends + simd::kLanes * static_cast<std::size_t>(k));
        return s;
    }
};

struct GaussianTerms {
    double *const *rows;
    int d;
    double h;

    double self(std::size_t i) const { return gaussian_kernel(rows[i], rows[i], d, h); }
    // The exponent -s / h of every pair.
    void prepare(std::size_t j, double *out) const { fill_by_rows(*this, rows, j, out); }
    double finish(double exponent, std::size_t, std::size_t) const { return std::exp(exponent); }

    template <class Four>
    simd::Vec lanes(const Four &four, const double *y) const {
        return -squared_distances(four, y, d) / simd::splat(h);
    }
    double single(const double *x, const double *y) const { return -squared_distance(x, y, d) / h; }
};

// Each dimension has its own exp, so there is nothing to prepare.
struct GaussianSumTerms {
    double *const *rows;
    int d;
    const double *h;

    double self(std::size_t i) const { return gaussian_sum_kernel(rows[i], rows[i], d, h); }
    void prepare(std::size_t, double *) const {}
    double finish(double, std::size_t t, std::size_t j) const { return gaussian_sum_kernel(rows[t], rows[j], d, h); }
};

// |x_t|^alpha + |x_j|^alpha - |x_t - x_j|^alpha with the powers of the norms
// taken once per row (`norms`, from energy_norm): the same values the formula
// computes for every pair.
struct EnergyTerms {
    double *const *rows;
    int d;
    double alpha;
    const double *norms;

    double self(std::size_t i) const { return energy_kernel(rows[i], rows[i], d, alpha); }
    void prepare(std::size_t j, double *out) const { fill_by_rows(*this, rows, j, out); }
    double finish(double distance2, std::size_t t, std::size_t j) const {
        return (norms[t] + norms[j]) - std::pow(std::sqrt(distance2), alpha);
    }

    template <class Four>
    simd::Vec lanes(const Four &four, const double *y) const {
        return squared_distances(four, y, d);
    }
    double single(const double *x, const double *y) const { return squared_distance(x, y, d); }
};

// pow(sqrt(sum of x[k]^2), alpha), summed as the energy kernel sums it.
inline double energy_norm(const double *x, int d, double alpha) {
    double p = 0.0;
    for (int k = 0; k < d; ++k) p = p + x[k] * x[k];
    return std::pow(std::sqrt(p), alpha);
}

TAVRIK_NAMESPACE_END

#endif
