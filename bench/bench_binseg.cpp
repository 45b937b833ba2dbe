// Call_BinSeg on long piecewise-constant signals with Gaussian noise.
//
// Median time:  bench_binseg --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// Peak memory:  /usr/bin/time -v bench_binseg --benchmark_filter=<one case>; the
//               BM_SignalOnly case gives the resident size of the input alone.
#include <tavrik.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

struct Signal {
    int n, d;
    std::vector<double> X;  // column-major
    std::vector<double> w;
};

// A new mean for every dimension at each of about n/500 random change points.
Signal make_signal(int n, int d) {
    std::mt19937_64 engine(20240601);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> level(-3.0, 3.0);
    std::bernoulli_distribution change(1.0 / 500);
    Signal s{n, d, std::vector<double>(static_cast<std::size_t>(n) * d), std::vector<double>(n, 1.0)};
    std::vector<double> mean(d);
    for (int i = 0; i < n; ++i) {
        if (i == 0 || change(engine))
            for (double &m : mean) m = level(engine);
        for (int j = 0; j < d; ++j) s.X[i + static_cast<std::size_t>(j) * n] = mean[j] + noise(engine);
    }
    return s;
}

void BM_CallBinSeg(benchmark::State &state) {
    const Signal s = make_signal(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int K = static_cast<int>(state.range(2));
    std::vector<int> positions(K);
    std::vector<double> deltas(K);
    for (auto _ : state) {
        Call_BinSeg(s.X.data(), s.w.data(), &K, &s.n, &s.d, positions.data(), deltas.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(deltas.data());
        benchmark::ClobberMemory();
    }
}

void BM_SignalOnly(benchmark::State &state) {
    const Signal s = make_signal(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(s.X.data());
}

}  // namespace

// Arguments: n, d, K.
BENCHMARK(BM_CallBinSeg)
    ->Args({20000, 3, 50})
    ->Args({100000, 3, 100})
    ->Args({1000000, 1, 1000})
    ->Args({10000000, 1, 1000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalOnly)->Args({100000, 3})->Args({1000000, 1});
