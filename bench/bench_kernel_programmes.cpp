// The kernel programmes, flat and on row pointers, at the sizes of the
// comparison with peers (n = 10,000, d = 3, K = 10, w = 0) and along n:
//   bench_kernel_programmes --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// bench_floor holds the work no exact programme can avoid, for the ratio.
#include <tavrik.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Gaussian noise around a mean that steps up five times along the signal.
std::vector<double> random_signal(int n, int d) {
    // The fixed seed gives equal n and d the same signal, so flat and row timings at one size work
    // on identical data.
    std::mt19937_64 engine(7);
    std::normal_distribution<double> normal;
    std::vector<double> x(static_cast<std::size_t>(n) * d);
    // Integer arithmetic throughout: i / d is the observation, and the truncated quotient is its
    // level, 0 to 4. With n = 10,000, observation 1,999 gives 9,995 / 10,000 = 0 and observation
    // 2,000 gives 1.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = normal(engine) + ((i / d) * 5 / n);
    return x;
}

constexpr int kDim = 3;
const double kBandwidth = 6.0;
const double kBandwidths[kDim] = {2.0, 2.0, 2.0};

// Members initialise in declaration order, and the constructor relies on it: x needs n and d, and
// cost takes its size from back.
struct Problem {
    int n, d, K, w = 0;
    std::vector<double> x;
    // Row pointers into the buffer of x, which must not be resized or reallocated while they are
    // in use.
    std::vector<double *> rows;
    std::vector<int> back;
    std::vector<double> cost, diag;

    explicit Problem(const benchmark::State &state)
        : n(static_cast<int>(state.range(0))),
          d(kDim),
          K(static_cast<int>(state.range(1))),
          x(random_signal(n, d)),
          back(static_cast<std::size_t>(K) * n),
          cost(back.size()),
          diag(n) {
        // Row i starts d values after row i - 1; with d = 3, row 2 starts at x[6].
        for (int i = 0; i < n; ++i) rows.push_back(x.data() + static_cast<std::size_t>(i) * d);
    }
};

using Flat = void (*)(const double *, const int *, const int *, const int *, int *, double *, const double *, double *,
                      const int *);
using OnRows = void (*)(double *const *, const int *, const int *, const int *, int *, double *, const double *,
                        double *, const int *);

// One timing loop for both forms; `input` picks the flat matrix or the rows.
template <class Programme, class Input>
void run(benchmark::State &state, Programme programme, const double *param, Input input) {
    // Built before the loop, so generating the signal and allocating the arrays is not timed.
    // Every iteration then writes into the same back, cost and diag.
    Problem p(state);
    for (auto _ : state) {
        programme(input(p), &p.n, &p.d, &p.K, p.back.data(), p.cost.data(), param, p.diag.data(), &p.w);
        benchmark::DoNotOptimize(p.cost.data());
        benchmark::ClobberMemory();
    }
    // The pairs of one iteration, n(n - 1) / 2, which the library scales by the iteration count
    // and divides by the time. For n = 10,000 that is 49,995,000 pairs; starting from 0.5 keeps
    // the product in double, clear of int overflow.
    state.counters["pairs/s"] =
        benchmark::Counter(0.5 * p.n * (p.n - 1.0), benchmark::Counter::kIsIterationInvariantRate);
}

void run_flat(benchmark::State &state, Flat programme, const double *param) {
    run(state, programme, param, [](const Problem &p) { return p.x.data(); });
}

void run_rows(benchmark::State &state, OnRows programme, const double *param) {
    run(state, programme, param, [](const Problem &p) { return p.rows.data(); });
}

void Gaussian_Raccess(benchmark::State &s) { run_flat(s, KernDynProg_dD_Gaussian_Raccess, &kBandwidth); }
void Linear_Raccess(benchmark::State &s) { run_flat(s, KernDynProg_dD_L2_Raccess, nullptr); }
void GaussianSum_Raccess(benchmark::State &s) { run_flat(s, KernDynProg_dD_CNBAF_Raccess, kBandwidths); }

// Has its own loop because this programme takes a further option pointer, which the Flat signature
// cannot carry.
void Energy_Raccess(benchmark::State &state) {
    // Benchmark arguments are integers, so alpha arrives in tenths: 10 gives 1.0 and 5 gives 0.5.
    const double alpha = state.range(2) / 10.0;
    const int option = 0;
    Problem p(state);
    for (auto _ : state) {
        KernDynProg_dD_DivMatt_Raccess(p.x.data(), &p.n, &p.d, &p.K, p.back.data(), p.cost.data(), &alpha,
                                       p.diag.data(), &p.w, &option);
        benchmark::DoNotOptimize(p.cost.data());
        benchmark::ClobberMemory();
    }
    // to_string writes six decimals, as in 0.500000, so three characters keep one decimal.
    state.SetLabel("alpha=" + std::to_string(alpha).substr(0, 3));
}

void Gaussian(benchmark::State &s) { run_rows(s, KernDynProg_dD_Gaussian, &kBandwidth); }
void Linear(benchmark::State &s) { run_rows(s, KernDynProg_dD_L2, nullptr); }
void GaussianSum(benchmark::State &s) { run_rows(s, KernDynProg_dD_CNBAF, kBandwidths); }
void Energy(benchmark::State &s) {
    const double alpha = 1.0;
    run_rows(s, KernDynProg_dD_DivMatt_op0, &alpha);
}

}  // namespace

// Arguments: n, K (and 10 alpha for the energy kernel).
BENCHMARK(Gaussian_Raccess)->Args({10000, 10})->Args({1000, 10})->Args({3000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Linear_Raccess)->Args({10000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(GaussianSum_Raccess)->Args({10000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Energy_Raccess)->Args({10000, 10, 10})->Args({10000, 10, 5})->Unit(benchmark::kMillisecond);
BENCHMARK(Gaussian)->Args({10000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Linear)->Args({10000, 10})->Unit(benchmark::kMillisecond);
// At n = 3,000 there are 4,498,500 pairs, about an eleventh of those at 10,000; compare across
// sizes by pairs/s, not by time.
BENCHMARK(GaussianSum)->Args({3000, 10})->Unit(benchmark::kMillisecond);
BENCHMARK(Energy)->Args({3000, 10})->Unit(benchmark::kMillisecond);
