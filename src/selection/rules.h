// The rules of the default pipeline that are numbers or small formulas: the
// segment length it asks for, the factors of its test for any change, the
// prices of a change and the slope heuristic. Each constant says where it
// comes from; docs/guide/choosing.md tells the same story for users.
#ifndef TAVRIK_SELECTION_RULES_H
#define TAVRIK_SELECTION_RULES_H

#include <cstdint>
#include <vector>

#include "runtime/interface.h"

namespace tavrik {
namespace selection {

using Index = std::int64_t;

// Observations a segment needs by default: enough that one outlier is never a
// segment, and at least, on short signals, the fewest whose line leaves a residual.
constexpr Index kDefaultMinSize = 5;
constexpr Index kShortMinSize = 3;

// kDefaultMinSize, down to kShortMinSize below 20 observations (n / 4 in
// between, so that 4 segments fit from 12 on), never above n, at least 1.
Index default_min_size(Index n);

// From this length on the automatic route is the long one: the exact route's
// time grows with the square of the length and passes a second here, the
// long route's stays below a tenth of one (bench/long_signals.py).
constexpr Index kLongSignal = TAVRIK_LONG_SIGNAL;
// Cuts binary segmentation proposes on the long route, and how far the
// refinement moves a change point: speed only.
constexpr int kCandidates = TAVRIK_LONG_CANDIDATES;
constexpr int kRadius = TAVRIK_LONG_RADIUS;
// Tables start this large when a penalty decides the number of change points.
constexpr Index kFirstTableSize = 16;
// Largest table the slope heuristic is fitted on.
constexpr Index kSlopeTableMost = 200;
// Share of the table, from its largest numbers of segments, that the slope is fitted on.
constexpr double kSlopeFitShare = 0.4;

// What a slope costs as a share of a level: 1, as the Schwarz criterion
// counts every fitted parameter alike.
constexpr double kSlopePrice = 1.0;

// The test for any change looks at this many change points at most: a bound on its work.
constexpr Index kNullChangePoints = 8;

// The evidence the test weighs, each at half of the 1 % of change-free series
// that may get a change (a union bound).
enum class Evidence { trends = 0, levels = 1 };

// The factor on the prices of the test for `evidence` at length n: the
// 99.5 % quantile, by simulation, of the least factor that keeps a series
// without change whole, the largest over independent and AR(1) noise with
// coefficients 0.25 and 0.5, made non-increasing in n; linear in log n and
// log factor between the lengths simulated, the first and last beyond them
// (`python bench/null.py calibrate` simulates the table).
double null_factor(Index n, Evidence evidence);

// The table's numbers of change points for the slope heuristic: a quarter of
// the segments the signal allows, at least 8, at most kSlopeTableMost.
Index slope_table_size(Index limit);

enum class Calibration {
    fit = detect_code(TAVRIK_DETECT_CALIBRATION, "fit"),
    jump = detect_code(TAVRIK_DETECT_CALIBRATION, "jump")
};

struct SlopeChoice {
    Index k;
    double constant;                // C of pen(D) = C (D / n) (c1 + c2 log(n / D))
    std::vector<double> criterion;  // n (risk + C shape) per number of change points
    bool fitted;                    // false: the table is too small for the fit
};

// The slope heuristic on costs[0..rows-1] (D = k + 1 segments).
SlopeChoice slope_heuristic(const std::vector<double> &costs, Index n, double c1, double c2, Calibration calibration);

}  // namespace selection
}  // namespace tavrik

#endif
