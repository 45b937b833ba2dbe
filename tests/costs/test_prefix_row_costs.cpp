// The exported segment costs on prefix rows.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <vector>

#include "support/bitwise.h"
#include "support/random_values.h"

namespace tavrik_test {
namespace {

// Prefix rows of random observations under unit weights: row 0 empty, so that
// W[t] = t and both costs must agree bit for bit.
struct UnitPrefix {
    std::vector<std::vector<double>> rows;
    std::vector<double *> P;
    std::vector<double> Q, W;

    UnitPrefix(RandomValues &random, int n, int d) : rows(n + 1, std::vector<double>(d, 0.0)) {
        Q.push_back(0.0);
        W.push_back(0.0);
        for (int t = 0; t < n; ++t) {
            double norm = 0.0;
            for (int c = 0; c < d; ++c) {
                const double x = random.value(0.0);
                rows[t + 1][c] = rows[t][c] + x;
                norm = norm + x * x;
            }
            Q.push_back(Q.back() + norm);
            W.push_back(t + 1);
        }
        for (auto &row : rows) P.push_back(row.data());
    }
};

TEST(SegmentCost, WeightedAndUnweightedAgreeForUnitWeights) {
    RandomValues random(41);
    for (int trial = 0; trial < 50; ++trial) {
        const int n = random.integer(1, 8), d = random.integer(0, 3);
        const UnitPrefix prefix(random, n, d);
        for (int t = 0; t < n; ++t)
            for (int s = -1; s < t; ++s)
                EXPECT_TRUE(same_bits(cost_RestrictedDP(prefix.P.data(), prefix.Q.data(), prefix.W.data(), t, s, d),
                                      costSegment(prefix.P.data(), prefix.Q.data(), t, s, d)))
                    << "trial " << trial << " segment (" << s << ", " << t << "]";
    }
}

TEST(SegmentCost, WorkedExampleSpreadAboutTheMean) {
    std::vector<double> rows = {0, 0, 0, 4, 8};
    std::vector<double *> P;
    for (double &r : rows) P.push_back(&r);
    const std::vector<double> Q = {0, 0, 0, 16, 32}, W = {0, 1, 2, 3, 4};
    EXPECT_EQ(cost_RestrictedDP(P.data(), Q.data(), W.data(), 3, -1, 1), 16.0);
    EXPECT_EQ(cost_RestrictedDP(P.data(), Q.data(), W.data(), 3, 1, 1), 0.0);
    EXPECT_EQ(costSegment(P.data(), Q.data(), 3, -1, 1), 16.0);
    // Doubling every weight halves the squared sum's share.
    const std::vector<double> W2 = {0, 2, 4, 6, 8};
    EXPECT_EQ(cost_RestrictedDP(P.data(), Q.data(), W2.data(), 3, -1, 1), 32.0 - 64.0 / 8.0);
}

// With no dimensions the rows are not looked up at all: no matrix is passed.
TEST(SegmentCost, NoDimensionsReadsNoRow) {
    const std::vector<double> Q = {1, 2, 6, 7}, W = {0, 1, 3, 3};
    for (int d : {0, -3}) {
        EXPECT_EQ(cost_RestrictedDP(nullptr, Q.data(), W.data(), 1, -1, d), 5.0);
        EXPECT_TRUE(std::isnan(cost_RestrictedDP(nullptr, Q.data(), W.data(), 2, 1, d)));
        EXPECT_EQ(costSegment(nullptr, Q.data(), 2, 0, d), 5.0);
    }
}

}  // namespace
}  // namespace tavrik_test
