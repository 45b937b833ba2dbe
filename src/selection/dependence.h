// Whether dependent noise explains a choice's change points better than the
// changes do, by the Schwarz criterion of Gaussian likelihoods of the same
// observations (the second to the last, given the first), each price times
// the corrected AIC's small-sample factor: the changes' segments (levels or
// lines) with AR(1) noise per column fitted jointly with them, among them the
// rows of the test for any change's tables, against a random walk (the
// first differences independent around the means of their own segments).
// Wandering series, whose levels a segmentation would follow step by step,
// are then left whole; so are series whose dependence alone fits better
// than any change.
#ifndef TAVRIK_SELECTION_DEPENDENCE_H
#define TAVRIK_SELECTION_DEPENDENCE_H

#include <array>
#include <functional>
#include <vector>

#include "selection/noise.h"
#include "tavrik.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// Signals shorter than this are not judged: next to their fit, an AR(1)
// coefficient and a variance per column are too many parameters for them.
constexpr Index kDependenceShortest = 12;

enum class Verdict {
    keep,       // the change points stand
    no_change,  // a line or a constant with dependent noise fits best
    walk,       // the random walk fits best
};

// The answer's segmentation: change points and what each segment fits.
struct Segmentation {
    std::vector<Index> change_points;
    Around around;
};

// The criterion of each model of TAVRIK_MODEL_LIST weighed, NaN for the others.
using Weighed = std::array<double, TAVRIK_MODELS>;
Weighed nothing_weighed();

// x the segmented signal; chosen the answer; trends and levels the test's
// tables, read up to kNullChangePoints change points. walk_answer(points)
// gives the change points of the first differences' answer, in the
// signal's indexing (false: it has none to give, and the answer stands); it
// is asked only when the verdict depends on them. May allocate (std::bad_alloc).
// Every criterion it computes goes into weighed.
Verdict judge_dependence(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                         const std::function<bool(std::vector<Index> &)> &walk_answer, Weighed &weighed);

// What the columns contribute: the least variance a fit is credited with,
// and whether a column is left out (exactly a line, it tells no model apart).
struct Columns {
    std::vector<double> floor;
    std::vector<bool> kept;
};
// Each column's floor a share of its variance around one line (exact to rounding below it).
Columns columns_of(const Signal &x);
// The columns as the segment models with their own variances weigh them: no
// segment's variance below the rounding's either (q^2 / 12, q the least gap between two values).
Columns spread_columns(const Signal &x, const Columns &columns);

// count (log(2 pi s2) + 1): -2 log likelihood of count Gaussian values of variance s2.
double gaussian_fit(double variance, Index count);
// Schwarz criterion of residuals r (n x d, row-major) whose fit has `parameters`
// parameters, the noise one AR(1) process per column (its coefficient and variance
// counted), each parameter at log(n - 1) times the corrected AIC's small-sample
// factor v / (v - p - 1), v = (n - 1) d the values weighed (infinite at v <= p + 1).
double ar1_criterion(const std::vector<double> &r, Index n, Index d, Index parameters, const Columns &columns);
// Schwarz criterion of the random walk: the n - 1 steps of the signal
// independent Gaussian around the means of their segments, cut where the
// signal's change_points are (one variance per column).
double walk_criterion(const std::vector<double> &steps, Index n, Index d, const std::vector<Index> &change_points,
                      const Columns &columns);
// The least criterion of the stationary candidates, the chosen segmentation,
// every row of the test's tables and the smooth trends; whole says a
// description without change attains it (ties go to no change).
double best_stationary(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                       const Columns &columns, bool &whole, Weighed &weighed);

// Signals shorter than this are not weighed for changes of spread: a
// variance per segment from fewer observations lets too many change-free
// series through (bench/null.py rates).
constexpr Index kSpreadShortest = 100;
// Nor longer ones than this: the spread model's search, O(n d log n) with a
// logarithm per cost, would double the long route's time at 10^6 (speed only).
constexpr Index kSpreadLongest = 100000;

// The factor on the Schwarz price of the spread model's parameters when it is
// weighed against the others: the least of 1, 1.125, 1.25 and 1.5 that keeps
// its false alarms on change-free white, AR(0.25) and AR(0.5) noise of 100 to
// 2,000 observations within 0.5 % (simulated, 400 series each).
constexpr double kSpreadPrice = 1.25;

// Changes of mean and spread together: the segmentation, each segment at
// least min_size long, that minimises the Schwarz criterion of independent
// Gaussian segments each with its own mean and variance per column (2d + 1
// parameters a change, kSpreadPrice log(n - 1) each), by a pruned exact search over the
// cuts binary segmentation proposes (up to kCandidates), each change point
// then moved to its best place within kRadius. O(n d log n) on the whole. n >= 2.
std::vector<Index> spread_segmentation(const Signal &x, Index min_size);
// Its price of a change: kSpreadPrice (2d + 1) log(n - 1), as the criterion weighs it.
double spread_penalty(Index n, Index d);

// Whether that segmentation, weighed as the others are (its segments' means
// and innovation variances with AR(1) noise per column), fits better than
// every stationary candidate (the chosen segmentation, the test's rows), than
// a random walk without change and than a walk whose steps change in mean and
// spread (their own such segmentation, min_size long). False when it holds no
// change. one_spread then says whether the same change points with one
// variance per column (levels) weigh no more: the changes are of mean alone.
// Every criterion it computes goes into weighed.
bool spread_fits_best(const Signal &x, const std::vector<Index> &spread, const Segmentation &chosen,
                      const Table &trends, const Table &levels, Index min_size, bool &one_spread, Weighed &weighed);

}  // namespace selection
}  // namespace tavrik

#endif
