// Plain piecewise-linear programme: each segment's residual around its own
// least-squares line, from its own observations in two passes (means first),
// and every end tried for every cell; the earliest of equal totals wins.
#ifndef TAVRIK_REFERENCE_TREND_H
#define TAVRIK_REFERENCE_TREND_H

#include <limits>
#include <vector>

namespace tavrik_reference {

// Residual of observations [a, b) of row-major X with d columns.
inline double line_residual(const std::vector<double> &X, int d, int a, int b) {
    const double length = b - a;
    double mean_time = 0.0;
    for (int t = a; t < b; ++t) mean_time += t;
    mean_time /= length;
    double spread = 0.0;
    for (int t = a; t < b; ++t) spread += (t - mean_time) * (t - mean_time);
    double residual = 0.0;
    for (int c = 0; c < d; ++c) {
        double mean = 0.0;
        for (int t = a; t < b; ++t) mean += X[static_cast<std::size_t>(t) * d + c];
        mean /= length;
        double square = 0.0, covariance = 0.0;
        for (int t = a; t < b; ++t) {
            const double v = X[static_cast<std::size_t>(t) * d + c] - mean;
            square += v * v;
            covariance += (t - mean_time) * v;
        }
        residual += square - (spread > 0.0 ? covariance * covariance / spread : 0.0);
    }
    return residual;
}

struct TrendTables {
    std::vector<double> cost;
    std::vector<int> back;
};

inline TrendTables trend_programme(const std::vector<double> &X, int d, const std::vector<int> &ends,
                                   int min_size, int K) {
    const int m = static_cast<int>(ends.size());
    TrendTables out{std::vector<double>(static_cast<std::size_t>(K) * m, std::numeric_limits<double>::infinity()),
                    std::vector<int>(static_cast<std::size_t>(K) * m, -1)};
    for (int i = 0; i < m; ++i) {
        if (ends[i] + 1 >= min_size) out.cost[i] = line_residual(X, d, 0, ends[i] + 1);
        for (int r = 1; r < K; ++r)
            for (int j = 0; j < i; ++j) {
                const double before = out.cost[static_cast<std::size_t>(r - 1) * m + j];
                if (ends[i] - ends[j] < min_size || before == std::numeric_limits<double>::infinity()) continue;
                const double total = before + line_residual(X, d, ends[j] + 1, ends[i] + 1);
                double &cell = out.cost[static_cast<std::size_t>(r) * m + i];
                if (total < cell) cell = total, out.back[static_cast<std::size_t>(r) * m + i] = j;
            }
    }
    return out;
}

}  // namespace tavrik_reference

#endif
