// The programme body and everything it calls, for one instruction set. This
// source is compiled once per target, with TAVRIK_TARGET naming it
// (CMakeLists.txt), into tavrik::TAVRIK_TARGET, its functions for that
// target's instruction set (runtime/target.h); the dispatch picks one at run
// time. Every target performs the same operations in the same order, so all
// of them give the same bits. On an architecture without AVX2 its unit is
// empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

#include "dynprog/programme_dispatch.h"
#include "runtime/target.h"
#include "runtime/threads.h"

#if !defined(TAVRIK_TARGET)
#error "compiled once per instruction set, with TAVRIK_TARGET naming it"
#endif

#if !TAVRIK_TARGET_IS_AVX2 || TAVRIK_HAS_AVX2_TARGET
// Turns a kernel code into a filled set of tables. run_programme builds the kernel's terms and
// hands them to run_with, which sends long enough signals with several threads to run_threaded and
// the rest through body on the calling thread. Both paths obtain their scratch first, then write
// out.diag, then run the sums and the search that read it. A failed allocation thus travels back
// as false while the caller's tables are still untouched. The last two functions expose the row-0
// summation by itself.
TAVRIK_TARGET_CODE_BEGIN

#include "dynprog/grouped_ends.h"
#include "dynprog/kernel_terms.h"
#include "dynprog/ordered_sum.h"
#include "dynprog/threaded_programme.h"
#include "runtime/scratch.h"
#include "runtime/threads.h"

TAVRIK_NAMESPACE_BEGIN
namespace {

// Kernels that mark themselves `grouped` run four ends at a time.
template <class Terms, class = void>
struct Grouped : std::false_type {};
// Chosen only where Terms::grouped exists and is true; a kernel without the member, or with it
// false, falls back to the primary template and runs one end at a time.
template <class Terms>
struct Grouped<Terms, std::enable_if_t<Terms::grouped>> : std::true_type {};

// Follows the same test as the branch in body, so the scratch type always fits the body that
// receives it.
template <class Terms>
using BodyScratch = std::conditional_t<Grouped<Terms>::value, GroupScratch, ProgrammeScratch>;

template <class Terms>
void body(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out, BodyScratch<Terms> scratch) {
    for (std::size_t i = 0; i < n; ++i) out.diag[i] = terms.self(i);
    // single_end_body takes the last end to complete, not a count: n - 1 here covers the whole
    // signal, while the threaded lead phase passes a smaller one.
    if constexpr (Grouped<Terms>::value)
        grouped_programme_body(terms, n, K, w, out, scratch);
    else
        single_end_body(terms, n, n - 1, K, w, out, scratch);
}

// The programme on a team of up to `threads` threads (runtime/threads.h),
// with all scratch obtained first.
template <class Terms>
bool run_threaded(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out, unsigned threads) {
    // Sized for the most threads the team may have: 16 or fewer give 64 ends, 32 give 128. A team
    // that starts with fewer never takes larger blocks, so the buffers still suffice. Rows are
    // capped at n - 1, as later ones have no candidate start.
    const std::size_t ends = ThreadedProgramme<Terms>::block_ends(threads),
                      rows = K > 1 ? smaller(static_cast<std::size_t>(K - 1), n - 1) : 0;
    ScratchArray<double> acc(n), first(ends * n), second(ends * n), seg(ends * n), tail(ends * ends), best(rows * ends),
        block(rows * ends);
    ScratchArray<std::ptrdiff_t> at(rows * ends), tail_first(ends / kGroup);
    ScratchArray<ordered_sum::PreparedBlock> prepared_first(ends * prepared_stride(n)),
        prepared_second(ends * prepared_stride(n));
    const std::size_t dims = count_of(terms.d);
    ScratchArray<double> columns(dims * n);
    if (!acc || !first || !second || !seg || !tail || !best || !block || !at || !tail_first || !prepared_first ||
        !prepared_second || !columns)
        return false;
    copy_columns(terms.rows, terms.d, n, columns.get());
    // Must be complete before the team starts, since the phases read out.diag from several threads
    // without computing it.
    for (std::size_t i = 0; i < n; ++i) out.diag[i] = terms.self(i);
    ThreadedProgramme<Terms> programme(terms, n, K, w, out,
                                       ThreadedScratch{acc.get(),
                                                       {first.get(), second.get()},
                                                       seg.get(),
                                                       tail.get(),
                                                       best.get(),
                                                       block.get(),
                                                       at.get(),
                                                       tail_first.get(),
                                                       {prepared_first.get(), prepared_second.get()},
                                                       columns.get()});
    // The captureless lambdas pass the programme through a void pointer. set_threads has to come
    // before run, because block size and tickets per phase follow from the actual thread count,
    // and all threads must derive the same phases.
    run_team(threads,
             Team{&programme,
                  [](void *p, unsigned count) { static_cast<ThreadedProgramme<Terms> *>(p)->set_threads(count); },
                  [](void *p, Tickets &tickets) { static_cast<ThreadedProgramme<Terms> *>(p)->run(tickets); }});
    return true;
}

// Beyond one group of four ends per thread, or this many, more threads
// would only wait.
constexpr std::size_t kMostThreads = 256;

template <class Terms>
bool run_with(const Terms &terms, std::size_t n, int K, int w, ProgrammeTables out, int threads) {
    // Whole groups of four ends after end 0: n = 8 gives one group and stays on one thread, n = 9
    // gives two. With n = 9 and 8 threads asked for, the team is at most 2.
    const std::size_t groups = (n - 1) / kGroup;
    if (threads > 1 && groups > 1)
        return run_threaded(
            terms, n, K, w, out,
            static_cast<unsigned>(smaller(smaller(static_cast<std::size_t>(threads), groups), kMostThreads)));
    if constexpr (Grouped<Terms>::value) {
        const std::size_t lanes = kGroup * n, rows = K > 1 ? kGroup * static_cast<std::size_t>(K - 1) : 0;
        // Each of the two searches gets cut entries, the second starting at offset cut. For n =
        // 100 and K = 3 that is 8 each, 16 in all; for n = 5 and K = 40 the cap makes it 20 rather
        // than 156.
        const std::size_t cut = rows < lanes ? rows : lanes;  // rows beyond n - 1 hold no candidate
        ScratchArray<double> acc(n), seg(lanes), first(lanes), second(lanes),
            ends(Terms::ends_per_dimension * count_of(terms.d)), best(2 * cut), block(2 * cut),
            columns(count_of(terms.d) * n);
        ScratchArray<std::ptrdiff_t> at(2 * cut);
        if (!acc || !seg || !first || !second || !ends || !best || !block || !at || !columns) return false;
        body(
            terms.with_columns(columns.get(), n), n, K, w, out,
            GroupScratch{acc.get(),
                         seg.get(),
                         {first.get(), second.get()},
                         ends.get(),
                         {{best.get(), block.get(), at.get()}, {best.get() + cut, block.get() + cut, at.get() + cut}}});
    } else {
        ScratchArray<double> acc(n), fresh(n), spent(n);
        if (!acc || !fresh || !spent) return false;
        body(terms, n, K, w, out, ProgrammeScratch{acc.get(), fresh.get(), spent.get()});
    }
    return true;
}

}  // namespace

bool run_programme(Kernel kind, double *const *rows, int n_in, int d, int K, int w, const double *param,
                   ProgrammeTables out, int threads) {
    // Nothing to fill counts as success; past this point n - 1 cannot wrap around in the unsigned
    // arithmetic.
    if (n_in <= 0) return true;
    const std::size_t n = static_cast<std::size_t>(n_in);
    // param is read per kernel: not at all for linear, one value for gaussian and energy, and
    // passed on as a pointer for gaussian_sum. A kind outside the four cases writes nothing and
    // returns true.
    switch (kind) {
        case Kernel::linear: return run_with(LinearTerms{rows, d}, n, K, w, out, threads);
        case Kernel::gaussian: return run_with(GaussianTerms{rows, d, *param}, n, K, w, out, threads);
        case Kernel::gaussian_sum: return run_with(GaussianSumTerms{rows, d, param}, n, K, w, out, threads);
        case Kernel::energy: {
            // One norm per observation, computed once and reused over the pairs. The array belongs
            // to this scope because the terms keep only a pointer to it, which must stay valid
            // until run_with returns.
            ScratchArray<double> norms(n);
            if (!norms) return false;
            const double alpha = *param;
            for (std::size_t i = 0; i < n; ++i) norms[i] = energy_norm(rows[i], d, alpha);
            return run_with(EnergyTerms{rows, d, alpha, norms.get()}, n, K, w, out, threads);
        }
    }
    return true;
}

double twice_added_in_order_by_blocks(double sum, const double *terms, std::size_t count) {
    return twice_added_in_order_fast(sum, terms, count);
}

double twice_added_in_order_prepared_for(double sum, const double *terms, std::size_t count, double expected) {
    // Only whole runs are prepared: with runs of 64, count = 200 gives three, and the last 8 terms
    // are left to the summation itself.
    ScratchArray<ordered_sum::PreparedBlock> prepared(count / ordered_sum::kBlock);
    // Preparation only speeds up the sum, so without scratch the plain ordered additions stand in
    // for it.
    if (!prepared) return twice_added_in_order(sum, terms, count);
    for (std::size_t b = 0; b < count / ordered_sum::kBlock; ++b)
        prepared[b] = ordered_sum::prepare_block(terms + b * ordered_sum::kBlock, expected);
    return twice_added_in_order_prepared(sum, terms, count, prepared.get());
}

TAVRIK_NAMESPACE_END

TAVRIK_TARGET_CODE_END
#endif
