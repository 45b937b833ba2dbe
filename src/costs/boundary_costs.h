// What the segment costs of the programmes share. A segment runs between two
// boundaries of a grid (penalised/grid.h; without ends, every observation is
// a boundary), and a cost object prices segments in batches that share an
// end, which is how every programme asks for them:
//   costs(end, starts, carry, count, out)  out[k], k < count: the cost of the
//                                          segment from boundary starts[k] to end;
// the penalised searches also call
//   advance(end, starts, carry, count)     before costs() at a new end, moves
//                                          each start's carried state on to it
//                                          (nothing for costs read from prefix sums);
//   scale()                                the size by which rounding of the costs is judged;
// and a programme that prices segments one at a time calls cost(start, end).
// Each cost keeps one order of its sums, whichever programme reads it:
//   least_squares_costs.h  weighted least squares (penalised searches, resting starts)
//   line_costs.h           residuals around a line in time (penalised trend, trend programme)
//   kernel_costs.h         kernel scatter without a matrix (penalised kernel searches)
//   wide_costs.h           levels or lines from two-double sums (the long route)
//   prefix_row_costs.h     weighted least squares from a caller's prefix rows, one segment
//                          at a time (restricted programme, the exported costs)
//   segment_costs.h        the costs by model code behind the estimators' cost objects
#ifndef TAVRIK_COSTS_BOUNDARY_COSTS_H
#define TAVRIK_COSTS_BOUNDARY_COSTS_H

#include "penalised/grid.h"

namespace tavrik {
namespace costs {

using penalised::Grid;
using penalised::Index;

}  // namespace costs
}  // namespace tavrik

#endif
