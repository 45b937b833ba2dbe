// The largest calls that fit this machine, opt-in because they take minutes:
//   build/tests/test_large_sizes --gtest_also_run_disabled_tests   (make large)
// Sizes whose tables pass 2^31 cells do not fit in memory here; that their
// index arithmetic is 64-bit is shown by the static checks (make lint).
#include <tavrik.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <vector>

#include "support/random_values.h"

namespace {

// n observations of dimension d in `segments` equal runs of distinct means,
// with small noise; flat row-major or column-major.
struct Steps {
    int n, d, segments;
    std::vector<double> values;  // row-major
    std::vector<int> change_points;
};

Steps steps(int n, int d, int segments) {
    Steps s{n, d, segments, {}, {}};
    tavrik_test::RandomValues random(5);
    const int run = n / segments;
    for (int i = 0; i < n; ++i) {
        const int segment = std::min(i / run, segments - 1);
        for (int k = 0; k < d; ++k) s.values.push_back(10.0 * ((segment * 7 + k) % 13) + random.uniform(-0.5, 0.5));
    }
    for (int c = 1; c < segments; ++c) s.change_points.push_back(c * run);
    return s;
}

std::vector<double> column_major(const Steps &s) {
    std::vector<double> X(s.values.size());
    for (std::size_t i = 0; i < static_cast<std::size_t>(s.n); ++i)
        for (std::size_t k = 0; k < static_cast<std::size_t>(s.d); ++k) X[i + k * s.n] = s.values[i * s.d + k];
    return X;
}

TEST(LargeSizes, DISABLED_KernelProgrammeAtFiftyThousand) {
    const int n = 50000, d = 1, K = 40, w = 0;
    const Steps s = steps(n, d, K);
    std::vector<int> back(static_cast<std::size_t>(K) * n, -7);
    std::vector<double> cost(static_cast<std::size_t>(K) * n), diag(n);
    const double unused = 0.0;
    errno = 0;
    KernDynProg_dD_L2_Raccess(s.values.data(), &n, &d, &K, back.data(), cost.data(), &unused, diag.data(), &w);
    ASSERT_NE(errno, ENOMEM);

    // Following the back-pointers of the last row recovers every step.
    std::vector<int> found;
    int column = n - 1;
    for (int r = K - 1; r >= 1; --r) {
        const int start = back[static_cast<std::size_t>(r) * n + column];
        ASSERT_GE(start, 1);
        found.push_back(start);
        column = start - 1;
    }
    std::reverse(found.begin(), found.end());
    EXPECT_EQ(found, s.change_points);
    // More segments never cost more, and the last cell of the table is written.
    for (int r = 1; r < K; ++r)
        EXPECT_LE(cost[static_cast<std::size_t>(r) * n + n - 1], cost[static_cast<std::size_t>(r - 1) * n + n - 1]);
}

TEST(LargeSizes, DISABLED_BinarySegmentationAtTwoMillion) {
    const int n = 2000000, d = 2, K = n - 1;
    const Steps s = steps(n, d, 50);
    const std::vector<double> X = column_major(s);
    const std::vector<double> w(n, 1.0);
    std::vector<int> positions(K, -1);
    std::vector<double> deltas(K);
    errno = 0;
    Call_BinSeg(X.data(), w.data(), &K, &n, &d, positions.data(), deltas.data());
    ASSERT_NE(errno, ENOMEM);
    // Every position is cut exactly once, and the first cuts are the steps.
    std::vector<int> first(positions.begin(), positions.begin() + 49);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, s.change_points);
    std::sort(positions.begin(), positions.end());
    for (int k = 0; k < K; ++k) ASSERT_EQ(positions[k], k + 1);
}

TEST(LargeSizes, DISABLED_RestrictedProgrammeOverTwentyThousandCandidates) {
    const int n = 200000, d = 2, K = 40;
    const Steps s = steps(n, d, K);
    const std::vector<double> X = column_major(s);
    std::vector<double> S(X.size()), Q(n + 1, 0.0), W(n + 1, 0.0);
    for (int k = 0; k < d; ++k) {
        double sum = 0.0;
        for (int t = 0; t < n; ++t)
            S[t + static_cast<std::size_t>(k) * n] = sum = sum + X[t + static_cast<std::size_t>(k) * n];
    }
    for (int t = 0; t < n; ++t) {
        double q = 0.0;
        for (int k = 0; k < d; ++k)
            q += X[t + static_cast<std::size_t>(k) * n] * X[t + static_cast<std::size_t>(k) * n];
        Q[t + 1] = Q[t] + q;
        W[t + 1] = W[t] + 1.0;
    }
    std::vector<int> cand;
    for (int t = 9; t < n; t += 10) cand.push_back(t);
    const int m = static_cast<int>(cand.size());
    std::vector<int> back(static_cast<std::size_t>(K) * m, -7);
    std::vector<double> cost(static_cast<std::size_t>(K) * m);
    errno = 0;
    Call_RestrictedDP(S.data(), Q.data(), W.data(), &n, &d, cand.data(), &m, &K, back.data(), cost.data());
    ASSERT_NE(errno, ENOMEM);
    std::vector<int> found;
    int column = m - 1;
    for (int r = K - 1; r >= 1; --r) {
        column = back[static_cast<std::size_t>(r) * m + column];
        ASSERT_GE(column, 0);
        found.push_back(cand[column] + 1);
    }
    std::reverse(found.begin(), found.end());
    EXPECT_EQ(found, s.change_points);
}

TEST(LargeSizes, DISABLED_GaussianBlockSumsAtFourHundred) {
    const int n = 400;
    const double h = 2.0;
    tavrik_test::RandomValues random(3);
    const std::vector<double> x = random.values(n, 0.0);
    std::vector<double> out(static_cast<std::size_t>(n) * (n - 1) / 2, -1.0);
    sumsBlock_Gaussian(x.data(), &n, out.data(), &h);
    // Row i starts with the one-term cell (i, i + 1), and every cell (0, j)
    // lies between its length and its length squared.
    std::size_t row = 0;
    for (int i = 0; i + 1 < n; ++i) {
        ASSERT_EQ(out[row], 1.0);
        row += static_cast<std::size_t>(n - 1 - i);
    }
    for (int j = 1; j < n; ++j) {
        ASSERT_GE(out[j - 1], j);
        ASSERT_LE(out[j - 1], static_cast<double>(j) * j);
    }
}

}  // namespace
