// Plain penalised segmentation: optimal partitioning over every start, no
// pruning, from a full matrix of segment costs; and the full tables of the
// least cost with each number of change points, from costs computed directly
// on the observations.
#ifndef TAVRIK_REFERENCE_PENALISED_H
#define TAVRIK_REFERENCE_PENALISED_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tavrik_reference {

// Boundary j: position 0 for j = 0, ends[j - 1] + 1 after.
inline std::vector<long> boundary_positions(const std::vector<int> &ends) {
    std::vector<long> b{0};
    for (int e : ends) b.push_back(static_cast<long>(e) + 1);
    return b;
}

struct PenalisedAnswer {
    std::vector<int> points;
    double cost = 0.0;  // without penalties, in the units of the matrix
};

// cost[s][e]: the segment between boundaries s < e. Starts whose segment is
// shorter than min_size are not allowed. At every end: the least value
// F(s) + cost; among values within 1e-11 (scale + |least|) of it, the fewest
// segments, then the first start.
inline PenalisedAnswer optimal_partition(const std::vector<std::vector<double>> &cost, const std::vector<long> &b,
                                         long min_size, double pen, double scale) {
    const std::size_t M = b.size() - 1;
    std::vector<double> F(M + 1), unpen(M + 1);
    std::vector<long> segments(M + 1), previous(M + 1, -1);
    std::vector<bool> reached(M + 1, false);
    reached[0] = true;
    for (std::size_t e = 1; e <= M; ++e) {
        std::vector<std::size_t> starts;
        for (std::size_t s = 0; s < e; ++s)
            if (reached[s] && b[e] - b[s] >= min_size) starts.push_back(s);
        if (starts.empty()) continue;
        std::size_t least = starts[0];
        for (std::size_t s : starts) {
            const double v = F[s] + cost[s][e], l = F[least] + cost[least][e];
            if (v < l || (std::isnan(l) && !std::isnan(v))) least = s;
        }
        const double lv = F[least] + cost[least][e];
        const double within = lv + 1e-11 * (scale + std::fabs(lv));
        std::size_t pick = least;
        for (std::size_t s : starts)
            if (F[s] + cost[s][e] <= within && segments[s] < segments[pick]) pick = s;
        for (std::size_t s : starts)
            if (F[s] + cost[s][e] <= within && segments[s] == segments[pick] && s < pick) pick = s;
        F[e] = (F[pick] + cost[pick][e]) + pen;
        unpen[e] = unpen[pick] + cost[pick][e];
        segments[e] = segments[pick] + 1;
        previous[e] = static_cast<long>(pick);
        reached[e] = true;
    }
    PenalisedAnswer answer;
    answer.cost = unpen[M];
    for (long j = previous[M]; j > 0; j = previous[static_cast<std::size_t>(j)])
        answer.points.insert(answer.points.begin(), static_cast<int>(b[static_cast<std::size_t>(j)]));
    return answer;
}

// tables[k]: the least total cost with k change points (+inf when none).
inline std::vector<double> cost_by_change_points(const std::vector<std::vector<double>> &cost,
                                                 const std::vector<long> &b, long min_size) {
    const std::size_t M = b.size() - 1;
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> T(M, std::vector<double>(M + 1, inf));
    for (std::size_t e = 1; e <= M; ++e)
        if (b[e] >= min_size) T[0][e] = cost[0][e];
    for (std::size_t k = 1; k < M; ++k)
        for (std::size_t e = 1; e <= M; ++e)
            for (std::size_t s = 1; s < e; ++s)
                if (b[e] - b[s] >= min_size && T[k - 1][s] + cost[s][e] < T[k][e]) T[k][e] = T[k - 1][s] + cost[s][e];
    std::vector<double> out;
    for (std::size_t k = 0; k < M; ++k) out.push_back(T[k][M]);
    return out;
}

// Direct segment costs on the observations x[t][c] between positions a < z.
inline double least_squares_direct(const std::vector<std::vector<double>> &x, const std::vector<double> &w, long a,
                                   long z) {
    double total = 0.0;
    for (long t = a; t < z; ++t) total += w[static_cast<std::size_t>(t)];
    double cost = 0.0;
    for (std::size_t c = 0; c < x[0].size(); ++c) {
        double mean = 0.0;
        for (long t = a; t < z; ++t) mean += w[static_cast<std::size_t>(t)] * x[static_cast<std::size_t>(t)][c];
        mean /= total;
        for (long t = a; t < z; ++t) {
            const double r = x[static_cast<std::size_t>(t)][c] - mean;
            cost += w[static_cast<std::size_t>(t)] * r * r;
        }
    }
    return cost;
}

template <class Kernel>
double kernel_scatter_direct(const std::vector<std::vector<double>> &x, long a, long z, Kernel k) {
    double diagonal = 0.0, block = 0.0;
    for (long i = a; i < z; ++i) {
        diagonal += k(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]);
        for (long j = a; j < z; ++j) block += k(x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(j)]);
    }
    return diagonal - block / static_cast<double>(z - a);
}

inline double line_residual_direct(const std::vector<std::vector<double>> &x, long a, long z) {
    const double L = static_cast<double>(z - a);
    double mean_time = 0.0;
    for (long t = a; t < z; ++t) mean_time += static_cast<double>(t);
    mean_time /= L;
    double spread = 0.0;
    for (long t = a; t < z; ++t) spread += (static_cast<double>(t) - mean_time) * (static_cast<double>(t) - mean_time);
    double cost = 0.0;
    for (std::size_t c = 0; c < x[0].size(); ++c) {
        double mean = 0.0, cross = 0.0;
        for (long t = a; t < z; ++t) mean += x[static_cast<std::size_t>(t)][c];
        mean /= L;
        for (long t = a; t < z; ++t)
            cross += (static_cast<double>(t) - mean_time) * (x[static_cast<std::size_t>(t)][c] - mean);
        const double slope = spread > 0.0 ? cross / spread : 0.0;
        for (long t = a; t < z; ++t) {
            const double r = x[static_cast<std::size_t>(t)][c] - mean - slope * (static_cast<double>(t) - mean_time);
            cost += r * r;
        }
    }
    return cost;
}

}  // namespace tavrik_reference

#endif
