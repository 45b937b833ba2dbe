// The models weighed after the changes of spread and the dependence check: a
// seasonal profile with levels in what it leaves (season.h) and, for 2 to
// kCovarianceWidest columns, changes of covariance (covariance.h). One takes
// the answer when its criterion lies below every criterion weighed before
// (the stationary candidates, the walk, and whatever else was weighed) and
// below the other's; the covariance model must also beat its own segments
// without change.
#ifndef TAVRIK_SELECTION_MORE_MODELS_H
#define TAVRIK_SELECTION_MORE_MODELS_H

#include <functional>
#include <vector>

#include "selection/dependence.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

enum class MoreModel { none, seasonal, covariance };

struct MoreAnswer {
    Table table;  // seasonal: the remainder's levels; covariance: the signal's levels
    std::vector<Index> change_points;
    std::vector<double> criterion;  // seasonal: per row weighed
    double penalty = 0.0;           // the price of a change
};

// chosen, trends and levels as for judge_dependence; level_table(r) the
// levels' table the route makes of a signal r (kNullChangePoints rows at
// least). Weighed for kSpreadShortest <= n <= kSpreadLongest. May allocate.
MoreModel weigh_more_models(const Signal &x, Index min_size, const Segmentation &chosen, const Table &trends,
                            const Table &levels, const std::function<Table(const Signal &)> &level_table,
                            Weighed &weighed, MoreAnswer &out);

}  // namespace selection
}  // namespace tavrik

#endif
