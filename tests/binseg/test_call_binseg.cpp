// The host entry point: worked cases, edge sizes, properties, a differential
// check against the plain reference, and allocation failure.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "binseg_reference.h"
#include "binseg_signals.h"
#include "support/alloc_faults.h"
#include "support/bitwise.h"

namespace {

using tavrik_test::kSentinelInt;
using tavrik_test::sentinel_double;
using tavrik_test::Signal;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSpare = 3;  // output cells past K that must stay untouched

// Both vectors hold max(K, 0) + kSpare cells, so a position and its delta share an index.
struct Outputs {
    std::vector<int> positions;
    std::vector<double> deltas;
};

Outputs sentinel_outputs(int K) {
    // A negative K counts as zero: K = -3 still gives three cells, all of which must stay
    // untouched.
    const std::size_t cells = static_cast<std::size_t>(std::max(K, 0) + kSpare);
    return {std::vector<int>(cells, kSentinelInt), std::vector<double>(cells, sentinel_double())};
}

Outputs call_binseg(const Signal &s, int K) {
    Outputs out = sentinel_outputs(K);
    // Every scalar goes by pointer; K is this function's own copy, so the caller's value cannot
    // change.
    Call_BinSeg(s.X.data(), s.w.data(), &K, &s.n, &s.d, out.positions.data(), out.deltas.data());
    return out;
}

Outputs reference_outputs(const Signal &s, int K) {
    Outputs out = sentinel_outputs(K);
    const reference::BinsegResult r = reference::binseg(s.X, s.w, s.n, s.d, K);
    // Only the cells the reference returns are overwritten. The rest keep their sentinels, so
    // comparing whole vectors also checks how many cells the call wrote.
    std::copy(r.positions.begin(), r.positions.end(), out.positions.begin());
    std::copy(r.deltas.begin(), r.deltas.end(), out.deltas.begin());
    return out;
}

struct WorkedCase {
    std::string name;
    Signal signal;
    int K;
    // May be shorter than K: cells past its end are expected to keep the sentinel.
    std::vector<int> positions;
    std::vector<double> deltas;  // NaN: any NaN; compared within 1e-12 unless tolerance is 0
    double tolerance;
};

// A position is the number of observations before the split, and a delta is the change in the
// weighted sum of squares. In "two dimensions" the columns are 0 0 3 3 and 0 0 4 4, with squares 9
// and 16 around their means; splitting at 2 removes both, hence -25. In "six observations" the sum
// falls from 202/3 to 19.2 by cutting off the 10 (-722/15), then to zero by splitting at 2. The
// remaining splits change nothing and come in order of position.
std::vector<WorkedCase> worked_cases() {
    const std::vector<double> ones6(6, 1.0), ones4(4, 1.0), ones3(3, 1.0);
    return {
        {"two dimensions", {4, 2, {0, 0, 3, 3, 0, 0, 4, 4}, ones4}, 3, {2, 1, 3}, {-25, 0, 0}, 0},
        {"six observations",
         {6, 1, {0, 0, 4, 4, 4, 10}, ones6},
         5,
         {5, 2, 1, 3, 4},
         {-722.0 / 15, -19.2, 0, 0, 0},
         1e-12},
        {"no-split record taken again", {4, 1, {1, 2, 3, 4}, {1, 0, 0, 1}}, 3, {1, 1, 1}, {-4.5, 1, 1}, 0},
        {"all weights zero", {3, 1, {1, 2, 3}, {0, 0, 0}}, 2, {0, 0}, {kNaN, kNaN}, 0},
        {"zero dimensions", {3, 0, {}, ones3}, 2, {1, 2}, {0, 0}, 0},
        {"one observation", {1, 1, {2}, {1}}, 1, {0}, {1}, 0},
        {"no observations", {0, 1, {}, {}}, 1, {0}, {kNaN}, 0},
        {"K zero", {3, 1, {1, 5, 2}, ones3}, 0, {}, {}, 0},
        {"K negative", {3, 1, {1, 5, 2}, ones3}, -3, {}, {}, 0},
        {"K beyond the splits", {4, 2, {0, 0, 3, 3, 0, 0, 4, 4}, ones4}, 6, {2, 1, 3}, {-25, 0, 0}, 0},
        {"K beyond one observation", {1, 1, {2}, {1}}, 3, {0}, {1}, 0},
        {"K beyond no observations", {0, 2, {}, {}}, 2, {0}, {kNaN}, 0},
    };
}

TEST(CallBinSeg, WorkedCases) {
    for (const WorkedCase &c : worked_cases()) {
        SCOPED_TRACE(c.name);
        const Outputs out = call_binseg(c.signal, c.K);
        std::vector<int> expected_positions = c.positions;
        // Padding with sentinels lets one comparison cover both the written cells and the
        // untouched ones.
        expected_positions.resize(out.positions.size(), kSentinelInt);
        EXPECT_TRUE(tavrik_test::bitwise_equal(expected_positions, out.positions));
        for (std::size_t k = 0; k < out.deltas.size(); ++k) {
            // The order of the cases matters: cells past the expected ones must hold the
            // sentinel's exact bits, and an expected NaN must differ from those bits, or an
            // unwritten cell could pass for a result. An expected zero is compared exactly even
            // where the case has a tolerance.
            if (k >= c.deltas.size())
                EXPECT_TRUE(tavrik_test::same_bits(out.deltas[k], sentinel_double())) << "cell " << k;
            else if (std::isnan(c.deltas[k]))
                EXPECT_TRUE(std::isnan(out.deltas[k]) && !tavrik_test::same_bits(out.deltas[k], sentinel_double()))
                    << "cell " << k;
            else if (c.tolerance > 0 && c.deltas[k] != 0)
                EXPECT_NEAR(out.deltas[k], c.deltas[k], c.tolerance) << "cell " << k;
            else
                EXPECT_EQ(out.deltas[k], c.deltas[k]) << "cell " << k;
        }
    }
}

TEST(CallBinSeg, AllSplitsOfPositiveWeightsArePermutation) {
    tavrik_test::RandomValues random(11);
    for (int round = 0; round < 60; ++round) {
        const Signal s = tavrik_test::clean_signal(random, random.integer(2, 80), random.integer(1, 3));
        Outputs out = call_binseg(s, s.n - 1);
        // Only the n - 1 results are sorted; the spare cells hold sentinels.
        std::vector<int> taken(out.positions.begin(), out.positions.begin() + (s.n - 1));
        std::sort(taken.begin(), taken.end());
        // With n - 1 splits every observation ends up alone, so each boundary 1..n - 1 is taken
        // exactly once.
        for (int k = 0; k < s.n - 1; ++k) ASSERT_EQ(taken[k], k + 1) << "round " << round;
        // A split cannot raise the sum of squares except by rounding. The slack grows with the
        // first delta, and the constant covers a first delta near zero.
        for (int k = 0; k < s.n - 1; ++k) EXPECT_LE(out.deltas[k], 1e-9 * std::abs(out.deltas[0]) + 1e-9);
    }
}

// K up to two past the limit the caller is held to, so the stopping rule is
// exercised on wild inputs too.
TEST(CallBinSeg, MatchesReferenceBitForBit) {
    tavrik_test::RandomValues random(2024);
    for (int round = 0; round < 400; ++round) {
        const int n = random.integer(0, 12), d = random.integer(0, 5);
        const Signal s =
            random.chance(0.25) ? tavrik_test::clean_signal(random, n, d) : tavrik_test::wild_signal(random, n, d);
        // The inner maximum keeps the limit at 1 for n of 0 or 1: n = 0 draws K from -1 to 3, n =
        // 12 from -1 to 13.
        const int K = random.integer(-1, std::max(1, n - 1) + 2);
        SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n) + " d " + std::to_string(d) + " K " +
                     std::to_string(K));
        const Outputs expected = reference_outputs(s, K), actual = call_binseg(s, K);
        EXPECT_TRUE(tavrik_test::bitwise_equal(expected.positions, actual.positions));
        // Bits are compared because a NaN delta would not equal itself.
        EXPECT_TRUE(tavrik_test::bitwise_equal(expected.deltas, actual.deltas));
    }
}

TEST(CallBinSeg, MatchesReferenceOnLongSignals) {
    tavrik_test::RandomValues random(77);
    for (int round = 0; round < 6; ++round) {
        const int n = random.integer(150, 700), d = random.integer(1, 5);
        const Signal s = round % 2 ? tavrik_test::wild_signal(random, n, d) : tavrik_test::clean_signal(random, n, d);
        // Rounds 0 to 2 take every split and 3 to 5 a random number; as odd rounds are wild, both
        // kinds of signal meet both.
        const int K = round < 3 ? n - 1 : random.integer(1, n - 1);
        SCOPED_TRACE("round " + std::to_string(round));
        const Outputs expected = reference_outputs(s, K), actual = call_binseg(s, K);
        EXPECT_TRUE(tavrik_test::bitwise_equal(expected.positions, actual.positions));
        EXPECT_TRUE(tavrik_test::bitwise_equal(expected.deltas, actual.deltas));
    }
}

// A signal long enough that the heap grows, and of a dimension whose split
// search needs heap scratch, so that those allocations fail too.
TEST(CallBinSeg, AllocationFailureWritesNothingAndLeaksNothing) {
    tavrik_test::RandomValues random(9);
    const Signal s = tavrik_test::clean_signal(random, 600, 4);
    const int K = s.n - 1;
    const Outputs untouched = sentinel_outputs(K);
    Outputs out = sentinel_outputs(K);
    // The buffers are looked up at each run, since out is replaced before every attempt.
    const auto run = [&] {
        Call_BinSeg(s.X.data(), s.w.data(), &K, &s.n, &s.d, out.positions.data(), out.deltas.data());
    };
    const long allocations = tavrik_test::count_allocations(run).allocations;
    // K is 599, so more than 1198 allocations are required; with fewer, the loop below would miss
    // the growth it is meant to interrupt.
    ASSERT_GT(allocations, 2 * K);
    for (long k = 1; k <= allocations; ++k) {
        out = sentinel_outputs(K);
        // Cleared so that an ENOMEM seen afterwards comes from this run.
        errno = 0;
        int errno_after = 0;
        const auto report = tavrik_test::run_with_allocation_failure(k, [&] {
            run();
            // Read at once, before anything done after the call can change errno.
            errno_after = errno;
        });
        ASSERT_TRUE(report.failed) << "allocation " << k;
        EXPECT_EQ(report.leaked, 0) << "allocation " << k;
        EXPECT_EQ(errno_after, ENOMEM) << "allocation " << k;
        // Even one result written before the failing allocation would show here.
        ASSERT_TRUE(tavrik_test::bitwise_equal(untouched.positions, out.positions)) << "allocation " << k;
        ASSERT_TRUE(tavrik_test::bitwise_equal(untouched.deltas, out.deltas)) << "allocation " << k;
    }
}

}  // namespace
