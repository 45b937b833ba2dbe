// The signal made ready for the default pipeline: columns brought to one
// scale, gross outliers put back on their neighbours' level, and the
// median heuristic's Gaussian bandwidth. The arithmetic follows numpy's
// reductions step by step (see prepare.cpp), so that the Python package's
// answers stay the same to the bit.
#ifndef TAVRIK_SELECTION_PREPARE_H
#define TAVRIK_SELECTION_PREPARE_H

#include <cstdint>
#include <vector>

namespace tavrik {
namespace selection {

using Index = std::int64_t;

// A running median covers this many observations around each (fewer at the ends) ...
constexpr Index kSpikeWindow = 5;
// ... from which a value lies more than this many robust noise units when it is
// a gross outlier. Gaussian noise loses about 6 values in 10,000 so, each moved to
// its running median; t noise with 3 degrees of freedom about 2 in 100.
constexpr double kSpikeLimit = 5.0;
// A robust noise unit: this factor times the median absolute deviation of all
// values from their running medians (the standard deviation of Gaussian noise).
constexpr double kRobustUnit = 1.4826;
// Observations the median heuristic uses on longer signals: that many, evenly
// spaced, so that its cost stays bounded and its answer deterministic.
constexpr Index kHeuristicSample = 1000;

// In place on row-major n x d: each column divided by the power of two at its largest
// magnitude, centred, divided by its (population) standard deviation unless 0.
void standardise(double *x, Index n, Index d);
// In place: values more than kSpikeLimit robust units from their running median
// (window kSpikeWindow) replaced by it. Columns whose robust noise is 0 stay as they are.
void remove_spikes(double *x, Index n, Index d);
// The median heuristic: out[0] (one over all columns) or out[0..d-1] (per_dimension).
// The median squared distance between observations, 1.0 where it is 0.
void median_heuristic(const double *x, Index n, Index d, bool per_dimension, double *out);

// The first differences x[t + 1] - x[t], row-major (n - 1) x d (empty below 2 observations).
std::vector<double> first_differences(const double *x, Index n, Index d);

// Each of them obtains all its scratch (std::bad_alloc when it cannot) before it
// writes anything; none checks its arguments: see valid_signal.

// Each column divided by the power of two at its largest magnitude: exact,
// and every value then lies within 1 (standardise's first step).
void divide_by_largest_power_of_two(double *x, Index n, Index d);

// n, d >= 1 and every value finite.
bool valid_signal(const double *x, Index n, Index d);
// out[n * d] = x standardised when scale, then its spikes removed when spikes;
// x may be out.
void prepare_signal(const double *x, Index n, Index d, bool scale, bool spikes, double *out);

}  // namespace selection
}  // namespace tavrik

#endif
