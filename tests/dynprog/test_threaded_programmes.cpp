// The programmes on several threads against the same programmes on one:
// every thread count, every entry point, bit for bit.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "programme_problems.h"
#include "support/alloc_faults.h"

namespace {

using namespace programme_test;

const int kThreadCounts[] = {-1, 0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 33, 64};

void run_flat_threaded(const Problem &p, int threads, Outputs &out) {
    const double *X = p.X.data(), *par = param_of(p);
    int *b = out.back.data();
    double *c = out.cost.data(), *g = out.diag.data();
    const int *T = &threads;
    switch (p.kernel) {
        case Kernel::Linear: KernDynProg_dD_L2_Raccess_Threads(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T); break;
        case Kernel::Gaussian:
            KernDynProg_dD_Gaussian_Raccess_Threads(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T);
            break;
        case Kernel::GaussianSum:
            KernDynProg_dD_CNBAF_Raccess_Threads(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T);
            break;
        case Kernel::Energy:
            KernDynProg_dD_DivMatt_Raccess_Threads(X, &p.n, &p.d, &p.K, b, c, par, g, &p.w, &p.option, T);
            break;
    }
}

void run_rows_threaded(const Problem &p, const std::vector<double *> &rows, int threads, Outputs &out) {
    double *const *R = rows.data();
    const double *par = param_of(p);
    int *b = out.back.data();
    double *c = out.cost.data(), *g = out.diag.data();
    const int *T = &threads;
    switch (p.kernel) {
        case Kernel::Linear: KernDynProg_dD_L2_Threads(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T); break;
        case Kernel::Gaussian: KernDynProg_dD_Gaussian_Threads(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T); break;
        case Kernel::GaussianSum: KernDynProg_dD_CNBAF_Threads(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T); break;
        case Kernel::Energy: KernDynProg_dD_DivMatt_op0_Threads(R, &p.n, &p.d, &p.K, b, c, par, g, &p.w, T); break;
    }
}

// Both threaded entry points at every thread count, and the internal entry
// on every instruction set at a few, against the one-thread entry points.
::testing::AssertionResult every_thread_count_matches(const Problem &p) {
    Outputs flat(p);
    run_flat(p, flat);
    Problem direct = p;
    direct.option = 0;
    auto storage = p.row_vectors();
    const auto rows = addresses_of(storage);
    Outputs one(direct);
    run_rows(direct, rows, one);
    for (int threads : kThreadCounts) {
        Outputs threaded_flat(p), threaded_rows(direct);
        run_flat_threaded(p, threads, threaded_flat);
        if (auto r = same_outputs(flat, threaded_flat); !r) return r << " (flat, " << threads << " threads)";
        run_rows_threaded(direct, rows, threads, threaded_rows);
        if (auto r = same_outputs(one, threaded_rows); !r) return r << " (rows, " << threads << " threads)";
    }
    for (auto isa : kAllInstructionSets) {
        if (!tavrik::instruction_set_available(isa)) continue;
        for (int threads : {2, 6}) {
            Outputs out(direct);
            tavrik::run_kernel_programme(isa, kind_of(p.kernel), rows.data(), p.n, p.d, p.K, p.w, param_of(p),
                                         tavrik::ProgrammeTables{out.back.data(), out.cost.data(), out.diag.data()},
                                         threads);
            if (auto r = same_outputs(one, out); !r) return r << " (" << name_of(isa) << ", " << threads << " threads)";
        }
    }
    return ::testing::AssertionSuccess();
}

// Short signals (fewer rows than threads among them) with every awkward
// size and value.
TEST(ThreadedProgrammes, ShortSignalsMatchOneThreadAtEveryCount) {
    tavrik_test::RandomValues rng(1907);
    for (Kernel kernel : kAllKernels)
        for (int trial = 0; trial < 60; ++trial) {
            const Problem p = random_problem(rng, kernel);
            SCOPED_TRACE(name_of(kernel) + " trial " + std::to_string(trial) + " n=" + std::to_string(p.n) +
                         " K=" + std::to_string(p.K) + " w=" + std::to_string(p.w));
            ASSERT_TRUE(every_thread_count_matches(p));
        }
}

// Long enough for many blocks of ends and several tickets per block: small
// integers tie candidates, specials make NaN and infinite ones, a long
// minimum span leaves whole groups of starts inadmissible, many rows and a
// constant signal tie everything; signals of -1, 0, 1 give zeros of either
// sign to the row-0 sum.
TEST(ThreadedProgrammes, LongSignalsMatchOneThreadAtEveryCount) {
    struct Case {
        int n, d, K, w;
        enum { ordinary, specials, small_integers, constant, signs } values;
    };
    const Case cases[] = {{613, 2, 4, 0, Case::ordinary},       {700, 3, 6, 2, Case::specials},
                          {517, 1, 5, 1, Case::small_integers}, {640, 2, 3, 230, Case::ordinary},
                          {333, 1, 40, 0, Case::constant},      {501, 1, 9, 3, Case::signs},
                          {262, 2, 300, 0, Case::ordinary},     {450, 3, 1, 0, Case::specials}};
    tavrik_test::RandomValues rng(4242);
    for (Kernel kernel : kAllKernels)
        for (const Case &c : cases) {
            Problem p = random_problem(rng, kernel);
            p.n = c.n, p.d = c.d, p.K = c.K, p.w = c.w, p.option = 0;
            p.X.clear();
            for (std::size_t i = 0; i < p.rows() * p.cols(); ++i) switch (c.values) {
                    case Case::ordinary: p.X.push_back(rng.value(0.0)); break;
                    case Case::specials: p.X.push_back(rng.value(0.003)); break;
                    case Case::small_integers: p.X.push_back(rng.integer(0, 2)); break;
                    case Case::constant: p.X.push_back(1.0); break;
                    case Case::signs: p.X.push_back(rng.integer(-1, 1)); break;
                }
            if (kernel == Kernel::GaussianSum) p.param.assign(p.cols(), 2.5);
            if (kernel == Kernel::Gaussian && c.values != Case::specials) p.param = {1.5};
            SCOPED_TRACE(name_of(kernel) + " n=" + std::to_string(c.n) + " K=" + std::to_string(c.K) +
                         " w=" + std::to_string(c.w));
            ASSERT_TRUE(every_thread_count_matches(p));
        }
}

// A row depends on the rows before it alone: the first rows of a table of
// many are, bit for bit, the table of fewer (the default pipeline makes one
// table and reads every smaller size it weighs from its first rows). Row
// counts from 2 to past the most segments the minimum span allows, on one
// thread and on several, with ties, specials and long minimum spans.
TEST(ThreadedProgrammes, FirstRowsAreTheTableOfFewerRows) {
    struct Case {
        int n, d, w, fewer, more;
        double specials;
        bool small_integers;
    };
    const Case cases[] = {{97, 1, 4, 2, 19, 0.0, false},    {300, 2, 0, 5, 120, 0.0, true},
                          {517, 1, 4, 17, 104, 0.0, false}, {613, 3, 2, 9, 200, 0.003, false},
                          {450, 1, 9, 30, 60, 0.0, true},   {260, 2, 100, 1, 3, 0.0, false}};
    tavrik_test::RandomValues rng(5150);
    for (Kernel kernel : kAllKernels)
        for (const Case &c : cases)
            for (int threads : {1, 4}) {
                Problem p = random_problem(rng, kernel);
                p.n = c.n, p.d = c.d, p.w = c.w, p.option = 0;
                p.X.clear();
                for (std::size_t i = 0; i < p.rows() * p.cols(); ++i)
                    p.X.push_back(c.small_integers ? rng.integer(-1, 1) : rng.value(c.specials));
                if (kernel == Kernel::GaussianSum) p.param.assign(p.cols(), 2.5);
                if (kernel == Kernel::Gaussian) p.param = {1.5};
                Problem fewer = p, more = p;
                fewer.K = c.fewer, more.K = c.more;
                SCOPED_TRACE(name_of(kernel) + " n=" + std::to_string(c.n) + " K=" + std::to_string(c.fewer) + " of " +
                             std::to_string(c.more) + " w=" + std::to_string(c.w) + ", " + std::to_string(threads) +
                             " threads");
                auto storage = p.row_vectors();
                const auto rows = addresses_of(storage);
                Outputs small(fewer), large(more);
                run_rows_threaded(fewer, rows, threads, small);
                run_rows_threaded(more, rows, threads, large);
                const std::size_t cells = static_cast<std::size_t>(c.fewer) * p.rows();
                large.cost.resize(cells), large.back.resize(cells);
                small.cost.resize(cells), small.back.resize(cells);
                ASSERT_TRUE(same_outputs(small, large));
            }
}

Problem two_clusters(Kernel kernel, int n) {
    Problem p;
    p.kernel = kernel;
    p.n = n, p.d = 2, p.K = 4, p.w = 1, p.param = {1.0, 2.0};
    tavrik_test::RandomValues rng(99);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < p.d; ++k) p.X.push_back(rng.uniform(-1.0, 1.0) + (i > n / 2 ? 3.0 : 0.0));
    return p;
}

// A thread that cannot be started leaves its share to the others: the same
// bits, errno as it was, and no further start is tried.
TEST(ThreadedProgrammes, ThreadsThatCannotStartLeaveTheSameBits) {
    const int threads = 6;
    for (Kernel kernel : kAllKernels) {
        SCOPED_TRACE(name_of(kernel));
        const Problem p = two_clusters(kernel, 300);
        Outputs expected(p);
        run_flat(p, expected);
        for (int allowed = 0; allowed < threads; ++allowed) {
            Outputs out(p);
            int errno_after = 0;
            const int attempts = tavrik_test::run_with_thread_starts_limited(allowed, [&] {
                errno = EDOM;
                run_flat_threaded(p, threads, out);
                errno_after = errno;
            });
            EXPECT_EQ(attempts, std::min(allowed + 1, threads - 1)) << allowed << " starts allowed";
            EXPECT_EQ(errno_after, EDOM) << allowed << " starts allowed";
            ASSERT_TRUE(same_outputs(expected, out)) << allowed << " starts allowed";
        }
    }
}

// Every allocation failed in turn: scratch that cannot be had leaves every
// output as it was with ENOMEM; a thread whose state cannot be had leaves
// the same bits with errno as it was. Nothing leaks either way.
TEST(ThreadedProgrammes, AllocationFailureWritesNothingOrAll) {
    for (Kernel kernel : kAllKernels) {
        SCOPED_TRACE(name_of(kernel));
        const Problem p = two_clusters(kernel, 120);
        Outputs expected(p);
        run_flat(p, expected);
        Outputs probe(p);
        const auto counted = tavrik_test::count_allocations([&] { run_flat_threaded(p, 5, probe); });
        EXPECT_EQ(counted.leaked, 0);
        ASSERT_TRUE(same_outputs(expected, probe));
        long whole = 0, none = 0;
        for (long k = 1; k <= counted.allocations; ++k) {
            Outputs out(p), untouched(p);
            int errno_after = 0;
            const auto report = tavrik_test::run_with_allocation_failure(k, [&] {
                errno = EDOM;
                run_flat_threaded(p, 5, out);
                errno_after = errno;
            });
            EXPECT_TRUE(report.failed) << "allocation " << k;
            EXPECT_EQ(report.leaked, 0) << "allocation " << k;
            if (same_outputs(expected, out)) {
                ++whole;
                EXPECT_EQ(errno_after, EDOM) << "allocation " << k;  // no exp here leaves ERANGE
            } else {
                ++none;
                EXPECT_EQ(errno_after, ENOMEM) << "allocation " << k;
                EXPECT_TRUE(same_outputs(untouched, out)) << "allocation " << k;
            }
        }
        EXPECT_GE(whole, 4) << "each of the four threads' states";
        EXPECT_GE(none, 1);
    }
}

}  // namespace
