// The programme body compiled once per instruction set, and the choice
// between them. The choice is made afresh on every call from what the
// processor reports: the library keeps no state.
#include "dynprog/programme_dispatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <thread>
#include <type_traits>

#include "dynprog/grouped_ends.h"
#include "dynprog/kernel_terms.h"
#include "dynprog/threaded_programme.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace {

// Kernels that mark themselves `grouped` run four ends at a time.
template <class Terms, class = void>
struct Grouped : std::false_type {};
template <class Terms>
struct Grouped<Terms, std::enable_if_t<Terms::grouped>> : std::true_type {};

template <class Terms>
using BodyScratch = std::conditional_t<Grouped<Terms>::value, GroupScratch, ProgrammeScratch>;

template <class Terms>
TAVRIK_INLINE void body(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out,
                        BodyScratch<Terms> scratch) {
    for (std::size_t i = 0; i < n; ++i) out.diag[i] = terms.self(i);
    if constexpr (Grouped<Terms>::value)
        grouped_programme_body(terms, n, K, w, out, scratch);
    else
        single_end_body(terms, n, n - 1, K, w, out, scratch);
}

template <class Terms>
void body_portable(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out,
                   BodyScratch<Terms> scratch) {
    body(terms, n, K, w, out, scratch);
}

template <class Terms>
TAVRIK_TARGET_AVX2 void body_avx2(const Terms &terms, std::size_t n, int K, int w,
                                  ProgrammeTables out, BodyScratch<Terms> scratch) {
    body(terms, n, K, w, out, scratch);
}

template <class Terms>
void run_on(InstructionSet isa, const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out,
            BodyScratch<Terms> scratch) {
    if (isa == InstructionSet::avx2)
        body_avx2(terms, n, K, w, out, scratch);
    else
        body_portable(terms, n, K, w, out, scratch);
}

template <class Terms>
void threaded_portable(ThreadedProgramme<Terms> &programme) {
    programme.run();
}

template <class Terms>
TAVRIK_TARGET_AVX2 void threaded_avx2(ThreadedProgramme<Terms> &programme) {
    programme.run();
}

template <class Terms>
void run_threaded_part(InstructionSet isa, ThreadedProgramme<Terms> &programme) {
    if (isa == InstructionSet::avx2)
        threaded_avx2(programme);
    else
        threaded_portable(programme);
}

// The programme on up to `threads` threads, this one included. All scratch
// comes first; a thread that cannot be started leaves the work to the
// others, with the same bits.
template <class Terms>
void run_threaded(InstructionSet isa, const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out,
                  unsigned threads) {
    const std::size_t ends = kGroup * threads, rows = K > 1 ? std::min(static_cast<std::size_t>(K - 1), n - 1) : 0;
    ScratchArray<double> acc(n), first(ends * n), second(ends * n), seg(ends * n), tail(ends * ends),
        best(rows * ends), block(rows * ends);
    ScratchArray<std::ptrdiff_t> at(rows * ends), tail_first(threads);
    ScratchArray<unsigned char> handles(sizeof(std::thread) * (threads - 1));
    if (!acc || !first || !second || !seg || !tail || !best || !block || !at || !tail_first || !handles) {
        report_out_of_memory();
        return;
    }
    for (std::size_t i = 0; i < n; ++i) out.diag[i] = terms.self(i);
    ThreadedProgramme<Terms> programme(
        terms, n, K, w, out,
        ThreadedScratch{acc.get(), {first.get(), second.get()}, seg.get(), tail.get(), best.get(), block.get(),
                        at.get(), tail_first.get()});

    std::atomic<bool> go{false};
    std::thread *const pool = reinterpret_cast<std::thread *>(handles.get());
    const int caller_errno = errno;  // a failed start may leave ENOMEM, which would read as a failed call
    unsigned started = 0;
    for (; started + 1 < threads; ++started) {
        try {
            new (pool + started) std::thread([&go, &programme, isa] {
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                run_threaded_part(isa, programme);
            });
        } catch (...) {  // std::system_error, or std::bad_alloc for the thread's state
            break;
        }
    }
    errno = caller_errno;
    programme.set_threads(started + 1);
    go.store(true, std::memory_order_release);
    run_threaded_part(isa, programme);
    for (unsigned i = 0; i < started; ++i) {
        pool[i].join();
        pool[i].~thread();
    }
}

// Beyond one group of four ends per thread, or this many, more threads
// would only wait.
constexpr int kMostThreads = 256;

template <class Terms>
void run_with(InstructionSet isa, const Terms &terms, std::size_t n, int K, int w,
              ProgrammeTables out, int threads) {
    const std::size_t groups = (n - 1) / kGroup;
    if (threads > 1 && groups > 1) {
        const std::size_t useful = std::min({static_cast<std::size_t>(threads), groups,
                                             static_cast<std::size_t>(kMostThreads)});
        return run_threaded(isa, terms, n, K, w, out, static_cast<unsigned>(useful));
    }
    if constexpr (Grouped<Terms>::value) {
        const std::size_t lanes = kGroup * n, rows = K > 1 ? kGroup * static_cast<std::size_t>(K - 1) : 0;
        const std::size_t cut = rows < lanes ? rows : lanes;  // rows beyond n - 1 hold no candidate
        ScratchArray<double> acc(n), seg(lanes), first(lanes), second(lanes),
            ends(Terms::ends_per_dimension * count_of(terms.d)), best(2 * cut), block(2 * cut),
            columns(count_of(terms.d) * n);
        ScratchArray<std::ptrdiff_t> at(2 * cut);
        if (!acc || !seg || !first || !second || !ends || !best || !block || !at || !columns) {
            report_out_of_memory();
            return;
        }
        run_on(isa, terms.with_columns(columns.get(), n), n, K, w, out,
               GroupScratch{acc.get(),
                            seg.get(),
                            {first.get(), second.get()},
                            ends.get(),
                            {{best.get(), block.get(), at.get()},
                             {best.get() + cut, block.get() + cut, at.get() + cut}}});
    } else {
        ScratchArray<double> acc(n), fresh(n), spent(n);
        if (!acc || !fresh || !spent) {
            report_out_of_memory();
            return;
        }
        run_on(isa, terms, n, K, w, out, ProgrammeScratch{acc.get(), fresh.get(), spent.get()});
    }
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
                          int K, int w, const double *param, ProgrammeTables out, int threads) {
    if (n_in <= 0) return;
    const std::size_t n = static_cast<std::size_t>(n_in);
    switch (kind) {
        case KernelKind::linear: return run_with(isa, LinearTerms{rows, d}, n, K, w, out, threads);
        case KernelKind::gaussian: return run_with(isa, GaussianTerms{rows, d, *param}, n, K, w, out, threads);
        case KernelKind::gaussian_sum:
            return run_with(isa, GaussianSumTerms{rows, d, param}, n, K, w, out, threads);
        case KernelKind::energy: {
            ScratchArray<double> norms(n);
            if (!norms) {
                report_out_of_memory();
                return;
            }
            const double alpha = *param;
            for (std::size_t i = 0; i < n; ++i) norms[i] = energy_norm(rows[i], d, alpha);
            return run_with(isa, EnergyTerms{rows, d, alpha, norms.get()}, n, K, w, out, threads);
        }
    }
}

}  // namespace tavrik
