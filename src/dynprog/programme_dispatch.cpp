// The choice of instruction set, made afresh on every call from what the
// processor reports: the library keeps no state.
#include "dynprog/programme_dispatch.h"

#include <cmath>
#include <cstddef>

#include "runtime/scratch.h"
#include "runtime/target.h"

namespace tavrik {

bool instruction_set_available(InstructionSet isa) {
    if (isa == InstructionSet::portable) return true;
#if TAVRIK_HAS_AVX2_TARGET
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

namespace {

// One-thread work of a pair of observations in nanoseconds, by kernel: its
// value (a part fixed, a part per column) and a minimum per row. Fitted to
// the one-thread programme at n = 4,000, d = 1, 3, 10, K = 2, 10, 40
// (docs/performance.md, "The default thread count").
struct PairWork {
    double fixed, per_column;
};
constexpr PairWork kPairWork[] = {{0.3, 0.05}, {4.4, 0.15}, {1.1, 3.7}, {12.1, 0.15}};
constexpr double kRowWork = 0.1;
// Each thread's least share of a block's work, in nanoseconds: on a busy
// machine a thread waits about as long for a core.
constexpr double kLeastShare = 250e3;
// Fewest threads that gain at all: the linear kernel's threads pass every
// value through memory, about 2.5 times the one-thread work.
constexpr int kLeastGaining[] = {4, 2, 2, 2};

}  // namespace

int default_programme_threads(Kernel kind, long long n, int d, int K, int cores) {
    const auto k = static_cast<std::size_t>(kind);
    const double pair = kPairWork[k].fixed + kPairWork[k].per_column * d + kRowWork * (K > 1 ? K - 1 : 0);
    const double ends = n < static_cast<long long>(kLeastBlockEnds) ? static_cast<double>(n) : kLeastBlockEnds;
    const double block = 0.5 * static_cast<double>(n) * ends * pair;
    const double fit = std::floor(block / kLeastShare);
    const int threads = fit < static_cast<double>(cores) ? static_cast<int>(fit) : cores;
    return threads >= kLeastGaining[k] ? threads : 1;
}

InstructionSet fastest_instruction_set() {
    return instruction_set_available(InstructionSet::avx2) ? InstructionSet::avx2 : InstructionSet::portable;
}

void run_kernel_programme(InstructionSet isa, Kernel kind, double *const *rows, int n, int d, int K, int w,
                          const double *param, ProgrammeTables out, int threads) {
    auto body = portable::run_programme;
#if TAVRIK_HAS_AVX2_TARGET
    if (isa == InstructionSet::avx2) body = avx2::run_programme;
#else
    static_cast<void>(isa);  // the portable programme is the only one here
#endif
    require_scratch(body(kind, rows, n, d, K, w, param, out, threads));
}

void run_kernel_programme(Kernel kind, double *const *rows, int n, int d, int K, int w, const double *param,
                          ProgrammeTables out, int threads) {
    run_kernel_programme(fastest_instruction_set(), kind, rows, n, d, K, w, param, out, threads);
}

// The row-pointer matrix addresses the caller's rows where they lie: the
// programme only reads them, so a copy of the values would hold exactly the
// same doubles and cost n*d of them more.
void run_kernel_programme_on_matrix(Kernel kind, const double *X, int n, int d, int K, int w, const double *param,
                                    ProgrammeTables out, int threads) {
    if (n <= 0) return;  // nothing to view, and the programme writes nothing
    const std::size_t rows = count_of(n), cols = count_of(d);
    const ScratchArray<double *> row_addresses(rows);
    require_scratch(static_cast<bool>(row_addresses));
    double *const values = const_cast<double *>(X);
    for (std::size_t i = 0; i < rows; ++i) row_addresses[i] = values + i * cols;
    run_kernel_programme(kind, row_addresses.get(), n, d, K, w, param, out, threads);
}

}  // namespace tavrik
