// Changes of covariance: segments each with their own mean vector and full
// covariance matrix (Gaussian), d + d (d + 1) / 2 parameters a segment, found
// by the search the segment models share (segment_search.h) and weighed by
// the Gaussian AR(1) Schwarz criterion of dependence.h.
#ifndef TAVRIK_SELECTION_COVARIANCE_H
#define TAVRIK_SELECTION_COVARIANCE_H

#include <tavrik.h>

#include <vector>

#include "selection/dependence.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// Signals of more columns are not weighed for changes of covariance, nor may
// ask for them: the search's cost is O(d^3) a segment (speed first).
constexpr Index kCovarianceWidest = TAVRIK_COVARIANCE_WIDEST;

// The factor on the Schwarz price of the covariance model's parameters:
// the spread model's kSpreadPrice, checked on change-free noise of 2 and 3
// columns correlated 0.5 (white, AR(0.5); 100 to 2,000 observations, 200
// series each): the default leaves 99 % or more whole (bench/null.py models).
constexpr double kCovariancePrice = 1.25;

// Its price of a change: kCovariancePrice (d + d (d + 1) / 2 + 1) log(n - 1).
double covariance_penalty(Index n, Index d);

// The segmentation, each segment at least min_size long, that minimises
// the sum over segments of n_i log det S_i (S_i the segment's covariance
// around its mean, each Cholesky pivot at least its column's floor) plus
// covariance_penalty a change. n >= 2.
std::vector<Index> covariance_segmentation(const Signal &x, Index min_size);

// The Schwarz criterion of those segments with AR(1) noise per column across
// them: each segment its own mean vector and innovations' covariance, over
// observations 2..n, each parameter at price log(n - 1).
double covariance_criterion(const Signal &x, const std::vector<Index> &change_points, const Columns &columns,
                            double price);

}  // namespace selection
}  // namespace tavrik

#endif
