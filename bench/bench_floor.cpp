// The floor of the Gaussian kernel programme: only the work that no exact
// implementation can avoid, at the comparison's sizes (n = 10,000, K = 10):
//   - n(n - 1)/2 + n calls of the runtime's exp, on the exponents of the very
//     pairs and diagonal cells the programme needs (all computed beforehand,
//     so that no distance, division or memory layout is charged to it);
//   - the (K - 1) n^2 / 2 candidate additions and comparisons of the
//     recurrence, four lanes at a time on AVX2, keeping only the least value.
// Floor is the sum of both; FloorExp and FloorRecurrence time each alone.
//   bench_floor --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "runtime/target.h"

TAVRIK_TARGET_CODE_BEGIN
#include "runtime/simd.h"

namespace {

struct FloorProblem {
    std::size_t n;
    int K;
    std::vector<double> exponents;  // end j's pairs t < j, then its diagonal cell, end after end
    std::vector<double> values, cost;

    FloorProblem(std::size_t n_, int K_) : n(n_), K(K_), values(n_), cost(static_cast<std::size_t>(K_) * n_) {
        std::mt19937_64 engine(7);
        std::normal_distribution<double> normal;
        const int d = 3;
        const double h = 6.0;
        std::vector<double> x(n * d);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = normal(engine) + ((i / d) * 5 / n);
        exponents.reserve(n * (n + 1) / 2);
        for (std::size_t j = 0; j < n; ++j) {
            for (std::size_t t = 0; t <= j; ++t) {
                double s = 0.0;
                for (int k = 0; k < d; ++k) {
                    const double delta = x[t * d + k] - x[j * d + k];
                    s = s + delta * delta;
                }
                exponents.push_back(-s / h);
            }
        }
        for (std::size_t i = 0; i < cost.size(); ++i) cost[i] = normal(engine);
    }
};

// The exp calls of end j, into values[0..j].
void exps_of_end(FloorProblem &p, std::size_t j, const double *&next) {
    for (std::size_t t = 0; t <= j; ++t) p.values[t] = std::exp(next[t]);
    next += j + 1;
}

double least_sum(const double *a, const double *b, std::size_t count) {
    using namespace tavrik::TAVRIK_TARGET::simd;
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec low = splat(inf), high = low;
    std::size_t i = 0;
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        low = keep_smaller(load(a + i) + load(b + i), low);
        high = keep_smaller(load(a + i + kLanes) + load(b + i + kLanes), high);
    }
    double least = least_lane(keep_smaller(high, low));
    for (; i < count; ++i) least = a[i] + b[i] < least ? a[i] + b[i] : least;
    return least;
}

// Rows 1..K-1 of end j: candidates g = r..j of cost[r-1][g-1] + values[g].
void recurrence_of_end(FloorProblem &p, std::size_t j) {
    for (int r = 1; r < p.K && static_cast<std::size_t>(r) <= j; ++r) {
        const double *previous = p.cost.data() + static_cast<std::size_t>(r - 1) * p.n;
        p.cost[static_cast<std::size_t>(r) * p.n + j] = least_sum(previous + (r - 1), p.values.data() + r, j - r + 1);
    }
}

const std::size_t kN = 10000;
const int kK = 10;

FloorProblem &problem() {
    static FloorProblem p(kN, kK);
    return p;
}

void Floor(benchmark::State &state) {
    FloorProblem &p = problem();
    for (auto _ : state) {
        const double *next = p.exponents.data();
        for (std::size_t j = 0; j < p.n; ++j) {
            exps_of_end(p, j, next);
            recurrence_of_end(p, j);
        }
        benchmark::DoNotOptimize(p.cost.data());
        benchmark::ClobberMemory();
    }
}

void FloorExp(benchmark::State &state) {
    FloorProblem &p = problem();
    for (auto _ : state) {
        const double *next = p.exponents.data();
        for (std::size_t j = 0; j < p.n; ++j) exps_of_end(p, j, next);
        benchmark::DoNotOptimize(p.values.data());
        benchmark::ClobberMemory();
    }
}

void FloorRecurrence(benchmark::State &state) {
    FloorProblem &p = problem();
    for (auto _ : state) {
        for (std::size_t j = 0; j < p.n; ++j) recurrence_of_end(p, j);
        benchmark::DoNotOptimize(p.cost.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace
TAVRIK_TARGET_CODE_END

BENCHMARK(Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorExp)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorRecurrence)->Unit(benchmark::kMillisecond);
