/*
 * Weighs two further models against a running bar, the least criterion so far, and fills the
 * answer with the last one to get below it. The stationary candidates and the walk come first
 * because the bar is taken from their entries. Criteria are recorded in weighed even for a model
 * that loses, while out changes only on a win.
 */
#include "selection/more_models.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "selection/covariance.h"
#include "selection/prepare.h"
#include "selection/season.h"

namespace tavrik {
namespace selection {

MoreModel weigh_more_models(const Signal &x, Index min_size, const Segmentation &chosen, const Table &trends,
                            const Table &levels, const std::function<Table(const Signal &)> &level_table,
                            Weighed &weighed, MoreAnswer &out) {
    // Outside these lengths both weighed and out stay untouched.
    if (x.n < kSpreadShortest || x.n > kSpreadLongest) return MoreModel::none;
    const Columns columns = columns_of(x);
    bool whole = false;
    best_stationary(x, chosen, trends, levels, columns, whole, weighed);
    // A walk weighed earlier is kept; otherwise it is computed now, before the bar is taken, so
    // that it counts there.
    if (std::isnan(weighed[TAVRIK_MODEL_WALK]))
        weighed[TAVRIK_MODEL_WALK] = walk_criterion(first_differences(x.x, x.n, x.d), x.n, x.d, {}, columns);
    // The bar: the least criterion weighed so far (NaN, not weighed, never less).
    double bar = std::accumulate(weighed.begin(), weighed.end(), weighed[TAVRIK_MODEL_CHOSEN],
                                 [](double least, double criterion) { return criterion < least ? criterion : least; });
    MoreModel model = MoreModel::none;
    // Weighed where a profile beats the mean alone: the remainder's table is made only then.
    const Index period = seasonal_period(x, columns);
    if (period > 1) {
        SeasonalAnswer seasonal = seasonal_answer(x, period, level_table);
        const double least = seasonal.criterion[static_cast<std::size_t>(seasonal.k)];
        weighed[TAVRIK_MODEL_SEASONAL] = least;
        if (least < bar) {
            // The covariance model must now beat this too: with a bar of 100 and a seasonal 90, a
            // covariance criterion of 95 loses.
            bar = least;
            model = MoreModel::seasonal;
            // Read before the next line moves the table away.
            out.change_points = seasonal.table.change_points(seasonal.k);
            out.table = std::move(seasonal.table);
            out.criterion = std::move(seasonal.criterion);
            out.penalty = seasonal_penalty(x.n, x.d);
        }
    }
    if (x.d >= 2 && x.d <= kCovarianceWidest) {
        std::vector<Index> points = covariance_segmentation(x, min_size);
        // Without change points the covariance entry of weighed is left as it was.
        if (!points.empty()) {
            const Columns floored = spread_columns(x, columns);
            const double criterion = covariance_criterion(x, points, floored, kCovariancePrice);
            weighed[TAVRIK_MODEL_COVARIANCE] = criterion;
            // Both criteria use the same floored columns and price, so they differ only by the
            // change points.
            if (criterion < bar && criterion < covariance_criterion(x, {}, floored, kCovariancePrice)) {
                model = MoreModel::covariance;
                out.change_points = std::move(points);
                out.table = levels;
                // A seasonal win above may have left its own criteria here.
                out.criterion.clear();
                out.penalty = covariance_penalty(x.n, x.d);
            }
        }
    }
    return model;
}

}  // namespace selection
}  // namespace tavrik
