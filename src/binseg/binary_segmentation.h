// Greedy binary segmentation of a column-major matrix.
#ifndef TAVRIK_BINSEG_BINARY_SEGMENTATION_H
#define TAVRIK_BINSEG_BINARY_SEGMENTATION_H

namespace tavrik {

// Takes up to K greedy splits of the n x d matrix X (column-major) with
// weights w and writes, in the order taken, the first index after each cut
// into positions and its cost change into deltas. Throws std::bad_alloc,
// with nothing written, when memory runs out.
void binary_segmentation(const double *X, const double *w, int K, int n, int d, int *positions, double *deltas);

}  // namespace tavrik

#endif
