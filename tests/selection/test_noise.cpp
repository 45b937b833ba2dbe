// The noise variances: short series by hand, the long-run variance against
// its definition (full kernel matrices, residual-makers as matrices) on
// seeded random signals, the two residual routes against each other, and
// every refusal writing nothing.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "noise_reference.h"
#include "selection/noise.h"
#include "support/bit_values.h"
#include "support/random_values.h"

namespace {

namespace sel = tavrik::selection;
using tavrik_test::RandomValues;
using tavrik_test::sentinel_double;

// One call of Call_NoiseVariance; sets *error to errno after it.
double noise_variance(const std::vector<double> &X, int n, int d, int kernel, const double *param, int estimate,
                      int around, const std::vector<int> &points, int *error = nullptr) {
    const int count = static_cast<int>(points.size());
    double variance = sentinel_double();
    errno = 0;
    Call_NoiseVariance(X.data(), &n, &d, &kernel, param, &estimate, &around, points.empty() ? nullptr : points.data(),
                       &count, &variance);
    if (error) *error = errno;
    return variance;
}

double least_squares_variance(const std::vector<double> &X, int n, int d, int around, const std::vector<int> &points,
                              int *error = nullptr) {
    const int count = static_cast<int>(points.size());
    double variance = sentinel_double();
    errno = 0;
    Call_LeastSquaresVariance(X.data(), &n, &d, &around, points.data(), &count, &variance);
    if (error) *error = errno;
    return variance;
}

TEST(NoiseVariance, ShortSeriesByHand) {
    // n = 6, lag 2, Bartlett weights 2/3 and 1/3; the residuals are the values
    // (mean 0): gamma = 10/6, -3/6, -2/6, so the windowed sum is 10/6 - 2 (2/3
    // 3/6 + 1/3 2/6) = 7/9. Independent unit noise around one mean gives (1/6)
    // (5 - 2 (2/3 5/6) - 2 (1/3 4/6)) = 31/54, and 7/9 over 31/54 is 42/31.
    const std::vector<double> six = {1, -1, 2, 0, -2, 0};
    EXPECT_EQ(sel::newey_west_lag(6), 2);
    EXPECT_NEAR(noise_variance(six, 6, 1, 0, nullptr, 0, 0, {}), 42.0 / 31.0, 1e-15);
    EXPECT_NEAR(least_squares_variance(six, 6, 1, 0, {}), 42.0 / 31.0, 1e-15);
    EXPECT_DOUBLE_EQ(sel::independent_noise_share({0, 6}, sel::bartlett_weights(2), sel::Around::means), 31.0 / 54.0);
    // n = 8, a line through each half: residuals 1/2, -3/2, 3/2, -1/2 and
    // -7/10, 1/10, 19/10, -13/10; windowed sum 91/300; share 2/15.
    const std::vector<double> eight = {1, -1, 2, 0, -2, 0, 3, 1};
    EXPECT_NEAR(noise_variance(eight, 8, 1, 0, nullptr, 0, 1, {4}), 91.0 / 40.0, 1e-14);
    EXPECT_NEAR(least_squares_variance(eight, 8, 1, 1, {4}), 91.0 / 40.0, 1e-14);
    EXPECT_DOUBLE_EQ(sel::independent_noise_share({0, 4, 8}, sel::bartlett_weights(2), sel::Around::lines), 2.0 / 15.0);
    // Steps of 0, 1, 2, 3 (and 4): half squares 1/2, 2, 9/2 (and 8), medians 2
    // and 13/4, over the median of a chi-square with one degree of freedom.
    const double chi1 = 0.45493642311957283;
    EXPECT_EQ(noise_variance({0, 1, 3, 6}, 4, 1, 0, nullptr, 1, 0, {}), 2.0 / chi1);
    EXPECT_EQ(noise_variance({0, 1, 3, 6, 10}, 5, 1, 0, nullptr, 1, 0, {}), 3.25 / chi1);
}

TEST(NoiseVariance, WindowAndWeights) {
    EXPECT_EQ(sel::newey_west_lag(1), 1);
    EXPECT_EQ(sel::newey_west_lag(100), 4);
    EXPECT_EQ(sel::newey_west_lag(5000), 9);
    EXPECT_EQ(sel::newey_west_lag(1000000), 30);
    EXPECT_EQ(sel::bartlett_weights(3), (std::vector<double>{0.75, 0.5, 0.25}));
    // The gamma of lags 0..2 windowed by hand: 3 + 2 (2/3 1.5 - 1/3 0.75) = 4.5, over a share of 1.
    EXPECT_DOUBLE_EQ(sel::long_run_variance({3.0, 1.5, -0.75}, {0, 1000000000}, sel::Around::means) *
                         sel::independent_noise_share({0, 1000000000}, sel::bartlett_weights(2), sel::Around::means),
                     4.5);
    const double penalty = sel::schwarz_penalty(2.0, 100, 3);
    EXPECT_DOUBLE_EQ(penalty, 4.0 * 2.0 / 3.0 * std::log(100.0));
    EXPECT_EQ(sel::schwarz_penalty(2.0, 1, 1), 2.0 * 2.0 * std::log(2.0));
}

struct Signal {
    int n, d;
    std::vector<double> X;
    std::vector<int> points;
};

// Levels with steps between random change points (segments of length 1 and
// 2 among them), noise of unit scale, sometimes a constant column.
Signal random_signal(RandomValues &random, int most) {
    Signal s;
    s.n = random.integer(2, most);
    s.d = random.integer(1, 3);
    for (int t = 1; t < s.n; ++t)
        if (random.chance(random.chance(0.3) ? 0.3 : 0.03)) s.points.push_back(t);
    const int constant = random.chance(0.2) ? random.integer(0, s.d - 1) : -1;
    double level = 0;
    std::size_t next = 0;
    for (int t = 0; t < s.n; ++t) {
        if (next < s.points.size() && s.points[next] == t) {
            level = random.uniform(-3.0, 3.0);
            ++next;
        }
        for (int k = 0; k < s.d; ++k)
            s.X.push_back(k == constant ? 1.5 : level + 0.1 * t / s.n + random.uniform(-1.0, 1.0));
    }
    return s;
}

std::vector<int> bounds_of(const Signal &s) {
    std::vector<int> bounds = {0};
    bounds.insert(bounds.end(), s.points.begin(), s.points.end());
    bounds.push_back(s.n);
    return bounds;
}

// Every segment of at most kReferenceSample / segments observations: the
// library's mean embeddings then run over all of them, as the definition's.
TEST(NoiseVariance, LongRunVarianceIsItsDefinition) {
    RandomValues random(16);
    double worst = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const Signal s = random_signal(random, 160);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const double h = random.uniform(0.5, 3.0), alpha = random.uniform(0.2, 2.0);
        const std::vector<double> hs = {h, 2 * h, 0.5 * h};
        for (int kernel = 0; kernel <= 3; ++kernel) {
            const double *param = kernel == 1 ? &h : kernel == 2 ? hs.data() : kernel == 3 ? &alpha : nullptr;
            for (int around = 0; around <= (kernel == 0 ? 1 : 0); ++around) {
                const auto expected =
                    tavrik_test::reference_long_run_variance(s.X, s.n, s.d, kernel, param, bounds_of(s), around == 1);
                int error = 0;
                const double found = noise_variance(s.X, s.n, s.d, kernel, param, 0, around, s.points, &error);
                ASSERT_EQ(error, 0);
                // Relative to the value, or where the value is rounding alone, to the
                // feature-space norms its terms cancel from.
                const double scale = std::max(std::fabs(expected.value), expected.scale);
                if (scale == 0) {
                    EXPECT_EQ(found, 0.0);
                    continue;
                }
                EXPECT_NEAR(found, expected.value, 1e-12 * scale) << "kernel " << kernel << " around " << around;
                worst = std::max(worst, std::fabs(found - expected.value) / scale);
            }
        }
    }
    std::printf("worst relative difference from the definition: %.3g\n", worst);
}

TEST(NoiseVariance, LeastSquaresRoutesAgree) {
    RandomValues random(61);
    for (int trial = 0; trial < 200; ++trial) {
        const Signal s = random_signal(random, 3000);
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Around lines both routes are the same arithmetic; around means the
        // residuals' products against the kernel values less segment means.
        EXPECT_EQ(least_squares_variance(s.X, s.n, s.d, 1, s.points),
                  noise_variance(s.X, s.n, s.d, 0, nullptr, 0, 1, s.points));
        const double kernel = noise_variance(s.X, s.n, s.d, 0, nullptr, 0, 0, s.points);
        EXPECT_NEAR(least_squares_variance(s.X, s.n, s.d, 0, s.points), kernel, 1e-11 * std::fabs(kernel));
    }
}

TEST(NoiseVariance, ConstantAndSingleObservationSignals) {
    const std::vector<double> flat(40, 2.5);
    const double h[2] = {1.0, 1.0};  // one bandwidth per column for the Gaussian sum
    for (int estimate = 0; estimate <= 1; ++estimate)
        for (int kernel = 0; kernel <= 3; ++kernel) {
            const double alpha = 1.0;
            const double *param = kernel == 0 ? nullptr : kernel == 3 ? &alpha : h;
            // The mean embeddings of equal observations: zero but for rounding.
            EXPECT_NEAR(noise_variance(flat, 20, 2, kernel, param, estimate, 0, {5, 6}), 0.0, 1e-14);
            EXPECT_EQ(noise_variance(flat, 1, 1, kernel, param, estimate, 0, {}), 0.0);
        }
    EXPECT_EQ(least_squares_variance(flat, 40, 1, 1, {10}), 0.0);
    // Segments of one observation (means) or two (lines) are fitted exactly.
    EXPECT_EQ(least_squares_variance({1, 5, 2}, 3, 1, 0, {1, 2}), 0.0);
    EXPECT_EQ(least_squares_variance({1, 5, 2, 7}, 4, 1, 1, {2}), 0.0);
}

TEST(NoiseVariance, RefusalsWriteNothing) {
    const std::vector<double> X = {0.5, 1.0, -2.0, 3.0, 0.25, 1.5};
    const double h = 1.0, zero = 0.0, wide = 2.5;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int n, d, kernel;
        const double *param;
        int estimate, around;
        std::vector<int> points;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"no observations", 0, 1, 0, nullptr, 0, 0, {}, X},
        {"no columns", 6, 0, 0, nullptr, 0, 0, {}, X},
        {"unknown estimate", 6, 1, 0, nullptr, 2, 0, {}, X},
        {"unknown residuals", 6, 1, 0, nullptr, 0, 2, {}, X},
        {"unknown kernel", 6, 1, 4, &h, 0, 0, {}, X},
        {"lines under the Gaussian kernel", 6, 1, 1, &h, 0, 1, {}, X},
        {"lines under the Gaussian kernel, differences", 6, 1, 1, &h, 1, 1, {}, X},
        {"no bandwidth", 6, 1, 1, nullptr, 0, 0, {}, X},
        {"zero bandwidth", 6, 1, 1, &zero, 0, 0, {}, X},
        {"alpha above 2", 6, 1, 3, &wide, 0, 0, {}, X},
        {"change point 0", 6, 1, 0, nullptr, 0, 0, {0}, X},
        {"change point n", 6, 1, 0, nullptr, 0, 0, {6}, X},
        {"change points out of order", 6, 1, 0, nullptr, 0, 0, {3, 2}, X},
        {"change point repeated", 6, 1, 0, nullptr, 0, 0, {2, 2}, X},
        {"a value not finite", 6, 1, 0, nullptr, 0, 0, {}, {0.5, 1.0, nan, 3.0, 0.25, 1.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int error = 0;
        const double found =
            noise_variance(c.values, c.n, c.d, c.kernel, c.param, c.estimate, c.around, c.points, &error);
        EXPECT_EQ(error, EINVAL);
        EXPECT_TRUE(tavrik_test::same_bits(found, sentinel_double()));
        if (c.kernel == 0 && c.estimate == 0) {
            const double squares = least_squares_variance(c.values, c.n, c.d, c.around, c.points, &error);
            EXPECT_EQ(error, EINVAL);
            EXPECT_TRUE(tavrik_test::same_bits(squares, sentinel_double()));
        }
    }
    // A negative count, and more change points than places for them.
    int n = 6, d = 1, around = 0, negative = -1, many = 6;
    const std::vector<int> points = {1, 2, 3, 4, 5, 5};
    double variance = sentinel_double();
    for (const int *count : {&negative, &many}) {
        errno = 0;
        Call_LeastSquaresVariance(X.data(), &n, &d, &around, points.data(), count, &variance);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(tavrik_test::same_bits(variance, sentinel_double()));
    }
}

}  // namespace
