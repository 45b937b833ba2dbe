// The default pipeline: a raw signal in, the chosen change points out.
// Standardise, remove gross outliers, segment the levels (a kernel, binary
// segmentation or a grid of least squares) and the trends (a line in time
// per segment), test for any change at all, choose the number of change
// points by the Schwarz criterion at the measured noise (or the slope
// heuristic) and keep the levels or the trends, whichever is cheaper. Long
// signals take the candidate route (candidates/candidate_search.h).
#ifndef TAVRIK_SELECTION_DETECT_H
#define TAVRIK_SELECTION_DETECT_H

#include <vector>

#include "candidates/candidate_search.h"
#include "selection/rules.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

enum class Method { kernel = 0, binseg = 1, restricted = 2 };
// spread is an answer only: the segments' means and variances (dependence.h).
enum class Representation { automatic = 0, levels = 1, trends = 2, differences = 3, spread = 4 };
enum class Route { automatic = 0, exact = 1, long_signal = 2 };
enum class Rule { bic = 0, slope = 1 };
enum class Noise { long_run = 0, differences = 1 };

struct Options {
    Method method = Method::kernel;
    bool scale = true;
    Kernel kernel = Kernel::gaussian;
    const double *param = nullptr;  // the kernel's parameter; null: the median heuristic (alpha 1)
    Index min_size = 0;             // 0: default_min_size
    Representation representation = Representation::automatic;
    Route route = Route::automatic;
    Rule rule = Rule::bic;
    Noise noise = Noise::long_run;
    Index refine = 1;
    int threads = 1;
    Calibration calibration = Calibration::fit;
    double c1 = 5.0, c2 = 2.0;  // Lebarbier's constants for the Gaussian mean model
};

struct Answer {
    Table table;                      // the table the choice was read from
    Index k = 0;                      // the number of change points chosen
    std::vector<Index> change_points; // the signal's (for differences, one more than the table's)
    Representation representation = Representation::levels;
    double penalty = 0.0;             // per change point, or the slope rule's constant
    std::vector<double> criterion;    // the penalised cost the choice minimises, per row
    bool long_route = false;
    std::vector<double> parameter;    // the kernel's parameter used (empty for least squares)
};

enum class Outcome { done, invalid, cancelled, slope_table_too_small };

// The caller's outputs (see Call_Detect in tavrik.h).
struct Outputs {
    int *chosen;
    double *penalty;
    int *change_points;
    double *costs;
    double *criterion;
    int *table;
    double *parameter;
};

// The options array of Call_Detect (codes at the TAVRIK_DETECT_* positions),
// param and shape; false when a code is out of range.
bool options_from(const int *codes, const double *param, const double *shape, Options &out);

// The answer into the caller's outputs, rows and cells up to max_rows.
void write_answer(const Answer &answer, Index d, Index max_rows, const Outputs &out);

// Options checked against a signal of n x d: false when out of range.
bool valid_options(const Options &options, Index n, Index d);

// X row-major n x d, finite. Writes out only when done.
Outcome detect(const double *X, Index n, Index d, const Options &options, const candidates::Control &control,
               Answer &out);

}  // namespace selection
}  // namespace tavrik

#endif
