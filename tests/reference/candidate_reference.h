// Plain reference for the long-signal route: the exact least-squares
// segmentation over every end with segments of at least min_size, O(K n^2)
// segments each costed from its own observations (means, or lines in time,
// fitted afresh), so it shares no arithmetic with the prefix sums.
#ifndef TAVRIK_TEST_CANDIDATE_REFERENCE_H
#define TAVRIK_TEST_CANDIDATE_REFERENCE_H

#include <limits>
#include <vector>

namespace tavrik_test {

inline double direct_segment_cost(const std::vector<double> &X, int d, bool lines, int s, int e) {
    const double length = e - s;
    const double time_mean = (s + e - 1) / 2.0;
    double spread = 0.0;
    for (int t = s; t < e; ++t) spread += (t - time_mean) * (t - time_mean);
    double cost = 0.0;
    for (int c = 0; c < d; ++c) {
        double mean = 0.0;
        for (int t = s; t < e; ++t) mean += X[static_cast<std::size_t>(t) * d + c];
        mean /= length;
        double slope = 0.0;
        if (lines && spread > 0) {
            for (int t = s; t < e; ++t) slope += (t - time_mean) * (X[static_cast<std::size_t>(t) * d + c] - mean);
            slope /= spread;
        }
        for (int t = s; t < e; ++t) {
            const double r = X[static_cast<std::size_t>(t) * d + c] - mean - slope * (t - time_mean);
            cost += r * r;
        }
    }
    return cost;
}

struct ExactSegmentations {
    std::vector<double> costs;             // costs[k], +inf when k change points do not fit
    std::vector<std::vector<int>> points;  // points[k], the first one of the earliest best
};

inline ExactSegmentations exact_segmentations(const std::vector<double> &X, int n, int d, bool lines, int min_size,
                                              int rows) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> cost(n + 1, std::vector<double>(n + 1, inf));
    for (int s = 0; s < n; ++s)
        for (int e = s + min_size; e <= n; ++e) cost[s][e] = direct_segment_cost(X, d, lines, s, e);
    // best[r][e]: least cost of [0, e) in r + 1 segments; from[r][e] the last start.
    std::vector<std::vector<double>> best(rows, std::vector<double>(n + 1, inf));
    std::vector<std::vector<int>> from(rows, std::vector<int>(n + 1, -1));
    for (int e = 1; e <= n; ++e) best[0][e] = cost[0][e];
    for (int r = 1; r < rows; ++r)
        for (int e = 1; e <= n; ++e)
            for (int s = 1; s < e; ++s) {
                const double value = best[r - 1][s] + cost[s][e];
                if (value < best[r][e]) {
                    best[r][e] = value;
                    from[r][e] = s;
                }
            }
    ExactSegmentations out;
    for (int r = 0; r < rows; ++r) {
        out.costs.push_back(best[r][n]);
        std::vector<int> points(r);
        int end = n;
        for (int j = r; j > 0 && end > 0; --j) end = points[j - 1] = from[j][end];
        out.points.push_back(points);
    }
    return out;
}

}  // namespace tavrik_test

#endif
