// Differential fuzzing of the segment costs and the searches over them: any
// model (unknown ones included), parameter and signal (awkward values
// included), segments and grids that are sometimes no such thing. A refused
// call writes nothing; a batch of segments prices each to the bits it has
// alone (runs of one start or one end included); Call_BottomUp, and
// Call_PenalisedCost for the models it never prunes, give the bits of plain
// loops over lone prices.
#include <tavrik.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

using tavrik_test::kSentinelInt;
using tavrik_test::sentinel_double;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Problem {
    int model, n, d;
    std::vector<double> X, param, tables;

    // The lone price of [a, b), or false when refused.
    bool price(int a, int b, double *out) const {
        const int one = 1;
        errno = 0;
        Call_SegmentCosts(X.data(), tables.data(), &n, &d, &model, param.data(), &a, &b, &one, out);
        return errno == 0;
    }
};

std::vector<double> param_for(tavrik_fuzz::FuzzInput &input, int model, int d) {
    if (model == 7) {  // a flag, then a metric
        std::vector<double> param{input.flag() ? 1.0 : input.value()};
        const std::vector<double> metric = input.values(static_cast<std::size_t>(d) * d);
        param.insert(param.end(), metric.begin(), metric.end());
        return param;
    }
    if (model == 8) {  // a bandwidth and the table flag
        const double bandwidth = input.flag() ? 0.5 + input.integer(0, 8) : input.value();
        return {bandwidth, input.flag() ? static_cast<double>(input.integer(0, 1)) : input.value()};
    }
    if (model == 3) return {static_cast<double>(input.integer(0, 4))};
    return {input.flag() ? 1e-6 : input.value()};
}

// Segments: pairs at random, or a run of one start and growing ends, or of one end and growing starts.
void draw_segments(tavrik_fuzz::FuzzInput &input, int n, std::vector<int> &starts, std::vector<int> &ends) {
    const int kind = input.integer(0, 2), m = input.integer(0, 24);
    const int fixed = input.integer(-1, std::max(n, 0) + 1);
    for (int i = 0; i < m; ++i) {
        const int a = input.integer(-1, std::max(n, 0)), b = input.integer(-1, std::max(n, 0) + 1);
        starts.push_back(kind == 1 ? fixed : std::min(a, b));
        ends.push_back(kind == 2 ? fixed : std::max(a, b));
    }
    if (kind == 1) std::sort(ends.begin(), ends.end());
    if (kind == 2) std::sort(starts.begin(), starts.end());
}

// A sequence from 0 by steps of 1..4 to n, now and then broken.
std::vector<int> draw_grid(tavrik_fuzz::FuzzInput &input, int n) {
    std::vector<int> grid{input.integer(0, 8) == 0 ? 1 : 0};
    while (grid.back() < n) grid.push_back(grid.back() + input.integer(1, 4));
    grid.back() = input.integer(0, 8) == 0 ? n + 1 : n;
    return grid;
}

void check_prices(const Problem &p, tavrik_fuzz::FuzzInput &input) {
    std::vector<int> starts, ends;
    draw_segments(input, p.n, starts, ends);
    const int m = static_cast<int>(starts.size());
    std::vector<double> out(starts.size(), sentinel_double()), expected = out;
    errno = 0;
    Call_SegmentCosts(p.X.data(), p.tables.data(), &p.n, &p.d, &p.model, p.param.data(), starts.data(), ends.data(), &m,
                      out.data());
    if (errno != 0) {
        if (errno != EINVAL) std::abort();
        tavrik_fuzz::require_same("refused prices", expected, out);
        double alone = 0.0;
        for (int i = 0; i < m; ++i)
            if (!p.price(starts[i], ends[i], &alone)) return;
        std::abort();  // every segment priced alone, the batch refused
    }
    for (int i = 0; i < m; ++i)
        if (!p.price(starts[i], ends[i], &expected[i])) std::abort();  // a batch taken, one of it refused
    tavrik_fuzz::require_same("prices", expected, out);
}

// The greedy merging, one merge a step, the first of least loss in the partition's order.
bool plain_bottom_up(const Problem &p, std::vector<int> bounds, int rule, double value, std::vector<int> &points) {
    const std::size_t segments = bounds.size() - 1;
    std::vector<double> ending(segments);  // ending[i]: the cost of [bounds[i], bounds[i + 1])
    double total = 0.0;
    for (std::size_t i = 0; i < segments; ++i) {
        if (!p.price(bounds[i], bounds[i + 1], &ending[i])) return false;
        total += ending[i];
    }
    // loss[i]: merging the segments either side of bounds[i + 1].
    auto loss_at = [&](std::size_t i, double *loss) {
        double merged = 0.0;
        if (!p.price(bounds[i], bounds[i + 2], &merged)) return false;
        const double raw = merged - ending[i] - ending[i + 1];
        *loss = std::isnan(raw) ? kInf : raw;
        return true;
    };
    std::vector<double> loss(segments - 1);
    for (std::size_t i = 0; i + 1 < segments; ++i)
        if (!loss_at(i, &loss[i])) return false;
    while (!loss.empty()) {
        if (rule == 0 && static_cast<double>(loss.size()) <= value) break;
        const std::size_t i = static_cast<std::size_t>(std::min_element(loss.begin(), loss.end()) - loss.begin());
        const double least = loss[i];
        if (least == kInf || (rule == 1 && least > value) || (rule == 2 && total > value)) break;
        double merged = 0.0;
        if (!p.price(bounds[i], bounds[i + 2], &merged)) return false;
        bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        ending.erase(ending.begin() + static_cast<std::ptrdiff_t>(i));
        ending[i] = merged;
        loss.erase(loss.begin() + static_cast<std::ptrdiff_t>(i));
        total += least;
        if (i > 0 && !loss_at(i - 1, &loss[i - 1])) return false;
        if (i < loss.size() && !loss_at(i, &loss[i])) return false;
    }
    points.assign(bounds.begin() + 1, bounds.end());
    return true;
}

void check_bottom_up(const Problem &p, tavrik_fuzz::FuzzInput &input) {
    const std::vector<int> bounds = draw_grid(input, p.n);
    const int m = static_cast<int>(bounds.size()), rule = input.integer(-1, 3);
    const double value = input.flag() ? static_cast<double>(input.integer(0, 6)) : input.value();
    std::vector<int> points(bounds.size(), kSentinelInt), expected = points;
    int kept = kSentinelInt;
    errno = 0;
    Call_BottomUp(p.X.data(), p.tables.data(), &p.n, &p.d, &p.model, p.param.data(), bounds.data(), &m, &rule, &value,
                  points.data(), &kept);
    const int reported = errno;
    const bool valid =
        m >= 2 && bounds.front() == 0 && bounds.back() == p.n && rule >= 0 && rule <= 2 && !std::isnan(value);
    std::vector<int> plain;
    if (!valid || !plain_bottom_up(p, bounds, rule, value, plain)) {
        if (reported != EINVAL) std::abort();  // taken, where the plain loop cannot run
        tavrik_fuzz::require_same("refused merging", expected, points);
        return;
    }
    if (reported != 0) std::abort();  // refused, where the plain loop runs
    std::copy(plain.begin(), plain.end(), expected.begin());
    points.push_back(kept);
    expected.push_back(static_cast<int>(plain.size()));
    tavrik_fuzz::require_same("merging", expected, points);
}

// Optimal partitioning over every start, the earliest on equal totals.
bool plain_penalised(const Problem &p, const std::vector<int> &grid, int min_size, double pen, std::vector<int> &points,
                     double *penalised) {
    const std::size_t m = grid.size();
    std::vector<double> best(m, kInf);
    std::vector<std::size_t> previous(m, 0);
    best[0] = 0.0;
    for (std::size_t j = 1; j < m; ++j) {
        bool first = true;
        for (std::size_t i = 0; i < j && grid[j] - grid[i] >= min_size; ++i) {
            double price = 0.0;
            if (!p.price(grid[i], grid[j], &price)) return false;
            const double total = best[i] + price + pen;
            if (first || total < best[j]) best[j] = std::isnan(total) ? kInf : total, previous[j] = i;
            first = false;
        }
    }
    points.clear();
    for (std::size_t j = m - 1; j > 0; j = previous[j]) points.insert(points.begin(), grid[j]);
    *penalised = best[m - 1] - pen;
    return true;
}

void check_penalised(const Problem &p, tavrik_fuzz::FuzzInput &input) {
    const std::vector<int> grid = draw_grid(input, p.n);
    const int m = static_cast<int>(grid.size()), min_size = input.integer(0, 5);
    const double pen = input.flag() ? static_cast<double>(input.integer(0, 20)) / 4 : input.value();
    std::vector<int> points(grid.size(), kSentinelInt), expected = points;
    int kept = kSentinelInt;
    double penalised = sentinel_double();
    errno = 0;
    Call_PenalisedCost(p.X.data(), p.tables.data(), &p.n, &p.d, &p.model, p.param.data(), grid.data(), &m, &min_size,
                       &pen, points.data(), &kept, &penalised);
    const int reported = errno;
    const bool valid = m >= 2 && grid.front() == 0 && grid.back() == p.n && min_size >= 1 && min_size <= p.n &&
                       std::isfinite(pen) && pen >= 0;
    std::vector<int> plain;
    double plain_total = 0.0;
    if (!valid || !plain_penalised(p, grid, min_size, pen, plain, &plain_total)) {
        if (reported != EINVAL) std::abort();
        tavrik_fuzz::require_same("refused search", expected, points);
        tavrik_fuzz::require_same("refused total", std::vector<double>{sentinel_double()},
                                  std::vector<double>{penalised});
        return;
    }
    if (reported != 0) std::abort();
    // Each change point on the grid, segments of min_size at least, the last n.
    if (kept < 1 || points[static_cast<std::size_t>(kept - 1)] != p.n) std::abort();
    for (int i = 0; i < kept; ++i) {
        const int a = i == 0 ? 0 : points[static_cast<std::size_t>(i - 1)], b = points[static_cast<std::size_t>(i)];
        if (b - a < min_size || !std::binary_search(grid.begin(), grid.end(), b)) std::abort();
    }
    const bool pruned = p.model == 0 || p.model == 1 || p.model == 3 || p.model == 4 || p.model == 7 || p.model == 8;
    if (pruned) return;
    std::copy(plain.begin(), plain.end(), expected.begin());
    points.push_back(kept);
    expected.push_back(static_cast<int>(plain.size()));
    tavrik_fuzz::require_same("search", expected, points);
    tavrik_fuzz::require_same("total", std::vector<double>{plain_total}, std::vector<double>{penalised});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    Problem p;
    p.model = input.integer(-1, 9);
    p.n = input.integer(0, 40);
    p.d = input.integer(0, 3);
    p.param = param_for(input, p.model, p.d);
    p.X = input.values(static_cast<std::size_t>(p.n) * static_cast<std::size_t>(p.d));
    long long cells = -7;
    Call_CostTableSize(&p.model, &p.n, &p.d, p.param.data(), &cells);
    p.tables.assign(static_cast<std::size_t>(std::max(cells, 1LL)), sentinel_double());
    const std::vector<double> untouched = p.tables;
    errno = 0;
    Call_CostTables(p.X.data(), &p.n, &p.d, &p.model, p.param.data(), p.tables.data());
    if (errno != 0 || cells < 0) {
        if (errno == 0) std::abort();  // tables filled for a model the size refused
        tavrik_fuzz::require_same("refused tables", untouched, p.tables);
        return 0;
    }
    check_prices(p, input);
    check_bottom_up(p, input);
    check_penalised(p, input);
    return 0;
}
