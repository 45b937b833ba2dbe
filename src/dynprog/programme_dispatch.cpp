// The programme body compiled once per instruction set, and the choice
// between them. The choice is made afresh on every call from what the
// processor reports: the library keeps no state.
#include "dynprog/programme_dispatch.h"

#include "dynprog/kernel_terms.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace {

template <class Terms>
void body_portable(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out,
                   ProgrammeScratch scratch) {
    programme_body(terms, n, K, w, out, scratch);
}

template <class Terms>
TAVRIK_TARGET_AVX2 void body_avx2(const Terms &terms, std::size_t n, int K, int w,
                                  ProgrammeTables out, ProgrammeScratch scratch) {
    programme_body(terms, n, K, w, out, scratch);
}

template <class Terms>
void run_with(InstructionSet isa, const Terms &terms, std::size_t n, int K, int w,
              ProgrammeTables out) {
    ScratchArray<double> acc(n), fresh(n), spent(n);
    if (!acc || !fresh || !spent) {
        report_out_of_memory();
        return;
    }
    const ProgrammeScratch scratch{acc.get(), fresh.get(), spent.get()};
    if (isa == InstructionSet::avx2)
        body_avx2(terms, n, K, w, out, scratch);
    else
        body_portable(terms, n, K, w, out, scratch);
}

}  // namespace

bool instruction_set_available(InstructionSet isa) {
    if (isa == InstructionSet::portable) return true;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

InstructionSet fastest_instruction_set() {
    return instruction_set_available(InstructionSet::avx2) ? InstructionSet::avx2
                                                           : InstructionSet::portable;
}

void run_kernel_programme(InstructionSet isa, KernelKind kind, double *const *rows, int n_in, int d,
                          int K, int w, const double *param, ProgrammeTables out) {
    if (n_in <= 0) return;
    const std::size_t n = static_cast<std::size_t>(n_in);
    switch (kind) {
        case KernelKind::linear: return run_with(isa, LinearTerms{rows, d}, n, K, w, out);
        case KernelKind::gaussian: return run_with(isa, GaussianTerms{rows, d, *param}, n, K, w, out);
        case KernelKind::gaussian_sum:
            return run_with(isa, GaussianSumTerms{rows, d, param}, n, K, w, out);
        case KernelKind::energy: {
            ScratchArray<double> norms(n);
            if (!norms) {
                report_out_of_memory();
                return;
            }
            const double alpha = *param;
            for (std::size_t i = 0; i < n; ++i) norms[i] = energy_norm(rows[i], d, alpha);
            return run_with(isa, EnergyTerms{rows, d, alpha, norms.get()}, n, K, w, out);
        }
    }
}

}  // namespace tavrik
