// A plain transcription of the kernel segmentation programme, step by step,
// for the differential tests. Deliberately naive: every kernel value is
// computed where the algorithm names it, including the repeated ones.
#ifndef TAVRIK_TEST_KERNEL_PROGRAMME_REFERENCE_H
#define TAVRIK_TEST_KERNEL_PROGRAMME_REFERENCE_H

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace reference {

using Row = std::vector<double>;
using Kernel = std::function<double(const Row &, const Row &)>;

inline double linear(const Row &x, const Row &y, int d) {
    double s = 0;
    for (int k = 0; k < d; ++k) s = s + x[k] * y[k];
    return s;
}

inline double gaussian(const Row &x, const Row &y, int d, double h) {
    double s = 0;
    for (int k = 0; k < d; ++k) {
        double delta = x[k] - y[k];
        s = s + delta * delta;
    }
    return std::exp(-s / h);
}

// Each coordinate has its own bandwidth h[k] and adds its own exponential, so a point paired with
// itself scores d, not 1.
inline double gaussian_sum(const Row &x, const Row &y, int d, const std::vector<double> &h) {
    double s = 0;
    for (int k = 0; k < d; ++k) {
        double delta = x[k] - y[k];
        s = s + std::exp(-(delta * delta) / h[k]);
    }
    return s;
}

// For alpha above 0, a point paired with itself gives twice its norm to the power alpha, so the
// diagonal varies between points.
inline double energy(const Row &x, const Row &y, int d, double alpha) {
    double p = 0, q = 0, r = 0;
    for (int k = 0; k < d; ++k) {
        p = p + x[k] * x[k];
        q = q + y[k] * y[k];
        r = r + (x[k] - y[k]) * (x[k] - y[k]);
    }
    return (std::pow(std::sqrt(p), alpha) + std::pow(std::sqrt(q), alpha)) - std::pow(std::sqrt(r), alpha);
}

// Tables as the caller holds them: K rows of n cells (cost has max(K, 1)).
struct Tables {
    // Cell r * n + j holds the first index of the last segment, or -1 if no split is allowed; row
    // 0 and column 0 are never written.
    std::vector<int> back;
    std::vector<double> cost;
    std::vector<double> diag;
};

// The caller must size the tables beforehand, as cells are written by index.
inline void kernel_programme(const std::vector<Row> &x, int n, int K, int w, const Kernel &kappa, Tables &out) {
    const double inf = std::numeric_limits<double>::infinity();
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) out.diag[i] = kappa(x[i], x[i]);
    std::vector<double> acc(n, 0.0), seg(n);
    double P = 0;
    for (int i = 0; i < n; ++i) {
        P = kappa(x[i], x[i]) + P;
        for (int t = 0; t < i; ++t) P = 2 * kappa(x[i], x[t]) + P;
        // Dropping the diagonal sum shifts every segmentation of a prefix equally, so the best
        // split is unchanged. A segment needs at least w + 1 points.
        out.cost[i] = (i < w) ? inf : -P / (i + 1);
    }
    if (n == 1) return;
    for (int j = 1; j < n; ++j) {
        // acc[t] now sums kappa(x[t], x[u]) for u = t + 1..j; at j = 3, acc[1] covers u = 2 and 3.
        for (int t = 0; t < j; ++t) acc[t] = kappa(x[t], x[j]) + acc[t];
        double Q = out.diag[j];
        seg[j] = -Q;
        for (int t = j - 1; t >= 0; --t) {
            // Extending the segment back to t adds its cross terms twice and its diagonal once,
            // making Q the full block sum over t..j.
            Q = (Q + 2 * acc[t]) + out.diag[t];
            seg[t] = -Q / (j - t + 1);
        }
        if (K >= 2) {
            for (int r = 1; r <= K - 1; ++r) {
                double &c = out.cost[(long)r * n + j];
                int &b = out.back[(long)r * n + j];
                c = inf;
                b = -1;
                if (r <= j) {
                    for (int g = r; g <= j; ++g) {
                        // With w = 2 and j = 5, g = 3 is the last start kept.
                        if (j - g < w) continue;
                        double v = out.cost[(long)(r - 1) * n + (g - 1)] + seg[g];
                        // The strict test keeps the smallest g on ties and leaves -1 when every
                        // candidate is infinite.
                        if (c > v) {
                            c = v;
                            b = g;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace reference

#endif
