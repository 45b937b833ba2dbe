// The regimes entry points against the plain reference (regimes_reference.h):
// the window, the least scatter of every row and the table's segmentations
// reaching it; the criterion and the choice recomputed from the costs by the
// stated rule; the same bits on any thread count; the refusals.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <random>
#include <vector>

#include "regimes_reference.h"
#include "support/bitwise.h"

namespace ref = regimes_reference;
using tavrik_test::bitwise_equal;

namespace {

// Each test generates a recording, passes it to the C entry points and checks what comes back. The
// buffers are filled with -7 before the call, so a cell the call left alone can be told from a
// written one, and errno is taken straight after it. The first two tests walk the same case list,
// one checking costs and table rows against the reference, the other recomputing penalty,
// criterion and choice from the returned costs. The remaining tests cover thread counts, refusals,
// the window entry point and smaller or larger row limits.
struct Answer {
    std::vector<int> found = std::vector<int>(TAVRIK_REGIMES_FIELDS, -7);
    std::vector<int> change_points, table;
    std::vector<double> costs, criterion;
    double penalty = -7, bandwidth = -7;
    int error = 0;
};

// The table has max_rows rows of max_rows - 1 columns, since row r holds r change points: for
// max_rows 6 that is 30 cells. With max_rows 1 there are no change points, and the lower bound of
// 1 still gives the call a real buffer to point at.
Answer regimes(const std::vector<double> &x, int n, int d, int window, int max_rows, int threads = 1) {
    Answer a;
    a.change_points.assign(std::max(1, max_rows - 1), -7);
    a.table.assign(max_rows * std::max(1, max_rows - 1), -7);
    a.costs.assign(max_rows, -7);
    a.criterion.assign(max_rows, -7);
    errno = 0;
    Call_RegimeSegmentation(x.data(), &n, &d, &window, &max_rows, &threads, a.found.data(), a.change_points.data(),
                            a.costs.data(), a.criterion.data(), a.table.data(), &a.penalty, &a.bandwidth);
    a.error = errno;
    return a;
}

// Regimes of one level, each its own pattern: a sine of the regime's period,
// or (kind 1) a square wave, or (kind 2) AR(1) noise of the regime's coefficient.
std::vector<double> recording(int n, int d, const std::vector<int> &points, int kind, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n) * d);
    for (int c = 0; c < d; ++c) {
        // The autoregressive state restarts with each column but runs on across regime borders, so
        // only the coefficient changes at a planted point.
        double previous = 0.0;
        for (int t = 0; t < n; ++t) {
            // Counts the points at or before t, so a point is the first observation of its new
            // regime: with points 500 and 1000, t = 499 gives 0, 500 gives 1 and 1000 gives 2.
            int regime = 0;
            while (regime < static_cast<int>(points.size()) && t >= points[regime]) ++regime;
            // Two patterns alternate, so a third regime repeats the first one's. Each further
            // column has a period 3 longer: 16 and 37 in column 0, 19 and 40 in column 1.
            const double period = (regime % 2 == 0 ? 16.0 : 37.0) + 3 * c;
            const double phase = 2 * 3.141592653589793 * t / period;
            double value;
            if (kind == 0)
                value = std::sin(phase) + 0.2 * noise(engine);
            else if (kind == 1)
                value = (std::sin(phase) > 0 ? 1.0 : -1.0) + 0.2 * noise(engine);
            else
                value = previous = (regime % 2 == 0 ? 0.8 : -0.6) * previous + noise(engine);
            // Row-major: the d values of one observation lie side by side.
            x[static_cast<std::size_t>(t) * d + c] = value;
        }
    }
    return x;
}

struct Case {
    int n, d, kind;
    std::vector<int> points;
    int window;         // 0: from the data
    bool found = true;  // the planted regimes are long enough to be found
};

// Seeds are handed out by position in this list, so a case inserted in the middle changes the
// noise of those after it; appending leaves the earlier recordings as they are.
const std::vector<Case> kCases = {
    {600, 1, 0, {300}, 0},       {1500, 1, 1, {500, 1000}, 0}, {2400, 2, 0, {800, 1700}, 0},  {900, 1, 2, {450}, 0},
    {3000, 1, 2, {}, 0},         {700, 3, 1, {350}, 24},       {5000, 1, 0, {1200, 3100}, 0}, {45, 1, 1, {}, 0},
    {120, 1, 0, {60}, 0, false},  // under two periods a regime: too short to be sure of
    {40000, 1, 0, {20000}, 50},   // beyond 1000 windows: descriptions averaged in blocks
};

}  // namespace

TEST(Regimes, MatchThePlainReference) {
    std::uint64_t seed = 1;
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << " d " << c.d << " kind " << c.kind);
        const std::vector<double> x = recording(c.n, c.d, c.points, c.kind, seed++);
        const int max_rows = 6;
        const Answer a = regimes(x, c.n, c.d, c.window, max_rows);
        ASSERT_EQ(a.error, 0);
        const long window = c.window ? c.window : ref::window(x, c.n, c.d);
        EXPECT_EQ(a.found[TAVRIK_REGIMES_WINDOW], window);
        const ref::Descriptions f = ref::describe(x, c.n, c.d, a.found[TAVRIK_REGIMES_WINDOW]);
        EXPECT_EQ(a.found[TAVRIK_REGIMES_POINTS], f.points);
        EXPECT_EQ(a.found[TAVRIK_REGIMES_SPACING], f.hop * f.block);
        // A segment takes at least four descriptions, which bounds the rows: 20 descriptions allow
        // 5 of the 6 rows, and 3 descriptions still leave the one row without changes.
        const long rows = std::max(1L, std::min<long>(max_rows, f.points / 4));
        ASSERT_EQ(a.found[TAVRIK_REGIMES_ROWS], rows);
        // The reference measures scatter at the bandwidth the call reported, which puts both
        // sides' costs on the same scale.
        const ref::Scatter s = ref::scatter_of(f, a.bandwidth);
        // The shortest segment is four descriptions, or all of them where there are fewer, so that
        // row 0 stays possible.
        const std::vector<long double> best = ref::least_scatters(s, rows, std::min(4L, f.points));
        for (long r = 0; r < rows; ++r) {
            SCOPED_TRACE(::testing::Message() << "row " << r);
            EXPECT_NEAR(a.costs[r], static_cast<double>(best[r]), 1e-9 * f.points);
            // The row's change points, back on the descriptions, reach that scatter.
            std::vector<long> bounds{0};
            for (long j = 0; j < r; ++j) {
                const long position = a.table[r * (max_rows - 1) + j];
                // Undoes the shift from description to observation. With a window of 50, a hop of
                // 10 and blocks of 2, say, position 120 gives offset 100, which is description 100
                // / 20 = 5. An offset that is no multiple of hop times block would name no
                // description.
                const long offset = position - (window - f.hop) / 2;
                EXPECT_EQ(offset % (f.hop * f.block), 0) << position;
                bounds.push_back(offset / (f.hop * f.block));
                EXPECT_GE(bounds.back() - bounds[bounds.size() - 2], std::min(4L, f.points));
            }
            bounds.push_back(f.points);
            long double total = 0;
            // Different change points may reach the same least scatter, so the row is judged by
            // its total and not by its positions. Row 0 has just the bounds 0 and f.points, one
            // segment over everything.
            for (std::size_t i = 0; i + 1 < bounds.size(); ++i) total += s.segment(bounds[i], bounds[i + 1]);
            EXPECT_NEAR(static_cast<double>(total), static_cast<double>(best[r]), 1e-9 * f.points);
        }
        // Change-free recordings stay whole; planted regimes are found, each
        // within a window of its place (a transition may be cut once more).
        const int count = a.found[TAVRIK_REGIMES_COUNT], planted = static_cast<int>(c.points.size());
        if (planted == 0) EXPECT_EQ(count, 0);
        if (c.found && planted > 0) {
            EXPECT_GE(count, planted);
            EXPECT_LE(count, planted + 1);
            for (int point : c.points) {
                // Starts at n, more than the distance between two positions in the recording, so
                // any reported change point lowers it.
                int nearest = c.n;
                for (int j = 0; j < count; ++j) nearest = std::min(nearest, std::abs(a.change_points[j] - point));
                EXPECT_LE(nearest, window) << point;
            }
        }
    }
}

TEST(Regimes, CriterionAndChoiceFollowTheStatedRule) {
    std::uint64_t seed = 100;
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n);
        // With 16 rows the penalty can be recomputed from the returned costs. A shorter request
        // must report the same penalty, as the last test checks, though its own rows would not be
        // enough to derive it.
        const int max_rows = 16;
        const Answer a = regimes(recording(c.n, c.d, c.points, c.kind, seed++), c.n, c.d, c.window, max_rows);
        ASSERT_EQ(a.error, 0);
        const int rows = a.found[TAVRIK_REGIMES_ROWS];
        const double m = a.found[TAVRIK_REGIMES_POINTS];
        std::vector<double> fit(rows);
        for (int r = 0; r < rows; ++r) fit[r] = m * std::log(a.costs[r] / m);
        // The floor of the penalty. For n = 600 the factor before log(m) is 4 * 600^-0.227, about
        // 0.94, and it shrinks as the recording grows.
        double penalty = 4.0 * std::pow(static_cast<double>(c.n), -0.227) * std::log(m);
        if (rows >= 3) {
            std::vector<double> gains;
            // Takes the gains of the later half of the rows: with 16 rows r runs from 8 to 15,
            // eight gains whose median is the mean of the fourth and fifth; with 3 rows just the
            // last gain is left.
            for (int r = 1 + (rows - 1) / 2; r < rows; ++r) gains.push_back(fit[r - 1] - fit[r]);
            std::sort(gains.begin(), gains.end());
            const std::size_t h = gains.size() / 2;
            const double median = gains.size() % 2 ? gains[h] : 0.5 * (gains[h - 1] + gains[h]);
            // The median can raise the penalty above its floor but never lower it.
            penalty = std::max(penalty, 1.75 * median);
        }
        // Compared exactly, so the formula above has to keep its order of operations; an
        // algebraically equal rewrite may round differently.
        EXPECT_EQ(a.penalty, penalty);
        int chosen = 0;
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(a.criterion[r], fit[r] + penalty * r) << r;
            // Strictly less, so of equal criteria the one with fewer change points wins. The row
            // index is itself the number of change points.
            if (a.criterion[r] < a.criterion[chosen]) chosen = r;
        }
        EXPECT_EQ(a.found[TAVRIK_REGIMES_COUNT], chosen);
        for (int j = 0; j < chosen; ++j) EXPECT_EQ(a.change_points[j], a.table[chosen * (max_rows - 1) + j]);
        for (int r = rows; r < max_rows; ++r) EXPECT_EQ(a.costs[r], -7) << "untouched beyond the rows";
    }
}

TEST(Regimes, SameBitsOnAnyThreadCount) {
    const std::vector<double> x = recording(5000, 2, {1200, 3100}, 0, 7);
    const Answer one = regimes(x, 5000, 2, 0, 8, 1);
    for (int threads : {2, 3, 8}) {
        const Answer many = regimes(x, 5000, 2, 0, 8, threads);
        // Whole buffers are compared, which also shows that the same cells were left at their
        // prefill.
        EXPECT_TRUE(bitwise_equal(one.costs, many.costs)) << threads;
        EXPECT_EQ(one.table, many.table) << threads;
        EXPECT_EQ(one.found, many.found) << threads;
    }
}

TEST(Regimes, RefusesBadArgumentsWritingNothing) {
    const std::vector<double> x = recording(600, 1, {300}, 0, 3);
    std::vector<double> with_nan = x;
    with_nan[77] = std::nan("");
    // Each entry spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument.
    struct Bad {
        const char *what;
        const std::vector<double> *x;
        int n, d, window, max_rows, threads;
    };
    const Bad cases[] = {{"n 0", &x, 0, 1, 0, 4, 1},
                         {"d 0", &x, 600, 0, 0, 4, 1},
                         {"window 1", &x, 600, 1, 1, 4, 1},
                         {"window above n", &x, 600, 1, 601, 4, 1},
                         {"window negative", &x, 600, 1, -3, 4, 1},
                         {"max_rows 0", &x, 600, 1, 0, 0, 1},
                         {"threads 0", &x, 600, 1, 0, 4, 0},
                         {"a NaN", &with_nan, 600, 1, 0, 4, 1}};
    for (const Bad &b : cases) {
        // For the max_rows 0 entry this asks for one row instead and the answer goes unused; the
        // direct call below passes the actual 0.
        const Answer a = regimes(*b.x, b.n, b.d, b.window, std::max(1, b.max_rows), b.threads);
        if (b.max_rows == 0) {
            // max_rows itself 0: the arrays above are sized for 1, the call must not touch them.
            Answer z;
            z.change_points.assign(1, -7);
            z.table.assign(1, -7);
            z.costs.assign(1, -7);
            z.criterion.assign(1, -7);
            int n = b.n, d = b.d, w = b.window, rows = 0, t = b.threads;
            errno = 0;
            Call_RegimeSegmentation(b.x->data(), &n, &d, &w, &rows, &t, z.found.data(), z.change_points.data(),
                                    z.costs.data(), z.criterion.data(), z.table.data(), &z.penalty, &z.bandwidth);
            EXPECT_EQ(errno, EINVAL) << b.what;
            EXPECT_EQ(z.costs[0], -7) << b.what;
            continue;
        }
        EXPECT_EQ(a.error, EINVAL) << b.what;
        EXPECT_EQ(a.found, std::vector<int>(TAVRIK_REGIMES_FIELDS, -7)) << b.what;
        EXPECT_EQ(a.costs[0], -7) << b.what;
        EXPECT_EQ(a.penalty, -7) << b.what;
    }
    // The window entry point must refuse the NaN as well and leave its output as it was.
    int n = 600, d = 1, window = -7;
    errno = 0;
    Call_RegimeWindow(with_nan.data(), &n, &d, &window);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(window, -7);
}

TEST(Regimes, SuccessLeavesErrnoAndWindowEntryPointAgrees) {
    const std::vector<double> x = recording(2400, 2, {800, 1700}, 0, 5);
    int n = 2400, d = 2, window = 0;
    // A non-zero value set beforehand shows that success does not clear errno either.
    errno = 12345;
    Call_RegimeWindow(x.data(), &n, &d, &window);
    EXPECT_EQ(errno, 12345);
    EXPECT_EQ(window, ref::window(x, n, d));
    errno = 0;
    const Answer a = regimes(x, n, d, 0, 4);
    EXPECT_EQ(a.found[TAVRIK_REGIMES_WINDOW], window);
}

TEST(Regimes, PenaltyAndChoiceDoNotDependOnTheRowsAskedFor) {
    const std::vector<double> x = recording(6000, 1, {1500, 3000, 4500}, 0, 9);
    const Answer reference = regimes(x, 6000, 1, 0, 16);
    const int chosen = reference.found[TAVRIK_REGIMES_COUNT];
    // At least three change points are needed for the small limits below to cut the choice short:
    // max_rows 1 and 3 end before row 3.
    ASSERT_GE(chosen, 3);
    for (int max_rows : {1, 3, 4, 5, 40, 200}) {
        const Answer a = regimes(x, 6000, 1, 0, max_rows);
        EXPECT_EQ(a.penalty, reference.penalty) << max_rows;
        // The choice among the rows asked for: the criterion is the same, cut short.
        int expected = 0;
        // The reference holds 16 rows, which caps the index. Limits of 40 and 200 must still
        // arrive at the choice made among those 16.
        for (int r = 1; r < std::min(max_rows, 16); ++r)
            if (reference.criterion[r] < reference.criterion[expected]) expected = r;
        EXPECT_EQ(a.found[TAVRIK_REGIMES_COUNT], max_rows >= 16 ? chosen : expected) << max_rows;
        for (int r = 0; r < std::min(max_rows, 16); ++r) EXPECT_EQ(a.costs[r], reference.costs[r]) << max_rows;
    }
}
