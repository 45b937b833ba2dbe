// Packed Gaussian block sums: the documented examples, the cells that must
// stay untouched, bandwidths that are not positive, and the plain reference.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "block_sums_reference.h"
#include "support/alloc_faults.h"
#include "support/bitwise.h"
#include "support/random_values.h"

namespace tavrik_test {
namespace {

// Runs the block sums into an output with two spare cells beyond the packed
// triangle, all prefilled with the sentinel.
std::vector<double> block_sums(const std::vector<double> &x, double h, int n) {
    const std::size_t cells = n > 1 ? static_cast<std::size_t>(n) * (n - 1) / 2 : 0;
    std::vector<double> out(cells + 2, sentinel_double());
    sumsBlock_Gaussian(x.data(), &n, out.data(), &h);
    return out;
}
std::vector<double> block_sums(const std::vector<double> &x, double h) {
    return block_sums(x, h, static_cast<int>(x.size()));
}

TEST(BlockSums, ThreeValues) {
    const double e = std::exp(-1.0);
    const double s = sentinel_double();
    EXPECT_TRUE(bitwise_equal({1.0, ((1.0 + e) + e) + 1.0, 1.0, s, s}, block_sums({0, 1, 5}, 1.0)));
}

TEST(BlockSums, EqualValuesSumToTheSquaredLength) {
    const double s = sentinel_double();
    EXPECT_TRUE(bitwise_equal({1, 4, 9, 1, 4, 1, s, s}, block_sums({0, 0, 0, 7}, 2.0)));
}

TEST(BlockSums, FewerThanTwoValuesWriteNothing) {
    const std::vector<double> x = {3.0, 4.0};
    for (int n : {1, 0, -1, -100}) {
        const std::vector<double> out = block_sums(x, 1.0, n);
        EXPECT_TRUE(bitwise_equal({sentinel_double(), sentinel_double()}, out)) << "n = " << n;
    }
}

TEST(BlockSums, LastValueEntersNoCell) {
    RandomValues random(7);
    std::vector<double> x = random.values(6, 0.0);
    const std::vector<double> before = block_sums(x, 0.7);
    for (double last : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        x.back() = last;
        EXPECT_TRUE(bitwise_equal(before, block_sums(x, 0.7))) << "last value " << last;
    }
}

TEST(BlockSums, ZeroBandwidthMakesEveryCellNaN) {
    const std::vector<double> out = block_sums({0, 1, 2, 3}, 0.0);
    for (std::size_t c = 0; c < 6; ++c) EXPECT_TRUE(std::isnan(out[c])) << "cell " << c;
    EXPECT_TRUE(same_bits(out[6], sentinel_double()));
}

// A negative bandwidth flips the exponent: terms grow with the distance.
TEST(BlockSums, NegativeBandwidthIsUsedAsItStands) {
    const double e = std::exp(1.0);
    const std::vector<double> out = block_sums({0, 1, 100, 0}, -1.0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_TRUE(same_bits(out[1], ((1.0 + e) + e) + 1.0));
    EXPECT_EQ(out[2], std::numeric_limits<double>::infinity());
    EXPECT_EQ(out[3], 1.0);
}

TEST(BlockSumsDifferential, MatchesReferenceBitForBit) {
    RandomValues random(99);
    const double bandwidths[] = {1.0,
                                 0.5,
                                 3.0,
                                 0.0,
                                 -0.0,
                                 -2.0,
                                 1e-300,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()};
    for (int trial = 0; trial < 300; ++trial) {
        const int n = random.integer(0, 9);
        const std::vector<double> x = random.values(n, random.chance(0.5) ? 0.0 : 0.1);
        const double h = random.chance(0.5) ? random.uniform(0.01, 10.0) : bandwidths[random.integer(0, 8)];
        std::vector<double> expected(n > 1 ? n * (n - 1) / 2 + 2 : 2, sentinel_double());
        tavrik_reference::block_sums(x, h, expected);
        ASSERT_TRUE(bitwise_equal(expected, block_sums(x, h))) << "trial " << trial << " n=" << n << " h=" << h;
    }
}

// Without memory for its table of kernel values the call evaluates every
// term in place: the same cells, and no failure reported.
TEST(BlockSumsDifferential, WithoutItsTableMatchesReference) {
    RandomValues random(7);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = random.integer(2, 9);
        const std::vector<double> x = random.values(n, 0.1);
        const double h = random.uniform(0.01, 10.0);
        std::vector<double> expected(n * (n - 1) / 2 + 2, sentinel_double());
        tavrik_reference::block_sums(x, h, expected);
        std::vector<double> out(expected.size(), sentinel_double());
        errno = 0;
        const auto report = run_with_allocation_failure(1, [&] { sumsBlock_Gaussian(x.data(), &n, out.data(), &h); });
        ASSERT_TRUE(report.failed);
        // The runtime's exp may report ERANGE on an underflow; what must not
        // appear is the out-of-memory signal for a table the call can do without.
        EXPECT_NE(errno, ENOMEM);
        ASSERT_TRUE(bitwise_equal(expected, out)) << "trial " << trial << " n=" << n;
    }
}

std::vector<double> block_sums_on(const std::vector<double> &x, double h, int threads) {
    const int n = static_cast<int>(x.size());
    std::vector<double> out(n > 1 ? x.size() * (x.size() - 1) / 2 + 2 : 2, sentinel_double());
    sumsBlock_Gaussian_Threads(x.data(), &n, out.data(), &h, &threads);
    return out;
}

// Every thread count, more threads than rows included, gives the cells of
// the one-thread call; specials and ties among the values.
TEST(BlockSumsThreads, EveryThreadCountMatchesOneThread) {
    RandomValues random(1919);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = trial < 30 ? random.integer(0, 40) : random.integer(60, 120);
        std::vector<double> x = random.values(n, trial % 3 == 0 ? 0.05 : 0.0);
        if (trial % 4 == 1)
            for (double &v : x) v = random.integer(0, 2);
        const double h = trial % 7 == 3 ? 0.0 : random.uniform(0.01, 10.0);
        const std::vector<double> one = block_sums(x, h);
        for (int threads : {-3, 0, 1, 2, 3, 5, 8, 15, 64})
            ASSERT_TRUE(bitwise_equal(one, block_sums_on(x, h, threads)))
                << "trial " << trial << " n=" << n << " threads=" << threads;
    }
}

// A thread that cannot be started leaves its rows to the others; no table
// either leaves the same cells.
TEST(BlockSumsThreads, ThreadsOrTableThatCannotBeHadLeaveTheSameCells) {
    RandomValues random(5);
    const std::vector<double> x = random.values(90, 0.0);
    const double h = 1.5;
    const std::vector<double> one = block_sums(x, h);
    for (int allowed = 0; allowed < 4; ++allowed) {
        std::vector<double> out;
        run_with_thread_starts_limited(allowed, [&] { out = block_sums_on(x, h, 4); });
        ASSERT_TRUE(bitwise_equal(one, out)) << allowed << " starts allowed";
    }
    for (long k = 1; k <= 3; ++k) {
        const int n = static_cast<int>(x.size()), threads = 4;
        std::vector<double> out(one.size(), sentinel_double());
        errno = 0;
        run_with_allocation_failure(k, [&] { sumsBlock_Gaussian_Threads(x.data(), &n, out.data(), &h, &threads); });
        EXPECT_NE(errno, ENOMEM) << "allocation " << k;
        ASSERT_TRUE(bitwise_equal(one, out)) << "allocation " << k;
    }
}

}  // namespace
}  // namespace tavrik_test
