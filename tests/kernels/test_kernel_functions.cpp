/*
 * Checks the pointwise kernels on pairs of short rows, and the scalar kernelBlock on pairs of
 * numbers. The first tests use inputs small enough to work out by hand, then come the edges: empty
 * rows, equal rows, zero exponent, zero or negative bandwidth, infinities and NaN. The last test
 * draws random rows from a fixed seed and holds each row kernel to its reference formula and to
 * its own result with the rows swapped. The tests share only the two constants below, so they can
 * run in any order.
 */
#include <tavrik.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel_programme_reference.h"
#include "support/bitwise.h"
#include "support/random_values.h"

namespace {

using tavrik_test::same_value;
// NaN compares unequal even to itself, so the tests below check for it with std::isnan, not
// EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(KernelFunctions, WorkedValues) {
    const double x[] = {1, 2}, y[] = {3, 5};
    const double h13 = 13, h49[] = {4, 9}, alpha2 = 2;
    // 1*3 + 2*5 = 13.
    EXPECT_EQ(kernel_dD_L2(x, y, 2), 13.0);
    // The squared distance is 4 + 9 = 13, and divided by the bandwidth 13 it gives exp(-1).
    EXPECT_EQ(kernel_dD_Gaussian(x, y, 2, &h13), std::exp(-1.0));
    // Here each coordinate has its own bandwidth, and the exponentials are added: exp(-4/4) +
    // exp(-9/9).
    EXPECT_EQ(kernel_dD_CNandBAF(x, y, 2, h49), std::exp(-1.0) + std::exp(-1.0));
    // With exponent 2 this is 5 + 34 - 13 = 26, the two squared norms less the squared distance.
    // The tolerance allows for rounding in the roots and powers.
    EXPECT_NEAR(kernel_dD_DivMatt(x, y, 2, &alpha2), 26.0, 1e-12);
    EXPECT_EQ(kernelBlock(1.0, 3.0, 4.0), std::exp(-1.0));
}

// Empty rows: every sum is empty, so only the outer formula remains.
TEST(KernelFunctions, EmptyRowsForNonPositiveDimension) {
    const double x[] = {7}, y[] = {-2}, h = 3, alpha1 = 1, alpha0 = 0;
    for (int d : {0, -1}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(kernel_dD_L2(x, y, d), 0.0);
        EXPECT_EQ(kernel_dD_CNandBAF(x, y, d, &h), 0.0);
        EXPECT_EQ(kernel_dD_Gaussian(x, y, d, &h), 1.0);
        EXPECT_EQ(kernel_dD_DivMatt(x, y, d, &alpha1), 0.0);
        // pow(0, 0) is 1, so the three terms give 1 + 1 - 1.
        EXPECT_EQ(kernel_dD_DivMatt(x, y, d, &alpha0), 1.0);
    }
}

TEST(KernelFunctions, IdenticalRows) {
    const double x[] = {1.5, -2, 3}, h = 0.7, hs[] = {1, 2, 3}, alpha = 1.5;
    EXPECT_EQ(kernel_dD_Gaussian(x, x, 3, &h), 1.0);
    EXPECT_EQ(kernel_dD_CNandBAF(x, x, 3, hs), 3.0);
    // The distance term vanishes, leaving the norm's power twice. It is built by the same root and
    // power so that the exact comparison can hold.
    const double norm = std::pow(std::sqrt(1.5 * 1.5 + 4.0 + 9.0), alpha);
    EXPECT_EQ(kernel_dD_DivMatt(x, x, 3, &alpha), norm + norm);
}

TEST(KernelFunctions, ZeroExponentGivesOne) {
    const double x[] = {1, 2}, y[] = {-3, 8}, alpha = 0;
    EXPECT_EQ(kernel_dD_DivMatt(x, y, 2, &alpha), 1.0);
}

// A zero bandwidth gives 0/0 at distance zero and -inf elsewhere; a negative
// one is used as it stands.
TEST(KernelFunctions, ZeroAndNegativeBandwidth) {
    const double x[] = {1, 2}, y[] = {3, 5}, zero = 0, zeros[] = {0, 0}, minus13 = -13;
    EXPECT_TRUE(std::isnan(kernel_dD_Gaussian(x, x, 2, &zero)));
    EXPECT_EQ(kernel_dD_Gaussian(x, y, 2, &zero), 0.0);
    EXPECT_TRUE(std::isnan(kernel_dD_CNandBAF(x, x, 2, zeros)));
    EXPECT_EQ(kernel_dD_CNandBAF(x, y, 2, zeros), 0.0);
    EXPECT_TRUE(std::isnan(kernelBlock(2.0, 2.0, 0.0)));
    EXPECT_EQ(kernelBlock(2.0, 3.0, 0.0), 0.0);
    // -13 / -13 = 1, so the exponent turns positive.
    EXPECT_EQ(kernel_dD_Gaussian(x, y, 2, &minus13), std::exp(1.0));
}

// An infinite coordinate compared with itself gives inf - inf = NaN rather
// than the value at distance zero.
TEST(KernelFunctions, NonFiniteCoordinatesPropagate) {
    const double x[] = {kInf, 1}, n[] = {kNaN, 1}, h = 1, hs[] = {1, 1}, alpha = 1;
    EXPECT_TRUE(std::isnan(kernel_dD_Gaussian(x, x, 2, &h)));
    EXPECT_TRUE(std::isnan(kernel_dD_CNandBAF(x, x, 2, hs)));
    EXPECT_TRUE(std::isnan(kernel_dD_DivMatt(x, x, 2, &alpha)));
    // The linear kernel takes no difference, so inf*inf + 1 stays infinite.
    EXPECT_EQ(kernel_dD_L2(x, x, 2), kInf);
    EXPECT_TRUE(std::isnan(kernel_dD_L2(n, x, 2)));
}

// Against the plain formulas, bit for bit, and symmetric bit for bit.
TEST(KernelFunctions, MatchReferenceAndAreSymmetric) {
    tavrik_test::RandomValues rng(11);
    for (int trial = 0; trial < 500; ++trial) {
        const int d = rng.integer(0, 5);
        std::vector<double> x = rng.values(d), y = rng.values(d), hs = rng.values(d);
        const double h = rng.value(0.2), alpha = rng.chance(0.5) ? rng.uniform(0, 2) : rng.value(0.3);
        const double *px = x.data(), *py = y.data();
        // Swapping the rows only flips the sign of each difference, which squares to the same
        // bits, so exact symmetry can be demanded.
        const std::pair<double, double> cases[] = {
            {kernel_dD_L2(px, py, d), kernel_dD_L2(py, px, d)},
            {kernel_dD_Gaussian(px, py, d, &h), kernel_dD_Gaussian(py, px, d, &h)},
            {kernel_dD_CNandBAF(px, py, d, hs.data()), kernel_dD_CNandBAF(py, px, d, hs.data())},
            {kernel_dD_DivMatt(px, py, d, &alpha), kernel_dD_DivMatt(py, px, d, &alpha)},
        };
        // Same order as the cases above, since the loop pairs them by index.
        const double expected[] = {reference::linear(x, y, d), reference::gaussian(x, y, d, h),
                                   reference::gaussian_sum(x, y, d, hs), reference::energy(x, y, d, alpha)};
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(same_value(cases[k].first, expected[k])) << "kernel " << k << " trial " << trial;
            EXPECT_TRUE(same_value(cases[k].first, cases[k].second)) << "kernel " << k << " trial " << trial;
        }
        const double a = rng.value(), b = rng.value();
        const double delta = a - b;
        EXPECT_TRUE(same_value(kernelBlock(a, b, h), std::exp(-(delta * delta) / h)));
    }
}

}  // namespace
