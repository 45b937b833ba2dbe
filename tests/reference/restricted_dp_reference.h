// Plain restricted programme over candidate ends, step by step as designed:
// each cell starts one above its first predecessor's value and is lowered by
// strictly smaller values in ascending order. The back-pointer starts at that
// first predecessor, so it is never left holding the caller's value.
#ifndef TAVRIK_REFERENCE_RESTRICTED_DP_H
#define TAVRIK_REFERENCE_RESTRICTED_DP_H

#include <algorithm>
#include <vector>

namespace tavrik_reference {

inline void restricted_dp(const double *S, const double *Q, const double *W, int n, int d, const int *cand, int m,
                          int K, int *back, double *cost) {
    std::vector<std::vector<double>> P(n + 1, std::vector<double>(d, 0.0));
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < d; ++c) P[t + 1][c] = S[t + c * n];

    auto segment = [&](int t, int s) {
        double D = 0.0;
        for (int c = 0; c < d; ++c) {
            const double diff = P[t + 1][c] - P[s + 1][c];
            D = D + diff * diff;
        }
        return (Q[t + 1] - Q[s + 1]) - D / (W[t + 1] - W[s + 1]);
    };

    for (int i = 0; i < m; ++i) {
        cost[i] = segment(cand[i], -1);
        back[i] = -1;
    }
    std::vector<double> e(m);
    for (int i = 1; i < m; ++i) {
        for (int j = 0; j < i; ++j) e[j] = segment(cand[i], cand[j]);
        const int R = std::min(i, K - 1);
        for (int r = 1; r <= R; ++r) {
            const int k = r - 1;
            cost[r * m + i] = (cost[k * m + k] + e[k]) + 1.0;
            back[r * m + i] = k;
            for (int l = k; l <= i - 1; ++l) {
                const double v = cost[k * m + l] + e[l];
                if (v < cost[r * m + i]) {
                    cost[r * m + i] = v;
                    back[r * m + i] = l;
                }
            }
        }
    }
}

}  // namespace tavrik_reference

#endif
