// Optimal partitioning of a one-dimensional signal under weighted least
// squares with functional pruning.
//
// A start s stands for the function f_s(mu) = F(s) + sum of w (x - mu)^2
// over the observations since s: the best total so far if the open segment
// had mean mu. Later observations add the same quadratic to every f_s, so
// where one function lies below another it stays below; the searches keep
// the intervals of mu (within the signal's range, where every segment mean
// lies) on which each start is the lowest, and drop a start whose intervals
// have all gone. F(e) is the least minimum of the surviving functions, the
// same value as over all starts. On signals with long segments only a few
// starts survive whatever the segments' length.
//
// A start joins the intervals once a segment may begin there (ready), so a
// start that may not yet begin a segment prunes nothing. Where two functions
// are within rounding (the slack of the inequality rule) the one that wins
// ties, fewer segments and then the earlier start, keeps the interval.
#ifndef TAVRIK_PENALISED_FUNCTIONAL_PRUNING_H
#define TAVRIK_PENALISED_FUNCTIONAL_PRUNING_H

#include "penalised/grid.h"
#include "penalised/pruned_search.h"
#include "penalised/standardise.h"

namespace tavrik {
namespace penalised {

// false when out of memory.
bool functional_search(const Standardised &x, const Grid &grid, double pen, Found &found);

}  // namespace penalised
}  // namespace tavrik

#endif
