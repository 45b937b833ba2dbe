#include "selection/dependence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "runtime/numpy_sums.h"
#include "selection/prepare.h"
#include "selection/rules.h"
#include "selection/segment_search.h"

namespace tavrik {
namespace selection {

namespace {

// Below this share of a column's variance around one line a fit is exact to
// rounding: the machine epsilon keeps a perfect fit's likelihood finite and
// the comparison free of the signal's unit.
constexpr double kExactFit = 0x1p-52;
constexpr double kTwoPi = 6.283185307179586;
// The degrees of the smooth trends weighed as descriptions without change
// (degree 1, the line, is the trends' row without change).
constexpr Index kSmoothLeast = 2, kSmoothMost = 3;

std::size_t at(Index t, Index d, Index c) { return static_cast<std::size_t>(t * d + c); }

std::vector<Index> bounds_of(const std::vector<Index> &change_points, Index n) {
    std::vector<Index> bounds{0};
    bounds.insert(bounds.end(), change_points.begin(), change_points.end());
    bounds.push_back(n);
    return bounds;
}

// Per column, the variance of rounding to the values' resolution, q^2 / 12 for
// q the least positive gap between two values (0 for one value only):
// values recorded to q vary by at least that within any segment.
std::vector<double> rounding_variances(const Signal &x) {
    std::vector<double> out(static_cast<std::size_t>(x.d)), column(static_cast<std::size_t>(x.n));
    for (Index c = 0; c < x.d; ++c) {
        for (Index t = 0; t < x.n; ++t) column[static_cast<std::size_t>(t)] = x.x[at(t, x.d, c)];
        std::sort(column.begin(), column.end());
        double gap = std::numeric_limits<double>::infinity();
        for (std::size_t t = 1; t < column.size(); ++t)
            if (column[t] > column[t - 1]) gap = std::min(gap, column[t] - column[t - 1]);
        out[static_cast<std::size_t>(c)] = std::isfinite(gap) ? gap * gap / 12.0 : 0.0;
    }
    return out;
}

}  // namespace

Columns spread_columns(const Signal &x, const Columns &columns) {
    Columns out = columns;
    const std::vector<double> rounding = rounding_variances(x);
    for (std::size_t c = 0; c < out.floor.size(); ++c) out.floor[c] = std::max(out.floor[c], rounding[c]);
    return out;
}

Columns columns_of(const Signal &x) {
    const std::vector<double> line = segment_residuals(x.x, x.n, x.d, {0, x.n}, Around::lines);
    std::vector<double> squares(static_cast<std::size_t>(x.d));
    column_sums([&](Index t, Index c) { return line[at(t, x.d, c)] * line[at(t, x.d, c)]; }, x.n, x.d, squares.data());
    Columns out{std::vector<double>(squares.size()), std::vector<bool>(squares.size())};
    for (std::size_t c = 0; c < squares.size(); ++c) {
        out.floor[c] = kExactFit * (squares[c] / static_cast<double>(x.n));
        out.kept[c] = squares[c] > 0.0;
    }
    return out;
}

double gaussian_fit(double variance, Index count) {
    return static_cast<double>(count) * (std::log(kTwoPi * variance) + 1.0);
}

double ar1_criterion(const std::vector<double> &r, Index n, Index d, Index parameters, const Columns &columns) {
    double fit = 0.0;
    for (Index c = 0; c < d; ++c) {
        if (!columns.kept[static_cast<std::size_t>(c)]) continue;
        double cross = 0.0, squares = 0.0;
        for (Index t = 1; t < n; ++t) {
            cross += r[at(t, d, c)] * r[at(t - 1, d, c)];
            squares += r[at(t - 1, d, c)] * r[at(t - 1, d, c)];
        }
        const double phi = squares > 0.0 ? cross / squares : 0.0;
        double innovations = 0.0;
        for (Index t = 1; t < n; ++t) {
            const double e = r[at(t, d, c)] - phi * r[at(t - 1, d, c)];
            innovations += e * e;
        }
        fit += gaussian_fit(
            std::max(innovations / static_cast<double>(n - 1), columns.floor[static_cast<std::size_t>(c)]), n - 1);
    }
    return fit + static_cast<double>(parameters + 2 * d) * std::log(static_cast<double>(n - 1));
}

namespace {

double segments_criterion(const Signal &x, const std::vector<Index> &change_points, Around around,
                          const Columns &columns) {
    const Index k = static_cast<Index>(change_points.size());
    const Index per_segment = around == Around::lines ? 2 * x.d : x.d;
    return ar1_criterion(segment_residuals(x.x, x.n, x.d, bounds_of(change_points, x.n), around), x.n, x.d,
                         (k + 1) * per_segment + k, columns);
}

}  // namespace

double walk_criterion(const std::vector<double> &steps, Index n, Index d, const std::vector<Index> &change_points,
                      const Columns &columns) {
    std::vector<Index> cuts(change_points.size());
    std::transform(change_points.begin(), change_points.end(), cuts.begin(), [](Index point) { return point - 1; });
    const std::vector<double> e = segment_residuals(steps.data(), n - 1, d, bounds_of(cuts, n - 1), Around::means);
    std::vector<double> squares(static_cast<std::size_t>(d));
    column_sums([&](Index t, Index c) { return e[at(t, d, c)] * e[at(t, d, c)]; }, n - 1, d, squares.data());
    double fit = 0.0;
    for (Index c = 0; c < d; ++c) {
        if (!columns.kept[static_cast<std::size_t>(c)]) continue;
        fit += gaussian_fit(std::max(squares[static_cast<std::size_t>(c)] / static_cast<double>(n - 1),
                                     columns.floor[static_cast<std::size_t>(c)]),
                            n - 1);
    }
    const Index k = static_cast<Index>(cuts.size());
    return fit + static_cast<double>((k + 1) * d + k + d) * std::log(static_cast<double>(n - 1));
}

namespace {

// The signal minus its least-squares polynomial in time of the given degree,
// per column: Gram-Schmidt on 1, u, u^2, ... with u = t scaled into [-1, 1].
std::vector<double> polynomial_residuals(const Signal &x, Index degree) {
    const Index n = x.n, d = x.d;
    std::vector<double> r(x.x, x.x + n * d);
    std::vector<std::vector<double>> basis;
    const double middle = static_cast<double>(n - 1) / 2.0;
    for (Index power = 0; power <= degree; ++power) {
        std::vector<double> b(static_cast<std::size_t>(n));
        for (Index t = 0; t < n; ++t) {
            const double u = (static_cast<double>(t) - middle) / std::max(middle, 1.0);
            // pow errs by less than a unit in the last place, so its first power is u itself.
            b[static_cast<std::size_t>(t)] = power == 1 ? u : std::pow(u, static_cast<double>(power));
        }
        for (const std::vector<double> &e : basis) {
            double dot = 0.0;
            for (Index t = 0; t < n; ++t) dot += b[static_cast<std::size_t>(t)] * e[static_cast<std::size_t>(t)];
            for (Index t = 0; t < n; ++t) b[static_cast<std::size_t>(t)] -= dot * e[static_cast<std::size_t>(t)];
        }
        double norm = 0.0;
        for (Index t = 0; t < n; ++t) norm += b[static_cast<std::size_t>(t)] * b[static_cast<std::size_t>(t)];
        if (norm <= 0.0) break;
        const double length = std::sqrt(norm);
        std::transform(b.begin(), b.end(), b.begin(), [length](double v) { return v / length; });
        for (Index c = 0; c < d; ++c) {
            double dot = 0.0;
            for (Index t = 0; t < n; ++t) dot += r[at(t, d, c)] * b[static_cast<std::size_t>(t)];
            for (Index t = 0; t < n; ++t) r[at(t, d, c)] -= dot * b[static_cast<std::size_t>(t)];
        }
        basis.push_back(std::move(b));
    }
    return r;
}

}  // namespace

double best_stationary(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                       const Columns &columns, bool &whole, Weighed &weighed) {
    double best = segments_criterion(x, chosen.change_points, chosen.around, columns);
    weighed[TAVRIK_MODEL_CHOSEN] = best;
    whole = false;
    for (const Around around : {Around::lines, Around::means}) {
        const Table &table = around == Around::lines ? trends : levels;
        double &least = weighed[around == Around::lines ? TAVRIK_MODEL_TRENDS : TAVRIK_MODEL_LEVELS];
        const Index most = std::min(kNullChangePoints, table.rows() - 1);
        for (Index k = 0; k <= most; ++k) {
            const double criterion = segments_criterion(x, table.change_points(k), around, columns);
            if (k == 0 || criterion < least) least = criterion;
            if (criterion < best || (k == 0 && criterion <= best)) {
                best = criterion;
                whole = k == 0;
            }
        }
    }
    // A smooth trend, a polynomial of low degree, describes a curve without change.
    static_assert(kSmoothMost - kSmoothLeast == TAVRIK_MODEL_CUBIC - TAVRIK_MODEL_QUADRATIC, "a cell per degree");
    for (Index degree = kSmoothLeast; degree <= kSmoothMost && degree < x.n - 2; ++degree) {
        const double criterion = ar1_criterion(polynomial_residuals(x, degree), x.n, x.d, (degree + 1) * x.d, columns);
        weighed[static_cast<std::size_t>(TAVRIK_MODEL_QUADRATIC + degree - kSmoothLeast)] = criterion;
        if (criterion <= best) {
            best = criterion;
            whole = true;
        }
    }
    return best;
}

namespace {

// Schwarz criterion of segments each with its own mean and, per column, its
// own innovation variance: (k + 1) d means, (k + 1) d variances and k
// positions. Dependent: x is the signal, its noise one AR(1) process per
// column across the segments (d coefficients more), its innovations from
// the second observation on. Otherwise x is the walk's steps, independent.
// Both weigh the same n - 1 observations; each parameter costs price log(n - 1).
double spread_criterion(const Signal &x, const std::vector<Index> &change_points, const Columns &columns,
                        bool dependent, double price = 1.0) {
    const Index d = x.d, k = static_cast<Index>(change_points.size());
    const std::vector<Index> bounds = bounds_of(change_points, x.n);
    const std::vector<double> r = segment_residuals(x.x, x.n, d, bounds, Around::means);
    double fit = 0.0;
    for (Index c = 0; c < d; ++c) {
        if (!columns.kept[static_cast<std::size_t>(c)]) continue;
        double cross = 0.0, squares = 0.0;
        for (Index t = 1; dependent && t < x.n; ++t) {
            cross += r[at(t, d, c)] * r[at(t - 1, d, c)];
            squares += r[at(t - 1, d, c)] * r[at(t - 1, d, c)];
        }
        const double phi = squares > 0.0 ? cross / squares : 0.0;
        for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
            const Index first = dependent ? std::max<Index>(bounds[j], 1) : bounds[j], stop = bounds[j + 1];
            double innovations = 0.0;
            for (Index t = first; t < stop; ++t) {
                const double e = r[at(t, d, c)] - (t > 0 ? phi * r[at(t - 1, d, c)] : 0.0);
                innovations += e * e;
            }
            const Index count = stop - first;
            fit += gaussian_fit(
                std::max(innovations / static_cast<double>(count), columns.floor[static_cast<std::size_t>(c)]), count);
        }
    }
    const Index observations = dependent ? x.n - 1 : x.n;
    const Index parameters = (k + 1) * 2 * d + k + (dependent ? d : 0);
    return fit + price * static_cast<double>(parameters) * std::log(static_cast<double>(observations));
}

}  // namespace

double spread_penalty(Index n, Index d) {
    return kSpreadPrice * static_cast<double>(2 * d + 1) * std::log(static_cast<double>(std::max<Index>(n - 1, 1)));
}

std::vector<Index> spread_segmentation(const Signal &x, Index min_size) {
    const Index n = x.n, d = x.d;
    const Columns columns = spread_columns(x, columns_of(x));
    // Running sums of each column and of its squares, row t holding rows 0..t-1.
    std::vector<double> sums(static_cast<std::size_t>((n + 1) * d)), squares(sums.size());
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) {
            const double v = x.x[at(t, d, c)];
            sums[at(t + 1, d, c)] = sums[at(t, d, c)] + v;
            squares[at(t + 1, d, c)] = squares[at(t, d, c)] + v * v;
        }
    // -2 log likelihood of rows a..b-1 around their means, less its constant.
    auto cost = [&](Index a, Index b) {
        const double m = static_cast<double>(b - a);
        double total = 0.0;
        for (Index c = 0; c < d; ++c) {
            if (!columns.kept[static_cast<std::size_t>(c)]) continue;
            const double mean = (sums[at(b, d, c)] - sums[at(a, d, c)]) / m;
            const double variance = (squares[at(b, d, c)] - squares[at(a, d, c)]) / m - mean * mean;
            total += m * std::log(std::max(variance, columns.floor[static_cast<std::size_t>(c)]));
        }
        return total;
    };
    return penalised_candidate_search(n, std::max<Index>(min_size, 2), spread_penalty(n, d), cost);
}

Weighed nothing_weighed() {
    Weighed weighed;
    weighed.fill(std::numeric_limits<double>::quiet_NaN());
    return weighed;
}

bool spread_fits_best(const Signal &x, const std::vector<Index> &spread, const Segmentation &chosen,
                      const Table &trends, const Table &levels, Index min_size, bool &one_spread, Weighed &weighed) {
    if (spread.empty()) return false;
    const Columns columns = columns_of(x);
    bool whole = false;
    const double criterion = spread_criterion(x, spread, spread_columns(x, columns), true, kSpreadPrice);
    weighed[TAVRIK_MODEL_SPREAD] = criterion;
    if (criterion >= best_stationary(x, chosen, trends, levels, columns, whole, weighed)) return false;
    // A walk is weighed with the same changes of mean and spread in its steps.
    const std::vector<double> steps = first_differences(x.x, x.n, x.d);
    weighed[TAVRIK_MODEL_WALK] = walk_criterion(steps, x.n, x.d, {}, columns);
    if (criterion >= weighed[TAVRIK_MODEL_WALK]) return false;
    const Signal walk{steps.data(), x.n - 1, x.d};
    weighed[TAVRIK_MODEL_WALK_SPREAD] =
        spread_criterion(walk, spread_segmentation(walk, min_size), spread_columns(walk, columns), false);
    if (criterion >= weighed[TAVRIK_MODEL_WALK_SPREAD]) return false;
    one_spread = segments_criterion(x, spread, Around::means, columns) <= criterion;
    return true;
}

Verdict judge_dependence(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                         const std::function<bool(std::vector<Index> &)> &walk_answer, Weighed &weighed) {
    const Columns columns = columns_of(x);
    bool best_is_whole = false;
    const double best = best_stationary(x, chosen, trends, levels, columns, best_is_whole, weighed);
    const std::vector<double> steps = first_differences(x.x, x.n, x.d);
    const double walk_unchanged = walk_criterion(steps, x.n, x.d, {}, columns);
    weighed[TAVRIK_MODEL_WALK] = walk_unchanged;
    // Changes fit best, and a walk without change does not beat them: the
    // walk's own changes could not undo them either way.
    if (!best_is_whole && walk_unchanged >= best) return Verdict::keep;
    std::vector<Index> walk_points;
    if (!walk_answer(walk_points)) return Verdict::keep;
    const double walk = walk_points.empty() ? walk_unchanged : walk_criterion(steps, x.n, x.d, walk_points, columns);
    if (!walk_points.empty()) weighed[TAVRIK_MODEL_WALK_CHANGES] = walk;
    if (walk < best) return walk_points.empty() ? Verdict::walk : Verdict::keep;
    return best_is_whole ? Verdict::no_change : Verdict::keep;
}

}  // namespace selection
}  // namespace tavrik
