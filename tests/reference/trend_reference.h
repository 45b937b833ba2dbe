// Plain piecewise-linear programme: each segment's residual around its own
// least-squares line from its own observations (line_residual_direct), and
// every end tried for every cell; the earliest of equal totals wins.
#ifndef TAVRIK_REFERENCE_TREND_H
#define TAVRIK_REFERENCE_TREND_H

#include <limits>
#include <vector>

#include "penalised_reference.h"

namespace tavrik_reference {

struct TrendTables {
    std::vector<double> cost;
    std::vector<int> back;
};

// rows[t]: observation t.
inline TrendTables trend_programme(const std::vector<std::vector<double>> &rows, const std::vector<int> &ends,
                                   int min_size, int K) {
    const int m = static_cast<int>(ends.size());
    const double inf = std::numeric_limits<double>::infinity();
    TrendTables out{std::vector<double>(static_cast<std::size_t>(K) * m, inf),
                    std::vector<int>(static_cast<std::size_t>(K) * m, -1)};
    for (int i = 0; i < m; ++i) {
        if (ends[i] + 1 >= min_size) out.cost[i] = line_residual_direct(rows, 0, ends[i] + 1);
        for (int r = 1; r < K; ++r)
            for (int j = 0; j < i; ++j) {
                const double before = out.cost[static_cast<std::size_t>(r - 1) * m + j];
                if (ends[i] - ends[j] < min_size || before == inf) continue;
                const double total = before + line_residual_direct(rows, ends[j] + 1, ends[i] + 1);
                double &cell = out.cost[static_cast<std::size_t>(r) * m + i];
                if (total < cell) cell = total, out.back[static_cast<std::size_t>(r) * m + i] = j;
            }
    }
    return out;
}

}  // namespace tavrik_reference

#endif
