// The kernel programmes: the body is compiled once per instruction set
// (programme_target.cpp, one translation unit per target, each in its own
// namespace; AVX2 on x86 only), and this is the choice between them. The exported programmes
// run on the fastest set the processor has; the tests run every available one
// against the reference.
#ifndef TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H
#define TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H

#include <cstddef>

#include "kernels/kernel_codes.h"
#include "runtime/target.h"

namespace tavrik {

enum class InstructionSet { portable, avx2 };

// The threaded body's least number of ends per block: its threads meet once
// per block, so this fixes the work they share between meetings.
constexpr std::size_t kLeastBlockEnds = 64;

// The thread count a host uses by default for a programme on n observations
// of d columns with K rows on `cores` cores: as many as get each at least a
// fixed share of one block's work (one thread that the system leaves waiting
// holds back its block, so the share must outweigh such a wait), and one
// where that leaves fewer than gain at all.
int default_programme_threads(Kernel kind, long long n, int d, int K, int cores);

struct ProgrammeTables {
    int *back;
    double *cost;
    double *diag;
};

bool instruction_set_available(InstructionSet isa);
InstructionSet fastest_instruction_set();

// param: the bandwidth, the d bandwidths or the exponent; not read for the
// linear kernel. Obtains all scratch before writing anything; when it cannot,
// throws std::bad_alloc with nothing written. With threads > 1 the work is
// shared among up to that many threads (fewer for short signals), with the
// same results bit for bit; threads that cannot be started leave it to
// fewer.
void run_kernel_programme(InstructionSet isa, Kernel kind, double *const *rows, int n, int d, int K, int w,
                          const double *param, ProgrammeTables out, int threads = 1);

// The same on the fastest instruction set, on row pointers or on a row-major
// n x d matrix (element (i, k) at i*d + k).
void run_kernel_programme(Kernel kind, double *const *rows, int n, int d, int K, int w, const double *param,
                          ProgrammeTables out, int threads = 1);
void run_kernel_programme_on_matrix(Kernel kind, const double *X, int n, int d, int K, int w, const double *param,
                                    ProgrammeTables out, int threads = 1);

// The body on one instruction set, defined once per target; false, with
// nothing written, when its scratch could not be had. Also the row-0 sum's
// additions (sum = 2 terms[i] + sum in order) as the threaded body takes
// them, for the tests: by blocks, and with every block prepared ahead for a
// sum in the binade of `expected`.
namespace portable {
bool run_programme(Kernel kind, double *const *rows, int n, int d, int K, int w, const double *param,
                   ProgrammeTables out, int threads);
double twice_added_in_order_by_blocks(double sum, const double *terms, std::size_t count);
double twice_added_in_order_prepared_for(double sum, const double *terms, std::size_t count, double expected);
}  // namespace portable
#if TAVRIK_HAS_AVX2_TARGET
namespace avx2 {
bool run_programme(Kernel kind, double *const *rows, int n, int d, int K, int w, const double *param,
                   ProgrammeTables out, int threads);
double twice_added_in_order_by_blocks(double sum, const double *terms, std::size_t count);
double twice_added_in_order_prepared_for(double sum, const double *terms, std::size_t count, double expected);
}  // namespace avx2
#endif

}  // namespace tavrik

#endif
