// Peak resident memory of one call against the memory its arguments hold.
//   memory_probe gaussian <n> <K> [T]  Gaussian programme, flat input, d = 3
//                                      (on T threads when given)
//   memory_probe binseg <n> <K>        Call_BinSeg, d = 1
//   memory_probe penalised <n> <d>     Call_PenalisedLeastSquares, every position an end
// Prints one line of JSON: the seconds of the call, the process's peak
// resident size before the call (caller's arrays allocated and touched) and
// after it, and the bytes the arguments themselves hold.
#include <tavrik.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The high-water mark of this process's resident set (VmHWM). Not
// getrusage's ru_maxrss, which a child inherits across exec from a larger
// parent such as the Python that runs this probe.
long peak_kib() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

// Noise around a mean that steps every n/10 observations; every page written.
std::vector<double> signal(std::size_t count, std::size_t n) {
    std::mt19937_64 engine(3);
    std::normal_distribution<double> normal;
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = normal(engine) + static_cast<double>((i % n) * 10 / n);
    return x;
}

template <class Call>
void report(const char *what, int n, int K, std::size_t argument_bytes, Call call) {
    const long before = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    call();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "{\"call\": \"%s\", \"n\": %d, \"K\": %d, \"seconds\": %.3f, \"peak_kib_before\": %ld, "
        "\"peak_kib_after\": %ld, \"argument_kib\": %zu}\n",
        what, n, K, seconds, before, peak_kib(), argument_bytes / 1024);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: memory_probe gaussian|binseg <n> <K> [threads] | penalised <n> <d>\n");
        return 2;
    }
    const int threads = argc == 5 ? std::atoi(argv[4]) : 0;
    const int n = std::atoi(argv[2]), K = std::atoi(argv[3]);
    if (std::strcmp(argv[1], "gaussian") == 0) {
        const int d = 3, w = 0;
        const double h = 6.0;
        std::vector<double> x = signal(static_cast<std::size_t>(n) * d, static_cast<std::size_t>(n) * d);
        std::vector<int> back(static_cast<std::size_t>(K) * n, 0);
        std::vector<double> cost(back.size(), 0.0), diag(n, 0.0);
        const std::size_t bytes = x.size() * 8 + back.size() * 4 + cost.size() * 8 + diag.size() * 8;
        if (threads > 0)
            report("KernDynProg_dD_Gaussian_Raccess_Threads", n, K, bytes, [&] {
                KernDynProg_dD_Gaussian_Raccess_Threads(x.data(), &n, &d, &K, back.data(), cost.data(), &h, diag.data(),
                                                        &w, &threads);
            });
        else
            report("KernDynProg_dD_Gaussian_Raccess", n, K, bytes, [&] {
                KernDynProg_dD_Gaussian_Raccess(x.data(), &n, &d, &K, back.data(), cost.data(), &h, diag.data(), &w);
            });
    } else if (std::strcmp(argv[1], "binseg") == 0) {
        const int d = 1;
        std::vector<double> x = signal(n, n), weights(n, 1.0), deltas(K, 0.0);
        std::vector<int> positions(K, 0);
        const std::size_t bytes = x.size() * 8 + weights.size() * 8 + deltas.size() * 8 + positions.size() * 4;
        report("Call_BinSeg", n, K, bytes,
               [&] { Call_BinSeg(x.data(), weights.data(), &K, &n, &d, positions.data(), deltas.data()); });
    } else if (std::strcmp(argv[1], "penalised") == 0) {
        const int d = K, min_size = 1;
        const double pen = 2.0 * d * std::log(static_cast<double>(n));
        std::vector<double> x = signal(static_cast<std::size_t>(n) * d, static_cast<std::size_t>(n) * d);
        std::vector<int> points(static_cast<std::size_t>(n), 0);
        int count = 0;
        double cost = 0.0, penalised = 0.0;
        const std::size_t bytes = x.size() * 8 + points.size() * 4;
        report("Call_PenalisedLeastSquares", n, d, bytes, [&] {
            Call_PenalisedLeastSquares(x.data(), nullptr, &n, &d, nullptr, &n, &min_size, &pen, points.data(), &count,
                                       &cost, &penalised);
        });
    } else {
        std::fprintf(stderr, "unknown call %s\n", argv[1]);
        return 2;
    }
    return 0;
}
