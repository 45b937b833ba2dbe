// Candidate programme and Gaussian block sums: bench_restricted
//   --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <tavrik.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Prefix sums of a piecewise-constant signal in noise, unit weights, with a
// candidate at every (n / m)-th observation ending at the last one.
struct CandidateProblem {
    int n, d, m;
    // S holds d columns of n running sums with no leading zero, while Q and W have n + 1 entries
    // starting at 0. The squared norms of observations a..b therefore sum to Q[b + 1] - Q[a].
    std::vector<double> S, Q, W;
    std::vector<int> cand;

    CandidateProblem(int n_, int d_, int m_) : n(n_), d(d_), m(m_), S(static_cast<std::size_t>(n_) * d_) {
        std::mt19937_64 engine(11);
        std::normal_distribution<double> normal;
        std::vector<double> running(d, 0.0);
        Q.push_back(0.0);
        W.push_back(0.0);
        for (int t = 0; t < n; ++t) {
            double norm = 0.0;
            for (int c = 0; c < d; ++c) {
                // The mean alternates between 0 and 3 every n / 8 observations: for n = 2,000 it
                // is 0 up to t = 249 and 3 from t = 250. n must be at least 8, or the inner
                // division is by zero.
                const double x = normal(engine) + (t / (n / 8)) % 2 * 3.0;
                running[c] += x;
                S[t + static_cast<std::size_t>(c) * n] = running[c];
                norm += x * x;
            }
            Q.push_back(Q.back() + norm);
            W.push_back(t + 1.0);
        }
        // Inclusive, 0-based ends: n = 2,000 and m = 200 give 9, 19, ..., 1,999. They are distinct
        // only while m <= n, and the product is taken in long long so it cannot overflow int.
        for (int i = 1; i <= m; ++i) cand.push_back(static_cast<int>(static_cast<long long>(i) * n / m) - 1);
    }
};

void RestrictedDP(benchmark::State &state) {
    const CandidateProblem p(static_cast<int>(state.range(0)), 3, static_cast<int>(state.range(1)));
    const int K = static_cast<int>(state.range(2));
    // One cell per row and candidate, K * m rather than K * n: 1,200 for m = 200 and K = 6.
    std::vector<int> back(static_cast<std::size_t>(K) * p.m);
    std::vector<double> cost(static_cast<std::size_t>(K) * p.m);
    for (auto _ : state) {
        Call_RestrictedDP(p.S.data(), p.Q.data(), p.W.data(), &p.n, &p.d, p.cand.data(), &p.m, &K, back.data(),
                          cost.data());
        benchmark::DoNotOptimize(cost.data());
    }
}

void BlockSums(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937_64 engine(5);
    std::normal_distribution<double> normal;
    std::vector<double> x(n);
    for (double &v : x) v = normal(engine);
    // One cell for each pair of distinct positions, 19,900 for n = 200.
    std::vector<double> out(static_cast<std::size_t>(n) * (n - 1) / 2);
    const double h = 1.5;
    for (auto _ : state) {
        sumsBlock_Gaussian(x.data(), &n, out.data(), &h);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

// Arguments: n, m, K; the dimension is fixed at 3.
BENCHMARK(RestrictedDP)->Args({2000, 200, 6})->Args({100000, 2000, 20})->Unit(benchmark::kMillisecond);
BENCHMARK(BlockSums)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
