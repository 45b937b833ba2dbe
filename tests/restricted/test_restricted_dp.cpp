// The candidate programme on hand-made inputs: the documented examples, the
// shapes of table it writes, degenerate segments and the start values that
// no offset can lift above themselves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "restricted/restricted_problem.h"
#include "support/alloc_faults.h"

namespace tavrik_test {
namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RestrictedDP, WorkedExampleFindsTheTwoFlatSegments) {
    const Tables t = run_restricted(unit_weight_problem({0, 0, 4, 4}, {1, 3}, 2));
    EXPECT_EQ(t.c(0, 0), 0.0);
    EXPECT_EQ(t.c(0, 1), 16.0);
    EXPECT_EQ(t.b(0, 0), -1);
    EXPECT_EQ(t.b(0, 1), -1);
    EXPECT_EQ(t.c(1, 1), 0.0);
    EXPECT_EQ(t.b(1, 1), 0);
    EXPECT_TRUE(t.untouched(1, 0));
    EXPECT_TRUE(t.untouched(2, 0));
    EXPECT_TRUE(t.untouched(2, 1));
}

TEST(RestrictedDP, TiesKeepTheEarliestPredecessor) {
    const Tables t = run_restricted(unit_weight_problem({1, 1, 1, 1}, {0, 1, 2, 3}, 3));
    const std::vector<std::pair<int, int>> written = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1},
                                                      {1, 2}, {1, 3}, {2, 2}, {2, 3}};
    for (auto [r, i] : written) EXPECT_TRUE(same_bits(t.c(r, i), 0.0)) << r << "," << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.b(0, i), -1);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(t.b(1, i), 0);
    EXPECT_EQ(t.b(2, 2), 1);
    EXPECT_EQ(t.b(2, 3), 1);
    EXPECT_TRUE(t.untouched(1, 0));
    EXPECT_TRUE(t.untouched(2, 0));
    EXPECT_TRUE(t.untouched(2, 1));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.untouched(3, i));
}

// Which cells a call writes depends only on m and K.
struct ShapeCase {
    std::string name;
    int n;
    std::vector<int> cand;
    int K;
    std::vector<std::pair<int, int>> written;
    friend std::ostream &operator<<(std::ostream &os, const ShapeCase &c) { return os << c.name; }
};

class RestrictedDPShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RestrictedDPShape, WritesExactlyTheseCells) {
    const ShapeCase &c = GetParam();
    std::vector<double> x(c.n);
    for (int t = 0; t < c.n; ++t) x[t] = t * t;
    const RestrictedProblem p = unit_weight_problem(x, c.cand, c.K);
    const Tables t = run_restricted(p);
    for (int r = 0; r < p.table_rows(); ++r)
        for (int i = 0; i < p.m(); ++i) {
            const bool expected =
                std::find(c.written.begin(), c.written.end(), std::make_pair(r, i)) != c.written.end();
            EXPECT_EQ(!t.untouched(r, i), expected) << "cell " << r << "," << i;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictedDPShape,
    ::testing::Values(
        ShapeCase{"NoCandidates", 3, {}, 2, {}}, ShapeCase{"NoObservations", 0, {}, 3, {}},
        ShapeCase{"OneCandidate", 3, {2}, 3, {{0, 0}}},
        ShapeCase{"OneSegment", 4, {0, 2, 3}, 1, {{0, 0}, {0, 1}, {0, 2}}},
        ShapeCase{"ZeroSegments", 4, {0, 2, 3}, 0, {{0, 0}, {0, 1}, {0, 2}}},
        ShapeCase{"NegativeSegments", 4, {0, 2, 3}, -4, {{0, 0}, {0, 1}, {0, 2}}},
        ShapeCase{"MoreSegmentsThanCandidates", 5, {0, 2, 4}, 6, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}},
        ShapeCase{"FewerSegmentsThanCandidates",
                  5,
                  {0, 1, 3, 4},
                  2,
                  {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}}),
    [](const ::testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

// Without dimensions the prefix sums are never read, and a segment costs its
// Q difference, or NaN (0 / 0) where it carries no weight.
TEST(RestrictedDP, NoDimensionsUsesOnlyQAndW) {
    RestrictedProblem p;
    p.n = 3;
    p.d = 0;
    p.Q = {0, 1, 3, 6};
    p.W = {0, 1, 1, 3};
    p.cand = {0, 1, 2};
    p.K = 3;
    const Tables t = run_restricted(p);  // S is null
    EXPECT_EQ(t.c(0, 0), 1.0);
    EXPECT_EQ(t.c(0, 1), 3.0);
    EXPECT_EQ(t.c(0, 2), 6.0);
    EXPECT_TRUE(std::isnan(t.c(1, 1)));  // observation 1 weighs nothing
    EXPECT_EQ(t.b(1, 1), 0);
    EXPECT_EQ(t.c(1, 2), 6.0);  // 1 + 5 ties with 3 + 3
    EXPECT_EQ(t.b(1, 2), 0);
    EXPECT_TRUE(std::isnan(t.c(2, 2)));
    EXPECT_EQ(t.b(2, 2), 1);
}

TEST(RestrictedDP, WeightlessSegmentWithSpreadCostsMinusInfinity) {
    RestrictedProblem p = unit_weight_problem({1, 3, 3}, {0, 1, 2}, 2);
    p.W = {0, 1, 1, 2};  // observation 1 weighs nothing but moves the sum
    const Tables t = run_restricted(p);
    EXPECT_EQ(t.c(1, 1), -kInf);
    EXPECT_EQ(t.b(1, 1), 0);
}

TEST(RestrictedDP, EqualCandidatesGiveAnEmptySegment) {
    const RestrictedProblem p = unit_weight_problem({2, 5, 1}, {1, 1}, 2);
    const Tables t = run_restricted(p);
    EXPECT_EQ(t.c(0, 0), t.c(0, 1));
    EXPECT_TRUE(std::isnan(t.c(1, 1)));
    EXPECT_EQ(t.b(1, 1), 0);
}

TEST(RestrictedDP, ReversedCandidatesNegateTheForwardSegment) {
    const RestrictedProblem p = unit_weight_problem({2, 5, 1}, {2, 0}, 2);
    const Tables t = run_restricted(p);
    std::vector<double> row0(p.S.begin(), p.S.end());
    row0.insert(row0.begin(), 0.0);
    std::vector<double *> P;
    for (double &v : row0) P.push_back(&v);
    const double forward = cost_RestrictedDP(P.data(), p.Q.data(), p.W.data(), 2, 0, 1);
    EXPECT_TRUE(same_bits(t.c(1, 1), t.c(0, 0) + -forward));
    EXPECT_EQ(t.b(1, 1), 0);
}

// A first predecessor whose value v stays where it is when 1 is added (NaN,
// infinities, magnitudes from 2^53 up): the cell holds v and its back-pointer
// names that predecessor, never the caller's sentinel. With d = 0 and unit weights, v = (Q1 - Q0) + (Q2 - Q1).
struct StartValueCase {
    std::string name;
    double q0, q1, q2;
    double expected;
    friend std::ostream &operator<<(std::ostream &os, const StartValueCase &c) { return os << c.name; }
};

class RestrictedDPStartValue : public ::testing::TestWithParam<StartValueCase> {};

TEST_P(RestrictedDPStartValue, BackPointerNamesTheOnlyPredecessor) {
    const StartValueCase &c = GetParam();
    RestrictedProblem p;
    p.n = 2;
    p.d = 0;
    p.Q = {c.q0, c.q1, c.q2};
    p.W = {0, 1, 2};
    p.cand = {0, 1};
    p.K = 2;
    const Tables t = run_restricted(p);
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(t.c(1, 1))) << t.c(1, 1);
    else
        EXPECT_TRUE(same_bits(t.c(1, 1), c.expected)) << t.c(1, 1);
    EXPECT_EQ(t.b(1, 1), 0);
    EXPECT_TRUE(t.untouched(1, 0));
}

const double k2p53 = 9007199254740992.0;
INSTANTIATE_TEST_SUITE_P(Cases, RestrictedDPStartValue,
                         ::testing::Values(StartValueCase{"NaN", 0, kNaN, kNaN, kNaN},
                                           StartValueCase{"PlusInfinity", -kInf, 0, 0, kInf},
                                           StartValueCase{"MinusInfinity", kInf, 0, 0, -kInf},
                                           StartValueCase{"TwoTo53", 0, k2p53, k2p53, k2p53},
                                           StartValueCase{"MinusTwoTo54", 0, -2 * k2p53, -2 * k2p53, -2 * k2p53},
                                           StartValueCase{"TwoTo53PlusTwo", 0, k2p53 + 2, k2p53 + 2, k2p53 + 2},
                                           StartValueCase{"TwoTo60", 0, 0x1p60, 0x1p60, 0x1p60},
                                           StartValueCase{"Huge", 0, -1e300, -1e300, -1e300},
                                           StartValueCase{"Ordinary", 0, 5, 7, 7}),
                         [](const ::testing::TestParamInfo<StartValueCase> &info) { return info.param.name; });

// Three observations in one dimension, no squares, every position a candidate,
// two segments: the prefix sums and weights alone decide the start values.
static RestrictedProblem start_value_problem(std::vector<double> S, std::vector<double> W) {
    RestrictedProblem p;
    p.n = 3;
    p.d = 1;
    p.S = std::move(S);
    p.Q = {0, 0, 0, 0};
    p.W = std::move(W);
    p.cand = {0, 1, 2};
    p.K = 2;
    return p;
}

// Observation 0 weighs -0, so the one-segment cost ending there is
// 0 - 1 / -0 = +inf; the next predecessor is finite and takes over.
TEST(RestrictedDP, InfiniteStartGivesWayToAFiniteValue) {
    const Tables t = run_restricted(start_value_problem({1, 1, 1}, {0.0, -0.0, 1, 2}));
    EXPECT_EQ(t.c(1, 1), kInf);
    EXPECT_EQ(t.b(1, 1), 0);
    EXPECT_EQ(t.c(1, 2), -1.0);
    EXPECT_EQ(t.b(1, 2), 1);
}

// Observation 0 weighs nothing and sums to zero, so its cost is 0 / 0; a
// NaN start is never replaced, even by a finite later value.
TEST(RestrictedDP, NaNStartIsNeverReplaced) {
    const Tables t = run_restricted(start_value_problem({0, 1, 1}, {0, 0, 1, 2}));
    EXPECT_EQ(t.c(0, 1), -1.0);
    EXPECT_TRUE(std::isnan(t.c(1, 2)));
    EXPECT_EQ(t.b(1, 2), 0);
}

TEST(RestrictedDP, ScratchFailureWritesNothingAndLeaksNothing) {
    const RestrictedProblem p = unit_weight_problem({3, 1, 4, 1, 5, 9}, {0, 2, 3, 5}, 3);
    const AllocationReport clean = count_allocations([&] { run_restricted(p); });
    ASSERT_GT(clean.allocations, 0);
    EXPECT_EQ(clean.leaked, 0);

    Tables t(p.table_rows(), p.m());
    const int m = p.m();
    const Tables untouched = t;
    for (long k = 1;; ++k) {
        errno = 0;
        const AllocationReport report = run_with_allocation_failure(k, [&] {
            Call_RestrictedDP(p.S.data(), p.Q.data(), p.W.data(), &p.n, &p.d, p.cand.data(), &m, &p.K, t.back.data(),
                              t.cost.data());
        });
        if (!report.failed) break;
        EXPECT_EQ(errno, ENOMEM) << "failing allocation " << k;
        EXPECT_EQ(report.leaked, 0) << "failing allocation " << k;
        EXPECT_TRUE(bitwise_equal(untouched.cost, t.cost)) << "failing allocation " << k;
        EXPECT_TRUE(bitwise_equal(untouched.back, t.back)) << "failing allocation " << k;
    }
}

}  // namespace
}  // namespace tavrik_test
