// The noise level of a signal, in the units of a segmentation cost: the
// long-run variance of the residuals around the segments between given
// change points (in the kernel's feature space, or around each segment's
// least-squares line in time), or the median of the squared steps between
// consecutive observations. The Schwarz penalty of a change point is read
// from it.
//
// The functions take their arguments as Call_NoiseVariance and
// Call_LeastSquaresVariance check them (noise_arguments_valid); they may
// allocate (std::bad_alloc, before anything is returned) and keep nothing.
#ifndef TAVRIK_SELECTION_NOISE_H
#define TAVRIK_SELECTION_NOISE_H

#include <tavrik.h>

#include <cstdint>
#include <vector>

namespace tavrik {
namespace selection {

using Index = std::int64_t;

// The codes of tavrik.h's lists, one enumerator per line.
#define TAVRIK_ESTIMATE_ENUMERATOR_(NAME, name) name = TAVRIK_NOISE_##NAME,
enum class Estimate { TAVRIK_NOISE_ESTIMATE_LIST(TAVRIK_ESTIMATE_ENUMERATOR_) };
#undef TAVRIK_ESTIMATE_ENUMERATOR_
#define TAVRIK_AROUND_ENUMERATOR_(NAME, name) name = TAVRIK_AROUND_##NAME,
enum class Around { TAVRIK_AROUND_LIST(TAVRIK_AROUND_ENUMERATOR_) };
#undef TAVRIK_AROUND_ENUMERATOR_

// Observations, over all segments, whose kernel values with an observation
// stand for the segments' mean kernel values (the linear kernel's means are
// exact): each segment's mean runs over kReferenceSample / segments of its
// observations at most, evenly spaced, so the cost stays linear in the
// length and the answer deterministic.
constexpr Index kReferenceSample = 2000;

// noise_variance(signal, kernel, parameter, estimate, change_points, around): the total over
// dimensions. kernel: 0 linear, 1 gaussian (&h), 2 gaussian_sum (h[d]), 3 energy (&alpha).
// change_points ascending in 1..n-1, count of them (0: the whole signal as one segment).
double noise_variance(const double *x, Index n, Index d, int kernel, const double *param, Estimate estimate,
                      const Index *change_points, Index count, Around around);
// least_squares_penalty's variance (before the Schwarz factor): from the residuals themselves,
// O(n d L), around means or lines.
double least_squares_variance(const double *x, Index n, Index d, const Index *change_points, Index count,
                              Around around);
// (d + 1) variance / d log(max(n, 2)).
double schwarz_penalty(double variance, Index n, Index d);

// Whether the entry points take these arguments: n and d at least 1, finite
// values, a known kernel with its parameter (kernel 0 for the least-squares
// variance), change points strictly ascending in 1..n-1, lines only with the
// linear kernel.
bool noise_arguments_valid(const double *x, Index n, Index d, int kernel, const double *param, const int *change_points,
                           Index count, Around around);

// The Bartlett window of the long-run variance: floor(4 (n / 100)^(2/9)).
Index newey_west_lag(Index n);

// Weights 1 - h / (lag + 1) of the autocovariances at lags h = 1..lag.
std::vector<double> bartlett_weights(Index lag);

// gamma[h] = (1/n) sum_t <r_t, r_t+h>, h = 0..max_lag (0 beyond the signal),
// r row-major n x d.
std::vector<double> residual_autocovariances(const double *residuals, Index n, Index d, Index max_lag);

// The signal minus the mean of its segment (or its least-squares line in
// time), in every dimension; bounds[0] = 0 < ... < bounds[segments] = n.
std::vector<double> segment_residuals(const double *x, Index n, Index d, const std::vector<Index> &bounds,
                                      Around around);

// The expected windowed autocovariance sum of the residuals of independent
// unit noise around the segments between bounds, over n: the long-run
// variance estimate's mean over the true variance.
double independent_noise_share(const std::vector<Index> &bounds, const std::vector<double> &weights, Around around);

// The Bartlett-weighted sum of gamma (lags 0..L, L the weights' count), over
// the independent noise share of the segments between bounds; 0 where that
// share is not positive (every segment fitted exactly).
double long_run_variance(const std::vector<double> &gamma, const std::vector<Index> &bounds, Around around);

}  // namespace selection
}  // namespace tavrik

#endif
