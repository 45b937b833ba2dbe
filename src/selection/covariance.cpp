/*
 * Searches for segments with their own mean and covariance, and separately scores a segmentation
 * it is given. The search builds running sums once, so a candidate's covariance comes from two
 * rows of them, not from its observations. The score starts from residuals around the segment
 * means and removes each column's AR(1) dependence before measuring covariances. Both skip columns
 * that are not kept and get log determinants from floored_pivots.
 */
#include "selection/covariance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "selection/noise.h"
#include "selection/segment_search.h"

namespace tavrik {
namespace selection {

namespace {

std::size_t at(Index t, Index d, Index c) { return static_cast<std::size_t>(t * d + c); }

// The kept columns' positions.
std::vector<Index> kept_columns(const Columns &columns) {
    // Ascending positions in the signal; floors, sums and matrices below are indexed by place in
    // this list instead.
    std::vector<Index> kept;
    for (std::size_t c = 0; c < columns.kept.size(); ++c)
        if (columns.kept[c]) kept.push_back(static_cast<Index>(c));
    return kept;
}

// The Cholesky pivots of the symmetric q x q matrix s (row-major, lower
// triangle read), each at least floor[j]: the conditional variances, whose
// logarithms sum to the log determinant. s is overwritten by the factor.
void floored_pivots(std::vector<double> &s, Index q, const std::vector<double> &floor, std::vector<double> &pivots) {
    // Column j needs the finished factor columns before it. For s = {4, 2; 2, 3} the pivots are 4
    // and 3 - 1 = 2, and their product 8 is the determinant.
    for (Index j = 0; j < q; ++j) {
        double pivot = s[at(j, q, j)];
        for (Index k = 0; k < j; ++k) pivot -= s[at(j, q, k)] * s[at(j, q, k)];
        // Nearly collinear columns can leave a zero or negative pivot after rounding; the floor
        // must come before the root, the division and the callers' logarithm.
        pivot = std::max(pivot, floor[static_cast<std::size_t>(j)]);
        pivots[static_cast<std::size_t>(j)] = pivot;
        const double root = std::sqrt(pivot);
        s[at(j, q, j)] = root;
        for (Index i = j + 1; i < q; ++i) {
            double value = s[at(i, q, j)];
            for (Index k = 0; k < j; ++k) value -= s[at(i, q, k)] * s[at(j, q, k)];
            s[at(i, q, j)] = value / root;
        }
    }
}

// Segment j covers rows bounds[j]..bounds[j + 1] - 1: points {3, 7} with n = 10 give {0, 3, 7,
// 10}.
std::vector<Index> bounds_of(const std::vector<Index> &change_points, Index n) {
    std::vector<Index> bounds{0};
    bounds.insert(bounds.end(), change_points.begin(), change_points.end());
    bounds.push_back(n);
    return bounds;
}

Index parameters_per_segment(Index d) { return d + d * (d + 1) / 2; }

}  // namespace

double covariance_penalty(Index n, Index d) {
    // The added 1 pays for the change's position: d = 2 gives 5 + 1 parameters. Columns that are
    // not kept still count in d.
    return kCovariancePrice * static_cast<double>(parameters_per_segment(d) + 1) *
           std::log(static_cast<double>(std::max<Index>(n - 1, 1)));
}

std::vector<Index> covariance_segmentation(const Signal &x, Index min_size) {
    const Index n = x.n;
    const Columns columns = spread_columns(x, columns_of(x));
    const std::vector<Index> kept = kept_columns(columns);
    const Index q = static_cast<Index>(kept.size()), pairs = q * (q + 1) / 2;
    std::vector<double> floor(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j) floor[j] = columns.floor[static_cast<std::size_t>(kept[j])];
    // Running sums of each kept column and of each product of two, row t holding rows 0..t-1.
    std::vector<double> sums(static_cast<std::size_t>((n + 1) * q)),
        products(static_cast<std::size_t>((n + 1) * pairs));
    for (Index t = 0; t < n; ++t) {
        // Numbers the lower triangle row by row: (0,0), (1,0), (1,1). The cost below must walk it
        // in the same order.
        Index pair = 0;
        for (Index i = 0; i < q; ++i) {
            const double u = x.x[at(t, x.d, kept[static_cast<std::size_t>(i)])];
            sums[at(t + 1, q, i)] = sums[at(t, q, i)] + u;
            for (Index j = 0; j <= i; ++j, ++pair)
                products[at(t + 1, pairs, pair)] =
                    products[at(t, pairs, pair)] + u * x.x[at(t, x.d, kept[static_cast<std::size_t>(j)])];
        }
    }
    // Shared by all calls of cost, which refills s each time because the factorisation overwrites
    // it; calls must not overlap.
    std::vector<double> s(static_cast<std::size_t>(q * q)), mean(kept.size()), pivots(kept.size());
    // -2 log likelihood of rows a..b-1 around their mean, less its constant.
    auto cost = [&](Index a, Index b) {
        // Divides below, so b must exceed a. Each entry is the mean product less the product of
        // means: values 1 and 3 give 5 - 4 = 1.
        const double m = static_cast<double>(b - a);
        for (Index i = 0; i < q; ++i) mean[static_cast<std::size_t>(i)] = (sums[at(b, q, i)] - sums[at(a, q, i)]) / m;
        Index pair = 0;
        for (Index i = 0; i < q; ++i)
            for (Index j = 0; j <= i; ++j, ++pair)
                s[at(i, q, j)] = (products[at(b, pairs, pair)] - products[at(a, pairs, pair)]) / m -
                                 mean[static_cast<std::size_t>(i)] * mean[static_cast<std::size_t>(j)];
        floored_pivots(s, q, floor, pivots);
        double total = 0.0;
        for (const double pivot : pivots) total += m * std::log(pivot);
        return total;
    };
    // A single row has zero covariance, so its pivots would all sit at the floors and look like a
    // near-perfect fit; hence at least two rows.
    return penalised_candidate_search(n, std::max<Index>(min_size, 2), covariance_penalty(n, x.d), cost);
}

double covariance_criterion(const Signal &x, const std::vector<Index> &change_points, const Columns &columns,
                            double price) {
    const Index n = x.n, d = x.d, k = static_cast<Index>(change_points.size());
    const std::vector<Index> bounds = bounds_of(change_points, n);
    const std::vector<double> r = segment_residuals(x.x, n, d, bounds, Around::means);
    const std::vector<Index> kept = kept_columns(columns);
    const Index q = static_cast<Index>(kept.size());
    // Innovations of each kept column's AR(1) fit across the segments, from the second observation.
    std::vector<double> e(static_cast<std::size_t>(n * q));
    std::vector<double> floor(kept.size());
    for (Index j = 0; j < q; ++j) {
        const Index c = kept[static_cast<std::size_t>(j)];
        floor[static_cast<std::size_t>(j)] = columns.floor[static_cast<std::size_t>(c)];
        double cross = 0.0, squares = 0.0;
        for (Index t = 1; t < n; ++t) {
            cross += r[at(t, d, c)] * r[at(t - 1, d, c)];
            squares += r[at(t - 1, d, c)] * r[at(t - 1, d, c)];
        }
        // One coefficient per column for the whole signal, with pairs across segment borders
        // included; residuals that are all zero give 0.
        const double phi = squares > 0.0 ? cross / squares : 0.0;
        for (Index t = 1; t < n; ++t) e[at(t, q, j)] = r[at(t, d, c)] - phi * r[at(t - 1, d, c)];
    }
    double fit = 0.0;
    std::vector<double> s(static_cast<std::size_t>(q * q)), pivots(kept.size());
    for (std::size_t segment = 0; segment + 1 < bounds.size(); ++segment) {
        // Row 0 has no innovation, so the first segment loses it and needs a second row to keep
        // count positive.
        const Index first = std::max<Index>(bounds[segment], 1), stop = bounds[segment + 1];
        const Index count = stop - first;
        for (Index i = 0; i < q; ++i)
            for (Index j = 0; j <= i; ++j) {
                double sum = 0.0;
                // No mean is subtracted here, since the residuals were already centred by segment.
                for (Index t = first; t < stop; ++t) sum += e[at(t, q, i)] * e[at(t, q, j)];
                s[at(i, q, j)] = sum / static_cast<double>(count);
            }
        floored_pivots(s, q, floor, pivots);
        fit = std::accumulate(pivots.begin(), pivots.end(), fit,
                              [count](double total, double pivot) { return total + gaussian_fit(pivot, count); });
    }
    // Adds k positions and d AR(1) coefficients: k = 1, d = 2 gives 2 * 5 + 1 + 2 = 13.
    const Index parameters = (k + 1) * parameters_per_segment(d) + k + d;
    return fit + price * static_cast<double>(parameters) * std::log(static_cast<double>(n - 1));
}

}  // namespace selection
}  // namespace tavrik
