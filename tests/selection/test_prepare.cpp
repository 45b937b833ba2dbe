// The signal's preparation: what each step does to signals whose answer is
// known, numpy's order of additions where it decides the bits, and the
// entry points' refusals. (The bitwise comparison with the numpy code on
// random signals is python/tests/test_prepare_native.py.)
#include <tavrik.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "selection/prepare.h"
#include "support/bitwise.h"
#include "support/random_values.h"

namespace sel = tavrik::selection;
using tavrik_test::bitwise_equal;
using tavrik_test::RandomValues;
using tavrik_test::sentinel_double;

namespace {

std::vector<double> standardised(std::vector<double> x, int d) {
    sel::standardise(x.data(), static_cast<sel::Index>(x.size()) / d, d);
    return x;
}

std::vector<double> despiked(std::vector<double> x, int d) {
    sel::remove_spikes(x.data(), static_cast<sel::Index>(x.size()) / d, d);
    return x;
}

double heuristic(const std::vector<double> &x, int d) {
    double out = sentinel_double();
    sel::median_heuristic(x.data(), static_cast<sel::Index>(x.size()) / d, d, false, &out);
    return out;
}

std::vector<double> noisy_steps(RandomValues &random, int n, int d) {
    std::vector<double> x;
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < d; ++c) x.push_back(3.0 * ((t * 4 / n + c) % 3) + random.uniform(-1.0, 1.0));
    return x;
}

}  // namespace

TEST(Standardise, ColumnsComeOutCentredWithUnitSpread) {
    RandomValues random(11);
    for (int d : {1, 2, 4}) {
        std::vector<double> x = noisy_steps(random, 300, d);
        for (double &v : x) v = 1e-40 * v + 7e-40;
        const std::vector<double> z = standardised(x, d);
        for (int c = 0; c < d; ++c) {
            double sum = 0.0, squares = 0.0;
            for (int t = 0; t < 300; ++t) sum += z[static_cast<std::size_t>(t * d + c)];
            for (int t = 0; t < 300; ++t)
                squares += z[static_cast<std::size_t>(t * d + c)] * z[static_cast<std::size_t>(t * d + c)];
            EXPECT_NEAR(sum / 300, 0.0, 1e-13);
            EXPECT_NEAR(squares / 300, 1.0, 1e-13);
        }
    }
}

// The first step divides by a power of two, exactly: any power of two times
// the signal standardises to the same bits, from 2^-900 to 2^900.
TEST(Standardise, PowersOfTwoChangeNoBit) {
    RandomValues random(12);
    for (int trial = 0; trial < 40; ++trial) {
        const int d = random.integer(1, 3), n = random.integer(1, 400);
        const std::vector<double> x = noisy_steps(random, n, d);
        const std::vector<double> z = standardised(x, d);
        for (int power : {-900, -3, 1, 57, 900}) {
            std::vector<double> scaled(x);
            for (double &v : scaled) v = std::ldexp(v, power);
            EXPECT_TRUE(bitwise_equal(z, standardised(scaled, d))) << "n " << n << " power " << power;
        }
    }
}

TEST(Standardise, ConstantColumnsAndSingleRowsBecomeZeros) {
    EXPECT_TRUE(bitwise_equal({0.0, 0.0, 0.0}, standardised({5.0, 5.0, 5.0}, 1)));
    EXPECT_TRUE(bitwise_equal({-0.0, 0.0, -0.0}, standardised({-0.0, 0.0, -0.0}, 1)));  // as numpy: -0 - 0
    EXPECT_TRUE(bitwise_equal({0.0, -1.0, 0.0, 1.0}, standardised({3.0, -2.0, 3.0, 2.0}, 2)));
    EXPECT_TRUE(bitwise_equal({0.0, 0.0}, standardised({1e300, -7.0}, 2)));
}

// numpy adds a single column pairwise (8 partial sums from 8 terms on) and
// several columns row by row. Here the two orders give different means (0.5
// absorbs each 5e-17 alone, not their sums), so the same column standardises
// to other bits alone than beside a copy of itself.
TEST(Standardise, SumsInNumpysOrder) {
    std::vector<double> column(9, 1e-16);
    column[0] = 1.0;
    std::vector<double> halved(column);
    for (double &v : halved) v /= 2;  // the power of two at 1.0
    const double pairwise =
        0.0 +
        ((((halved[0] + halved[1]) + (halved[2] + halved[3])) + ((halved[4] + halved[5]) + (halved[6] + halved[7]))) +
         halved[8]);
    double sequential = 0.0;
    for (double v : halved) sequential += v;
    ASSERT_NE(pairwise, sequential);
    const std::vector<double> alone = standardised(column, 1);
    std::vector<double> twice;
    for (double v : column) twice.insert(twice.end(), {v, v});
    const std::vector<double> beside = standardised(twice, 2);
    EXPECT_NE(alone[0], beside[0]);
    for (std::size_t t = 0; t < column.size(); ++t) EXPECT_EQ(beside[2 * t], beside[2 * t + 1]);
}

TEST(RemoveSpikes, SpikesGoStepsStay) {
    RandomValues random(21);
    const int n = 300;
    std::vector<double> x(n);
    for (int t = 0; t < n; ++t) x[static_cast<std::size_t>(t)] = (t < 150 ? 0.0 : 6.0) + random.uniform(-0.5, 0.5);
    std::vector<double> spiked(x);
    for (int t : {40, 41, 200, 299}) spiked[static_cast<std::size_t>(t)] += 50.0;
    const std::vector<double> out = despiked(spiked, 1);
    for (int t = 0; t < n; ++t) {
        const bool spike = t == 40 || t == 41 || t == 200 || t == 299;
        const double v = out[static_cast<std::size_t>(t)];
        if (spike)
            EXPECT_LT(std::fabs(v - x[static_cast<std::size_t>(t)]), 1.0) << t;
        else
            EXPECT_EQ(v, x[static_cast<std::size_t>(t)]) << t;
    }
    // The last value's window holds 3 observations: its median is the middle one.
    std::vector<double> last = {spiked[297], spiked[298], spiked[299]};
    std::sort(last.begin(), last.end());
    EXPECT_EQ(out[299], last[1]);
}

// The window of the second observation holds the first four: its median is
// the mean of their middle two, which replaces a spike there.
TEST(RemoveSpikes, EvenWindowsAtTheEndsTakeTheMeanOfTheMiddleTwo) {
    RandomValues random(22);
    std::vector<double> x(60);
    for (double &v : x) v = random.uniform(-1.0, 1.0);
    x[1] = 80.0;
    std::vector<double> window(x.begin(), x.begin() + 4);
    std::sort(window.begin(), window.end());
    const std::vector<double> out = despiked(x, 1);
    EXPECT_EQ(out[1], (window[1] + window[2]) / 2);
    // A robust noise of 0 (most values on their medians) keeps every value.
    const std::vector<double> flat = {0.0, 0.0, 0.0, 9.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(bitwise_equal(flat, despiked(flat, 1)));
    const std::vector<double> pair = {1.0, 4.0};
    EXPECT_TRUE(bitwise_equal(pair, despiked(pair, 1)));
}

namespace {

// The running median's plain definition: each window sorted, its middle
// value (or the mean of the middle two) taken; the same for the robust noise.
double sorted_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t upper = v.size() / 2;
    return v.size() % 2 == 1 ? (0.0 + v[upper]) / 1.0 : (0.0 + v[upper - 1] + v[upper]) / 2.0;
}

std::vector<double> plainly_despiked(const std::vector<double> &x, int d) {
    const int n = static_cast<int>(x.size()) / d, half = static_cast<int>(sel::kSpikeWindow / 2);
    std::vector<double> out = x;
    for (int c = 0; c < d; ++c) {
        std::vector<double> running, residual, deviation;
        for (int t = 0; t < n; ++t) {
            std::vector<double> window;
            for (int s = std::max(0, t - half); s < std::min(n, t + half + 1); ++s)
                window.push_back(x[static_cast<std::size_t>(s * d + c)]);
            running.push_back(sorted_median(window));
            residual.push_back(x[static_cast<std::size_t>(t * d + c)] - running.back());
        }
        const double centre = sorted_median(residual);
        for (const double r : residual) deviation.push_back(std::fabs(r - centre));
        const double noise = sel::kRobustUnit * sorted_median(deviation);
        const double limit = noise > 0.0 ? sel::kSpikeLimit * noise : std::numeric_limits<double>::infinity();
        for (int t = 0; t < n; ++t)
            if (std::fabs(residual[static_cast<std::size_t>(t)]) > limit)
                out[static_cast<std::size_t>(t * d + c)] = running[static_cast<std::size_t>(t)];
    }
    return out;
}

}  // namespace

// Against the plain definition, bit for bit, on seeded signals: ties (small
// integers), zeros of both signs, spikes of every size and short signals
// whose every window is cut by an end.
TEST(RemoveSpikes, MatchesThePlainRunningMedian) {
    RandomValues random(23);
    for (int trial = 0; trial < 300; ++trial) {
        const int n = random.integer(1, trial < 50 ? 6 : 200), d = random.integer(1, 3);
        std::vector<double> x;
        for (int i = 0; i < n * d; ++i) {
            const int kind = random.integer(0, 9);
            x.push_back(kind == 0   ? -0.0
                        : kind == 1 ? 0.0
                        : kind <= 4 ? static_cast<double>(random.integer(-2, 2))
                        : kind == 5 ? random.uniform(-1e3, 1e3)
                                    : random.uniform(-1.0, 1.0));
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + " n " + std::to_string(n) + " d " + std::to_string(d));
        ASSERT_TRUE(bitwise_equal(plainly_despiked(x, d), despiked(x, d)));
    }
}

TEST(MedianHeuristic, SmallSignalsAndFallbacks) {
    EXPECT_EQ(heuristic({0.0, 1.0, 3.0}, 1), 4.0);                    // squared distances 1, 9, 4
    EXPECT_EQ(heuristic({0.0, 1.0, 3.0, 7.0}, 1), (9.0 + 16.0) / 2);  // 1 4 9 16 36 49
    EXPECT_EQ(heuristic({2.0, 2.0, 2.0}, 1), 1.0);
    EXPECT_EQ(heuristic({5.0}, 1), 1.0);
    std::vector<double> per(2, sentinel_double());
    const std::vector<double> x = {0.0, 0.0, 1.0, 2.0, 3.0, 6.0};
    sel::median_heuristic(x.data(), 3, 2, true, per.data());
    EXPECT_TRUE(bitwise_equal({4.0, 16.0}, per));
    EXPECT_EQ(heuristic(x, 2), 20.0);  // 1 + 4, 9 + 36, 4 + 16
}

// n = 1999: the 1000 rows read are 0, 2, ..., 1998 (the step is exactly 2).
// Odd rows hold values far away that would change the median if read.
TEST(MedianHeuristic, LongSignalsAreReadAtEvenlySpacedRows) {
    std::vector<double> x(1999);
    for (int t = 0; t < 1999; ++t) x[static_cast<std::size_t>(t)] = t % 2 ? 1e6 : t;
    std::vector<double> distances;
    for (int i = 0; i < 1000; ++i)
        for (int j = i + 1; j < 1000; ++j) distances.push_back(4.0 * (j - i) * (j - i));
    std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
    EXPECT_EQ(heuristic(x, 1), distances[distances.size() / 2]);  // an odd count of pairs
}

TEST(PrepareEntryPoints, RefuseBadArgumentsWritingNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        int n, d;
        double bad;
    };
    for (const Case &c :
         {Case{0, 1, 0.0}, Case{3, 0, 0.0}, Case{-2, 2, 0.0}, Case{3, 2, nan}, Case{3, 2, inf}, Case{3, 2, -inf}}) {
        std::vector<double> X(6, 1.0);
        X[5] = c.bad == 0.0 ? 1.0 : c.bad;
        for (int which = 0; which < 4; ++which) {
            std::vector<double> out(6, sentinel_double());
            const int option = which % 2;
            errno = 0;
            if (which < 2)
                Call_PrepareSignal(X.data(), &c.n, &c.d, &option, out.data());
            else if (which == 2)
                Call_Standardise(X.data(), &c.n, &c.d, out.data());
            else
                Call_MedianHeuristic(X.data(), &c.n, &c.d, &option, out.data());
            EXPECT_EQ(errno, EINVAL) << c.n << " " << c.d << " " << which;
            EXPECT_TRUE(bitwise_equal(std::vector<double>(6, sentinel_double()), out));
        }
    }
}

TEST(PrepareEntryPoints, InPlaceAndApartGiveTheSameBits) {
    RandomValues random(31);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = random.integer(1, 200), d = random.integer(1, 3), scale = trial % 2;
        std::vector<double> X = noisy_steps(random, n, d);
        for (double &v : X)
            if (random.chance(0.03)) v += 30.0;
        std::vector<double> apart(X.size(), sentinel_double()), in_place(X);
        errno = 0;
        Call_PrepareSignal(X.data(), &n, &d, &scale, apart.data());
        Call_PrepareSignal(in_place.data(), &n, &d, &scale, in_place.data());
        EXPECT_EQ(errno, 0);
        EXPECT_TRUE(bitwise_equal(apart, in_place));
        std::vector<double> expected = scale ? standardised(X, d) : X;
        EXPECT_TRUE(bitwise_equal(despiked(expected, d), apart));
        std::vector<double> scaled(X.size(), sentinel_double());
        Call_Standardise(X.data(), &n, &d, scaled.data());
        EXPECT_TRUE(bitwise_equal(standardised(X, d), scaled));
    }
}
