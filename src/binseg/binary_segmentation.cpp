// Greedy binary segmentation on a column-major matrix: the engine runs on a
// row-pointer copy, and the outputs are written only once every piece of
// scratch (the copy, the heap, both lists) has been obtained.
#include "binseg/binary_segmentation.h"

#include <tavrik.h>

#include <cstddef>

#include "runtime/scratch.h"

void tavrik::binary_segmentation(const double *X, const double *w, int K, int n, int d, int *positions,
                                 double *deltas) {
    const std::size_t rows = count_of(n), cols = count_of(d);
    const RowMatrix copy(rows, cols);
    require_scratch(static_cast<bool>(copy));
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i) copy.row(i)[j] = X[i + j * rows];
    BinSeg_MultiDim engine(copy.rows(), w, n, d, 0);
    engine.Initialize(K);
    std::size_t k = 0;
    for (int position : engine.positions) positions[k++] = position;
    k = 0;
    for (double delta : engine.deltas) deltas[k++] = delta;
}
