#include "selection/dependence.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "runtime/numpy_sums.h"
#include "selection/prepare.h"
#include "selection/rules.h"

namespace tavrik {
namespace selection {

namespace {

// Below this share of a column's variance around one line a fit is exact to
// rounding: the machine epsilon keeps a perfect fit's likelihood finite and
// the comparison free of the signal's unit.
constexpr double kExactFit = 0x1p-52;
constexpr double kTwoPi = 6.283185307179586;

std::size_t at(Index t, Index d, Index c) { return static_cast<std::size_t>(t * d + c); }

std::vector<Index> bounds_of(const std::vector<Index> &change_points, Index n) {
    std::vector<Index> bounds{0};
    bounds.insert(bounds.end(), change_points.begin(), change_points.end());
    bounds.push_back(n);
    return bounds;
}

// What the columns contribute: the least variance a fit is credited with,
// and whether a column is left out (exactly a line, it tells no model apart).
struct Columns {
    std::vector<double> floor;
    std::vector<bool> kept;
};

Columns columns_of(const Signal &x) {
    const std::vector<double> line = segment_residuals(x.x, x.n, x.d, {0, x.n}, Around::lines);
    std::vector<double> squares(static_cast<std::size_t>(x.d));
    column_sums([&](Index t, Index c) { return line[at(t, x.d, c)] * line[at(t, x.d, c)]; }, x.n, x.d,
                squares.data());
    Columns out{std::vector<double>(squares.size()), std::vector<bool>(squares.size())};
    for (std::size_t c = 0; c < squares.size(); ++c) {
        out.floor[c] = kExactFit * (squares[c] / static_cast<double>(x.n));
        out.kept[c] = squares[c] > 0.0;
    }
    return out;
}

// (n - 1) (log(2 pi s2) + 1): -2 log likelihood of n - 1 Gaussian values of variance s2.
double gaussian_fit(double variance, Index count) {
    return static_cast<double>(count) * (std::log(kTwoPi * variance) + 1.0);
}

// Schwarz criterion of residuals r (n x d, row-major) whose fit has `parameters`
// parameters, the noise one AR(1) process per column (its coefficient and variance counted).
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
        fit += gaussian_fit(std::max(innovations / static_cast<double>(n - 1), columns.floor[static_cast<std::size_t>(c)]),
                            n - 1);
    }
    return fit + static_cast<double>(parameters + 2 * d) * std::log(static_cast<double>(n - 1));
}

double segments_criterion(const Signal &x, const std::vector<Index> &change_points, Around around,
                          const Columns &columns) {
    const Index k = static_cast<Index>(change_points.size());
    const Index per_segment = around == Around::lines ? 2 * x.d : x.d;
    return ar1_criterion(segment_residuals(x.x, x.n, x.d, bounds_of(change_points, x.n), around), x.n, x.d,
                         (k + 1) * per_segment + k, columns);
}

// Schwarz criterion of the random walk: the n - 1 steps of the signal
// independent Gaussian around the means of their segments, cut where the
// signal's change_points are (one variance per column).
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

}  // namespace

Verdict judge_dependence(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                         const std::function<bool(std::vector<Index> &)> &walk_answer) {
    const Columns columns = columns_of(x);
    double best = segments_criterion(x, chosen.change_points, chosen.around, columns);
    bool best_is_whole = false;
    for (const Around around : {Around::lines, Around::means}) {
        const Table &table = around == Around::lines ? trends : levels;
        const Index most = std::min(kNullChangePoints, table.rows() - 1);
        for (Index k = 0; k <= most; ++k) {
            const double criterion = segments_criterion(x, table.change_points(k), around, columns);
            // Ties to no change.
            if (criterion < best || (k == 0 && criterion <= best)) {
                best = criterion;
                best_is_whole = k == 0;
            }
        }
    }
    const std::vector<double> steps = first_differences(x.x, x.n, x.d);
    const double walk_unchanged = walk_criterion(steps, x.n, x.d, {}, columns);
    // Changes fit best, and a walk without change does not beat them: the
    // walk's own changes could not undo them either way.
    if (!best_is_whole && walk_unchanged >= best) return Verdict::keep;
    std::vector<Index> walk_points;
    if (!walk_answer(walk_points)) return Verdict::keep;
    const double walk =
        walk_points.empty() ? walk_unchanged : walk_criterion(steps, x.n, x.d, walk_points, columns);
    if (walk < best) return walk_points.empty() ? Verdict::walk : Verdict::keep;
    return best_is_whole ? Verdict::no_change : Verdict::keep;
}

}  // namespace selection
}  // namespace tavrik
