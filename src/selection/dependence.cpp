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

namespace {

// The price of `parameters` fitted parameters on `observations` rows of d
// columns: log(observations) each, times v / (v - p - 1) for the v values
// weighed (observations times d), the small-sample factor of the corrected
// AIC (Hurvich and Tsai 1989): parameters grow dear where the values are few
// (infinitely so at p + 1 or fewer), the factor near 1 on long signals.
// Without it, change-free random walks and AR(0.9) noise of 20 to 100
// observations are cut in up to half the series (bench/null.py rates).
double price(Index parameters, Index observations, Index d) {
    const double p = static_cast<double>(parameters), values = static_cast<double>(observations * d);
    if (values - p - 1.0 <= 0.0) return std::numeric_limits<double>::infinity();
    return p * std::log(static_cast<double>(observations)) * (values / (values - p - 1.0));
}

// The AR(1) coefficient of column c of residuals r (n x d, row-major): least
// squares of each residual on the one before.
double ar1_coefficient(const std::vector<double> &r, Index n, Index d, Index c) {
    double cross = 0.0, squares = 0.0;
    for (Index t = 1; t < n; ++t) {
        cross += r[at(t, d, c)] * r[at(t - 1, d, c)];
        squares += r[at(t - 1, d, c)] * r[at(t - 1, d, c)];
    }
    return squares > 0.0 ? cross / squares : 0.0;
}

// Criterion of residuals r whose fit has `parameters` parameters, the noise one
// AR(1) process per column of coefficient phi[c] (its coefficient and variance counted).
double ar1_fit(const std::vector<double> &r, const std::vector<double> &phi, Index n, Index d, Index parameters,
               const Columns &columns) {
    double fit = 0.0;
    for (Index c = 0; c < d; ++c) {
        if (!columns.kept[static_cast<std::size_t>(c)]) continue;
        double innovations = 0.0;
        for (Index t = 1; t < n; ++t) {
            const double e = r[at(t, d, c)] - phi[static_cast<std::size_t>(c)] * r[at(t - 1, d, c)];
            innovations += e * e;
        }
        fit += gaussian_fit(
            std::max(innovations / static_cast<double>(n - 1), columns.floor[static_cast<std::size_t>(c)]), n - 1);
    }
    return fit + price(parameters + 2 * d, n - 1, d);
}

}  // namespace

// Each column's coefficient fitted to the residuals r given.
double ar1_criterion(const std::vector<double> &r, Index n, Index d, Index parameters, const Columns &columns) {
    std::vector<double> phi(static_cast<std::size_t>(d));
    for (Index c = 0; c < d; ++c) phi[static_cast<std::size_t>(c)] = ar1_coefficient(r, n, d, c);
    return ar1_fit(r, phi, n, d, parameters, columns);
}

namespace {

// Solves a z = b in place for a symmetric positive definite a of half-bandwidth
// w, stored by rows of its upper band (a[i (w + 1) + j - i] for i <= j <= i + w),
// by Cholesky's factorisation in place. False when a pivot is not positive.
bool solve_banded(std::vector<double> &a, std::vector<double> &b, Index w) {
    const Index p = static_cast<Index>(b.size());
    auto u = [&](Index i, Index j) -> double & { return a[static_cast<std::size_t>(i * (w + 1) + j - i)]; };
    for (Index i = 0; i < p; ++i)
        for (Index j = i; j <= std::min(i + w, p - 1); ++j) {
            double v = u(i, j);
            for (Index k = std::max<Index>(0, j - w); k < i; ++k) v -= u(k, i) * u(k, j);
            if (j == i) {
                if (!(v > 0.0)) return false;
                u(i, i) = std::sqrt(v);
            } else {
                u(i, j) = v / u(i, i);
            }
        }
    for (Index i = 0; i < p; ++i) {
        double v = b[static_cast<std::size_t>(i)];
        for (Index k = std::max<Index>(0, i - w); k < i; ++k) v -= u(k, i) * b[static_cast<std::size_t>(k)];
        b[static_cast<std::size_t>(i)] = v / u(i, i);
    }
    for (Index i = p - 1; i >= 0; --i) {
        double v = b[static_cast<std::size_t>(i)];
        for (Index j = i + 1; j <= std::min(i + w, p - 1); ++j) v -= u(i, j) * b[static_cast<std::size_t>(j)];
        b[static_cast<std::size_t>(i)] = v / u(i, i);
    }
    return true;
}

// Rounds of the joint fit of the segments' levels or lines and the noise's AR(1)
// coefficient.
constexpr int kJointRounds = 4;

// Column c of x fitted by levels or lines between bounds jointly with its AR(1)
// coefficient, by conditional least squares: the regression on the quasi-differences
// x_t - phi x_(t-1) given phi, phi from its residuals, kJointRounds times from the
// plain least-squares fit. r holds that fit's residuals on entry and the joint
// fit's on return; the coefficient they were fitted with is returned. Fitted after
// the segments instead, the noise is charged for every jump between the segments'
// means, and a fit with more changes can weigh far more than one with fewer.
double fit_jointly(const Signal &x, const std::vector<Index> &bounds, Around around, Index c, std::vector<double> &r) {
    const Index n = x.n, d = x.d, per = around == Around::lines ? 2 : 1, w = 2 * per - 1;
    const std::size_t segments = bounds.size() - 1;
    const Index p = static_cast<Index>(segments) * per;
    const auto y = [&](Index t) { return x.x[at(t, d, c)]; };
    // Observation t's time in segment j, centred on the segment's middle.
    const auto centred = [&](std::size_t j, Index t) {
        return static_cast<double>(t - bounds[j]) - static_cast<double>(bounds[j + 1] - bounds[j] - 1) / 2.0;
    };
    // Per segment, sums over its rows t whose t - 1 lies in it too (all but its first):
    // the rows' count, of the centred time u_t and its square, of x_t, x_(t-1), u_t x_t
    // and u_t x_(t-1). Those rows' quasi-differenced regressors are 1 - phi and
    // (1 - phi) u_t + phi, so every round's normal equations follow from these sums.
    struct Interior {
        double count = 0.0, time = 0.0, squares = 0.0, now = 0.0, before = 0.0, time_now = 0.0, time_before = 0.0;
    };
    std::vector<Interior> interior(segments);
    for (std::size_t j = 0; j < segments; ++j) {
        Interior &sums = interior[j];
        for (Index t = bounds[j] + 1; t < bounds[j + 1]; ++t) {
            const double u = centred(j, t);
            sums.count += 1.0;
            sums.time += u;
            sums.squares += u * u;
            sums.now += y(t);
            sums.before += y(t - 1);
            sums.time_now += u * y(t);
            sums.time_before += u * y(t - 1);
        }
    }
    double phi = ar1_coefficient(r, n, d, c);
    std::vector<double> normal, coefficients;
    const auto cell = [&](Index i, Index j) -> double & {
        return normal[static_cast<std::size_t>(i * (w + 1) + j - i)];
    };
    for (int round = 0; round < kJointRounds; ++round) {
        const double trial = ar1_coefficient(r, n, d, c), g = 1.0 - trial;
        normal.assign(static_cast<std::size_t>(p * (w + 1)), 0.0);
        coefficients.assign(static_cast<std::size_t>(p), 0.0);
        for (std::size_t j = 0; j < segments; ++j) {
            const Interior &sums = interior[j];
            const Index level = static_cast<Index>(j) * per;
            const double differences = sums.now - trial * sums.before;
            cell(level, level) += g * g * sums.count;
            coefficients[static_cast<std::size_t>(level)] += g * differences;
            if (per == 2) {
                cell(level, level + 1) += g * (g * sums.time + trial * sums.count);
                cell(level + 1, level + 1) +=
                    g * g * sums.squares + 2.0 * g * trial * sums.time + trial * trial * sums.count;
                coefficients[static_cast<std::size_t>(level + 1)] +=
                    g * (sums.time_now - trial * sums.time_before) + trial * differences;
            }
            if (j == 0) continue;
            // The segment's first row: its own regressors less trial times the previous segment's.
            const Index t = bounds[j], base = level - per;
            double row[4];
            for (Index q = 0; q < per; ++q) {
                row[q] = -trial * (q == 0 ? 1.0 : centred(j - 1, t - 1));
                row[per + q] = q == 0 ? 1.0 : centred(j, t);
            }
            const double z = y(t) - trial * y(t - 1);
            for (Index a = 0; a < 2 * per; ++a) {
                coefficients[static_cast<std::size_t>(base + a)] += row[a] * z;
                for (Index b = a; b < 2 * per; ++b) cell(base + a, base + b) += row[a] * row[b];
            }
        }
        if (!solve_banded(normal, coefficients, w)) break;
        for (std::size_t j = 0; j < segments; ++j) {
            const Index level = static_cast<Index>(j) * per;
            for (Index t = bounds[j]; t < bounds[j + 1]; ++t) {
                double fitted = coefficients[static_cast<std::size_t>(level)];
                if (per == 2) fitted += coefficients[static_cast<std::size_t>(level + 1)] * centred(j, t);
                r[at(t, d, c)] = y(t) - fitted;
            }
        }
        phi = trial;
    }
    return phi;
}

double segments_criterion(const Signal &x, const std::vector<Index> &change_points, Around around,
                          const Columns &columns) {
    const Index k = static_cast<Index>(change_points.size());
    const Index per_segment = around == Around::lines ? 2 * x.d : x.d;
    const std::vector<Index> bounds = bounds_of(change_points, x.n);
    std::vector<double> r = segment_residuals(x.x, x.n, x.d, bounds, around);
    std::vector<double> phi(static_cast<std::size_t>(x.d));
    for (Index c = 0; c < x.d; ++c)
        if (columns.kept[static_cast<std::size_t>(c)])
            phi[static_cast<std::size_t>(c)] = fit_jointly(x, bounds, around, c, r);
    return ar1_fit(r, phi, x.n, x.d, (k + 1) * per_segment + k, columns);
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
    return fit + price((k + 1) * d + k + d, n - 1, d);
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
// Both weigh the same n - 1 observations; the parameters cost scale times their price().
double spread_criterion(const Signal &x, const std::vector<Index> &change_points, const Columns &columns,
                        bool dependent, double scale = 1.0) {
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
    return fit + scale * price(parameters, observations, d);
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
    // Every stationary description has as many parameters as values or more: none is weighed against the changes.
    if (!std::isfinite(best)) return Verdict::keep;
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
