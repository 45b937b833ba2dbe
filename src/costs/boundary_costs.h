// What the segment costs of the programmes share. A segment runs between two
// boundaries of a grid (penalised/grid.h; without ends, every observation is
// a boundary), and a cost object prices segments in batches that share an
// end, which is how every programme asks for them:
//   costs(end, starts, carry, count, out)  out[k], k < count: the cost of the
//                                          segment from boundary starts[k] to end;
//   advance(end, starts, carry, count)     before costs() at a new end, moves
//                                          each start's carried state on to it
//                                          (nothing for costs read from prefix sums);
//   scale()                                the size by which rounding of the costs is judged.
// The batch is where a cost's arithmetic lives, so each cost keeps one order
// of its sums, whichever programme reads it.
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
