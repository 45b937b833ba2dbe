// Kernel programmes on a flat matrix: bench_kernel_programmes
//   --benchmark_filter=Gaussian --benchmark_repetitions=5
#include <tavrik.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<double> random_signal(int n, int d) {
    std::mt19937_64 engine(7);
    std::normal_distribution<double> normal;
    std::vector<double> x(static_cast<std::size_t>(n) * d);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = normal(engine) + ((i / d) * 5 / n);
    return x;
}

template <class Call>
void run(benchmark::State &state, Call call) {
    const int n = static_cast<int>(state.range(0)), d = 3, K = static_cast<int>(state.range(1)), w = 0;
    const std::vector<double> x = random_signal(n, d);
    std::vector<int> back(static_cast<std::size_t>(K) * n);
    std::vector<double> cost(static_cast<std::size_t>(K) * n), diag(n);
    for (auto _ : state) {
        call(x.data(), &n, &d, &K, back.data(), cost.data(), diag.data(), &w);
        benchmark::DoNotOptimize(cost.data());
    }
    state.counters["n"] = n;
    state.counters["K"] = K;
}

void Gaussian(benchmark::State &state) {
    const double h = 6.0;
    run(state, [&](const double *x, const int *n, const int *d, const int *K, int *b, double *c,
                   double *g, const int *w) { KernDynProg_dD_Gaussian_Raccess(x, n, d, K, b, c, &h, g, w); });
}

void Linear(benchmark::State &state) {
    run(state, [&](const double *x, const int *n, const int *d, const int *K, int *b, double *c,
                   double *g, const int *w) { KernDynProg_dD_L2_Raccess(x, n, d, K, b, c, nullptr, g, w); });
}

void GaussianSum(benchmark::State &state) {
    const double h[3] = {2.0, 2.0, 2.0};
    run(state, [&](const double *x, const int *n, const int *d, const int *K, int *b, double *c,
                   double *g, const int *w) { KernDynProg_dD_CNBAF_Raccess(x, n, d, K, b, c, h, g, w); });
}

void Energy(benchmark::State &state) {
    const double alpha = 1.0;
    const int option = 0;
    run(state, [&](const double *x, const int *n, const int *d, const int *K, int *b, double *c,
                   double *g, const int *w) {
        KernDynProg_dD_DivMatt_Raccess(x, n, d, K, b, c, &alpha, g, w, &option);
    });
}

}  // namespace

BENCHMARK(Gaussian)->Args({4000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Linear)->Args({4000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(GaussianSum)->Args({4000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Energy)->Args({4000, 10})->Unit(benchmark::kMillisecond);
