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

// Checks segment prices, and the penalised search built on them, against references computed
// straight from the raw values. A signal passes through Call_CostTableSize, then Call_CostTables,
// then Call_SegmentCosts or a search, and each step needs the same model and param as the one
// before. Segments are half-open, from row a up to but not including row b. Refusal tests fill the
// outputs with sentinels first, so that a refused call can be seen to leave them alone.
struct Signal {
    int n, d;
    // Row-major: row t holds its d values from index t * d on.
    std::vector<double> X;
    double at(int t, int j) const { return X[static_cast<std::size_t>(t) * d + j]; }
};

Signal random_signal(RandomValues &random) {
    // Braces evaluate from left to right, so n is drawn before d under every compiler and a seed
    // keeps giving the same signals.
    Signal s{random.integer(3, 30), random.integer(1, 3), {}};
    const double offset = random.chance(0.3) ? random.uniform(-1e3, 1e3) : 0.0;
    // From the middle row on, column j rises by 2j: column 0 has no step, column 1 rises by 2 and
    // column 2 by 4. The small integers create ties, which medians and ranks must handle.
    for (int t = 0; t < s.n; ++t)
        for (int j = 0; j < s.d; ++j)
            s.X.push_back(offset + (t >= s.n / 2 ? 2.0 * j : 0.0) +
                          (random.chance(0.3) ? static_cast<double>(random.integer(-2, 2)) : random.uniform(-1, 1)));
    if (random.chance(0.3))  // a constant stretch
        for (int t = s.n / 3; t < s.n / 3 + 3 && t < s.n; ++t)
            for (int j = 0; j < s.d; ++j) s.X[static_cast<std::size_t>(t) * s.d + j] = s.at(s.n / 3, j);
    return s;
}

// Needs b > a, as an empty segment would divide by zero. Summing afresh each time keeps the
// references independent of running totals.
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
        // An even count takes the midpoint of the two middle values, though any point between them
        // gives the same sum. For 1, 2, 4, 9 the median is 3 and the cost 2 + 1 + 1 + 6 = 10;
        // measured from 2 it is 1 + 0 + 2 + 7 = 10.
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
            // Dividing by one less than the number of rows needs at least two of them. The small
            // diagonal is added after the division, so its weight does not depend on the segment's
            // length.
            cov[r * s.d + c] = cov[r * s.d + c] / (b - a - 1) + (r == c ? small_diag : 0.0);
        }
    const double det = determinant(cov, s.d);
    // A determinant of zero, or one pushed below zero by rounding, has no finite logarithm; minus
    // infinity is its limit and the price expected of a constant segment.
    return det > 0 ? (b - a) * std::log(det) : -std::numeric_limits<double>::infinity();
}

// v less its projection on the orthonormal basis (twice, for rounding).
void project_out(std::vector<double> &v, const std::vector<std::vector<double>> &basis) {
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &e : basis) {
            // The dot product uses v as already reduced by the earlier basis vectors. This
            // subtracts a projection only while the vectors have unit length and are perpendicular
            // to each other.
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
        // A column that depends on the earlier ones leaves only rounding behind, and scaling that
        // to unit length would add a meaningless direction and lower the residual. The bound grows
        // with the number of rows, and an all-zero column is dropped before it could divide by
        // zero.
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
        // The mean is that of the whole signal, not of the segment, so a row is centred the same
        // way whichever segment it falls in.
        const double mean = mean_of(s, 0, s.n, j);
        std::vector<std::vector<double>> columns(static_cast<std::size_t>(order) + 1);
        std::vector<double> y;
        for (int t = a; t < b; ++t) {
            // Lags may reach back past the segment's start into earlier rows; only those before
            // row 0 are replaced, by 0 once centred. With order 2 and t = 1, the first lag is row
            // 0 and the second, row -1, becomes 0.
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
    // Column j of the signal lands at index j - 1. With a single column there would be nothing to
    // regress on, which is why the comparison skips those signals for this model.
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
            // The share runs from 0 at the first row to 1 at the last; a lone row would divide by
            // zero and takes 0. For values 0, 3, 4 the line is 0, 2, 4, and the cost is 1.
            const double share = b - a > 1 ? static_cast<double>(t - a) / (b - a - 1) : 0.0;
            const double r = s.at(t, j) - s.at(a, j) - share * (s.at(b - 1, j) - s.at(a, j));
            cost += r * r;
        }
    return cost;
}

// The inverse of a small matrix by Gauss-Jordan with partial pivoting; false when singular.
bool invert(std::vector<double> A, int d, std::vector<double> &inverse) {
    // A is taken by value because elimination destroys it. When false is returned, inverse holds a
    // half-finished result that must not be used.
    inverse.assign(static_cast<std::size_t>(d) * d, 0.0);
    for (int i = 0; i < d; ++i) inverse[i * d + i] = 1.0;
    for (int c = 0; c < d; ++c) {
        int pivot = c;
        for (int r = c + 1; r < d; ++r)
            if (std::fabs(A[r * d + c]) > std::fabs(A[pivot * d + c])) pivot = r;
        // The bound is absolute, so it also depends on the scale of the matrix. The row swaps
        // below are applied to both matrices to keep them in step.
        if (std::fabs(A[pivot * d + c]) < 1e-9) return false;
        for (int k = 0; k < d; ++k)
            std::swap(A[c * d + k], A[pivot * d + k]), std::swap(inverse[c * d + k], inverse[pivot * d + k]);
        // The pivot is copied out first because the loop overwrites its entry with 1 on the way.
        // The same goes for f below.
        const double p = A[c * d + c];
        for (int k = 0; k < d; ++k) A[c * d + k] /= p, inverse[c * d + k] /= p;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed.
        for (int r = 0; r < d; ++r) {
            if (r == c) continue;
            const double f = A[r * d + c];
            for (int k = 0; k < d; ++k) A[r * d + k] -= f * A[c * d + k], inverse[r * d + k] -= f * inverse[c * d + k];
        }
    }
    return true;
}

// Sum over the segment of (x - mean)^T M (x - mean).
double mahalanobis_reference(const Signal &s, int a, int b, const std::vector<double> &M) {
    // With the identity as M this is the l2 cost; entries off the diagonal add the products
    // between columns.
    double cost = 0.0;
    for (int t = a; t < b; ++t)
        for (int r = 0; r < s.d; ++r)
            for (int c = 0; c < s.d; ++c)
                cost += (s.at(t, r) - mean_of(s, a, b, r)) * M[r * s.d + c] * (s.at(t, c) - mean_of(s, a, b, c));
    return cost;
}

// The inverse of the signal's covariance (divided by n - 1); false when singular.
bool learned_metric(const Signal &s, std::vector<double> &metric) {
    // One metric is learned from all n rows and then used for every segment. A constant column
    // makes the covariance singular, and there is no metric.
    std::vector<double> cov(static_cast<std::size_t>(s.d) * s.d, 0.0);
    for (int r = 0; r < s.d; ++r)
        for (int c = 0; c < s.d; ++c)
            for (int t = 0; t < s.n; ++t)
                cov[r * s.d + c] +=
                    (s.at(t, r) - mean_of(s, 0, s.n, r)) * (s.at(t, c) - mean_of(s, 0, s.n, c)) / (s.n - 1);
    return invert(cov, s.d, metric);
}

// Ranks by counting: #below + (#equal + 1) / 2, less (n + 1) / 2.
Signal centred_ranks(const Signal &s) {
    Signal r{s.n, s.d, std::vector<double>(s.X.size())};
    for (int t = 0; t < s.n; ++t)
        for (int j = 0; j < s.d; ++j) {
            // Equal counts the row itself, so tied values share their average rank. In 3, 1, 3, 5
            // each 3 has one value below and two equal, giving 1 + 1.5 = 2.5, and 0 after 2.5 is
            // taken off.
            int below = 0, equal = 0;
            for (int u = 0; u < s.n; ++u) below += s.at(u, j) < s.at(t, j), equal += s.at(u, j) == s.at(t, j);
            r.X[static_cast<std::size_t>(t) * s.d + j] = below + (equal + 1) / 2.0 - (s.n + 1) / 2.0;
        }
    return r;
}

// Minus length x the mean rank's norm in the inverse of the ranks' covariance (divided by n).
bool rank_reference(const Signal &s, int a, int b, double *cost) {
    const Signal r = centred_ranks(s);
    // Centred ranks sum to zero in each column, so their products give the covariance without
    // subtracting a mean.
    std::vector<double> cov(static_cast<std::size_t>(s.d) * s.d, 0.0), metric;
    for (int p = 0; p < s.d; ++p)
        for (int q = 0; q < s.d; ++q)
            for (int t = 0; t < s.n; ++t) cov[p * s.d + q] += r.at(t, p) * r.at(t, q) / s.n;
    // A constant column has only zero ranks and no inverse exists. The cost is then left
    // unwritten, so the caller has to look at the result before using it.
    if (!invert(cov, s.d, metric)) return false;
    // Over the whole signal the mean ranks are 0 and so is the cost. It falls as a segment's ranks
    // move away from the centre.
    double norm = 0.0;
    for (int p = 0; p < s.d; ++p)
        for (int q = 0; q < s.d; ++q) norm += mean_of(r, a, b, p) * metric[p * s.d + q] * mean_of(r, a, b, q);
    *cost = -(b - a) * norm;
    return true;
}

// Length less the kernel's mean over every pair of the segment's rows.
double rbf_reference(const Signal &s, int a, int b, double h) {
    // Every pair is counted both ways and each row with itself, which adds exp(0) = 1. One row
    // therefore costs 1 - 1 = 0; two rows at squared distance h give 2 - (2 + 2/e) / 2, about
    // 0.632.
    double sum = 0.0;
    for (int i = a; i < b; ++i)
        for (int j = a; j < b; ++j) {
            double squared = 0.0;
            for (int k = 0; k < s.d; ++k) squared += (s.at(i, k) - s.at(j, k)) * (s.at(i, k) - s.at(j, k));
            sum += std::exp(-squared / h);
        }
    return (b - a) - sum / (b - a);
}

struct Priced {
    // Parallel arrays: out[i] is the price of the segment from starts[i] to ends[i].
    std::vector<int> starts, ends;
    std::vector<double> out;
};

// Every segment by start then end, or by end then start (l1 prices runs of
// either kind incrementally).
Priced price_every_segment(const Signal &s, int model, const std::vector<double> &param, int least,
                           bool by_end = false) {
    // Starting from -1 makes a call that refuses, or writes nothing, fail the check below.
    long long size = -1;
    Call_CostTableSize(&model, &s.n, &s.d, param.data(), &size);
    EXPECT_GE(size, 0);
    // At least one element is allocated, so that data() points at real storage even when a model
    // asks for a table of size 0.
    std::vector<double> tables(static_cast<std::size_t>(std::max(size, 1LL)));
    errno = 0;
    Call_CostTables(s.X.data(), &s.n, &s.d, &model, param.data(), tables.data());
    EXPECT_EQ(errno, 0);
    Priced p;
    // The order decides which segments are neighbours in the batch. With three rows and least 1,
    // ordering by end gives 0..1, 0..2, 1..2, 0..3, and so on; ordering by start gives 0..1, 0..2,
    // 0..3, 1..2.
    if (by_end)
        for (int b = least; b <= s.n; ++b)
            for (int a = 0; a + least <= b; ++a) p.starts.push_back(a), p.ends.push_back(b);
    else
        for (int a = 0; a < s.n; ++a)
            for (int b = a + least; b <= s.n; ++b) p.starts.push_back(a), p.ends.push_back(b);
    const int m = static_cast<int>(p.starts.size());
    // A segment left unpriced keeps the sentinel and so shows up when compared with its reference.
    p.out.assign(p.starts.size(), sentinel_double());
    Call_SegmentCosts(s.X.data(), tables.data(), &s.n, &s.d, &model, param.data(), p.starts.data(), p.ends.data(), &m,
                      p.out.data());
    EXPECT_EQ(errno, 0);
    return p;
}

// Sums of squares around the segment's own level: accurate relative to the data's energy.
double energy(const Signal &s, int a, int b) {
    // The squares are of the raw values, any offset included. An offset of 1000 adds about 1e6 per
    // value, so a relative 1e-9 allows about 1e-3 for each.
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
            // The shortest segment the model can price: two rows for a covariance, order + 1 for
            // the autoregression.
            int least;
        };
        // A given metric R diag(eigenvalues) R^T, R a rotation of the first two axes, some
        // eigenvalues negative: only its positive part counts.
        std::vector<double> eigenvalues(static_cast<std::size_t>(s.d)), metric, positive;
        for (double &value : eigenvalues) value = random.uniform(-1.0, 2.0);
        const double angle = random.uniform(0.0, 3.0);
        auto rotated = [&](bool clipped) {
            std::vector<double> R(static_cast<std::size_t>(s.d) * s.d, 0.0), out(R.size(), 0.0);
            for (int j = 0; j < s.d; ++j) R[j * s.d + j] = 1.0;
            // With three columns the third axis stays as it is; with one there is no rotation and
            // the metric is the eigenvalue itself, or 0 once clipped.
            if (s.d >= 2) R[0] = R[s.d + 1] = std::cos(angle), R[1] = -std::sin(angle), R[s.d] = std::sin(angle);
            for (int r = 0; r < s.d; ++r)
                for (int q = 0; q < s.d; ++q)
                    for (int k = 0; k < s.d; ++k)
                        out[r * s.d + q] += R[r * s.d + k] *
                                            (clipped ? std::max(eigenvalues[k], 0.0) : eigenvalues[k]) * R[q * s.d + k];
            return out;
        };
        metric = rotated(false);
        positive = rotated(true);
        // The leading 1 says that a metric follows, row by row; a leading 0 asks for the one
        // learned from the signal.
        std::vector<double> given{1.0};
        given.insert(given.end(), metric.begin(), metric.end());
        const double bandwidth = 0.5 + seed % 5;  // not drawn: the signals stay those drawn before
        // Model 7 runs with a learned and a given metric, and model 8 with its second parameter at
        // 0 and at 1, both against the same formula.
        for (const Case &c :
             {Case{0, {0.0}, 1}, Case{1, {0.0}, 1}, Case{2, {small_diag}, 2},
              Case{3, {static_cast<double>(order)}, order + 1}, Case{4, {0.0}, 1}, Case{5, {0.0}, 1}, Case{6, {0.0}, 1},
              Case{7, {0.0}, 1}, Case{7, given, 1}, Case{8, {bandwidth, 0.0}, 1}, Case{8, {bandwidth, 1.0}, 1}}) {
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
                        // The continue moves on to the next segment, not the next model. With two
                        // columns at least four rows are needed, and the last test drops log
                        // determinants beyond 10 in size.
                        if (b - a <= s.d + 1 || std::isinf(expected) || std::fabs(expected) > 10.0 * (b - a)) continue;
                        tolerance = 1e-6 * (1 + std::fabs(expected));
                        break;
                    }
                    case 3:
                        // From moments the condition is squared: a segment with hardly more rows
                        // than coefficients (an exact fit) is priced to rounding of its energy only.
                        expected = ar_reference(s, a, b, order);
                        // With order 2, segments of three or four rows get the loose bound and
                        // those of five or more the tight one.
                        tolerance = (b - a > order + 2 ? 1e-8 : 1e-5) * (1 + energy(s, a, b));
                        break;
                    case 4:
                        expected = linear_reference(s, a, b);
                        tolerance = (b - a > s.d ? 1e-8 : 1e-5) * (1 + energy(s, a, b));
                        break;
                    case 5: expected = clinear_reference(s, a, b); break;
                    case 6:
                        // Whether the ranks' covariance can be inverted depends on the whole
                        // signal, so one failure skips every segment of this case.
                        if (!rank_reference(s, a, b, &expected)) continue;
                        tolerance = 1e-7 * (1 + std::fabs(expected));
                        break;
                    case 8:
                        expected = rbf_reference(s, a, b, c.param[0]);
                        // Kernel values lie between 0 and 1 whatever the size of the data, so
                        // rounding grows with the segment's length and not with its energy.
                        tolerance = 1e-9 * (b - a);
                        break;
                    case 7: {
                        std::vector<double> learned;
                        // The metric is learned only when the flag is 0; for a given one the
                        // reference uses the clipped matrix, not the one that was passed in.
                        if (c.param[0] == 0.0 && !learned_metric(s, learned)) continue;
                        expected = mahalanobis_reference(s, a, b, c.param[0] == 0.0 ? learned : positive);
                        tolerance = 1e-7 * (1 + std::fabs(expected));
                        break;
                    }
                }
                ASSERT_NEAR(p.out[i], expected, tolerance) << "segment " << a << ".." << b;
            }
        }
    }
}

// l1 prices runs of segments that share a start or an end by a running median,
// a lone segment by selection; rbf without a table shares row sums along a run:
// the same bits either way.
TEST(SegmentCosts, RunsAreTheLoneSegmentsToTheBit) {
    RandomValues random(20270104);
    const int one = 1;
    for (int seed = 0; seed < 100; ++seed) {
        const Signal s = random_signal(random);
        // Neither case here reads a table, so the address of one spare double is enough.
        double unused = 0.0;
        struct Case {
            int model;
            std::vector<double> param;
        };
        for (const Case &c : {Case{1, {0.0}}, Case{8, {random.uniform(0.2, 5.0), 0.0}}})
            for (const bool by_end : {false, true}) {
                const Priced p = price_every_segment(s, c.model, c.param, 1, by_end);
                for (std::size_t i = 0; i < p.out.size(); ++i) {
                    double alone = sentinel_double();
                    Call_SegmentCosts(s.X.data(), &unused, &s.n, &s.d, &c.model, c.param.data(), &p.starts[i],
                                      &p.ends[i], &one, &alone);
                    // Comparing bits and not closeness means that a price cannot depend on which
                    // other segments were asked for in the same call.
                    ASSERT_TRUE(same_bits(alone, p.out[i]))
                        << c.model << " " << seed << " " << p.starts[i] << ".." << p.ends[i];
                }
            }
    }
}

TEST(SegmentCosts, ConstantSegmentsWithoutTheSmallDiagonalAreMinusInfinity) {
    const Signal s{6, 2, {1, 2, 1, 2, 1, 2, 3, 0, 4, 1, 5, 5}};
    const Priced p = price_every_segment(s, 2, {0.0}, 2);
    EXPECT_EQ(p.out[0], -std::numeric_limits<double>::infinity());  // rows 0..1: one value twice
    const Priced q = price_every_segment(s, 2, {1e-6}, 2);
    // The covariance is zero apart from 1e-6 on the diagonal, so its determinant is 1e-12 and two
    // rows cost 2 * log(1e-12), about -55.26.
    EXPECT_NEAR(q.out[0], 2 * std::log(1e-12), 1e-6);
}

TEST(SegmentCosts, RefusalsWriteNothing) {
    const Signal s{5, 1, {0, 1, 2, 3, 4}};
    struct Case {
        int model;
        std::vector<double> param;
        int start, end;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // In order: a start below 0, an end past the 5 rows, an empty segment, one row for a
    // covariance, two rows for order 2, a regression on a single column, a metric flag other than
    // 0 or 1, bandwidths of 0, -1 and infinity, a table flag of 0.5, and an unknown model.
    for (const Case &c :
         {Case{0, {0}, -1, 3}, Case{0, {0}, 2, 6}, Case{0, {0}, 3, 3}, Case{2, {0}, 1, 2}, Case{3, {2}, 0, 2},
          Case{4, {0}, 0, 2}, Case{7, {2}, 0, 2}, Case{8, {0, 0}, 0, 2}, Case{8, {-1, 1}, 0, 2},
          Case{8, {inf, 0}, 0, 2}, Case{8, {1, 0.5}, 0, 2}, Case{9, {0, 0}, 0, 2}}) {
        long long size = -1;
        Call_CostTableSize(&c.model, &s.n, &s.d, c.param.data(), &size);
        std::vector<double> tables(static_cast<std::size_t>(std::max(size, 1LL)), 0.0);
        // Some parameters are refused at the size already, and the tables are then left as zeros.
        // Clearing errno afterwards ties the EINVAL below to the pricing call.
        if (size >= 0) Call_CostTables(s.X.data(), &s.n, &s.d, &c.model, c.param.data(), tables.data());
        const int m = 1;
        double out = sentinel_double();
        errno = 0;
        Call_SegmentCosts(s.X.data(), tables.data(), &s.n, &s.d, &c.model, c.param.data(), &c.start, &c.end, &m, &out);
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
    // Starting from 0 shows that the -1 was written by the call.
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
    // The bounds must start at 0, rise strictly and end at n = 6. The other cases break the
    // signal, the rule on either side of its range, and the value.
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

// Every set of change points on a small grid, each segment priced alone: the
// search's answer is the least penalised total, and its *penalised that total.
TEST(PenalisedCost, IsTheLeastOfEverySegmentationOfTheGrid) {
    RandomValues random(20270105);
    for (int seed = 0; seed < 150; ++seed) {
        Signal s = random_signal(random);
        // Fourteen rows leave at most 13 inner grid points, hence 8192 subsets to try. Cutting X
        // to match keeps the first rows.
        s.n = std::min(s.n, 14);
        s.X.resize(static_cast<std::size_t>(s.n) * s.d);
        const int model = random.integer(0, 8), order = random.integer(1, 2);
        if (model == 4 && s.d < 2) continue;
        const std::vector<double> param{model == 3   ? static_cast<double>(order)
                                        : model == 8 ? 1.5
                                        : model == 2 ? 1e-6
                                                     : 0.0,
                                        random.chance(0.5) ? 1.0 : 0.0};
        const int least = model == 3 ? order + 1 : model == 2 ? 2 : 1;
        // Raising min_size to the model's own least length ensures that no admissible segment is
        // too short to be priced.
        const int step = random.integer(1, 2), min_size = std::max(random.integer(1, 3), least);
        const double pen = random.chance(0.2) ? 0.0 : random.uniform(0.0, 8.0);
        std::vector<int> grid{0};
        // The signal's end is added separately, so the last gap may be shorter than step: 7 rows
        // at step 2 give 0, 2, 4, 6, 7.
        for (int b = step; b < s.n; b += step) grid.push_back(b);
        grid.push_back(s.n);
        long long size = -1;
        Call_CostTableSize(&model, &s.n, &s.d, param.data(), &size);
        std::vector<double> tables(static_cast<std::size_t>(std::max(size, 1LL)));
        Call_CostTables(s.X.data(), &s.n, &s.d, &model, param.data(), tables.data());
        auto price = [&](int a, int b) {
            const int one = 1;
            double out = 0.0;
            Call_SegmentCosts(s.X.data(), tables.data(), &s.n, &s.d, &model, param.data(), &a, &b, &one, &out);
            return out;
        };
        // Every subset of the inner grid points, as a bit mask.
        const int inner = static_cast<int>(grid.size()) - 2;
        double least_total = std::numeric_limits<double>::infinity();
        // Bit i stands for grid[i + 1]. Mask 0 is the uncut signal, and mask 5 cuts at grid[1] and
        // grid[3].
        for (int mask = 0; mask < (1 << inner); ++mask) {
            std::vector<int> bounds{0};
            for (int i = 0; i < inner; ++i)
                if (mask >> i & 1) bounds.push_back(grid[i + 1]);
            bounds.push_back(s.n);
            // The penalty is paid per change point, so both ends of the signal are left out of the
            // count.
            double total = pen * static_cast<double>(bounds.size() - 2);
            bool fits = true;
            for (std::size_t i = 1; i < bounds.size(); ++i) {
                // Once one segment is too short the rest are not priced, and the whole subset is
                // dropped below.
                fits = fits && bounds[i] - bounds[i - 1] >= min_size;
                if (fits) total += price(bounds[i - 1], bounds[i]);
            }
            if (fits && total < least_total) least_total = total;
        }
        const int m = static_cast<int>(grid.size());
        std::vector<int> points(grid.size() - 1, kSentinelInt);
        int kept = kSentinelInt;
        double penalised = sentinel_double();
        errno = 0;
        Call_PenalisedCost(s.X.data(), tables.data(), &s.n, &s.d, &model, param.data(), grid.data(), &m, &min_size,
                           &pen, points.data(), &kept, &penalised);
        SCOPED_TRACE("seed " + std::to_string(seed) + " model " + std::to_string(model));
        ASSERT_EQ(errno, 0);
        if (std::isinf(least_total)) continue;  // no admissible segmentation, or a total of -inf
        ASSERT_GE(kept, 1);
        ASSERT_EQ(points[static_cast<std::size_t>(kept - 1)], s.n);
        // The points are segment ends, n included, so kept - 1 of them are change points. Totals
        // are compared and not the points, since different subsets may tie for the least.
        double total = pen * (kept - 1);
        for (int i = 0; i < kept; ++i) {
            const int a = i == 0 ? 0 : points[static_cast<std::size_t>(i - 1)], b = points[static_cast<std::size_t>(i)];
            ASSERT_GE(b - a, min_size);
            ASSERT_TRUE(std::find(grid.begin(), grid.end(), b) != grid.end());
            total += price(a, b);
        }
        const double tolerance = 1e-9 * (1 + std::fabs(least_total));
        EXPECT_NEAR(total, least_total, tolerance);
        EXPECT_NEAR(penalised, least_total, tolerance);
    }
}

TEST(PenalisedCost, RefusalsWriteNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> X;
        std::vector<int> grid;
        int min_size;
        double pen;
    };
    const std::vector<double> fine{0, 1, 5, 6, 0, 1};
    // Besides the faulty signal and grids, a grid of one bound spans no segment, min_size must be
    // at least 1, and the penalty must be finite and not negative.
    for (const Case &c :
         {Case{{0, 1, nan, 6, 0, 1}, {0, 2, 4, 6}, 1, 1}, Case{fine, {0, 4, 2, 6}, 1, 1}, Case{fine, {1, 4, 6}, 1, 1},
          Case{fine, {0, 4, 5}, 1, 1}, Case{fine, {0, 2, 2, 6}, 1, 1}, Case{fine, {6}, 1, 1},
          Case{fine, {0, 2, 4, 6}, 0, 1}, Case{fine, {0, 2, 4, 6}, 1, -1}, Case{fine, {0, 2, 4, 6}, 1, nan},
          Case{fine, {0, 2, 4, 6}, 1, std::numeric_limits<double>::infinity()}}) {
        const int n = 6, d = 1, l2 = 0, m = static_cast<int>(c.grid.size());
        const double none = 0.0;
        std::vector<double> tables(14, 0.0);
        std::vector<int> points(c.grid.size() + 1, kSentinelInt);
        int kept = kSentinelInt;
        double penalised = sentinel_double();
        errno = 0;
        Call_PenalisedCost(c.X.data(), tables.data(), &n, &d, &l2, &none, c.grid.data(), &m, &c.min_size, &c.pen,
                           points.data(), &kept, &penalised);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(kept, kSentinelInt);
        EXPECT_TRUE(same_bits(penalised, sentinel_double()));
        EXPECT_TRUE(std::all_of(points.begin(), points.end(), [](int p) { return p == kSentinelInt; }));
    }
}

}  // namespace
}  // namespace tavrik_test
