// The long-run noise variance from its definition, for short signals: the
// full kernel matrix, each segment's mean embedding over all of its
// observations, the residual-maker of each segment formed as a matrix, and
// the lines fitted by their normal equations.
#ifndef TAVRIK_TEST_NOISE_REFERENCE_H
#define TAVRIK_TEST_NOISE_REFERENCE_H

#include <tavrik.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tavrik_test {

// k(x_i, x_j) by the library's exported kernel functions (codes as Call_NoiseVariance's).
inline double reference_kernel(int kernel, const double *x, const double *y, int d, const double *param) {
    switch (kernel) {
        case 1: return kernel_dD_Gaussian(x, y, d, param);
        case 2: return kernel_dD_CNandBAF(x, y, d, param);
        case 3: return kernel_dD_DivMatt(x, y, d, param);
        default: return kernel_dD_L2(x, y, d);
    }
}

inline int reference_lag(int n) { return static_cast<int>(std::floor(4.0 * std::pow(n / 100.0, 2.0 / 9.0))); }

struct ReferenceVariance {
    double value;
    // What rounding is relative to: the mean squared norm of the observations
    // in feature space (of the residuals, around lines) over the share.
    double scale;
};

// bounds = {0, change points..., n}. lines: residuals around each segment's
// least-squares line in time (the linear kernel), else around the mean
// embeddings in the kernel's feature space.
inline ReferenceVariance reference_long_run_variance(const std::vector<double> &X, int n, int d, int kernel,
                                                     const double *param, const std::vector<int> &bounds, bool lines) {
    const auto un = static_cast<std::size_t>(n), ud = static_cast<std::size_t>(d);
    const int lag = std::min(reference_lag(n), n - 1);
    std::vector<int> owner(un);
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s)
        for (int t = bounds[s]; t < bounds[s + 1]; ++t) owner[static_cast<std::size_t>(t)] = static_cast<int>(s);
    // G[t][u]: the inner product of the residuals of t and u.
    std::vector<std::vector<double>> G(un, std::vector<double>(un));
    double norms = 0;
    if (lines) {
        std::vector<double> r(un * ud);
        for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
            const int a = bounds[s], m = bounds[s + 1] - bounds[s];
            for (std::size_t k = 0; k < ud; ++k) {
                // Normal equations of value = c + b i, i = 0..m-1.
                double si = 0, sii = 0, sy = 0, siy = 0;
                for (int i = 0; i < m; ++i) {
                    const double y = X[static_cast<std::size_t>(a + i) * ud + k];
                    si += i;
                    sii += static_cast<double>(i) * i;
                    sy += y;
                    siy += i * y;
                }
                const double det = m * sii - si * si;
                const double b = det > 0 ? (m * siy - si * sy) / det : 0.0;
                const double c = (sy - b * si) / m;
                for (int i = 0; i < m; ++i) {
                    const std::size_t cell = static_cast<std::size_t>(a + i) * ud + k;
                    r[cell] = X[cell] - (c + b * i);
                }
            }
        }
        for (std::size_t t = 0; t < un; ++t)
            for (std::size_t u = 0; u < un; ++u) G[t][u] = kernel_dD_L2(&r[t * ud], &r[u * ud], d);
        for (std::size_t t = 0; t < un; ++t) norms += G[t][t];
    } else {
        std::vector<std::vector<double>> K(un, std::vector<double>(un));
        for (std::size_t t = 0; t < un; ++t)
            for (std::size_t u = 0; u < un; ++u) K[t][u] = reference_kernel(kernel, &X[t * ud], &X[u * ud], d, param);
        for (std::size_t t = 0; t < un; ++t) norms += std::fabs(K[t][t]);
        const std::size_t S = bounds.size() - 1;
        // mean_to[t][s] = mean over j in s of k(x_t, x_j); block[s][s'] = mean of K over s x s'.
        std::vector<std::vector<double>> mean_to(un, std::vector<double>(S)), block(S, std::vector<double>(S));
        for (std::size_t t = 0; t < un; ++t)
            for (std::size_t s = 0; s < S; ++s) {
                double sum = 0;
                for (int j = bounds[s]; j < bounds[s + 1]; ++j) sum += K[t][static_cast<std::size_t>(j)];
                mean_to[t][s] = sum / (bounds[s + 1] - bounds[s]);
            }
        for (std::size_t s = 0; s < S; ++s)
            for (std::size_t q = 0; q < S; ++q) {
                double sum = 0;
                for (int i = bounds[s]; i < bounds[s + 1]; ++i)
                    for (int j = bounds[q]; j < bounds[q + 1]; ++j)
                        sum += K[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                block[s][q] = sum / (static_cast<double>(bounds[s + 1] - bounds[s]) * (bounds[q + 1] - bounds[q]));
            }
        for (std::size_t t = 0; t < un; ++t)
            for (std::size_t u = 0; u < un; ++u) {
                const auto s = static_cast<std::size_t>(owner[t]), q = static_cast<std::size_t>(owner[u]);
                G[t][u] = K[t][u] - mean_to[t][q] - mean_to[u][s] + block[s][q];
            }
    }
    const int L = reference_lag(n);
    const auto weight = [&](int h) { return 1.0 - static_cast<double>(h) / (L + 1); };
    double windowed = 0;
    for (int h = 0; h <= lag; ++h) {
        double gamma = 0;
        for (int t = 0; t + h < n; ++t) gamma += G[static_cast<std::size_t>(t)][static_cast<std::size_t>(t + h)];
        gamma /= n;
        windowed += h == 0 ? gamma : 2.0 * weight(h) * gamma;
    }
    // The residual-maker I - H of each segment as a matrix: its diagonals'
    // sums, weighted alike, are the estimate's mean for independent unit noise.
    double share = 0;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
        const int m = bounds[s + 1] - bounds[s];
        const double centre = (m - 1) / 2.0;
        double spread = 0;
        for (int i = 0; i < m; ++i) spread += (i - centre) * (i - centre);
        for (int h = 0; h <= std::min(L, m - 1); ++h) {
            double diagonal = 0;
            for (int i = 0; i + h < m; ++i) {
                double hat = 1.0 / m;
                if (lines && spread > 0) hat += (i - centre) * (i + h - centre) / spread;
                diagonal += (h == 0 ? 1.0 : 0.0) - hat;
            }
            share += h == 0 ? diagonal : 2.0 * weight(h) * diagonal;
        }
    }
    share /= n;
    if (share <= 0) return {0.0, 0.0};
    return {std::max(0.0, windowed) / share, norms / n / share};
}

}  // namespace tavrik_test

#endif
