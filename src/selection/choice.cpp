#include "selection/choice.h"

#include <vector>

namespace tavrik {
namespace selection {

namespace {

// Row k's change points, checked: they must be segments of the signal for the noise to be measured.
std::vector<Index> checked_row(const Table &table, Index k, Index n) {
    const std::vector<Index> points = table.change_points(k);
    Index previous = 0;
    for (const Index point : points) {
        if (point <= previous || point >= n) throw InvalidTable();
        previous = point;
    }
    return points;
}

}  // namespace

bool schwarz_choice(const Signal &x, int kernel, const double *param, Estimate estimate, Around around, Index refine,
                    const Table &table, Index &k, double &pen) {
    auto measure = [&](const std::vector<Index> &points) {
        // The differences measure no segments: their change points go unread.
        const bool long_run = estimate == Estimate::long_run;
        return schwarz_penalty(
            noise_variance(x.x, x.n, x.d, kernel, param, estimate, long_run ? points.data() : nullptr,
                           long_run ? static_cast<Index>(points.size()) : 0, around),
            x.n, x.d);
    };
    pen = measure({});
    return refined_choice(
        k, pen, estimate == Estimate::long_run ? refine : 0, [&](double p) { return table.penalised_choice(p); },
        [&](Index r) { return measure(checked_row(table, r, x.n)); });
}

}  // namespace selection
}  // namespace tavrik
