// Plain-linkage entry points of the penalised searches.
#include <tavrik.h>

#include <cerrno>

#include "penalised/penalised_search.h"
#include "runtime/scratch.h"

namespace {

using tavrik::penalised::Index;
using tavrik::penalised::Output;
using tavrik::penalised::Status;

// Status to errno, set last; no exception leaves the library.
template <class Search>
void guarded(Search search) {
    Status status = Status::out_of_memory;
    // An exception must not cross the C linkage of the callers below, so whatever is thrown is
    // turned into the out-of-memory status.
    try {
        status = search();
    } catch (...) {
        status = Status::out_of_memory;
    }
    // Success leaves errno as it was, so a caller who tests errno has to clear it before the call.
    if (status == Status::invalid) errno = EINVAL;
    if (status == Status::out_of_memory) tavrik::report_out_of_memory();
}

}  // namespace

// Scalars arrive by pointer and are read unconditionally, so they must not be null, while w and
// ends may be. Without ends, *m must still equal *n, or the grid is refused as invalid. points
// needs room for *m - 1 entries.
extern "C" void Call_PenalisedLeastSquares(const double *X, const double *w, const int *n, const int *d,
                                           const int *ends, const int *m, const int *min_size, const double *pen,
                                           int *points, int *count, double *cost, double *penalised) {
    guarded([&] {
        return tavrik::penalised::least_squares(X, w, *n, *d, ends, *m, *min_size, *pen,
                                                tavrik::penalised::Pruning::best,
                                                Output{points, count, cost, penalised});
    });
}

// There is no weight argument: kernel searches treat observations alike. How many values param
// must hold depends on *kernel: one per column for the Gaussian sum, one for the Gaussian and
// energy kernels.
extern "C" void Call_PenalisedKernel(const double *X, const int *n, const int *d, const int *kernel,
                                     const double *param, const int *ends, const int *m, const int *min_size,
                                     const double *pen, int *points, int *count, double *cost, double *penalised) {
    guarded([&] {
        return tavrik::penalised::kernel_scatter(X, *n, *d, *kernel, param, ends, *m, *min_size, *pen,
                                                 Output{points, count, cost, penalised});
    });
}

// Takes neither weights nor a choice of pruning, since line residuals have only the inequality
// search.
extern "C" void Call_PenalisedTrend(const double *X, const int *n, const int *d, const int *ends, const int *m,
                                    const int *min_size, const double *pen, int *points, int *count, double *cost,
                                    double *penalised) {
    guarded([&] {
        return tavrik::penalised::line_residuals(X, *n, *d, ends, *m, *min_size, *pen,
                                                 Output{points, count, cost, penalised});
    });
}
