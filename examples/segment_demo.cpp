// Segments a generated three-dimensional signal with known change points
// under each of the four kernels and prints the true and found change points.
#include <tavrik.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLength = 300;
constexpr int kDim = 3;
const std::vector<int> kTrueChangePoints = {60, 140, 210};

// A small explicit generator, so the signal is the same on every platform.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() {  // Box-Muller
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint64_t state_;
};

// Piecewise-constant means with unit Gaussian noise, row-major n x d.
std::vector<double> make_signal() {
    const double means[4][kDim] = {{0, 0, 0}, {2.5, -1, 0}, {2.5, 1.5, 2}, {-1, 0, 2}};
    Noise noise(20261222);
    std::vector<double> x(static_cast<std::size_t>(kLength) * kDim);
    int segment = 0;
    for (int i = 0; i < kLength; ++i) {
        if (segment < 3 && i == kTrueChangePoints[segment]) ++segment;
        for (int k = 0; k < kDim; ++k) x[i * kDim + k] = means[segment][k] + noise.normal();
    }
    return x;
}

// Follows the back-pointers from the whole signal in `segments` parts.
std::vector<int> change_points(const std::vector<int> &back, int n, int segments) {
    std::vector<int> found;
    int end = n - 1;
    for (int r = segments - 1; r >= 1; --r) {
        const int start = back[static_cast<std::size_t>(r) * n + end];
        if (start < 0) return {};
        found.insert(found.begin(), start);
        end = start - 1;
    }
    return found;
}

std::string join(const std::vector<int> &values) {
    std::string out;
    for (int v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
    return out.empty() ? "(none)" : out;
}

}  // namespace

int main() {
    const std::vector<double> x = make_signal();
    const int n = kLength, d = kDim, K = 4, min_span = 4;
    const double bandwidth = 2.0 * d;  // twice the within-segment variance summed over dimensions
    const double bandwidths[kDim] = {2.0, 2.0, 2.0};
    const double alpha = 1.0;
    const int option = 0;

    std::printf("Tavrik demo: n = %d observations of dimension %d, %d segments, minimum span %d\n\n", n, d, K,
                min_span + 1);
    std::printf("%-14s %-22s %s\n", "kernel", "true change points", "found");

    std::vector<int> back(static_cast<std::size_t>(K) * n);
    std::vector<double> cost(static_cast<std::size_t>(K) * n), diag(n);
    auto report = [&](const char *name) {
        std::printf("%-14s %-22s %s\n", name, join(kTrueChangePoints).c_str(), join(change_points(back, n, K)).c_str());
    };

    KernDynProg_dD_L2_Raccess(x.data(), &n, &d, &K, back.data(), cost.data(), nullptr, diag.data(), &min_span);
    report("linear");
    KernDynProg_dD_Gaussian_Raccess(x.data(), &n, &d, &K, back.data(), cost.data(), &bandwidth, diag.data(), &min_span);
    report("gaussian");
    KernDynProg_dD_CNBAF_Raccess(x.data(), &n, &d, &K, back.data(), cost.data(), bandwidths, diag.data(), &min_span);
    report("gaussian_sum");
    KernDynProg_dD_DivMatt_Raccess(x.data(), &n, &d, &K, back.data(), cost.data(), &alpha, diag.data(), &min_span,
                                   &option);
    report("energy");
    return 0;
}
