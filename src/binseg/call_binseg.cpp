// Host entry point of greedy binary segmentation on a column-major matrix.
#include <tavrik.h>

#include <cstddef>

#include "runtime/scratch.h"

namespace {

// Runs the whole segmentation and writes the outputs only once every piece
// of scratch (the copy, the heap, both lists) has been obtained. Returns
// false, with nothing written, when memory ran out.
bool run_binseg(const double *X, const double *w, int K, int n, int d, int *positions,
                double *deltas) {
    const std::size_t rows = tavrik::count_of(n), cols = tavrik::count_of(d);
    tavrik::RowMatrix copy(rows, cols);
    if (!copy) return false;
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i) copy.row(i)[j] = X[i + j * rows];
    try {
        BinSeg_MultiDim engine(copy.rows(), w, n, d, 0);
        engine.Initialize(K);
        std::size_t k = 0;
        for (int position : engine.positions) positions[k++] = position;
        k = 0;
        for (double delta : engine.deltas) deltas[k++] = delta;
    } catch (...) {
        // Only allocation can fail in there, and it fails before any output is written.
        return false;
    }
    return true;
}

}  // namespace

extern "C" void Call_BinSeg(const double *X, const double *w, const int *K, const int *n,
                            const int *d, int *positions, double *deltas) {
    // errno is set last, after every release has run.
    if (!run_binseg(X, w, *K, *n, *d, positions, deltas)) tavrik::report_out_of_memory();
}
