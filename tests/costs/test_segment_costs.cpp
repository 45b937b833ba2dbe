// The segment costs against plain formulas computed on each segment alone, on
// seeded signals with ties, constant stretches and offsets, and their refusals.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <vector>

#include "support/bit_values.h"
#include "support/random_values.h"

namespace tavrik_test {
namespace {

struct Signal {
    int n, d;
    std::vector<double> X;
    double at(int t, int j) const { return X[static_cast<std::size_t>(t) * d + j]; }
};

Signal random_signal(RandomValues &random) {
    Signal s{random.integer(3, 30), random.integer(1, 3), {}};
    const double offset = random.chance(0.3) ? random.uniform(-1e3, 1e3) : 0.0;
    for (int t = 0; t < s.n; ++t)
        for (int j = 0; j < s.d; ++j)
            s.X.push_back(offset + (t >= s.n / 2 ? 2.0 * j : 0.0) +
                          (random.chance(0.3) ? static_cast<double>(random.integer(-2, 2)) : random.uniform(-1, 1)));
    if (random.chance(0.3))  // a constant stretch
        for (int t = s.n / 3; t < s.n / 3 + 3 && t < s.n; ++t)
            for (int j = 0; j < s.d; ++j) s.X[static_cast<std::size_t>(t) * s.d + j] = s.at(s.n / 3, j);
    return s;
}

double mean_of(const Signal &s, int a, int b, int j) {
    double sum = 0.0;
    for (int t = a; t < b; ++t) sum += s.at(t, j);
    return sum / (b - a);
}

double l2_reference(const Signal &s, int a, int b) {
    double cost = 0.0;
    for (int j = 0; j < s.d; ++j) {
        const double m = mean_of(s, a, b, j);
        for (int t = a; t < b; ++t) cost += (s.at(t, j) - m) * (s.at(t, j) - m);
    }
    return cost;
}

double l1_reference(const Signal &s, int a, int b) {
    double cost = 0.0;
    for (int j = 0; j < s.d; ++j) {
        std::vector<double> v;
        for (int t = a; t < b; ++t) v.push_back(s.at(t, j));
        std::sort(v.begin(), v.end());
        const std::size_t k = v.size();
        const double median = k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
        for (double x : v) cost += std::fabs(x - median);
    }
    return cost;
}

// Determinant by cofactors: d <= 3.
double determinant(const std::vector<double> &A, int d) {
    if (d == 1) return A[0];
    if (d == 2) return A[0] * A[3] - A[1] * A[2];
    return A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) + A[2] * (A[3] * A[7] - A[4] * A[6]);
}

double normal_reference(const Signal &s, int a, int b, double small_diag) {
    std::vector<double> cov(static_cast<std::size_t>(s.d) * s.d, 0.0);
    for (int r = 0; r < s.d; ++r)
        for (int c = 0; c < s.d; ++c) {
            const double mr = mean_of(s, a, b, r), mc = mean_of(s, a, b, c);
            for (int t = a; t < b; ++t) cov[r * s.d + c] += (s.at(t, r) - mr) * (s.at(t, c) - mc);
            cov[r * s.d + c] = cov[r * s.d + c] / (b - a - 1) + (r == c ? small_diag : 0.0);
        }
    const double det = determinant(cov, s.d);
    return det > 0 ? (b - a) * std::log(det) : -std::numeric_limits<double>::infinity();
}

// v less its projection on the orthonormal basis (twice, for rounding).
void project_out(std::vector<double> &v, const std::vector<std::vector<double>> &basis) {
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &e : basis) {
            double dot = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i) dot += v[i] * e[i];
            for (std::size_t i = 0; i < v.size(); ++i) v[i] -= dot * e[i];
        }
}

// Residual squares of y on the columns, by Gram-Schmidt on the design's columns.
double least_squares_residual(const std::vector<std::vector<double>> &columns, std::vector<double> y) {
    std::vector<std::vector<double>> basis;
    for (std::vector<double> column : columns) {
        project_out(column, basis);
        double norm = 0.0;
        for (double v : column) norm += v * v;
        if (norm > 1e-20 * static_cast<double>(column.size())) {
            for (double &v : column) v /= std::sqrt(norm);
            basis.push_back(column);
        }
    }
    project_out(y, basis);
    double cost = 0.0;
    for (double v : y) cost += v * v;
    return cost;
}

// Each column on its lags (the mean before the start) and an intercept.
double ar_reference(const Signal &s, int a, int b, int order) {
    double cost = 0.0;
    for (int j = 0; j < s.d; ++j) {
        const double mean = mean_of(s, 0, s.n, j);
        std::vector<std::vector<double>> columns(static_cast<std::size_t>(order) + 1);
        std::vector<double> y;
        for (int t = a; t < b; ++t) {
            for (int q = 0; q < order; ++q) columns[q].push_back(t - q - 1 >= 0 ? s.at(t - q - 1, j) - mean : 0.0);
            columns[order].push_back(1.0);
            y.push_back(s.at(t, j) - mean);
        }
        cost += least_squares_residual(columns, y);
    }
    return cost;
}

// The first column on the others, no intercept.
double linear_reference(const Signal &s, int a, int b) {
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(s.d) - 1);
    std::vector<double> y;
    for (int t = a; t < b; ++t) {
        for (int j = 1; j < s.d; ++j) columns[j - 1].push_back(s.at(t, j));
        y.push_back(s.at(t, 0));
    }
    return least_squares_residual(columns, y);
}

// Each column less the line through its first and last values in the segment.
double clinear_reference(const Signal &s, int a, int b) {
    double cost = 0.0;
    for (int j = 0; j < s.d; ++j)
        for (int t = a; t < b; ++t) {
            const double share = b - a > 1 ? static_cast<double>(t - a) / (b - a - 1) : 0.0;
            const double r = s.at(t, j) - s.at(a, j) - share * (s.at(b - 1, j) - s.at(a, j));
            cost += r * r;
        }
    return cost;
}

struct Priced {
    std::vector<int> starts, ends;
    std::vector<double> out;
};

// Every segment by start then end, or by end then start (l1 prices runs of
// either kind incrementally).
Priced price_every_segment(const Signal &s, int model, const std::vector<double> &param, int least,
                           bool by_end = false) {
    long long size = -1;
    Call_CostTableSize(&model, &s.n, &s.d, param.data(), &size);
    EXPECT_GE(size, 0);
    std::vector<double> tables(static_cast<std::size_t>(std::max(size, 1LL)));
    errno = 0;
    Call_CostTables(s.X.data(), &s.n, &s.d, &model, param.data(), tables.data());
    EXPECT_EQ(errno, 0);
    Priced p;
    if (by_end)
        for (int b = least; b <= s.n; ++b)
            for (int a = 0; a + least <= b; ++a) p.starts.push_back(a), p.ends.push_back(b);
    else
        for (int a = 0; a < s.n; ++a)
            for (int b = a + least; b <= s.n; ++b) p.starts.push_back(a), p.ends.push_back(b);
    const int m = static_cast<int>(p.starts.size());
    p.out.assign(p.starts.size(), sentinel_double());
    Call_SegmentCosts(s.X.data(), tables.data(), &s.n, &s.d, &model, param.data(), p.starts.data(), p.ends.data(), &m,
                      p.out.data());
    EXPECT_EQ(errno, 0);
    return p;
}

// Sums of squares around the segment's own level: accurate relative to the data's energy.
double energy(const Signal &s, int a, int b) {
    double sum = 0.0;
    for (int t = a; t < b; ++t)
        for (int j = 0; j < s.d; ++j) sum += s.at(t, j) * s.at(t, j);
    return sum;
}

TEST(SegmentCosts, MatchThePlainFormulasOnEverySegment) {
    RandomValues random(20270103);
    for (int seed = 0; seed < 200; ++seed) {
        const Signal s = random_signal(random);
        const int order = random.integer(1, 3);
        const double small_diag = random.chance(0.5) ? 1e-6 : 0.0;
        struct Case {
            int model;
            std::vector<double> param;
            int least;
        };
        for (const Case &c : {Case{0, {0.0}, 1}, Case{1, {0.0}, 1}, Case{2, {small_diag}, 2},
                              Case{3, {static_cast<double>(order)}, order + 1}, Case{4, {0.0}, 1}, Case{5, {0.0}, 1}}) {
            if (c.model == 4 && s.d < 2) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + " model " + std::to_string(c.model));
            const Priced p = price_every_segment(s, c.model, c.param, c.least, seed % 2 == 1);
            for (std::size_t i = 0; i < p.out.size(); ++i) {
                const int a = p.starts[i], b = p.ends[i];
                double expected = 0.0, tolerance = 1e-9 * (1 + energy(s, a, b));
                switch (c.model) {
                    case 0: expected = l2_reference(s, a, b); break;
                    case 1: expected = l1_reference(s, a, b); break;
                    case 2: {
                        // Cofactors lose a nearly singular covariance to rounding: the reference
                        // holds where the segment has more rows than columns and is no constant.
                        expected = normal_reference(s, a, b, small_diag);
                        if (b - a <= s.d + 1 || std::isinf(expected) || std::fabs(expected) > 10.0 * (b - a)) continue;
                        tolerance = 1e-6 * (1 + std::fabs(expected));
                        break;
                    }
                    case 3:
                        // From moments the condition is squared: a segment with hardly more rows
                        // than coefficients (an exact fit) is priced to rounding of its energy only.
                        expected = ar_reference(s, a, b, order);
                        tolerance = (b - a > order + 2 ? 1e-8 : 1e-5) * (1 + energy(s, a, b));
                        break;
                    case 4:
                        expected = linear_reference(s, a, b);
                        tolerance = (b - a > s.d ? 1e-8 : 1e-5) * (1 + energy(s, a, b));
                        break;
                    case 5: expected = clinear_reference(s, a, b); break;
                }
                ASSERT_NEAR(p.out[i], expected, tolerance) << "segment " << a << ".." << b;
            }
        }
    }
}

// l1 prices runs of segments that share a start or an end by a running median,
// a lone segment by selection: the same bits either way.
TEST(SegmentCosts, AbsoluteDeviationsInRunsAreTheLoneSegmentsToTheBit) {
    RandomValues random(20270104);
    const int l1 = 1, one = 1;
    const double none = 0.0;
    for (int seed = 0; seed < 100; ++seed) {
        const Signal s = random_signal(random);
        double unused = 0.0;
        for (const bool by_end : {false, true}) {
            const Priced p = price_every_segment(s, l1, {none}, 1, by_end);
            for (std::size_t i = 0; i < p.out.size(); ++i) {
                double alone = sentinel_double();
                Call_SegmentCosts(s.X.data(), &unused, &s.n, &s.d, &l1, &none, &p.starts[i], &p.ends[i], &one, &alone);
                ASSERT_TRUE(same_bits(alone, p.out[i])) << seed << " " << p.starts[i] << ".." << p.ends[i];
            }
        }
    }
}

TEST(SegmentCosts, ConstantSegmentsWithoutTheSmallDiagonalAreMinusInfinity) {
    const Signal s{6, 2, {1, 2, 1, 2, 1, 2, 3, 0, 4, 1, 5, 5}};
    const Priced p = price_every_segment(s, 2, {0.0}, 2);
    EXPECT_EQ(p.out[0], -std::numeric_limits<double>::infinity());  // rows 0..1: one value twice
    const Priced q = price_every_segment(s, 2, {1e-6}, 2);
    EXPECT_NEAR(q.out[0], 2 * std::log(1e-12), 1e-6);
}

TEST(SegmentCosts, RefusalsWriteNothing) {
    const Signal s{5, 1, {0, 1, 2, 3, 4}};
    struct Case {
        int model;
        double param;
        int start, end;
    };
    for (const Case &c : {Case{0, 0, -1, 3}, Case{0, 0, 2, 6}, Case{0, 0, 3, 3}, Case{2, 0, 1, 2}, Case{3, 2, 0, 2},
                          Case{4, 0, 0, 2}, Case{6, 0, 0, 2}}) {
        long long size = -1;
        Call_CostTableSize(&c.model, &s.n, &s.d, &c.param, &size);
        std::vector<double> tables(static_cast<std::size_t>(std::max(size, 1LL)), 0.0);
        if (size >= 0) Call_CostTables(s.X.data(), &s.n, &s.d, &c.model, &c.param, tables.data());
        const int m = 1;
        double out = sentinel_double();
        errno = 0;
        Call_SegmentCosts(s.X.data(), tables.data(), &s.n, &s.d, &c.model, &c.param, &c.start, &c.end, &m, &out);
        EXPECT_EQ(errno, EINVAL) << c.model << " " << c.start << ".." << c.end;
        EXPECT_TRUE(same_bits(out, sentinel_double()));
    }
    // Tables of a signal with a value not finite, or an order out of range, are refused.
    const Signal bad{3, 1, {0, std::numeric_limits<double>::quiet_NaN(), 1}};
    const int l2 = 0, ar = 3;
    const double none = 0, zero_order = 0;
    std::vector<double> tables(8, sentinel_double());
    errno = 0;
    Call_CostTables(bad.X.data(), &bad.n, &bad.d, &l2, &none, tables.data());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(same_bits(tables[0], sentinel_double()));
    long long size = 0;
    Call_CostTableSize(&ar, &bad.n, &bad.d, &zero_order, &size);
    EXPECT_EQ(size, -1);
}

TEST(BottomUp, RefusalsWriteNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> X;
        std::vector<int> bounds;
        int rule;
        double value;
    };
    const std::vector<double> fine{0, 1, 5, 6, 0, 1};
    for (const Case &c :
         {Case{{0, 1, nan, 6, 0, 1}, {0, 2, 4, 6}, 0, 1}, Case{fine, {0, 4, 2, 6}, 0, 1}, Case{fine, {1, 4, 6}, 0, 1},
          Case{fine, {0, 4, 5}, 0, 1}, Case{fine, {0, 2, 2, 6}, 0, 1}, Case{fine, {0, 2, 4, 6}, 3, 1},
          Case{fine, {0, 2, 4, 6}, -1, 1}, Case{fine, {0, 2, 4, 6}, 1, nan}}) {
        const int n = 6, d = 1, l2 = 0, m = static_cast<int>(c.bounds.size());
        const double none = 0.0;
        std::vector<double> tables(14, 0.0);
        std::vector<int> points(c.bounds.size(), kSentinelInt);
        int kept = kSentinelInt;
        errno = 0;
        Call_BottomUp(c.X.data(), tables.data(), &n, &d, &l2, &none, c.bounds.data(), &m, &c.rule, &c.value,
                      points.data(), &kept);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(kept, kSentinelInt);
        EXPECT_TRUE(std::all_of(points.begin(), points.end(), [](int p) { return p == kSentinelInt; }));
    }
}

}  // namespace
}  // namespace tavrik_test
