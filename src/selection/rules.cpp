/*
 * Turns a signal's length, and the costs of its table of segmentations, into the numbers the
 * default pipeline decides by. Segment length, table size and test factor follow from lengths and
 * constants alone. The slope heuristic scales costs to risks per observation, sets a model shape
 * beside each, estimates a minimal constant from the two, by a line fit or by the largest jump,
 * and picks the row that weighs least at twice that constant.
 */
#include "selection/rules.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tavrik {
namespace selection {

namespace {

// (n, trends' factor, levels' factor), from `python bench/null.py calibrate
// --seeds 3000,2000`: 3,000 series of each kind up to n = 50, 1,000 up to 1,000.
struct NullFactor {
    double n, trends, levels;
};
// Rows must ascend strictly in n: the interpolation bisects them and divides by differences of
// neighbouring logarithms.
constexpr NullFactor kNullFactors[] = {
    {6, 1173.59, 340.15}, {7, 304.48, 340.15}, {8, 217.13, 340.15}, {9, 217.13, 340.15}, {10, 73.36, 95.81},
    {11, 73.36, 95.81},   {12, 73.36, 95.81},  {13, 70.99, 94.11},  {14, 52.36, 70.01},  {16, 22.70, 25.63},
    {18, 17.95, 22.23},   {20, 13.65, 14.84},  {22, 12.70, 13.77},  {25, 11.82, 12.80},  {28, 11.03, 12.33},
    {32, 11.03, 10.97},   {36, 9.25, 9.81},    {40, 9.03, 8.30},    {45, 7.18, 6.94},    {50, 6.45, 6.76},
    {60, 5.19, 6.23},     {70, 4.72, 5.17},    {85, 3.75, 4.25},    {100, 3.59, 4.24},   {120, 2.98, 3.32},
    {150, 2.36, 3.21},    {200, 1.99, 3.21},   {250, 1.66, 2.77},   {300, 1.62, 2.63},   {400, 1.41, 2.59},
    {500, 1.34, 2.54},    {700, 1.18, 2.40},   {1000, 1.14, 2.27}};
constexpr std::size_t kNullRows = sizeof(kNullFactors) / sizeof(kNullFactors[0]);

double factor_of(const NullFactor &row, Evidence evidence) {
    return evidence == Evidence::trends ? row.trends : row.levels;
}

// Linear interpolation of (xs, ys) at x, the end values beyond them, in the
// order of arithmetic of numpy's interp.
double interpolate(double x, const double *xs, const double *ys, std::size_t count) {
    if (x <= xs[0]) return ys[0];
    if (x >= xs[count - 1]) return ys[count - 1];
    // x lies strictly between the end knots here, so j + 1 stays in range; at a knot, j is that
    // knot and its value comes back unchanged.
    std::size_t j = static_cast<std::size_t>(std::upper_bound(xs, xs + count, x) - xs) - 1;
    const double slope = (ys[j + 1] - ys[j]) / (xs[j + 1] - xs[j]);
    return slope * (x - xs[j]) + ys[j];
}

double model_shape(double segments, double n, double c1, double c2) {
    return segments / n * (c1 + c2 * std::log(n / segments));
}

// With x ascending, positive when b lies below the line from a to c. The hull drops b at 0 or
// less, so points on the line go too and one edge spans them.
double cross(const std::vector<double> &x, const std::vector<double> &y, std::size_t a, std::size_t b, std::size_t c) {
    return (x[b] - x[a]) * (y[c] - y[a]) - (y[b] - y[a]) * (x[c] - x[a]);
}

// C at which argmin(risk + C shape) drops the most, over the lower convex hull.
double largest_jump_constant(const std::vector<double> &risk, const std::vector<double> &shape) {
    std::vector<std::size_t> hull{0};
    for (std::size_t i = 1; i < risk.size(); ++i) {
        while (hull.size() >= 2 && cross(shape, risk, hull[hull.size() - 2], hull.back(), i) <= 0) hull.pop_back();
        hull.push_back(i);
    }
    // Vertices of decreasing risk only: C >= 0 never picks one with a higher risk.
    const std::size_t best = static_cast<std::size_t>(std::min_element(risk.begin(), risk.end()) - risk.begin());
    while (!hull.empty() && hull.back() > best) hull.pop_back();
    if (hull.size() < 2) return 0.0;
    // The largest jump, ties to the larger C: the later jump in C, the earlier in the hull.
    std::size_t j = 0;
    for (std::size_t i = 1; i + 1 < hull.size(); ++i)
        if (hull[i + 1] - hull[i] >= hull[j + 1] - hull[j]) j = i;
    const std::size_t a = hull[j], b = hull[j + 1];
    // The C at which both ends of the edge weigh the same: risks 10 and 4 at shapes 1 and 2 give
    // 6, below which the second wins.
    return (risk[a] - risk[b]) / (shape[b] - shape[a]);
}

}  // namespace

// n = 17 gives 4, n = 2 gives 2, and n = 0 still gives 1.
Index default_min_size(Index n) {
    return std::max<Index>(1, std::min(n, std::max(kShortMinSize, std::min(kDefaultMinSize, n / 4))));
}

// Interpolating in both logarithms makes the factor a power of n between two simulated lengths.
double null_factor(Index n, Evidence evidence) {
    double xs[kNullRows], ys[kNullRows];
    for (std::size_t i = 0; i < kNullRows; ++i) {
        xs[i] = std::log(kNullFactors[i].n);
        ys[i] = std::log(factor_of(kNullFactors[i], evidence));
    }
    return std::exp(interpolate(std::log(static_cast<double>(n)), xs, ys, kNullRows));
}

// The quarter counts segments, hence the - 1: limit = 99 gives 25 segments, so 24 changes, while
// limit = 5 caps the least of 7 at 5.
Index slope_table_size(Index limit) {
    return std::min({limit, kSlopeTableMost, std::max<Index>(8, (limit + 1) / 4) - 1});
}

SlopeChoice slope_heuristic(const std::vector<double> &costs, Index n, double c1, double c2, Calibration calibration) {
    const std::size_t rows = costs.size();
    const double length = static_cast<double>(n);
    std::vector<double> risk(rows), shape(rows);
    for (std::size_t k = 0; k < rows; ++k) {
        risk[k] = costs[k] / length;
        shape[k] = model_shape(static_cast<double>(k + 1), length, c1, c2);
    }
    double minimal = 0.0;
    if (calibration == Calibration::fit) {
        const Index count = static_cast<Index>(rows);
        // Skips about the first 60 % of the rows but leaves at least three to the fit: 8 rows fit
        // rows 4 to 7, 4 rows fit rows 1 to 3. Below 4 rows the answer is unfitted and its
        // criterion empty, so test fitted before reading it.
        const Index first =
            std::min(count - 3, static_cast<Index>(std::ceil((1 - kSlopeFitShare) * static_cast<double>(count))) - 1);
        if (first < 1) return SlopeChoice{0, 0.0, {}, false};
        // The least-squares line of the risk against the shape over the last rows.
        double mean_x = 0.0, mean_y = 0.0;
        for (Index k = first; k < count; ++k)
            mean_x += shape[static_cast<std::size_t>(k)], mean_y += risk[static_cast<std::size_t>(k)];
        mean_x /= static_cast<double>(count - first);
        mean_y /= static_cast<double>(count - first);
        double covariance = 0.0, spread = 0.0;
        for (Index k = first; k < count; ++k) {
            const double u = shape[static_cast<std::size_t>(k)] - mean_x;
            covariance += u * (risk[static_cast<std::size_t>(k)] - mean_y);
            spread += u * u;
        }
        // Risk normally falls as the shape grows, so the constant is the slope's opposite; a
        // rising line gives 0, not a reward for more segments.
        minimal = std::max(0.0, -(covariance / spread));
    } else {
        minimal = largest_jump_constant(risk, shape);
    }
    SlopeChoice choice{0, 2 * minimal, std::vector<double>(rows), true};
    double least = 0.0;
    for (std::size_t k = 0; k < rows; ++k) {
        const double value = risk[k] + 2 * minimal * shape[k];
        // The strict comparison leaves ties with the fewer change points.
        if (k == 0 || value < least) least = value, choice.k = static_cast<Index>(k);
        choice.criterion[k] = value * length;
    }
    return choice;
}

}  // namespace selection
}  // namespace tavrik
