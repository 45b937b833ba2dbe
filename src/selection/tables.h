// Tables of best segmentations, one row per number of change points, as the
// pipeline reads them: each method's programme run to a given number of
// change points, and what a table can tell about the number a penalty picks.
#ifndef TAVRIK_SELECTION_TABLES_H
#define TAVRIK_SELECTION_TABLES_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "candidates/candidate_search.h"
#include "kernels/kernel_codes.h"
#include "selection/rules.h"

namespace tavrik {
namespace selection {

// Where the table's change points come from.
enum class TableKind {
    back,    // a back table over segment ends: back[r * columns + c] = the previous end's column
    points,  // rows of change points: row k at points[k * stride], k cells
    greedy,  // greedy splits in the order taken: row k = the first k, sorted
};

// A caller's table whose back pointers leave it, or whose change points are
// not segments of the signal.
struct InvalidTable : std::invalid_argument {
    InvalidTable() : std::invalid_argument("a table whose rows are not segmentations of the signal") {}
};

struct Table {
    TableKind kind = TableKind::points;
    std::vector<double> costs;  // costs[k]: least total cost with k change points
    bool complete = false;      // no signal's segmentation has more change points than the table
    // kind back: the tables, and ends[c] the last observation of column c (empty: c itself).
    std::vector<int> back;
    Index columns = 0;
    std::vector<int> ends;
    // kind points: the rows; kind greedy: the splits.
    std::vector<Index> points;
    Index stride = 0;
    std::vector<double> gains;  // kind greedy: each split's lowering of the cost

    Index rows() const { return static_cast<Index>(costs.size()); }
    // Throws InvalidTable when a back pointer leaves the table.
    std::vector<Index> change_points(Index k) const;
    // argmin of costs[k] + pen k, ties to fewer.
    Index least_penalised(double pen) const;
    // That number when no larger table could change it, else -1.
    Index penalised_choice(double pen) const;
    // Change points a table must cover to vouch for the number pen picks, judged
    // from this table's best penalised cost (0 when it cannot tell).
    Index size_for_penalty(double pen) const;
};

// The signal a table is computed on: row-major n x d, finite.
struct Signal {
    const double *x;
    Index n;
    Index d;
};

// Kernel scatter over every position, segments of min_size or more, for
// 0..change_points change points.
Table kernel_table(const Signal &s, Kernel kernel, const double *param, Index min_size, Index change_points,
                   int threads);
// The most change points a kernel table can hold.
Index kernel_limit(Index n, Index min_size);
// The first change_points + 1 rows of a kernel table of as many rows or
// more: a row depends on the rows before it alone, so this is, bit for bit,
// the table kernel_table makes of that size.
Table kernel_table_rows(const Table &table, Index n, Index min_size, Index change_points);

// What the penalised kernel search finds at a penalty: its number of change
// points, their places, and the table size that vouches for that number,
// judged as a one-row table would (size_for_penalty of its cost and count).
struct PenalisedAnswer {
    Index count = 0;
    std::vector<Index> change_points;
    Index size = 0;
};
PenalisedAnswer kernel_penalised(const Signal &s, Kernel kernel, const double *param, Index min_size, double pen);

// Residuals around each segment's line in time, on the default grid of ends.
Table trend_table(const Signal &s, Index min_size, Index change_points);
Index trend_table_limit(Index n, Index min_size);
// The number of change points pen picks, by the penalised line search.
Index trend_penalised_count(const Signal &s, Index min_size, double pen);

// Greedy binary segmentation by least squares, splits 0..change_points.
Table binseg_table(const Signal &s, Index change_points);

// Least squares over the grid of ends on the multiples of min_size.
Table restricted_table(const Signal &s, Index min_size, Index change_points);
Index restricted_limit(Index n, Index min_size);
Index restricted_size_for_penalty(const Signal &s, Index min_size, double pen);

// The long route's table of levels (model 0) or trends (1) with rows rows at most.
// false when cancelled.
bool candidate_table(const Signal &s, int model, Index min_size, Index rows, const candidates::Control &control,
                     Table &out);

// Sum of squared deviations from the segment means between change_points.
double level_residual(const Signal &s, const std::vector<Index> &change_points);

}  // namespace selection
}  // namespace tavrik

#endif
