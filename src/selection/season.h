// A seasonal profile with changes of level in what it leaves: each column
// one mean per phase of a period found from the data (of the calendar's
// periods up to n / 3, the one whose profile weighs least), then the
// levels' table of the remainder (the signal less its profile) and, of its
// rows, the one whose profile and levels, fitted together, weigh least. All
// weighed by the Gaussian AR(1) Schwarz criterion of dependence.h, every
// profile value and the period counted as parameters.
#ifndef TAVRIK_SELECTION_SEASON_H
#define TAVRIK_SELECTION_SEASON_H

#include <array>
#include <functional>
#include <vector>

#include "selection/dependence.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// The periods tried, those of the calendar: every period up to a day of
// hours (4 quarters, 7 days, 12 months, 24 hours among them), then half-hours
// and quarter-hours a day, weeks a year, minutes an hour, hours and
// half-hours a week, days a year. Not every period up to n / 3: equal
// segments alternating between levels are periodic too (99 alternating
// steps of 100 observations weigh less as a profile of period 200 than as
// their changes), and users read those as changes.
constexpr Index kShortPeriods = 24;
constexpr std::array<Index, 7> kLongPeriods = {48, 52, 60, 96, 168, 336, 365};

// The factor on the Schwarz price of the seasonal model's changes (their
// level shifts and positions; the profile and the period at log(n - 1)
// each), as kSpreadPrice for the spread model: the least of 1, 1.25, 1.5
// and 2 that keeps changes out of change-free seasonal series (period 12,
// amplitude 3; white, AR(0.25), AR(0.5) noise; 100 to 2,000 observations,
// 200 series each) within 0.5 % (bench/null.py models; at 1: up to 24 %).
constexpr double kSeasonalPrice = 2.0;

// Its price of a change: kSeasonalPrice (d + 1) log(n - 1).
double seasonal_penalty(Index n, Index d);

// The period of x's profile: of 1 (the mean alone, no season) and the
// calendar's periods up to n / 3, the one whose profile weighs least, ties
// to the shorter.
Index seasonal_period(const Signal &x, const Columns &columns);

// x less each column's mean per phase of period (row-major n x d).
std::vector<double> deseasonalised(const Signal &x, Index period);

// The Schwarz criterion of a profile of period with levels between
// change_points, fitted by one round of backfitting (the levels of x less
// its profile, then the profile of x less those levels), AR(1) noise per
// column: period d profile values and the period itself as parameters, and
// k d level shifts and k positions at kSeasonalPrice.
double seasonal_criterion(const Signal &x, Index period, const std::vector<Index> &change_points,
                          const Columns &columns);

struct SeasonalAnswer {
    Index period = 0;
    Table table;                    // the remainder's levels table
    Index k = 0;                    // its row that weighs least
    std::vector<double> criterion;  // per row weighed, up to kNullChangePoints change points
};

// The model's answer on x with the profile of period; levels(r) is the
// levels' table the route makes of a signal r. May allocate (std::bad_alloc).
SeasonalAnswer seasonal_answer(const Signal &x, Index period, const std::function<Table(const Signal &)> &levels);

}  // namespace selection
}  // namespace tavrik

#endif
