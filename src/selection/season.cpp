/*
 * Fits a periodic profile together with shifts of level, and weighs such fits by one criterion.
 * The period is chosen first, with no change points; the signal less that profile then goes to the
 * levels callback, whose table supplies the change points, and its first rows are weighed again on
 * the original signal. Each weighing fits the profile a second time with the levels taken out, so
 * that a shift of level distorts the phase means less.
 */
#include "selection/season.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "selection/noise.h"
#include "selection/rules.h"

namespace tavrik {
namespace selection {

namespace {

std::size_t at(Index t, Index d, Index c) { return static_cast<std::size_t>(t * d + c); }

// Each column's mean per phase of period, period x d; t's phase is t mod period.
std::vector<double> profile_of(const double *x, Index n, Index d, Index period) {
    // Needs 1 <= period <= n, or some phase would have no observation and a mean of 0 / 0. Counts
    // may differ between phases: n = 7 with period 3 gives 3, 2 and 2.
    std::vector<double> sums(static_cast<std::size_t>(period * d)), counts(static_cast<std::size_t>(period));
    for (Index t = 0; t < n; ++t) {
        const Index phase = t % period;
        counts[static_cast<std::size_t>(phase)] += 1.0;
        for (Index c = 0; c < d; ++c) sums[at(phase, d, c)] += x[at(t, d, c)];
    }
    for (Index phase = 0; phase < period; ++phase)
        for (Index c = 0; c < d; ++c) sums[at(phase, d, c)] /= counts[static_cast<std::size_t>(phase)];
    return sums;
}

void subtract_profile(std::vector<double> &r, Index n, Index d, Index period, const std::vector<double> &profile) {
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) r[at(t, d, c)] -= profile[at(t % period, d, c)];
}

std::vector<Index> bounds_of(const std::vector<Index> &change_points, Index n) {
    std::vector<Index> bounds{0};
    bounds.insert(bounds.end(), change_points.begin(), change_points.end());
    bounds.push_back(n);
    return bounds;
}

}  // namespace

// The floor of 1 makes the price 0 for n up to 2, where log(n - 1) is not finite.
double seasonal_penalty(Index n, Index d) {
    return kSeasonalPrice * static_cast<double>(d + 1) * std::log(static_cast<double>(std::max<Index>(n - 1, 1)));
}

std::vector<double> deseasonalised(const Signal &x, Index period) {
    std::vector<double> r(x.x, x.x + x.n * x.d);
    subtract_profile(r, x.n, x.d, period, profile_of(x.x, x.n, x.d, period));
    return r;
}

Index seasonal_period(const Signal &x, const Columns &columns) {
    Index best_period = 1;
    double best = x.n < 3 ? 0.0 : seasonal_criterion(x, 1, {}, columns);
    const auto weigh = [&](Index period) {
        // Three full cycles are required: n = 36 admits periods up to 12, and below n = 6 only
        // period 1 remains.
        if (period > x.n / 3) return;
        const double criterion = seasonal_criterion(x, period, {}, columns);
        // Periods arrive in ascending order, so the strict comparison leaves ties with the
        // shorter.
        if (criterion < best) best_period = period, best = criterion;
    };
    for (Index period = 2; period <= kShortPeriods; ++period) weigh(period);
    std::for_each(kLongPeriods.begin(), kLongPeriods.end(), weigh);
    return best_period;
}

double seasonal_criterion(const Signal &x, Index period, const std::vector<Index> &change_points,
                          const Columns &columns) {
    const Index n = x.n, d = x.d, k = static_cast<Index>(change_points.size());
    const std::vector<Index> bounds = bounds_of(change_points, n);
    // The levels: x less its profile, less the means of its segments.
    const std::vector<double> remainder = deseasonalised(x, period);
    const std::vector<double> around = segment_residuals(remainder.data(), n, d, bounds, Around::means);
    // x less the levels, whose profile is then taken out.
    std::vector<double> r(x.x, x.x + n * d);
    // remainder - around is the segment's level: a value of 10 with profile 3 and segment mean 5
    // has remainder 7 and residual 2, so 5 is taken off x before the profile is fitted again.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] -= remainder[i] - around[i];
    subtract_profile(r, n, d, period, profile_of(r.data(), n, d, period));
    // The second term is k times seasonal_penalty. n must be at least 3, which both callers see
    // to.
    return ar1_criterion(r, n, d, period * d + 1, columns) +
           kSeasonalPrice * static_cast<double>(k * d + k) * std::log(static_cast<double>(n - 1));
}

SeasonalAnswer seasonal_answer(const Signal &x, Index period, const std::function<Table(const Signal &)> &levels) {
    const Columns columns = columns_of(x);
    SeasonalAnswer out;
    out.period = period;
    const std::vector<double> remainder = deseasonalised(x, out.period);
    out.table = levels(Signal{remainder.data(), x.n, x.d});
    // Too short for an AR(1) fit beside the profile: the table alone.
    const Index most = x.n < 3 ? -1 : std::min(kNullChangePoints, out.table.rows() - 1);
    for (Index k = 0; k <= most; ++k) {
        out.criterion.push_back(seasonal_criterion(x, out.period, out.table.change_points(k), columns));
        // Row 0 is compared with itself and stays; a later row must weigh strictly less, so ties
        // go to fewer changes.
        if (out.criterion[static_cast<std::size_t>(k)] < out.criterion[static_cast<std::size_t>(out.k)]) out.k = k;
    }
    return out;
}

}  // namespace selection
}  // namespace tavrik
