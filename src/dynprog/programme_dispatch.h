// Internal entry to the kernel programmes with the instruction set chosen by
// the caller. The exported programmes pass the fastest one the processor
// has; the tests run every available one against the reference.
#ifndef TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H
#define TAVRIK_DYNPROG_PROGRAMME_DISPATCH_H

#include "dynprog/kernel_programme.h"

namespace tavrik {

enum class InstructionSet { portable, avx2 };
enum class KernelKind { linear, gaussian, gaussian_sum, energy };

bool instruction_set_available(InstructionSet isa);
InstructionSet fastest_instruction_set();

// param: the bandwidth, the d bandwidths or the exponent; not read for the
// linear kernel. Obtains all scratch before writing anything; when it cannot,
// writes nothing and sets errno to ENOMEM. With threads > 1 the work is
// shared among up to that many threads, with the same results bit for bit;
// threads that cannot be started leave it to fewer.
void run_kernel_programme(InstructionSet isa, KernelKind kind, double *const *rows, int n, int d,
                          int K, int w, const double *param, ProgrammeTables out, int threads = 1);

}  // namespace tavrik

#endif
