// The kernel programmes: the body is compiled once per instruction set
// (programme_target.cpp, one translation unit per target, each in its own
// namespace), and this is the choice between them. The exported programmes
// run on the fastest set the processor has; the tests run every available one
// against the reference.
#ifndef TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H
#define TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H

namespace tavrik {

enum class InstructionSet { portable, avx2 };
enum class KernelKind { linear, gaussian, gaussian_sum, energy };

struct ProgrammeTables {
    int *back;
    double *cost;
    double *diag;
};

bool instruction_set_available(InstructionSet isa);
InstructionSet fastest_instruction_set();

// param: the bandwidth, the d bandwidths or the exponent; not read for the
// linear kernel. Obtains all scratch before writing anything; when it cannot,
// throws std::bad_alloc with nothing written.
void run_kernel_programme(InstructionSet isa, KernelKind kind, double *const *rows, int n, int d,
                          int K, int w, const double *param, ProgrammeTables out);

// The same on the fastest instruction set, on row pointers or on a row-major
// n x d matrix (element (i, k) at i*d + k).
void run_kernel_programme(KernelKind kind, double *const *rows, int n, int d, int K, int w,
                          const double *param, ProgrammeTables out);
void run_kernel_programme_on_matrix(KernelKind kind, const double *X, int n, int d, int K, int w,
                                    const double *param, ProgrammeTables out);

// The body on one instruction set, defined once per target; false, with
// nothing written, when its scratch could not be had.
namespace portable {
bool run_programme(KernelKind kind, double *const *rows, int n, int d, int K, int w,
                   const double *param, ProgrammeTables out);
}
namespace avx2 {
bool run_programme(KernelKind kind, double *const *rows, int n, int d, int K, int w,
                   const double *param, ProgrammeTables out);
}

}  // namespace tavrik

#endif
