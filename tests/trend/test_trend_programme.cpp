// The piecewise-linear programme: its grid helpers against the Python
// package's on a table and against brute force, its tables against a plain
// two-pass programme, and its refusals.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "support/bit_values.h"
#include "support/bitwise.h"
#include "trend/trend_programme.h"
#include "trend_reference.h"

namespace tavrik_test {
namespace {

using tavrik::trend::default_jump;
using tavrik::trend::ends_on_grid;
using tavrik::trend::Index;
using tavrik::trend::trend_limit;

// One row of the table: the arguments n, jump and min_size, then the expected limit, number of
// ends, first end and sum of the ends. The sum checks the ends in between without listing them: n
// 5, jump 2, min_size 1 gives ends 1, 3, 4, so 3 ends, first 1, sum 8.
struct GridCase {
    Index n, jump, min_size, limit, ends, first_end, sum_of_ends;
};

// Values of tavrik.methods.trend.trend_limit and tavrik.methods.grid.ends_on_grid.
TEST(TrendGrid, AgreesWithThePackageOnATable) {
    const GridCase cases[] = {
        {1, 1, 1, 0, 1, 0, 0},
        {2, 1, 1, 1, 2, 0, 1},
        {2, 1, 2, 0, 1, 1, 1},
        {5, 2, 1, 2, 3, 1, 8},
        {5, 2, 3, 0, 1, 4, 4},
        {7, 3, 2, 1, 2, 2, 8},
        {9, 1, 3, 2, 5, 2, 22},
        {10, 3, 3, 2, 3, 2, 16},
        {10, 4, 3, 1, 2, 3, 12},
        {11, 5, 1, 2, 3, 4, 23},
        {12, 5, 6, 0, 1, 11, 11},
        {13, 2, 5, 1, 3, 5, 24},
        {20, 7, 3, 2, 3, 6, 38},
        {25, 6, 10, 1, 2, 11, 35},
        {30, 4, 7, 2, 5, 7, 81},
        {40, 3, 1, 13, 14, 2, 299},
        {100, 9, 20, 2, 7, 26, 390},
        {101, 10, 50, 1, 2, 49, 149},
        {2000, 1, 3, 665, 1996, 2, 1995004},
        {2001, 2, 3, 499, 999, 3, 1000000},
        {5000, 3, 3, 1665, 1666, 2, 4164169},
        {5000, 3, 10, 415, 1661, 11, 4154169},
        {6001, 4, 2, 1499, 1500, 3, 4501501},
        {10007, 6, 17, 555, 1664, 17, 8329995},
        {99999, 50, 123, 665, 1996, 149, 99848003},
    };
    for (const GridCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " jump " << c.jump << " min_size " << c.min_size);
        // trend_limit takes min_size before jump, while ends_on_grid below takes jump before
        // min_size. All are integers, so the compiler accepts a swapped pair.
        EXPECT_EQ(trend_limit(c.n, c.min_size, c.jump), c.limit);
        const std::vector<int> ends = ends_on_grid(c.n, c.jump, c.min_size);
        EXPECT_EQ(static_cast<Index>(ends.size()), c.ends);
        EXPECT_EQ(ends.front(), c.first_end);
        EXPECT_EQ(std::accumulate(ends.begin(), ends.end(), Index{0}), c.sum_of_ends);
    }
    // Pairs of n and the expected jump, which is n / 2000 rounded up. They sit on both sides of
    // the steps (2000 gives 1, 2001 gives 2) and end at the largest 32-bit int, where rounding up
    // by adding 1999 in int would overflow.
    const Index jumps[][2] = {
        {1, 1}, {1999, 1}, {2000, 1}, {2001, 2}, {4000, 2}, {4001, 3}, {5000, 3}, {123456, 62}, {2147483647, 1073742}};
    for (const auto &nj : jumps) {
        EXPECT_EQ(default_jump(nj[0]), nj[1]) << nj[0];
        const int n = static_cast<int>(nj[0]);
        // No row expects -1, so a call that leaves jump unwritten fails the check.
        int jump = -1;
        Call_DefaultJump(&n, &jump);
        EXPECT_EQ(jump, nj[1]) << nj[0];
    }
}

// The grid by its definition, and the limit as the most change points on it
// that keep every segment at least min_size long (by a programme over them).
TEST(TrendGrid, LimitIsTheMostChangePointsThatFit) {
    for (Index n = 1; n <= 30; ++n)
        for (Index jump = 1; jump <= 6; ++jump)
            for (Index min_size = 1; min_size <= 7; ++min_size) {
                SCOPED_TRACE(::testing::Message() << "n " << n << " jump " << jump << " min_size " << min_size);
                // Here not even one segment fits, which trend_limit reports as -1; 0 means that
                // one segment fits but no change point does. ends_on_grid is not called for such
                // arguments.
                if (min_size > n) {
                    EXPECT_EQ(trend_limit(n, min_size, jump), -1);
                    continue;
                }
                std::vector<Index> points;
                // A point p is the number of observations before the cut. The bounds keep the
                // first and the last segment at least min_size long: n 10, jump 4, min_size 3
                // allows 3 to 7, so only p = 4.
                for (Index p = 1; p < n; ++p)
                    if (p % jump == 0 && p >= min_size && p <= n - min_size) points.push_back(p);
                std::vector<int> expected;
                // Ends are 0-based indices of a segment's last observation, hence p - 1. The final
                // n - 1 is added whether or not n is a multiple of jump.
                for (Index p : points) expected.push_back(static_cast<int>(p - 1));
                expected.push_back(static_cast<int>(n - 1));
                EXPECT_EQ(ends_on_grid(n, jump, min_size), expected);
                // most[i]: the most cuts ending with points[i], -1 where none.
                std::vector<Index> most(points.size(), -1);
                // Starting at 0 gives the right limit when no point is admissible.
                Index best = 0;
                for (std::size_t i = 0; i < points.size(); ++i) {
                    if (points[i] >= min_size) most[i] = 1;
                    // Each earlier chain of cuts is extended where the gap is long enough. Any
                    // chain may stop at any point, since the filter above left room for the last
                    // segment. With n 9, jump 1, min_size 3 the points are 3 to 6, and 3 then 6
                    // gives the limit 2.
                    for (std::size_t j = 0; j < i; ++j)
                        if (most[j] >= 0 && points[i] - points[j] >= min_size) most[i] = std::max(most[i], most[j] + 1);
                    best = std::max(best, most[i]);
                }
                EXPECT_EQ(trend_limit(n, min_size, jump), best);
            }
    EXPECT_EQ(trend_limit(0, 1, 1), -1);
    EXPECT_EQ(trend_limit(5, 0, 1), -1);
    EXPECT_EQ(trend_limit(5, 1, 0), -1);
}

// The result of one call. Both tables have K rows of m cells: cell r * m + i is for r + 1
// segments, the last ending at ends[i]. back holds the position in ends of the previous segment's
// end, or -1 where there is none; error is the errno left by the call.
struct Tables {
    std::vector<int> back;
    std::vector<double> cost;
    int error;
};

Tables run(const std::vector<double> &X, int n, int d, const int *ends, int m, int min_size, int K) {
    // The refusal cases pass K or m as 0; taking at least 1 still leaves sentinel cells in which a
    // stray write would show.
    const std::size_t cells = static_cast<std::size_t>(std::max(K, 1)) * static_cast<std::size_t>(std::max(m, 1));
    Tables out{std::vector<int>(cells, kSentinelInt), std::vector<double>(cells, sentinel_double()), 0};
    // errno is cleared first, so that a 0 read back means that this call set nothing.
    errno = 0;
    Call_TrendSegmentation(X.data(), &n, &d, ends, &m, &min_size, &K, out.back.data(), out.cost.data());
    out.error = errno;
    return out;
}

// Lines with jumps and kinks, noise of several sizes, constant columns,
// small integers (ties) and an offset.
std::vector<double> signal(std::mt19937_64 &engine, int n, int d) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 4);
    std::vector<double> X(static_cast<std::size_t>(n) * d);
    for (int c = 0; c < d; ++c) {
        // Shape 0 is constant, 1 gives small integers, and 2 to 4 give two lines with noise, where
        // 4 also adds the large offset.
        const int shape = kind(engine);
        const int kink = n / 2;
        // The exponent runs from -3 to 3, so the noise ranges from a thousandth to a thousand and
        // may vanish beside the lines or drown them.
        const double noise = std::pow(10.0, 3.0 * uniform(engine)), offset = shape == 4 ? 1e6 : 0.0;
        for (int t = 0; t < n; ++t) {
            double &v = X[static_cast<std::size_t>(t) * d + c];
            switch (shape) {
                case 0: v = 0.0 + c; break;  // constant
                case 1: v = std::floor(3.0 * uniform(engine)); break;
                // The level jumps at the kink as the slope changes: with n 40 the first line
                // reaches 9.5 at t = 19 and the second starts at 3.0 at t = 20, before offset and
                // noise.
                default: v = offset + (t < kink ? 0.5 * t : 3.0 - 0.25 * (t - kink)) + noise * uniform(engine);
            }
        }
    }
    return X;
}

TEST(TrendProgramme, MatchesThePlainProgramme) {
    std::mt19937_64 engine(16);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 40)(engine);
        const int d = std::uniform_int_distribution<int>(1, 3)(engine);
        const int min_size = std::uniform_int_distribution<int>(1, std::min(n, 5))(engine);
        const int jump = std::uniform_int_distribution<int>(1, 3)(engine);
        const std::vector<int> ends = ends_on_grid(n, jump, min_size);
        const int m = static_cast<int>(ends.size());
        // K may exceed the number of segments that min_size allows, so the unreachable, infinite
        // cells are compared too.
        const int K = std::uniform_int_distribution<int>(1, m)(engine);
        const std::vector<double> X = signal(engine, n, d);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " d " << d << " min_size " << min_size
                                          << " jump " << jump << " K " << K);
        const Tables got = run(X, n, d, ends.data(), m, min_size, K);
        // This stops the test, because after a refusal the tables would not hold results to
        // compare.
        ASSERT_EQ(got.error, 0);
        std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t)
            rows[static_cast<std::size_t>(t)].assign(X.begin() + t * d, X.begin() + (t + 1) * d);
        const tavrik_reference::TrendTables want = tavrik_reference::trend_programme(rows, ends, min_size, K);
        // Prefix sums lose in proportion to the whole signal's scatter.
        const double scale = tavrik_reference::line_residual_direct(rows, 0, n) + 1.0;
        for (int r = 0; r < K; ++r)
            for (int i = 0; i < m; ++i) {
                const std::size_t cell = static_cast<std::size_t>(r) * m + i;
                // Reachability must agree before the costs are compared, as a tolerance means
                // nothing for infinities.
                ASSERT_EQ(std::isinf(got.cost[cell]), std::isinf(want.cost[cell])) << r << " " << i;
                // Only the presence of a previous end is compared, not which one: with near ties,
                // rounding may lead the two programmes to different ends of almost equal cost. The
                // choice is checked by its cost below.
                ASSERT_EQ(got.back[cell] == -1, want.back[cell] == -1) << r << " " << i;
                if (std::isinf(want.cost[cell])) continue;
                EXPECT_NEAR(got.cost[cell], want.cost[cell], 1e-9 * scale) << r << " " << i;
                EXPECT_GE(got.cost[cell], 0.0);
                // The first row is a single segment from observation 0, so it has no previous end
                // to follow.
                if (r == 0) continue;
                // The end it points to continues to this cell at this cost.
                const int j = got.back[cell];
                ASSERT_TRUE(j >= 0 && j < i) << j;
                // The last segment covers the observations after ends[j] up to and including
                // ends[i], passed as a half-open range. The index cell - m - i + j below is column
                // j of the row above: with m 5, r 2, i 4, j 1 it is 14 - 5 - 4 + 1 = 6, which is 1
                // * 5 + 1.
                const double continued = tavrik_reference::line_residual_direct(rows, ends[j] + 1, ends[i] + 1);
                EXPECT_NEAR(want.cost[cell - m - i + j] + continued, got.cost[cell], 1e-9 * scale);
            }
    }
}

// No ends means every observation; a table of K rows is the first K rows of
// a longer one; ties go to the earliest end.
TEST(TrendProgramme, EveryEndRowsAndTiesAgreeBitwise) {
    std::mt19937_64 engine(7);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = std::uniform_int_distribution<int>(1, 60)(engine), d = 1 + trial % 3;
        const int min_size = std::uniform_int_distribution<int>(1, std::min(n, 4))(engine);
        const std::vector<double> X = signal(engine, n, d);
        std::vector<int> every(static_cast<std::size_t>(n));
        std::iota(every.begin(), every.end(), 0);
        // K = n is the longest table for n ends, so any shorter one drawn below can be compared
        // with its beginning.
        const Tables listed = run(X, n, d, every.data(), n, min_size, n);
        const Tables implied = run(X, n, d, nullptr, n, min_size, n);
        EXPECT_TRUE(bitwise_equal(listed.cost, implied.cost));
        EXPECT_TRUE(bitwise_equal(listed.back, implied.back));
        const int K = std::uniform_int_distribution<int>(1, n)(engine);
        const Tables fewer = run(X, n, d, nullptr, n, min_size, K);
        // Both tables have rows of n cells whatever K is, so the first K rows are simply the first
        // K * n cells.
        const std::size_t cells = static_cast<std::size_t>(K) * n;
        EXPECT_TRUE(
            bitwise_equal({listed.cost.begin(), listed.cost.begin() + static_cast<std::ptrdiff_t>(cells)}, fewer.cost));
        EXPECT_TRUE(
            bitwise_equal({listed.back.begin(), listed.back.begin() + static_cast<std::ptrdiff_t>(cells)}, fewer.back));
        for (int i = 0; i < n; ++i) EXPECT_EQ(listed.back[static_cast<std::size_t>(i)], -1);
    }
    // A constant signal costs nothing anywhere: every cell takes its first end.
    const std::vector<double> flat(12, 2.5);
    const Tables t = run(flat, 12, 1, nullptr, 12, 2, 4);
    for (int r = 1; r < 4; ++r)
        for (int i = 0; i < 12; ++i) {
            const std::size_t cell = static_cast<std::size_t>(r) * 12 + i;
            const int first = 2 * r - 1;  // r segments of 2 end at 2r - 1 at the earliest
            // With r = 2 the earliest previous end is 3, from segments 0-1 and 2-3, and the next
            // segment needs two more observations, so cells from i = 5 on point to 3 and earlier
            // ones are unreachable.
            EXPECT_EQ(t.back[cell], i - 2 >= first ? first : -1) << r << " " << i;
            EXPECT_EQ(t.cost[cell], i - 2 >= first ? 0.0 : std::numeric_limits<double>::infinity());
        }
}

TEST(TrendProgramme, InvalidArgumentsWriteNothing) {
    const std::vector<double> X = {0.0, 1.0, 4.0, 9.0, 16.0, 25.0};
    const std::vector<int> ends = {1, 3, 5};
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // An empty ends is passed as a null pointer, which asks for every observation as an end and so
    // needs m equal to n.
    struct Case {
        const char *what;
        int n, d, m, min_size, K;
        std::vector<int> ends;
        double value;  // put into X[2]
    };
    // The value 4.0 is what X[2] already holds, so only the last two rows alter the signal.
    const Case cases[] = {
        {"no observations", 0, 1, 3, 1, 1, ends, 4.0},
        {"no columns", 6, 0, 3, 1, 1, ends, 4.0},
        {"no ends", 6, 1, 0, 1, 1, ends, 4.0},
        {"min_size 0", 6, 1, 3, 0, 1, ends, 4.0},
        {"min_size above n", 6, 1, 3, 7, 1, ends, 4.0},
        {"K 0", 6, 1, 3, 1, 0, ends, 4.0},
        {"K above m", 6, 1, 3, 1, 4, ends, 4.0},
        {"ends not increasing", 6, 1, 3, 1, 2, {3, 3, 5}, 4.0},
        {"last end not n - 1", 6, 1, 3, 1, 2, {1, 3, 4}, 4.0},
        {"negative end", 6, 1, 3, 1, 2, {-1, 3, 5}, 4.0},
        {"every end but m != n", 6, 1, 3, 1, 2, {}, 4.0},
        {"NaN", 6, 1, 3, 1, 2, ends, nan},
        {"infinity", 6, 1, 3, 1, 2, ends, -inf},
    };
    for (const Case &c : cases) {
        std::vector<double> x = X;
        x[2] = c.value;
        const Tables t = run(x, c.n, c.d, c.ends.empty() ? nullptr : c.ends.data(), c.m, c.min_size, c.K);
        EXPECT_EQ(t.error, EINVAL) << c.what;
        EXPECT_TRUE(std::all_of(t.back.begin(), t.back.end(), [](int v) { return v == kSentinelInt; })) << c.what;
        // The sentinel is a NaN and so never equals itself under ==; its bits have to be compared.
        EXPECT_TRUE(std::all_of(t.cost.begin(), t.cost.end(), [](double v) { return same_bits(v, sentinel_double()); }))
            << c.what;
    }
    // A success leaves errno as the caller had it.
    int n = 6, d = 1, m = 3, min_size = 2, K = 2;
    std::vector<int> back(6);
    std::vector<double> cost(6);
    // ERANGE is neither 0 nor EINVAL, so both clearing errno and setting it would show. The call
    // is made directly because run() resets errno.
    errno = ERANGE;
    Call_TrendSegmentation(X.data(), &n, &d, ends.data(), &m, &min_size, &K, back.data(), cost.data());
    EXPECT_EQ(errno, ERANGE);
}

}  // namespace
}  // namespace tavrik_test
