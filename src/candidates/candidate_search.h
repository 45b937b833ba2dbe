// Segmentation of long signals: candidate ends proposed by greedy binary
// segmentation, the exact programme over them for every number of segments,
// then each change point moved to its exact best place nearby.
#ifndef TAVRIK_CANDIDATES_CANDIDATE_SEARCH_H
#define TAVRIK_CANDIDATES_CANDIDATE_SEARCH_H

namespace tavrik {
namespace candidates {

// What a segment is fitted with: 0 a mean per column, 1 a line in time per column.
enum class Model { levels = 0, lines = 1 };

enum class Status { done, invalid, cancelled };

// The caller's cells, either of which may be null: *progress rises from
// from x kProgressDone to to x kProgressDone as the work proceeds (a call
// that is one step of a longer one takes its share); a nonzero *cancel stops it.
struct Control {
    long long *progress;
    const int *cancel;
    double from = 0.0;
    double to = 1.0;
};

constexpr long long kProgressDone = 1000000;

struct Problem {
    const double *X;  // row-major n x d
    int n;
    int d;
    int model;
    int min_size;
    int max_candidates;
    int radius;
    int max_segments;
};

// The caller's outputs: points (max_segments rows of max_segments - 1 cells),
// costs[max_segments] and *found (see Call_CandidateSegmentation in tavrik.h).
struct Tables {
    int *points;
    double *costs;
    int *found;
};

// Writes the tables only when the status is done; throws std::bad_alloc,
// with nothing written, when its scratch cannot be had.
Status candidate_segmentation(const Problem &problem, Tables out, const Control &control);

}  // namespace candidates
}  // namespace tavrik

#endif
