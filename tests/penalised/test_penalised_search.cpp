// The penalised searches against the plain reference, bit for bit on their
// own segment costs, and against the full tables' minimum of
// costs[k] + pen * k on costs computed directly from the observations.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "penalised_cases.h"

namespace tavrik_test {
namespace {

// Cases per family, so the four families make 4000 in all.
constexpr int kSeeds = 1000;

TEST(PenalisedSearch, MatchesThePlainReferenceBitForBit) {
    for (Family family : kFamilies) {
        SCOPED_TRACE(family_name(family));
        // The generator restarts for each family, so the cases of one family do not depend on how
        // many draws another one used.
        RandomValues random(20261223);
        for (int seed = 0; seed < kSeeds; ++seed) {
            const PenalisedCase p = random_case(random, family);
            SCOPED_TRACE(p.describe());
            ASSERT_TRUE(same_answer(reference(p, family), searched(p, family))) << "case " << seed;
            // Each prefix runs both the search and the reference, up to 48 times per case, so only
            // every fourth case gets this check. Stopping at the first failure keeps the scoped
            // trace on the case that broke.
            if (seed % 4 == 0) ASSERT_TRUE(agrees_on_every_prefix(p, family)) << "case " << seed;
        }
    }
}

// The entry points are the searches: least squares on one column prunes
// functionally, the linear kernel is least squares with unit weights.
TEST(PenalisedSearch, EntryPointsGiveTheSearchesAnswers) {
    RandomValues random(77);
    for (int seed = 0; seed < 100; ++seed) {
        for (Family family : kFamilies) {
            PenalisedCase p = random_case(random, family);
            SCOPED_TRACE(p.describe());
            const int m = static_cast<int>(p.ends.size());
            std::vector<int> points(static_cast<std::size_t>(m) + 1, kSentinelInt);
            int count = kSentinelInt;
            double cost = 0.0, penalised = 0.0;
            Answer expected;
            if (family == Family::kernel) {
                Call_PenalisedKernel(p.X.data(), &p.n, &p.d, &p.kernel, p.param.data(), p.ends.data(), &m, &p.min_size,
                                     &p.pen, points.data(), &count, &cost, &penalised);
                expected = searched(p, family);
            } else if (family == Family::trend) {
                Call_PenalisedTrend(p.X.data(), &p.n, &p.d, p.ends.data(), &m, &p.min_size, &p.pen, points.data(),
                                    &count, &cost, &penalised);
                expected = searched(p, family);
            } else {
                Call_PenalisedLeastSquares(p.X.data(), p.weights_or_null(), &p.n, &p.d, p.ends.data(), &m, &p.min_size,
                                           &p.pen, points.data(), &count, &cost, &penalised);
                expected = searched(p, p.d == 1 ? Family::functional : Family::least_squares);
                if (p.w.empty()) {
                    const int linear = 0;
                    std::vector<int> linear_points(points.size(), kSentinelInt);
                    int linear_count = kSentinelInt;
                    double linear_cost = 0.0, linear_penalised = 0.0;
                    Call_PenalisedKernel(p.X.data(), &p.n, &p.d, &linear, nullptr, p.ends.data(), &m, &p.min_size,
                                         &p.pen, linear_points.data(), &linear_count, &linear_cost, &linear_penalised);
                    EXPECT_EQ(linear_points, points);
                    EXPECT_TRUE(same_bits(linear_cost, cost));
                }
            }
            Answer actual;
            actual.count = count, actual.cost = cost, actual.penalised = penalised;
            actual.points.assign(points.begin(), points.begin() + count);
            ASSERT_TRUE(same_answer(expected, actual));
            for (std::size_t i = static_cast<std::size_t>(count); i < points.size(); ++i)
                ASSERT_EQ(points[i], kSentinelInt) << "cell " << i << " past the count was written";
            if (m == p.n && family != Family::kernel) {
                // No ends: every observation ends a segment.
                std::vector<int> everywhere(points.size(), kSentinelInt);
                int everywhere_count = kSentinelInt;
                double everywhere_cost = 0.0, everywhere_penalised = 0.0;
                if (family == Family::trend)
                    Call_PenalisedTrend(p.X.data(), &p.n, &p.d, nullptr, &m, &p.min_size, &p.pen, everywhere.data(),
                                        &everywhere_count, &everywhere_cost, &everywhere_penalised);
                else
                    Call_PenalisedLeastSquares(p.X.data(), p.weights_or_null(), &p.n, &p.d, nullptr, &m, &p.min_size,
                                               &p.pen, everywhere.data(), &everywhere_count, &everywhere_cost,
                                               &everywhere_penalised);
                EXPECT_EQ(everywhere, points);
                EXPECT_TRUE(same_bits(everywhere_cost, cost));
            }
        }
    }
}

// Direct costs of every segment, in the caller's units.
std::vector<std::vector<double>> direct_matrix(const PenalisedCase &p, Family family) {
    // These costs bypass the standardising and the running sums of the searches, so a mistake
    // shared by a search and its own cost policy still shows here. The price is rounding: results
    // agree only within a tolerance.
    const auto x = p.rows();
    const auto w = p.weights();
    const std::vector<long> b = tavrik_reference::boundary_positions(p.ends);
    std::vector<std::vector<double>> matrix(b.size(), std::vector<double>(b.size(), 0.0));
    for (std::size_t s = 0; s < b.size(); ++s)
        for (std::size_t e = s + 1; e < b.size(); ++e) {
            if (family == Family::trend) {
                matrix[s][e] = tavrik_reference::line_residual_direct(x, b[s], b[e]);
            } else if (family == Family::kernel) {
                const int d = p.d;
                const double *h = p.param.data();
                const int kernel = p.kernel;
                // Each pair of rows goes through the public kernel function. The chain of tests
                // ends in kernel 3, as random_case draws only 1 to 3. The captured references are
                // needed just for the duration of this call.
                matrix[s][e] = tavrik_reference::kernel_scatter_direct(
                    x, b[s], b[e], [&](const std::vector<double> &u, const std::vector<double> &v) {
                        if (kernel == 1) return kernel_dD_Gaussian(u.data(), v.data(), d, h);
                        if (kernel == 2) return kernel_dD_CNandBAF(u.data(), v.data(), d, h);
                        return kernel_dD_DivMatt(u.data(), v.data(), d, h);
                    });
            } else {
                matrix[s][e] = tavrik_reference::least_squares_direct(x, w, b[s], b[e]);
            }
        }
    return matrix;
}

TEST(PenalisedSearch, ReachesTheFullTablesMinimum) {
    for (Family family : kFamilies) {
        SCOPED_TRACE(family_name(family));
        RandomValues random(4242);
        for (int seed = 0; seed < 150; ++seed) {
            PenalisedCase p = random_case(random, family);
            // Finds the cases of kind 4 by size: their smallest value is (-4 - 1.5) * 1e6 + 3e7 =
            // 2.45e7, while the other kinds stay within 5.5 of zero.
            if (p.X.size() > 0 && std::fabs(p.X[0]) > 1e6) continue;  // direct costs lose the offset
            // The exponent is replaced before the direct costs and the search read it, so both
            // work on the same kernel.
            if (family == Family::kernel && p.kernel == 3 && p.param[0] != 1.0) p.param[0] = 1.0;
            SCOPED_TRACE(p.describe());
            const auto matrix = direct_matrix(p, family);
            // Entry k is the least cost with exactly k change points. Counts that min_size or the
            // grid rules out are not finite and are skipped below.
            const auto table = tavrik_reference::cost_by_change_points(
                matrix, tavrik_reference::boundary_positions(p.ends), p.min_size);
            // The magnitude starts at 1 so that a constant signal, whose costs are all 0, still
            // gets a tolerance above zero. No cut at all is possible in every case, as min_size is
            // at most n, so least ends up finite.
            double least = std::numeric_limits<double>::infinity(), magnitude = 1.0;
            for (std::size_t k = 0; k < table.size(); ++k) {
                if (!std::isfinite(table[k])) continue;
                least = std::min(least, table[k] + p.pen * static_cast<double>(k));
                magnitude = std::max(magnitude, std::fabs(table[k]));
            }
            const Answer a = searched(p, family);
            ASSERT_EQ(a.status, pen::Status::done);
            // Relative to the largest cost in the table and not only to the minimum, because a
            // small cost may come from the difference of large sums and carry their rounding.
            const double tolerance = 1e-7 * (magnitude + std::fabs(least));
            EXPECT_NEAR(a.penalised, least, tolerance) << "case " << seed;
            // The segmentation found is as good in the direct costs, and no
            // segmentation with fewer change points is as good.
            const std::vector<long> b = tavrik_reference::boundary_positions(p.ends);
            double direct = 0.0;
            long from = 0;
            // The end of the signal closes the last segment: points {2, 5} with n = 9 give the
            // segments 0 to 2, 2 to 5 and 5 to 9.
            std::vector<long> cuts(a.points.begin(), a.points.end());
            cuts.push_back(p.n);
            for (long cut : cuts) {
                // The matrix is indexed by boundary number, so positions are looked up first. The
                // start is 0 or a cut that has already been found; the end may be missing, which
                // is why it is asserted before the matrix is read.
                const auto s = static_cast<std::size_t>(std::find(b.begin(), b.end(), from) - b.begin());
                const auto e = static_cast<std::size_t>(std::find(b.begin(), b.end(), cut) - b.begin());
                ASSERT_LT(e, b.size()) << "a change point off the grid";
                ASSERT_GE(cut - from, p.min_size) << "a segment shorter than min_size";
                direct += matrix[s][e];
                from = cut;
            }
            // Both sides leave out the penalty, so this checks the reported cost apart from the
            // count.
            EXPECT_NEAR(direct, a.cost, tolerance);
            for (std::size_t k = 0; k < static_cast<std::size_t>(a.count); ++k)
                EXPECT_GT(table[k] + p.pen * static_cast<double>(k), least - tolerance);
        }
    }
}

// Offsets of 1e8 and values near 1e-150 or 1e150 segment as the unit-scale copy does.
TEST(PenalisedSearch, OffsetsAndExtremeScalesSegmentAsTheCentredCopy) {
    RandomValues random(9);
    for (int seed = 0; seed < 40; ++seed) {
        for (Family family : {Family::least_squares, Family::functional, Family::resting, Family::trend}) {
            PenalisedCase p = random_case(random, family);
            for (double &v : p.X) v = std::round(v * 64.0) / 64.0;  // exact in every scaling below
            if (p.n < 4) continue;
            const Answer unit = searched(p, family);
            struct Scaling {
                double offset, factor;
            };
            for (Scaling s : {Scaling{1e8, 1.0}, Scaling{0.0, 0x1p-500}, Scaling{0.0, 0x1p+500}, Scaling{-1e8, 1.0}}) {
                PenalisedCase q = p;
                for (double &v : q.X) v = v * s.factor + s.offset;
                if (p.pen > 100.0) continue;  // its square scaling overflows
                q.pen = p.pen * s.factor * s.factor;
                SCOPED_TRACE(q.describe() + " offset " + std::to_string(s.offset) + " factor " +
                             std::to_string(s.factor));
                const Answer moved = searched(q, family);
                ASSERT_EQ(moved.status, pen::Status::done);
                EXPECT_EQ(unit.points, moved.points) << family_name(family);
            }
        }
    }
}

TEST(PenalisedSearch, TiesGoToTheFewestThenEarliestChangePoints) {
    // A constant signal costs nothing however it is cut: no change point, even for free.
    for (Family family : kFamilies) {
        PenalisedCase p;
        p.n = 12;
        p.X.assign(12, 2.5);
        for (int t = 0; t < 12; ++t) p.ends.push_back(t);
        p.pen = 0.0;
        EXPECT_EQ(searched(p, family).count, 0) << family_name(family);
    }
    // 0 2 at pen 2: no cut costs 2, one cut 0 + 2; the fewest change points win.
    for (Family family : {Family::least_squares, Family::functional, Family::resting}) {
        PenalisedCase p;
        p.n = 2;
        p.X = {0.0, 2.0};
        p.ends = {0, 1};
        p.pen = 2.0;
        EXPECT_EQ(searched(p, family).count, 0) << family_name(family);
        p.pen = 1.99;
        EXPECT_EQ(searched(p, family).points, std::vector<int>{1}) << family_name(family);
    }
    // 0 0 3 0 0 with segments of at least 2: cutting at 2 or at 3 both cost 6
    // (no cut 7.2, two cuts impossible); the earlier cut wins.
    for (Family family : {Family::least_squares, Family::functional, Family::resting, Family::trend}) {
        PenalisedCase p;
        p.n = 5;
        p.X = {0.0, 0.0, 3.0, 0.0, 0.0};
        p.ends = {0, 1, 2, 3, 4};
        p.min_size = 2;
        p.pen = family == Family::trend ? 0.5 : 1.0;
        if (family == Family::trend) p.X = {0.0, 0.0, 0.0, 3.0, 0.0, 0.0, 0.0};
        if (family == Family::trend) p.n = 7, p.ends = {0, 1, 2, 3, 4, 5, 6}, p.min_size = 3;
        EXPECT_EQ(searched(p, family).points, std::vector<int>{family == Family::trend ? 3 : 2}) << family_name(family);
    }
}

TEST(PenalisedSearch, InvalidArgumentsWriteNothing) {
    const std::vector<double> X = {1.0, 2.0, 3.0, 4.0};
    const std::vector<double> nan_X = {1.0, std::nan(""), 3.0, 4.0};
    const std::vector<double> bad_w = {1.0, 0.0, 1.0, 1.0};
    struct Case {
        const char *what;
        const double *X;
        const double *w;
        int n, d;
        std::vector<int> ends;
        int min_size;
        double pen;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"n = 0", X.data(), nullptr, 0, 1, {}, 1, 1.0},
        {"d = 0", X.data(), nullptr, 4, 0, {3}, 1, 1.0},
        {"min_size = 0", X.data(), nullptr, 4, 1, {3}, 0, 1.0},
        {"min_size > n", X.data(), nullptr, 4, 1, {3}, 5, 1.0},
        {"ends not increasing", X.data(), nullptr, 4, 1, {1, 1, 3}, 1, 1.0},
        {"last end short of n - 1", X.data(), nullptr, 4, 1, {1, 2}, 1, 1.0},
        {"negative end", X.data(), nullptr, 4, 1, {-1, 3}, 1, 1.0},
        {"no ends but m short of n", X.data(), nullptr, 4, 1, {}, 1, 1.0},
        {"negative pen", X.data(), nullptr, 4, 1, {3}, 1, -1.0},
        {"infinite pen", X.data(), nullptr, 4, 1, {3}, 1, inf},
        {"NaN in the signal", nan_X.data(), nullptr, 4, 1, {0, 1, 2, 3}, 1, 1.0},
        {"zero weight", X.data(), bad_w.data(), 4, 1, {0, 1, 2, 3}, 1, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int m = static_cast<int>(c.ends.size());
        std::vector<int> points(4, kSentinelInt);
        int count = kSentinelInt;
        double cost = sentinel_double(), penalised = sentinel_double();
        errno = 0;
        const int m_given = c.ends.empty() && c.n == 4 ? 3 : m;
        Call_PenalisedLeastSquares(c.X, c.w, &c.n, &c.d, c.ends.empty() ? nullptr : c.ends.data(), &m_given,
                                   &c.min_size, &c.pen, points.data(), &count, &cost, &penalised);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(count, kSentinelInt);
        EXPECT_TRUE(same_bits(cost, sentinel_double()));
        EXPECT_EQ(points, std::vector<int>(4, kSentinelInt));
    }
    const int n = 4, d = 1, m = 4, min_size = 1;
    const std::vector<int> ends = {0, 1, 2, 3};
    const double one = 1.0;
    struct KernelCase {
        int kernel;
        double param;
    };
    for (KernelCase k : {KernelCase{4, 1.0}, KernelCase{-1, 1.0}, KernelCase{1, 0.0}, KernelCase{1, inf},
                         KernelCase{2, -1.0}, KernelCase{3, 2.5}, KernelCase{3, 0.0}}) {
        SCOPED_TRACE("kernel " + std::to_string(k.kernel) + " parameter " + std::to_string(k.param));
        int count = kSentinelInt;
        std::vector<int> points(4, kSentinelInt);
        double cost = 0.0, penalised = 0.0;
        errno = 0;
        Call_PenalisedKernel(X.data(), &n, &d, &k.kernel, &k.param, ends.data(), &m, &min_size, &one, points.data(),
                             &count, &cost, &penalised);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(count, kSentinelInt);
    }
}

// On long signals with few changes functional pruning keeps few starts; its
// answer is the inequality rule's up to rounding.
TEST(PenalisedSearch, FunctionalAndInequalityPruningAgreeOnLongSignals) {
    RandomValues random(5);
    for (int seed = 0; seed < 20; ++seed) {
        PenalisedCase p;
        p.n = random.integer(500, 3000);
        const int pieces = random.integer(1, 12);
        std::vector<double> levels(static_cast<std::size_t>(pieces));
        for (double &v : levels) v = random.uniform(-3.0, 3.0);
        for (int t = 0; t < p.n; ++t)
            p.X.push_back(levels[static_cast<std::size_t>(t * pieces / p.n)] + random.uniform(-1.7, 1.7));
        p.min_size = random.integer(1, 5);
        for (int t = 0; t < p.n; ++t) p.ends.push_back(t);
        p.pen = random.uniform(1.0, 30.0);
        SCOPED_TRACE(p.describe());
        const Answer functional = searched(p, Family::functional), inequality = searched(p, Family::least_squares);
        EXPECT_EQ(functional.points, inequality.points);
        EXPECT_NEAR(functional.penalised, inequality.penalised, 1e-9 * std::fabs(inequality.penalised));
    }
}

// Starts rest only on long signals, where their gain stays far below the
// penalty for many ends: there the search with resting starts must give the
// inequality rule's answer bit for bit, on steps, trends that steps fit
// badly, rounded values with exact ties, constant columns, offsets and
// extreme scales, even and uneven weights, grids and penalties on either
// side of a change.
TEST(PenalisedSearch, RestingStartsGiveTheInequalityRulesAnswerOnLongSignals) {
    RandomValues random(31);
    for (int seed = 0; seed < 120; ++seed) {
        PenalisedCase p;
        p.n = random.integer(200, 2500);
        p.d = random.integer(1, 10);
        const int pieces = random.integer(1, 15);
        // 0 noisy steps, 1 rounded (ties), 2 a slow trend, 3 a constant column, 4 offset and scaled, 5 tiny jumps.
        const int kind = random.integer(0, 5);
        std::vector<double> levels(static_cast<std::size_t>(pieces * p.d));
        for (double &v : levels) v = random.uniform(-3.0, 3.0) * (kind == 5 ? 0.05 : 1.0);
        const double noise = random.uniform(0.2, 2.0);
        const double scale = kind == 4 ? (random.chance(0.5) ? 1e150 : 1e-150) : 1.0;
        for (int t = 0; t < p.n; ++t)
            for (int c = 0; c < p.d; ++c) {
                double v =
                    levels[static_cast<std::size_t>((t * pieces / p.n) * p.d + c)] + noise * random.uniform(-1.0, 1.0);
                if (kind == 1) v = std::round(v);
                if (kind == 2) v = 4.0 * t / p.n + 0.3 * random.uniform(-1.0, 1.0);
                if (kind == 3 && c == 0) v = 7.0;
                if (kind == 4) v = (v + 1e8 * (c + 1)) * scale;
                p.X.push_back(v);
            }
        if (random.chance(0.4)) {
            const bool uneven = random.chance(0.5);  // weights from 1e-6 to 1
            for (int t = 0; t < p.n; ++t)
                p.w.push_back(uneven               ? std::pow(10.0, -random.uniform(0.0, 6.0))
                              : random.chance(0.5) ? 1.0
                                                   : random.uniform(0.25, 4.0));
        }
        if (random.chance(0.7)) {
            for (int t = 0; t < p.n; ++t) p.ends.push_back(t);
        } else {
            for (int t = 0; t + 1 < p.n; ++t)
                if (random.chance(0.6)) p.ends.push_back(t);
            p.ends.push_back(p.n - 1);
        }
        p.min_size = random.chance(0.5) ? 1 : random.integer(2, 20);
        const double noise_scale = kind == 4 ? scale * scale : 1.0;
        const double pens[] = {0.5, 2.0, 2.0 * p.d * std::log(p.n), 50.0 * p.d, 1e4};
        p.pen = pens[random.integer(0, 4)] * noise * noise * noise_scale;
        SCOPED_TRACE(p.describe() + " kind=" + std::to_string(kind));
        const Answer resting = searched(p, Family::resting), inequality = searched(p, Family::least_squares);
        ASSERT_TRUE(same_answer(inequality, resting)) << "case " << seed;
    }
}

// Starts just before a change keep their chance until the new segment has
// moved away from them, and starts just after it until their own
// segmentation sees it: with jumps whose gains lie on either side of the
// penalty, these starts rest against the start of the segment after them or
// against the change their segmentation missed, and the answer must stay the
// inequality rule's bit for bit.
TEST(PenalisedSearch, RestingStartsGiveTheInequalityRulesAnswerAroundChanges) {
    RandomValues random(47);
    for (int seed = 0; seed < 150; ++seed) {
        PenalisedCase p;
        p.n = random.integer(400, 3000);
        p.d = random.integer(1, 6);
        const int pieces = random.integer(2, 6);
        std::vector<double> levels(static_cast<std::size_t>(pieces * p.d), 0.0);
        const double jump = random.uniform(0.05, 1.5);
        for (int k = 1; k < pieces; ++k)
            for (int c = 0; c < p.d; ++c)
                levels[static_cast<std::size_t>(k * p.d + c)] =
                    levels[static_cast<std::size_t>((k - 1) * p.d + c)] + (random.chance(0.5) ? jump : -jump);
        for (int t = 0; t < p.n; ++t)
            for (int c = 0; c < p.d; ++c)
                p.X.push_back(levels[static_cast<std::size_t>((t * pieces / p.n) * p.d + c)] +
                              random.uniform(-1.7, 1.7));
        if (random.chance(0.3))
            for (int t = 0; t < p.n; ++t) p.w.push_back(random.uniform(0.25, 4.0));
        for (int t = 0; t < p.n; ++t) p.ends.push_back(t);
        p.min_size = random.chance(0.5) ? 1 : random.integer(2, 10);
        p.pen = 2.0 * p.d * std::log(p.n) * random.uniform(0.3, 3.0);
        SCOPED_TRACE(p.describe() + " jump=" + std::to_string(jump));
        ASSERT_TRUE(same_answer(searched(p, Family::least_squares), searched(p, Family::resting))) << "case " << seed;
    }
}

// A penalty equal, to rounding, to the gain of the best single cut makes no
// cut and one cut tie: resting starts must leave the choice to the tie rule,
// as the inequality rule does, whichever side of the tie rounding falls.
TEST(PenalisedSearch, RestingStartsKeepTheTieRuleAtTheEdgeOfAChange) {
    RandomValues random(8);
    for (int seed = 0; seed < 30; ++seed) {
        PenalisedCase p;
        p.n = random.integer(300, 1500);
        p.d = random.integer(2, 6);
        const int cut = random.integer(p.n / 4, 3 * p.n / 4);
        for (int t = 0; t < p.n; ++t)
            for (int c = 0; c < p.d; ++c)
                p.X.push_back((t < cut ? 0.0 : 0.5) + std::round(4.0 * random.uniform(-1.0, 1.0)) / 4.0);
        for (int t = 0; t < p.n; ++t) p.ends.push_back(t);
        // The gain of the best single cut, from plain sums (the values are quarters: sums are exact).
        const auto x = p.rows();
        const std::vector<double> w(static_cast<std::size_t>(p.n), 1.0);
        const double whole = tavrik_reference::least_squares_direct(x, w, 0, p.n);
        double gain = 0.0;
        for (long k = 1; k < p.n; ++k)
            gain = std::max(gain, whole - tavrik_reference::least_squares_direct(x, w, 0, k) -
                                      tavrik_reference::least_squares_direct(x, w, k, p.n));
        for (double factor : {1.0 - 1e-12, 1.0, 1.0 + 1e-12}) {
            p.pen = gain * factor;
            SCOPED_TRACE(p.describe());
            ASSERT_TRUE(same_answer(searched(p, Family::least_squares), searched(p, Family::resting)))
                << "case " << seed;
        }
    }
}

}  // namespace
}  // namespace tavrik_test
