// The engine used directly from C++: best splits and the greedy run.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "binseg_signals.h"

namespace {

// Keeps the row-pointer matrix that an engine borrows alive beside it.
struct Rows {
    // The rows are copied into values first and the pointers are taken from that copy, so the
    // caller's vectors may go away while an engine still reads through the pointers.
    explicit Rows(const std::vector<std::vector<double>> &rows) : values(rows) {
        for (auto &row : values) pointers.push_back(row.data());
    }
    std::vector<std::vector<double>> values;
    // A moved Rows keeps its row buffers, so these addresses stay good; a copied one would still
    // point into the rows of its source.
    std::vector<double *> pointers;
};

Rows column(const std::vector<double> &x) {
    std::vector<std::vector<double>> rows;
    for (double v : x) rows.push_back({v});
    return Rows(rows);
}

// Turns the column-major signal into one vector per observation, so that each can be handed to an
// engine as a row pointer.
Rows rows_of(const tavrik_test::Signal &s) {
    std::vector<std::vector<double>> rows(s.n, std::vector<double>(s.d));
    for (int i = 0; i < s.n; ++i)
        for (int j = 0; j < s.d; ++j) rows[i][j] = s.X[i + static_cast<std::size_t>(j) * s.n];
    return Rows(rows);
}

TEST(BinSegBest, WorkedExample) {
    Rows rows = column({0, 0, 4, 4, 4, 10});
    const std::vector<double> w(6, 1.0);
    BinSeg_MultiDim engine(rows.pointers.data(), w.data(), 6, 1, 0);
    const Node whole = engine.Best(0, 6);
    EXPECT_EQ(whole.position, 5);
    // Cutting at 5 leaves means 12/5 and 10 under unit weights, so the cost falls by 5 * 1 / 6 *
    // 7.6^2 = 722/15, against 121/3 for a cut at 2.
    EXPECT_NEAR(whole.delta, -722.0 / 15, 1e-12);
    EXPECT_EQ(whole.segStart, 0);
    EXPECT_EQ(whole.segEnd, 6);
    const Node left = engine.Best(0, 5);
    EXPECT_EQ(left.position, 2);
    // Means 0 and 4 over 2 and 3 observations: 2 * 3 / 5 * 4^2 = 19.2.
    EXPECT_NEAR(left.delta, -19.2, 1e-12);
    // Equal deltas at 3 and 4: the smaller position wins.
    const Node tied = engine.Best(2, 5);
    EXPECT_EQ(tied.position, 3);
    EXPECT_EQ(tied.delta, 0.0);
}

TEST(BinSegBest, SegmentsWithoutAProperSplit) {
    Rows rows = column({2, 7, 7, 7});
    const std::vector<double> w(4, 1.0);
    BinSeg_MultiDim engine(rows.pointers.data(), w.data(), 4, 1, 0);
    // One observation has no inner position. The record says so with delta 1: a real split lowers
    // the cost or leaves it equal, so its delta is at most 0 bar rounding and comes out of the
    // min-heap earlier.
    const Node single = engine.Best(0, 1);
    EXPECT_EQ(single.position, 0);
    EXPECT_EQ(single.delta, 1.0);
    // A constant segment: every delta is exactly 0 and the first one is kept.
    const Node constant = engine.Best(1, 4);
    EXPECT_EQ(constant.position, 2);
    EXPECT_EQ(constant.delta, 0.0);
    EXPECT_EQ(engine.Best(2, 4).position, 3);

    const std::vector<double> zero(4, 0.0);
    BinSeg_MultiDim weightless(rows.pointers.data(), zero.data(), 4, 1, 0);
    // With no weight at all the delta is NaN, not the 1 of a segment too short to split, while the
    // position is 0 in both.
    const Node nan_split = weightless.Best(0, 4);
    EXPECT_EQ(nan_split.position, 0);
    EXPECT_TRUE(std::isnan(nan_split.delta));
}

TEST(BinSegInitialize, NoStepsStillSeedsTheHeap) {
    Rows rows = column({1, 5, 2});
    const std::vector<double> w(3, 1.0);
    for (int K : {0, -4}) {
        BinSeg_MultiDim engine(rows.pointers.data(), w.data(), 3, 1, 0);
        engine.Initialize(K);
        EXPECT_TRUE(engine.positions.empty());
        EXPECT_TRUE(engine.deltas.empty());
        // The one open record is the whole signal, left waiting because no step was asked for.
        ASSERT_EQ(engine.candidates.size, 1);
        EXPECT_EQ(engine.candidates.records[0].segEnd, 3);
    }
}

TEST(BinSegInitialize, StopsWhenNoSegmentIsLeft) {
    Rows rows = column({1, 5, 2, 8});
    const std::vector<double> w(4, 1.0);
    BinSeg_MultiDim engine(rows.pointers.data(), w.data(), 4, 1, 0);
    // Four observations allow three splits; the steps beyond them must end quietly on an empty
    // heap.
    engine.Initialize(10);
    EXPECT_EQ(engine.positions.size(), 3u);
    EXPECT_EQ(engine.deltas.size(), 3u);
    EXPECT_EQ(engine.candidates.size, 0);
}

// The signal of the entry point's allocation failure test, which relies on it.
TEST(BinSegInitialize, HeapGrowsWhenManySegmentsAreOpen) {
    // Seed, length and columns are those of AllocationFailureWritesNothingAndLeaksNothing, so both
    // tests draw the same signal and have to change together.
    tavrik_test::RandomValues random(9);
    const tavrik_test::Signal s = tavrik_test::clean_signal(random, 600, 4);
    Rows rows = rows_of(s);
    BinSeg_MultiDim engine(rows.pointers.data(), s.w.data(), s.n, s.d, 0);
    engine.Initialize(s.n - 1);
    // A default heap holds 100 records, so a larger capacity is taken as the sign of growth.
    EXPECT_GT(engine.candidates.maxSize, 100);
    EXPECT_EQ(engine.positions.size(), static_cast<std::size_t>(s.n - 1));
}

}  // namespace
