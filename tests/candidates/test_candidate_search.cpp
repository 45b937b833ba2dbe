// The long-signal route against the exact programme over every end, its
// refusals, and its progress and cancellation cells.
#include <gtest/gtest.h>

#include <tavrik.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "candidate_reference.h"
#include "support/bit_values.h"

namespace tavrik_test {
namespace {

struct Route {
    int n, d, model, min_size, candidates, radius, K;
};

struct RouteOutput {
    std::vector<int> points;
    std::vector<double> costs;
    int found = kSentinelInt;
    long long progress = -1;
    int error = 0;

    std::vector<int> row(int k, int K) const {
        return {points.begin() + static_cast<std::ptrdiff_t>(k) * (K - 1),
                points.begin() + static_cast<std::ptrdiff_t>(k) * (K - 1) + k};
    }
};

RouteOutput run(const std::vector<double> &X, const Route &r, const int *cancel = nullptr) {
    RouteOutput out;
    out.points.assign(static_cast<std::size_t>(std::max(r.K, 1)) * std::max(r.K - 1, 1), kSentinelInt);
    out.costs.assign(static_cast<std::size_t>(std::max(r.K, 1)), sentinel_double());
    errno = 0;
    Call_CandidateSegmentation(X.data(), &r.n, &r.d, &r.model, &r.min_size, &r.candidates, &r.radius, &r.K,
                               out.points.data(), out.costs.data(), &out.found, &out.progress, cancel);
    out.error = errno;
    return out;
}

// Steps of the mean (levels) or of the slope (lines, continuous), changes at
// least `gap` apart, plus Gaussian noise of standard deviation `noise`.
std::vector<double> planted(std::mt19937_64 &engine, int n, int d, bool lines, int changes, int gap, double noise,
                            std::vector<int> &truth) {
    // The slack beyond `gap` per segment, shared out at random: every
    // segment at least `gap` long (the caller leaves room for them).
    std::uniform_int_distribution<int> share(0, n - (changes + 1) * gap);
    truth.clear();
    for (int i = 0; i < changes; ++i) truth.push_back(share(engine));
    std::sort(truth.begin(), truth.end());
    for (int i = 0; i < changes; ++i) truth[i] += (i + 1) * gap;
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> X(static_cast<std::size_t>(n) * d);
    for (int c = 0; c < d; ++c) {
        double level = 0.0, slope = 0.0;
        std::size_t next = 0;
        for (int t = 0; t < n; ++t) {
            if (next < truth.size() && t == truth[next]) {
                ++next;
                if (lines)
                    slope += (normal(engine) > 0 ? 1 : -1) * (0.3 + std::abs(normal(engine)) * 0.1);
                else
                    level += (normal(engine) > 0 ? 1 : -1) * (4.0 + std::abs(normal(engine)));
            }
            level += slope;
            X[static_cast<std::size_t>(t) * d + c] = level + noise * normal(engine);
        }
    }
    return X;
}

TEST(CandidateSegmentation, ClearSignalsGiveTheExactRoutesChangePoints) {
    std::mt19937_64 engine(20261223);
    for (int trial = 0; trial < 120; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const bool lines = trial % 2 == 1;
        const int min_size = 2 + trial % 4, changes = trial % 5, d = 1 + trial % 3;
        const int n = (changes + 1) * 4 * min_size + (trial * 37) % 220;
        std::vector<int> truth;
        const auto X = planted(engine, n, d, lines, changes, 4 * min_size, lines ? 0.3 : 1.0, truth);
        const Route route{n, d, lines ? 1 : 0, min_size, 40, 2 * min_size, changes + 3};
        const RouteOutput got = run(X, route);
        ASSERT_EQ(got.error, 0);
        const auto exact = exact_segmentations(X, n, d, lines, min_size, route.K);
        ASSERT_EQ(got.found, route.K);
        EXPECT_EQ(got.row(changes, route.K), exact.points[changes]);
        for (int k = 0; k < got.found; ++k) {
            // Never better than the optimum, and equal to it where the points agree.
            const double tolerance = 1e-9 * (1.0 + std::abs(exact.costs[k]));
            EXPECT_GE(got.costs[k], exact.costs[k] - tolerance) << "k = " << k;
            if (got.row(k, route.K) == exact.points[k]) EXPECT_NEAR(got.costs[k], exact.costs[k], tolerance);
        }
    }
}

// On noise alone, and on small changes, the candidates may miss the optimum;
// the route then costs more, never less. How often it is exact is printed.
TEST(CandidateSegmentation, WeakSignalsNeverBeatTheOptimum) {
    std::mt19937_64 engine(7);
    int rows = 0, exact_rows = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const bool lines = trial % 2 == 1;
        const int n = 100 + trial * 3, d = 1 + trial % 2, min_size = 3;
        std::vector<int> truth;
        const auto X = planted(engine, n, d, lines, trial % 3, 20, lines ? 3.0 : 4.0, truth);
        const Route route{n, d, lines ? 1 : 0, min_size, 30, 6, 8};
        const RouteOutput got = run(X, route);
        ASSERT_EQ(got.error, 0);
        const auto exact = exact_segmentations(X, n, d, lines, min_size, got.found);
        for (int k = 0; k < got.found; ++k, ++rows) {
            EXPECT_GE(got.costs[k], exact.costs[k] - 1e-9 * (1.0 + exact.costs[k]));
            exact_rows += got.row(k, route.K) == exact.points[k];
        }
    }
    std::printf("weak signals: %d of %d numbers of change points exactly optimal\n", exact_rows, rows);
}

// A long trend with little noise, as a scaled signal of slope changes is:
// the residual is a tiny part of the sums the costs are taken from, so their
// rounding would place change points by itself. Costs stay within rounding of
// the squares' sum of the direct costs, and with the kinks' number of change
// points (where the refinement settles) each one's place costs no more than
// the best place near it, its neighbours held, by more than that.
TEST(CandidateSegmentation, LongTrendsArePlacedAndCostedToRounding) {
    const int n = 400000, K = 5, radius = 20;
    const std::vector<int> kinks{90000, 210000, 330000};
    const std::vector<double> slopes{1.0, -0.6, 0.8, -1.1};
    std::mt19937_64 engine(11);
    std::normal_distribution<double> noise(0.0, 1e-5);
    std::vector<double> X(n);
    double level = 0.0, squares = 0.0;
    for (int t = 0, segment = 0; t < n; ++t) {
        segment += segment < 3 && t == kinks[static_cast<std::size_t>(segment)];
        level += slopes[static_cast<std::size_t>(segment)] * 4e-6;
        X[static_cast<std::size_t>(t)] = level + noise(engine);
        squares += X[static_cast<std::size_t>(t)] * X[static_cast<std::size_t>(t)];
    }
    const RouteOutput got = run(X, {n, 1, 1, 5, 40, radius, K});
    ASSERT_EQ(got.error, 0);
    ASSERT_EQ(got.found, K);
    const double rounding = 16 * std::numeric_limits<double>::epsilon() * squares;
    const auto direct = [&](int s, int e) { return direct_segment_cost(X, 1, true, s, e); };
    for (int k = 1; k < K; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        std::vector<int> bounds{0};
        for (int p : got.row(k, K)) bounds.push_back(p);
        bounds.push_back(n);
        double total = 0.0;
        for (int j = 0; j <= k; ++j) total += direct(bounds[j], bounds[j + 1]);
        EXPECT_NEAR(got.costs[k], total, rounding);
        for (int j = 1; j <= k && k == 3; ++j) {
            const int left = bounds[j - 1], here = bounds[j], right = bounds[j + 1];
            double best = direct(left, here) + direct(here, right);
            const double placed = best;
            for (int q = std::max(here - radius, left + 5); q <= std::min(here + radius, right - 5); ++q)
                best = std::min(best, direct(left, q) + direct(q, right));
            EXPECT_LE(placed, best + rounding) << "change point " << here;
            EXPECT_NEAR(here, kinks[static_cast<std::size_t>(j - 1)], 10);
        }
    }
}

TEST(CandidateSegmentation, RowsAndCellsAsDocumented) {
    // A constant signal has no cut that lowers the cost: one row, nothing else written.
    const std::vector<double> flat(50, 2.5);
    const RouteOutput one = run(flat, {50, 1, 0, 5, 10, 3, 4});
    EXPECT_EQ(one.found, 1);
    EXPECT_EQ(one.costs[0], 0.0);
    EXPECT_TRUE(same_bits(one.costs[1], sentinel_double()));
    EXPECT_TRUE(std::all_of(one.points.begin(), one.points.end(), [](int p) { return p == kSentinelInt; }));
    EXPECT_EQ(one.progress, 1000000);

    // No candidates asked for: the whole signal only.
    std::vector<double> step(40, 0.0);
    std::fill(step.begin() + 20, step.end(), 1.0);
    EXPECT_EQ(run(step, {40, 1, 0, 2, 0, 3, 3}).found, 1);
    const RouteOutput cut = run(step, {40, 1, 0, 2, 5, 3, 3});
    EXPECT_EQ(cut.row(1, 3), std::vector<int>{20});
    EXPECT_EQ(cut.costs[1], 0.0);
}

TEST(CandidateSegmentation, RefusesInvalidArgumentsWritingNothing) {
    std::vector<double> X(60, 1.0);
    X[7] = 3.0;
    std::vector<double> not_finite(X);
    not_finite[11] = std::nan("");
    const struct {
        const char *why;
        const std::vector<double> &X;
        Route route;
    } cases[] = {
        {"n below 1", X, {0, 1, 0, 2, 5, 2, 3}},
        {"d below 1", X, {60, 0, 0, 2, 5, 2, 3}},
        {"unknown model", X, {60, 1, 2, 2, 5, 2, 3}},
        {"min_size below 1", X, {60, 1, 0, 0, 5, 2, 3}},
        {"negative candidates", X, {60, 1, 0, 2, -1, 2, 3}},
        {"negative radius", X, {60, 1, 0, 2, 5, -1, 3}},
        {"max_segments below 1", X, {60, 1, 0, 2, 5, 2, 0}},
        {"a value not finite", not_finite, {60, 1, 0, 2, 5, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const RouteOutput got = run(c.X, c.route);
        EXPECT_EQ(got.error, EINVAL);
        EXPECT_EQ(got.found, kSentinelInt);
        EXPECT_TRUE(std::all_of(got.points.begin(), got.points.end(), [](int p) { return p == kSentinelInt; }));
        EXPECT_TRUE(
            std::all_of(got.costs.begin(), got.costs.end(), [](double v) { return same_bits(v, sentinel_double()); }));
    }
}

std::vector<double> long_signal(int n) {
    std::mt19937_64 engine(3);
    std::vector<int> truth;
    return planted(engine, n, 1, false, 20, n / 40, 1.0, truth);
}

TEST(CandidateSegmentation, ACancelledCallWritesNothing) {
    const auto X = long_signal(20000);
    const int cancel = 1;
    const RouteOutput got = run(X, {20000, 1, 0, 5, 200, 10, 50}, &cancel);
    EXPECT_EQ(got.error, ECANCELED);
    EXPECT_EQ(got.found, kSentinelInt);
    EXPECT_TRUE(std::all_of(got.points.begin(), got.points.end(), [](int p) { return p == kSentinelInt; }));
    EXPECT_TRUE(
        std::all_of(got.costs.begin(), got.costs.end(), [](double v) { return same_bits(v, sentinel_double()); }));
}

// Another thread watches the progress cell and raises the cancel cell once
// the work has begun; the call stops there.
TEST(CandidateSegmentation, AnotherThreadCancelsAndWatchesProgress) {
    const int n = 1000000;
    const auto X = long_signal(n);
    const Route route{n, 1, 0, 5, 2000, 10, 100};
    std::vector<int> points(100 * 99, kSentinelInt);
    std::vector<double> costs(100, sentinel_double());
    int found = kSentinelInt, cancel = 0, error = 0;
    long long progress = 0;
    std::thread watcher([&] {
        while (__atomic_load_n(&progress, __ATOMIC_RELAXED) == 0) std::this_thread::yield();
        __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    });
    errno = 0;
    Call_CandidateSegmentation(X.data(), &route.n, &route.d, &route.model, &route.min_size, &route.candidates,
                               &route.radius, &route.K, points.data(), costs.data(), &found, &progress, &cancel);
    error = errno;
    watcher.join();
    EXPECT_EQ(error, ECANCELED);
    EXPECT_EQ(found, kSentinelInt);
    EXPECT_LT(progress, 1000000);

    // Uncancelled, the cell ends at its top and never falls on the way.
    long long seen = 0;
    bool fell = false;
    std::atomic<bool> done{false};
    progress = 0;
    std::thread poller([&] {
        while (!done.load()) {
            const long long now = __atomic_load_n(&progress, __ATOMIC_RELAXED);
            fell = fell || now < seen;
            seen = now;
        }
    });
    Call_CandidateSegmentation(X.data(), &route.n, &route.d, &route.model, &route.min_size, &route.candidates,
                               &route.radius, &route.K, points.data(), costs.data(), &found, &progress, nullptr);
    done.store(true);
    poller.join();
    EXPECT_FALSE(fell);
    EXPECT_EQ(progress, 1000000);
    EXPECT_EQ(found, 100);
}

}  // namespace
}  // namespace tavrik_test
