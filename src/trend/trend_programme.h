// Best piecewise-linear least-squares segmentations for every number of
// segments up to K, over caller's segment ends: each segment costs its
// residual around its own least-squares line in time, in every column.
// Tables and helpers are those of tavrik.trend_segmentation, to the bit.
#ifndef TAVRIK_TREND_TREND_PROGRAMME_H
#define TAVRIK_TREND_TREND_PROGRAMME_H

#include <tavrik.h>

#include <cstdint>
#include <vector>

namespace tavrik {
namespace trend {

using Index = std::int64_t;

// Segment ends the programme considers at most when the caller sets no grid
// step: its time grows with their square.
constexpr Index kCandidatesMost = TAVRIK_TREND_ENDS;

// The segment ends (last observations) on the grid of jump: each multiple p of
// jump with min_size <= p <= n - min_size gives the end p - 1; the last end is n - 1.
std::vector<int> ends_on_grid(Index n, Index jump, Index min_size);
// 1 up to kCandidatesMost observations, else the grid step that keeps that many ends.
Index default_jump(Index n);
// The most change points a signal of n observations allows with segments of
// min_size or more and change points on the grid of jump; -1 when not even
// one segment fits (n, jump or min_size below 1, or min_size above n).
Index trend_limit(Index n, Index min_size, Index jump);

// The programme over x (row-major n x d) and ends[m] (strictly increasing,
// the last n - 1): cost[r * m + i] is the least total residual of
// observations 0..ends[i] in r + 1 segments of at least min_size
// observations, each ending at an end, and back[r * m + i] the index into
// ends of the end before the last segment; +inf and -1 where no such
// segmentation exists (row 0 of back is all -1). Among equal totals the
// earliest end wins. Writes nothing and returns false on invalid arguments
// (n, d, m, min_size or K below 1, K above m, min_size above n, bad ends, a
// value of x not finite); throws std::bad_alloc with nothing written when
// scratch cannot be had. The outputs must not overlap the inputs.
bool trend_programme(const double *x, Index n, Index d, const int *ends, Index m, Index min_size, Index K, int *back,
                     double *cost);

}  // namespace trend
}  // namespace tavrik

#endif
