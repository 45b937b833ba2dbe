// The candidate programme against the plain reference, bit for bit, on small
// random problems: consistent prefix sums of awkward observations and weights,
// or arbitrary arrays; candidates mostly increasing, sometimes not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "restricted/restricted_problem.h"
#include "restricted_dp_reference.h"
#include "support/alloc_faults.h"
#include "support/random_values.h"

namespace tavrik_test {
namespace {

// Random problems are solved twice and the resulting tables compared bit for bit. The first test
// ties the one-thread call to the reference; the others then take the one-thread tables as their
// standard for threaded runs, for refused thread starts and for failed allocations. The fixed
// seeds let a failing trial be repeated, as long as the order of the draws here stays the same.
RestrictedProblem random_problem(RandomValues &random, int largest_n = 8) {
    RestrictedProblem p;
    p.n = random.integer(0, largest_n);
    p.d = random.integer(0, 3);
    // Drawn once for the problem: about half of them pass a rate of 0 to the value generator, the
    // others 0.08.
    const double special = random.chance(0.5) ? 0.0 : 0.08;
    if (random.chance(0.6)) {
        std::vector<double> running(p.d, 0.0);
        p.S.assign(static_cast<std::size_t>(p.n) * p.d, 0.0);
        p.Q.push_back(0.0);
        p.W.push_back(0.0);
        for (int t = 0; t < p.n; ++t) {
            // About 30% of the weights are 1, 7% are 0 and the rest random. A zero weight leaves W
            // level, so a segment made of such observations divides by zero.
            const double w = random.chance(0.3) ? 1.0 : random.chance(0.1) ? 0.0 : random.value(special);
            double norm = 0.0;
            for (int c = 0; c < p.d; ++c) {
                const double x = random.value(special);
                running[c] = running[c] + w * x;
                // Column-major without a leading zero row, unlike Q and W, which start with a 0
                // and have n + 1 entries. With n = 4, observation 2 of column 1 goes to index 6.
                p.S[t + static_cast<std::size_t>(c) * p.n] = running[c];
                norm = norm + x * x;
            }
            p.Q.push_back(p.Q.back() + w * norm);
            p.W.push_back(p.W.back() + w);
        }
    } else {
        // Arbitrary arrays need not be prefix sums, so weight differences may also be zero or
        // negative; both programmes must still agree on the bits.
        p.S = random.values(static_cast<std::size_t>(p.n) * p.d, special);
        p.Q = random.values(p.n + 1, special);
        p.W = random.values(p.n + 1, special);
    }
    // Without observations there is no position to draw, and cand stays empty.
    if (p.n > 0) {
        const int m = random.integer(0, p.n);
        if (random.chance(0.85)) {
            std::vector<int> positions(p.n);
            for (int t = 0; t < p.n; ++t) positions[t] = t;
            std::shuffle(positions.begin(), positions.end(), random.engine());
            // The first m of a shuffled list, then sorted: distinct, increasing candidates spread
            // at random over the observations.
            p.cand.assign(positions.begin(), positions.begin() + m);
            std::sort(p.cand.begin(), p.cand.end());
        } else {
            // Drawn independently, so candidates may repeat or run backwards, giving empty or
            // reversed segments.
            for (int i = 0; i < m; ++i) p.cand.push_back(random.integer(0, p.n - 1));
        }
    }
    // Small problems range from K = -1, which still fills row 0, to two more segments than there
    // are candidates.
    p.K = random.integer(-1, largest_n > 8 ? 12 : p.m() + 2);
    return p;
}

TEST(RestrictedDPDifferential, MatchesReferenceBitForBit) {
    RandomValues random(20240601);
    for (int trial = 0; trial < 400; ++trial) {
        const RestrictedProblem p = random_problem(random);
        // Prefilled with the same sentinels as the tables of the actual run, so comparing them
        // whole also catches a cell written by just one side.
        Tables expected(p.table_rows(), p.m());
        tavrik_reference::restricted_dp(p.S.data(), p.Q.data(), p.W.data(), p.n, p.d, p.cand.data(), p.m(), p.K,
                                        expected.back.data(), expected.cost.data());
        const Tables actual = run_restricted(p);
        ASSERT_TRUE(bitwise_equal(expected.cost, actual.cost))
            << "trial " << trial << " n=" << p.n << " d=" << p.d << " m=" << p.m() << " K=" << p.K;
        ASSERT_TRUE(bitwise_equal(expected.back, actual.back))
            << "trial " << trial << " n=" << p.n << " d=" << p.d << " m=" << p.m() << " K=" << p.K;
    }
}

// Every thread count, more threads than candidates included, gives the
// one-thread tables; problems long enough for many blocks of columns.
TEST(RestrictedDPDifferential, EveryThreadCountMatchesOneThread) {
    RandomValues random(1919);
    for (int trial = 0; trial < 120; ++trial) {
        const RestrictedProblem p = random_problem(random, trial < 60 ? 40 : 400);
        const Tables one = run_restricted(p);
        // Counts below 1 are accepted too and must give the one-thread tables.
        for (int threads : {-2, 0, 1, 2, 3, 4, 7, 15, 64}) {
            const Tables many = run_restricted_threaded(p, threads);
            ASSERT_TRUE(bitwise_equal(one.cost, many.cost) && bitwise_equal(one.back, many.back))
                << "trial " << trial << " n=" << p.n << " m=" << p.m() << " K=" << p.K << " threads=" << threads;
        }
    }
}

// Scratch that cannot be had writes nothing, with ENOMEM; a thread that
// cannot be started leaves its share to the others.
TEST(RestrictedDPThreads, FailuresWriteNothingOrTheSameTables) {
    RandomValues random(77);
    RestrictedProblem p;
    // Redraws until there are at least 100 candidates and 3 segments, enough work to be shared
    // among six threads.
    do p = random_problem(random, 200);
    while (p.m() < 100 || p.K < 3);
    const Tables one = run_restricted(p);
    for (int allowed = 0; allowed < 5; ++allowed) {
        // A placeholder, as Tables has no default constructor; the lambda replaces it.
        Tables many(1, 1);
        int errno_after = 0;
        run_with_thread_starts_limited(allowed, [&] {
            errno = EDOM;
            many = run_restricted_threaded(p, 6);
            // Kept before the helper returns, so that nothing it does afterwards can change the
            // errno being checked.
            errno_after = errno;
        });
        EXPECT_EQ(errno_after, EDOM) << allowed << " starts allowed";
        ASSERT_TRUE(bitwise_equal(one.cost, many.cost) && bitwise_equal(one.back, many.back))
            << allowed << " starts allowed";
    }
    const int m = p.m(), threads = 6;
    long whole = 0, none = 0;
    // Fails the k-th allocation for k = 1, 2 and so on, until a run ends without having reached
    // it.
    for (long k = 1;; ++k) {
        // Fresh tables for each k, since a run that survived its failure has filled them. They are
        // built outside the lambda, so their own allocations are not the ones made to fail.
        Tables t(p.table_rows(), p.m());
        const Tables untouched = t;
        errno = EDOM;
        const AllocationReport report = run_with_allocation_failure(k, [&] {
            Call_RestrictedDP_Threads(p.S.empty() ? nullptr : p.S.data(), p.Q.data(), p.W.data(), &p.n, &p.d,
                                      p.cand.data(), &m, &p.K, t.back.data(), t.cost.data(), &threads);
        });
        if (!report.failed) break;
        EXPECT_EQ(report.leaked, 0) << "allocation " << k;
        // A failure has two permitted outcomes: the complete tables with errno untouched, or no
        // cell written with ENOMEM. Partly filled tables match neither and fail below.
        if (bitwise_equal(one.cost, t.cost) && bitwise_equal(one.back, t.back)) {
            ++whole;  // a thread's state
            EXPECT_EQ(errno, EDOM) << "allocation " << k;
        } else {
            ++none;
            EXPECT_EQ(errno, ENOMEM) << "allocation " << k;
            EXPECT_TRUE(bitwise_equal(untouched.cost, t.cost) && bitwise_equal(untouched.back, t.back))
                << "allocation " << k;
        }
    }
    EXPECT_GE(none, 4) << "the prefix rows, their addresses, the costs, the scans' state";
    // Together with the count above, this makes sure both outcomes really occurred.
    EXPECT_GE(whole, 1);
}

}  // namespace
}  // namespace tavrik_test
