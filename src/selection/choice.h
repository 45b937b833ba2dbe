// The number of change points a table takes by the Schwarz criterion at the
// noise measured around its own choice, and the refinement rule the pipeline
// shares with it.
#ifndef TAVRIK_SELECTION_CHOICE_H
#define TAVRIK_SELECTION_CHOICE_H

#include <set>

#include "selection/noise.h"
#include "selection/tables.h"

namespace tavrik {
namespace selection {

// The number chosen again with the noise measured around the last choice, up
// to `refine` times, until a number comes back that was chosen before (the
// choice has settled, or cycles). choose(pen) gives the number a penalty
// picks (-1: the table cannot tell), remeasure(k) the penalty around k
// change points. false when choose could not tell; pen then holds the penalty.
template <class Choose, class Remeasure>
bool refined_choice(Index &k, double &pen, Index refine, Choose choose, Remeasure remeasure) {
    k = choose(pen);
    if (k < 0) return false;
    std::set<Index> seen{k};
    for (Index round = 0; round < refine; ++round) {
        pen = remeasure(k);
        k = choose(pen);
        if (k < 0) return false;
        if (!seen.insert(k).second) break;
    }
    return true;
}

// The Schwarz choice of a table of x's segmentations: the penalty from the
// noise (kernel, param, estimate, around) around no change point, the least
// penalised number, then, for the long-run noise, refined_choice with the
// noise around each choice. false when the table cannot tell at pen. Throws
// InvalidTable when a row it reads is not ascending in 1..n-1.
bool schwarz_choice(const Signal &x, int kernel, const double *param, Estimate estimate, Around around, Index refine,
                    const Table &table, Index &k, double &pen);

}  // namespace selection
}  // namespace tavrik

#endif
