// Whether dependent noise explains a choice's change points better than the
// changes do, by the Schwarz criterion of Gaussian likelihoods of the same
// observations (the second to the last, given the first): the changes'
// segments (levels or lines) with AR(1) noise per column, among them the
// rows of the test for any change's tables, against a random walk (the
// first differences independent around the means of their own segments).
// Wandering series, whose levels a segmentation would follow step by step,
// are then left whole; so are series whose dependence alone fits better
// than any change.
#ifndef TAVRIK_SELECTION_DEPENDENCE_H
#define TAVRIK_SELECTION_DEPENDENCE_H

#include <functional>
#include <vector>

#include "selection/noise.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// Signals shorter than this are not judged: next to their fit, an AR(1)
// coefficient and a variance per column are too many parameters for them.
constexpr Index kDependenceShortest = 12;

enum class Verdict {
    keep,       // the change points stand
    no_change,  // a line or a constant with dependent noise fits best
    walk,       // the random walk fits best
};

// The answer's segmentation: change points and what each segment fits.
struct Segmentation {
    std::vector<Index> change_points;
    Around around;
};

// x the segmented signal; chosen the answer; trends and levels the test's
// tables, read up to kNullChangePoints change points. walk_answer(points)
// gives the change points of the first differences' answer, in the
// signal's indexing (false: it has none to give, and the answer stands); it
// is asked only when the verdict depends on them. May allocate (std::bad_alloc).
Verdict judge_dependence(const Signal &x, const Segmentation &chosen, const Table &trends, const Table &levels,
                         const std::function<bool(std::vector<Index> &)> &walk_answer);

}  // namespace selection
}  // namespace tavrik

#endif
