// The default pipeline: a raw signal in, the chosen change points out.
// Standardise, remove gross outliers, segment the levels (a kernel, binary
// segmentation or a grid of least squares) and the trends (a line in time
// per segment), test for any change at all, choose the number of change
// points by the Schwarz criterion at the measured noise (or the slope
// heuristic) and keep the levels or the trends, whichever is cheaper; then
// weigh changes of mean and spread, smooth trends, dependent noise and a
// walk by one Gaussian Schwarz criterion (dependence.h), then a seasonal
// profile and changes of covariance (more_models.h). Long signals take
// the candidate route (candidates/candidate_search.h).
#ifndef TAVRIK_SELECTION_DETECT_H
#define TAVRIK_SELECTION_DETECT_H

#include <vector>

#include "candidates/candidate_search.h"
#include "runtime/interface.h"
#include "selection/dependence.h"
#include "selection/rules.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// The codes of Call_Detect's options, by their names in tavrik.h.
enum class Method {
    kernel = detect_code(TAVRIK_DETECT_METHOD, "kernel"),
    binseg = detect_code(TAVRIK_DETECT_METHOD, "binseg"),
    restricted = detect_code(TAVRIK_DETECT_METHOD, "restricted")
};
enum class Representation {
    automatic = detect_code(TAVRIK_DETECT_REPRESENTATION, "auto"),
    levels = detect_code(TAVRIK_DETECT_REPRESENTATION, "levels"),
    trends = detect_code(TAVRIK_DETECT_REPRESENTATION, "trends"),
    differences = detect_code(TAVRIK_DETECT_REPRESENTATION, "differences"),
    // Changes of mean and spread: each segment its own mean and variance (dependence.h).
    spread = detect_code(TAVRIK_DETECT_REPRESENTATION, "spread"),
    // A periodic profile, then levels in what it leaves (season.h).
    seasonal = detect_code(TAVRIK_DETECT_REPRESENTATION, "seasonal"),
    // Each segment its own mean vector and covariance (covariance.h).
    covariance = detect_code(TAVRIK_DETECT_REPRESENTATION, "covariance")
};
enum class Route {
    automatic = detect_code(TAVRIK_DETECT_ROUTE, "auto"),
    exact = detect_code(TAVRIK_DETECT_ROUTE, "exact"),
    long_signal = detect_code(TAVRIK_DETECT_ROUTE, "long")
};
enum class Rule { bic = detect_code(TAVRIK_DETECT_RULE, "bic"), slope = detect_code(TAVRIK_DETECT_RULE, "slope") };
enum class Noise {
    long_run = detect_code(TAVRIK_DETECT_NOISE, "long_run"),
    differences = detect_code(TAVRIK_DETECT_NOISE, "differences")
};

// An option's default as tavrik.h declares it.
constexpr long long declared_default(int position) { return kDetectOptions[position].default_value; }

struct Options {
    Method method = static_cast<Method>(declared_default(TAVRIK_DETECT_METHOD));
    bool scale = declared_default(TAVRIK_DETECT_SCALE) != 0;
    Kernel kernel = static_cast<Kernel>(declared_default(TAVRIK_DETECT_KERNEL));
    const double *param = nullptr;  // the kernel's parameter; null: the median heuristic (alpha 1)
    Index min_size = declared_default(TAVRIK_DETECT_MIN_SIZE);  // 0: default_min_size
    Representation representation = static_cast<Representation>(declared_default(TAVRIK_DETECT_REPRESENTATION));
    Route route = static_cast<Route>(declared_default(TAVRIK_DETECT_ROUTE));
    Rule rule = static_cast<Rule>(declared_default(TAVRIK_DETECT_RULE));
    Noise noise = static_cast<Noise>(declared_default(TAVRIK_DETECT_NOISE));
    Index refine = declared_default(TAVRIK_DETECT_REFINE);
    int threads = static_cast<int>(declared_default(TAVRIK_DETECT_THREADS));
    Calibration calibration = static_cast<Calibration>(declared_default(TAVRIK_DETECT_CALIBRATION));
    double c1 = TAVRIK_SLOPE_C1, c2 = TAVRIK_SLOPE_C2;
};

struct Answer {
    Table table;                       // the table the choice was read from
    Index k = 0;                       // the number of change points chosen
    std::vector<Index> change_points;  // the signal's (for differences, one more than the table's)
    Representation representation = Representation::levels;
    double penalty = 0.0;           // per change point, or the slope rule's constant
    std::vector<double> criterion;  // the penalised cost the choice minimises, per row
    bool long_route = false;
    std::vector<double> parameter;       // the kernel's parameter used (empty for least squares)
    Index min_size = 0;                  // the least observations per segment of the table
    Weighed models = nothing_weighed();  // the criterion of each model weighed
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
    double *models;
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
