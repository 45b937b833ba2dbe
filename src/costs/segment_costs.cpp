#include "costs/segment_costs.h"

#include "costs/symmetric_matrix.h"
#include "kernels/kernel_formulas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace tavrik::costs {
namespace {

constexpr std::int64_t kInvalid = -1;
// The autoregression's order is at most this less one (its lags and intercept).
constexpr std::int64_t kMaxRegressors = 1001;

bool known(int model) { return model >= 0 && model <= static_cast<int>(Model::rbf); }

// Whether a Mahalanobis metric is learned (param {0}) or given (param {1, metric}).
bool learned_metric(const double *param) { return param[0] == 0.0; }

// The Gaussian kernel's bandwidth, and whether the whole Gram matrix's prefix table is kept.
bool valid_kernel_param(const double *param) {
    return param != nullptr && std::isfinite(param[0]) && param[0] > 0 && (param[1] == 0.0 || param[1] == 1.0);
}
bool gram_table(const double *param) { return param[1] == 1.0; }

bool valid_metric_param(const double *param, std::int64_t d) {
    if (param == nullptr || !(param[0] == 0.0 || param[0] == 1.0)) return false;
    return learned_metric(param) ||
           std::all_of(param + 1, param + 1 + d * d, [](double v) { return std::isfinite(v); });
}

// The autoregression's order, or 0 when param does not hold a valid one.
std::int64_t order_of(const double *param) {
    if (param == nullptr || !(param[0] >= 1 && param[0] <= 1000) || param[0] != std::floor(param[0])) return 0;
    return static_cast<std::int64_t>(param[0]);
}

// Per row, the entries whose prefix sums a model keeps.
std::int64_t row_width(int model, std::int64_t d, const double *param) {
    switch (static_cast<Model>(model)) {
        case Model::l2: return d + 1;          // centred row, its squared norm
        case Model::l1: return 0;              // reads the signal itself
        case Model::normal: return d + d * d;  // centred row, its outer product
        case Model::ar: {
            const std::int64_t k = order_of(param) + 2;  // lags, intercept, value
            return order_of(param) > 0 ? d * k * k : kInvalid;
        }
        case Model::linear: return d >= 2 && d <= kMaxRegressors ? d * d : kInvalid;  // outer product
        case Model::clinear: return 3 * d;      // centred value, its square, its product with the time
        case Model::rank: return d;             // centred ranks
        case Model::mahalanobis: return d + 1;  // centred row, its squared norm in the metric
        case Model::rbf: return 0;              // a row of the Gram matrix's prefix table, or none
    }
    return kInvalid;
}

std::int64_t least_length(int model, const double *param) {
    if (model == static_cast<int>(Model::normal)) return 2;
    if (model == static_cast<int>(Model::ar)) return order_of(param) + 1;
    return 1;
}

// Per column, ranks from 1 with tied values sharing the mean of their ranks,
// less the mean rank (n + 1) / 2; row-major n x d.
std::vector<double> centred_ranks(Signal s) {
    std::vector<double> ranks(static_cast<std::size_t>(s.n * s.d));
    std::vector<std::int64_t> order(static_cast<std::size_t>(s.n));
    const double middle = (static_cast<double>(s.n) + 1) / 2;
    for (std::int64_t j = 0; j < s.d; ++j) {
        auto value = [&](std::int64_t t) { return s.X[t * s.d + j]; };
        for (std::int64_t t = 0; t < s.n; ++t) order[static_cast<std::size_t>(t)] = t;
        std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) { return value(a) < value(b); });
        for (std::int64_t first = 0; first < s.n;) {
            std::int64_t last = first;  // [first, last]: one tied value
            while (last + 1 < s.n &&
                   value(order[static_cast<std::size_t>(last + 1)]) == value(order[static_cast<std::size_t>(first)]))
                ++last;
            const double rank = static_cast<double>(first + last + 2) / 2 - middle;
            for (std::int64_t i = first; i <= last; ++i)
                ranks[static_cast<std::size_t>(order[static_cast<std::size_t>(i)] * s.d + j)] = rank;
            first = last + 1;
        }
    }
    return ranks;
}

// The d x d covariance of n centred rows, divided by n - ddof (at least 1).
void covariance(const double *rows, std::int64_t n, std::int64_t d, std::int64_t ddof, double *out) {
    std::fill(out, out + d * d, 0.0);
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t r = 0; r < d; ++r)
            for (std::int64_t c = 0; c < d; ++c) out[r * d + c] += rows[t * d + r] * rows[t * d + c];
    const double divisor = static_cast<double>(std::max<std::int64_t>(n - ddof, 1));
    std::transform(out, out + d * d, out, [divisor](double v) { return v / divisor; });
}

// v^T M v for M d x d.
double quadratic_form(const double *M, const double *v, std::int64_t d) {
    double sum = 0.0;
    for (std::int64_t r = 0; r < d; ++r) {
        double row = 0.0;
        for (std::int64_t c = 0; c < d; ++c) row += M[r * d + c] * v[c];
        sum += v[r] * row;
    }
    return sum;
}

double kernel(Signal s, double h, std::int64_t i, std::int64_t j) {
    return gaussian_kernel(s.X + i * s.d, s.X + j * s.d, static_cast<int>(s.d), h);
}

}  // namespace

// A kernel value in units of 2^-62, truncated (it lies in [0, 1]; the scaling is exact).
std::uint64_t kernel_units(Signal s, double h, std::int64_t i, std::int64_t j) {
    return static_cast<std::uint64_t>(kernel(s, h, i, j) * kKernelUnit);
}

void KernelSum::add(std::uint64_t units) {
    low += units;
    high += low < units ? 1 : 0;  // the carry
}

void KernelSum::add(const KernelSum &other) {
    add(other.low);
    high += other.high;
}

void KernelSum::add_row(Signal s, double h, std::int64_t i, std::int64_t first, std::int64_t end) {
    add(std::uint64_t{1} << kKernelUnitBits);                                       // k(i, i)
    for (std::int64_t j = first; j < end; ++j) add(kernel_units(s, h, i, j) << 1);  // k(i, j) and k(j, i)
}

KernelSum kernel_within(Signal s, double h, std::int64_t a, std::int64_t b) {
    KernelSum sum;
    for (std::int64_t i = a; i < b; ++i) sum.add_row(s, h, i, a, i);
    return sum;
}

KernelSum kernel_across(Signal s, double h, std::int64_t a, std::int64_t b, std::int64_t c) {
    KernelSum sum;
    for (std::int64_t i = a; i < b; ++i)
        for (std::int64_t j = b; j < c; ++j) sum.add(kernel_units(s, h, i, j));
    return sum;
}

double kernel_scatter(const KernelSum &within, std::int64_t length) {
    const double total = (static_cast<double>(within.high) * 0x1p64 + static_cast<double>(within.low)) / kKernelUnit;
    const double L = static_cast<double>(length);
    return std::max(L - total / L, 0.0);
}

namespace {

// P[(n + 1) x (n + 1)]: P[a][b] = the sum of the kernel over rows < a and columns < b
// (each row summed along, then the rows added up).
void fill_gram_prefix(Signal s, double h, double *P) {
    const std::int64_t n = s.n, w = n + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        P[(i + 1) * w + i + 1] = 1.0;
        for (std::int64_t j = i + 1; j < n; ++j) P[(i + 1) * w + j + 1] = P[(j + 1) * w + i + 1] = kernel(s, h, i, j);
    }
    std::fill(P, P + w, 0.0);
    for (std::int64_t i = 1; i <= n; ++i) {
        double *row = P + i * w;
        const double *above = row - w;
        row[0] = 0.0;
        double along = 0.0;
        for (std::int64_t j = 1; j <= n; ++j) {
            along += row[j];
            row[j] = above[j] + along;
        }
    }
}

std::vector<double> column_means(Signal s) {
    std::vector<double> mean(static_cast<std::size_t>(s.d), 0.0);
    double *sum = mean.data();
    for (std::int64_t i = 0; i < s.n; ++i)
        for (std::int64_t j = 0; j < s.d; ++j) sum[j] += s.X[i * s.d + j];
    const double n = static_cast<double>(s.n);
    std::transform(mean.begin(), mean.end(), mean.begin(), [n](double sum) { return sum / n; });
    return mean;
}

// Prefix tables: row t + 1 holds the sums of rows 0..t of `entries`, row 0 zeros.
template <class Entries>
void prefix(std::int64_t n, std::int64_t width, double *tables, Entries entries) {
    std::fill(tables, tables + width, 0.0);
    for (std::int64_t t = 0; t < n; ++t) {
        double *row = tables + (t + 1) * width;
        entries(t, row);
        const double *previous = row - width;
        for (std::int64_t k = 0; k < width; ++k) row[k] += previous[k];
    }
}

double l2_cost(const double *a, const double *b, std::int64_t d, double length) {
    double norm = 0.0;
    for (std::int64_t j = 0; j < d; ++j) {
        const double sum = b[j] - a[j];
        norm += sum * sum;
    }
    return std::max((b[d] - a[d]) - norm / length, 0.0);
}

// log |det| and the sign of an m x m matrix by elimination with partial pivoting (in place).
double log_determinant(double *A, std::int64_t m, int *sign) {
    double log_det = 0.0;
    *sign = 1;
    for (std::int64_t c = 0; c < m; ++c) {
        std::int64_t pivot = c;
        for (std::int64_t r = c + 1; r < m; ++r)
            if (std::fabs(A[r * m + c]) > std::fabs(A[pivot * m + c])) pivot = r;
        if (A[pivot * m + c] == 0.0) {
            *sign = 0;
            return -std::numeric_limits<double>::infinity();
        }
        if (pivot != c) {
            for (std::int64_t k = 0; k < m; ++k) std::swap(A[c * m + k], A[pivot * m + k]);
            *sign = -*sign;
        }
        const double p = A[c * m + c];
        if (p < 0) *sign = -*sign;
        log_det += std::log(std::fabs(p));
        for (std::int64_t r = c + 1; r < m; ++r) {
            const double f = A[r * m + c] / p;
            for (std::int64_t k = c; k < m; ++k) A[r * m + k] -= f * A[c * m + k];
        }
    }
    return log_det;
}

double normal_cost(const double *a, const double *b, std::int64_t d, double length, double small_diag, double *cov) {
    const double *sa = a, *sb = b, *qa = a + d, *qb = b + d;
    for (std::int64_t r = 0; r < d; ++r)
        for (std::int64_t c = 0; c < d; ++c) {
            const double sr = sb[r] - sa[r], sc = sb[c] - sa[c];
            cov[r * d + c] = ((qb[r * d + c] - qa[r * d + c]) - sr * sc / length) / std::max(length - 1, 1.0);
        }
    for (std::int64_t j = 0; j < d; ++j) cov[j * d + j] += small_diag;
    int sign = 0;
    const double log_det = log_determinant(cov, d, &sign);
    return sign > 0 ? length * log_det : -std::numeric_limits<double>::infinity();
}

// Least residual squares of the last of k variables on the first k - 1, from their
// moment matrix M (k x k, in place): symmetric elimination, the largest remaining
// diagonal first (pivoted Cholesky, stable on a semi-definite matrix), stopping when
// the regressors left are lost to rounding, which leaves the least residual as it
// is (any least-squares solution has the same residual).
double residual_squares(double *M, std::int64_t k) {
    const std::int64_t p = k - 1;
    double largest = 0.0;
    for (std::int64_t j = 0; j < p; ++j) largest = std::max(largest, M[j * k + j]);
    const double tolerance = largest * 1e-14;
    bool used[kMaxRegressors] = {};
    for (std::int64_t step = 0; step < p; ++step) {
        std::int64_t c = -1;
        for (std::int64_t j = 0; j < p; ++j)
            if (!used[j] && (c < 0 || M[j * k + j] > M[c * k + c])) c = j;
        const double pivot = M[c * k + c];
        if (!(pivot > tolerance)) break;
        used[c] = true;
        for (std::int64_t r = 0; r < k; ++r) {
            if (r == c || (r < p && used[r])) continue;
            const double f = M[r * k + c] / pivot;
            if (f == 0.0) continue;
            for (std::int64_t q = 0; q < k; ++q)
                if (q != c && !(q < p && used[q])) M[r * k + q] -= f * M[c * k + q];
        }
    }
    return std::max(M[p * k + p], 0.0);
}

// Squares of the deviations from the line joining the segment's first and last
// values, per column from the sums over the segment of c, c^2 and t c (c the
// centred value, t the time): with y = c - c[a] and k = t - a, sum y^2 -
// 2 (delta / m) sum k y + (delta / m)^2 sum k^2, where m = length - 1 and
// delta = c[b - 1] - c[a]. Accurate relative to the segment's sum of squares.
double continuous_linear_cost(const double *ta, const double *tb, const double *first, const double *last,
                              std::int64_t d, std::int64_t a, std::int64_t length) {
    if (length < 3) return 0.0;  // a line through each of one or two values
    const double L = static_cast<double>(length), m = L - 1, start = static_cast<double>(a);
    const double sum_k = m * L / 2, sum_k2 = m * L * (2 * m + 1) / 6;
    double total = 0.0;
    for (std::int64_t j = 0; j < d; ++j) {
        const double s1 = tb[3 * j] - ta[3 * j], s2 = tb[3 * j + 1] - ta[3 * j + 1];
        const double st = (tb[3 * j + 2] - ta[3 * j + 2]) - start * s1;
        const double y0 = first[j], slope = (last[j] - y0) / m;
        const double squares = s2 - 2 * y0 * s1 + L * y0 * y0;
        const double cross = st - y0 * sum_k;
        total += squares - 2 * slope * cross + slope * slope * sum_k2;
    }
    return std::max(total, 0.0);
}

double absolute_deviation(const double *X, std::int64_t d, std::int64_t start, std::int64_t end, std::int64_t j,
                          double median) {
    double sum = 0.0;
    for (std::int64_t i = start; i < end; ++i) sum += std::fabs(X[i * d + j] - median);
    return sum;
}

double median_deviation(const double *X, std::int64_t d, std::int64_t start, std::int64_t end, std::int64_t j,
                        double *column) {
    const std::int64_t len = end - start;
    for (std::int64_t i = 0; i < len; ++i) column[i] = X[(start + i) * d + j];
    double *mid = column + len / 2;
    std::nth_element(column, mid, column + len);
    double median = *mid;
    if (len % 2 == 0) median = (median + *std::max_element(column, mid)) / 2;
    return absolute_deviation(X, d, start, end, j, median);
}

// The median of a growing set of values: the lower half in a max-heap
// (holding the odd one), the upper half in a min-heap; a value added costs
// O(log size). The same median, to the bit, as a selection finds.
class RunningMedian {
public:
    // cells: room for `half` values in each heap.
    RunningMedian(double *cells, std::int64_t half) : lower_(cells), upper_(cells + half) {}
    void clear() { lower_size_ = upper_size_ = 0; }
    void add(double x) {
        if (lower_size_ == 0 || x <= lower_[0])
            push(lower_, lower_size_, x, std::less<>());
        else
            push(upper_, upper_size_, x, std::greater<>());
        if (lower_size_ > upper_size_ + 1)
            push(upper_, upper_size_, pop(lower_, lower_size_, std::less<>()), std::greater<>());
        else if (upper_size_ > lower_size_)
            push(lower_, lower_size_, pop(upper_, upper_size_, std::greater<>()), std::less<>());
    }
    double median() const { return lower_size_ > upper_size_ ? lower_[0] : (upper_[0] + lower_[0]) / 2; }

private:
    template <class Order>
    static void push(double *heap, std::int64_t &size, double x, Order order) {
        heap[size++] = x;
        std::push_heap(heap, heap + size, order);
    }
    template <class Order>
    static double pop(double *heap, std::int64_t &size, Order order) {
        std::pop_heap(heap, heap + size, order);
        return heap[--size];
    }
    double *lower_, *upper_;
    std::int64_t lower_size_ = 0, upper_size_ = 0;
};

// The last index of the run from `first` of segments that grow by their end
// (the same start, ends not descending) or, when that run is shorter, by their
// start (the same end, starts not descending, read backwards); *backwards says which.
std::int64_t run_end(const int *starts, const int *ends, std::int64_t first, std::int64_t m, bool *backwards) {
    std::int64_t forward = first, backward = first;
    while (forward + 1 < m && starts[forward + 1] == starts[first] && ends[forward + 1] >= ends[forward]) ++forward;
    while (backward + 1 < m && ends[backward + 1] == ends[first] && starts[backward + 1] >= starts[backward])
        ++backward;
    *backwards = backward > forward;
    return std::max(forward, backward);
}

// l1 prices a lone segment by selection, and segments in runs that grow one
// value at a time (the searches ask for those of one start, or of one end,
// together) by a running median per column; either way the deviations are then
// summed in the segment's order, so the price is the same to the bit.
void price_absolute_deviations(Signal s, const int *starts, const int *ends, std::int64_t m, RunningMedian *columns,
                               double *column_cells, double *out) {
    const std::int64_t d = s.d;
    for (std::int64_t first = 0; first < m;) {
        bool backwards = false;
        const std::int64_t last = run_end(starts, ends, first, m, &backwards);
        if (last == first) {
            double total = 0.0;
            for (std::int64_t j = 0; j < d; ++j)
                total += median_deviation(s.X, d, starts[first], ends[first], j, column_cells);
            out[first++] = total;
            continue;
        }
        for (std::int64_t j = 0; j < d; ++j) columns[j].clear();
        std::int64_t low = backwards ? ends[last] : starts[first], high = low;  // [low, high) added so far
        for (std::int64_t q = 0; q <= last - first; ++q) {
            const std::int64_t i = backwards ? last - q : first + q;
            for (; high < ends[i]; ++high)
                for (std::int64_t j = 0; j < d; ++j) columns[j].add(s.X[high * d + j]);
            for (; low > starts[i]; --low)
                for (std::int64_t j = 0; j < d; ++j) columns[j].add(s.X[(low - 1) * d + j]);
            double total = 0.0;
            for (std::int64_t j = 0; j < d; ++j)
                total += absolute_deviation(s.X, d, starts[i], ends[i], j, columns[j].median());
            out[i] = total;
        }
        first = last + 1;
    }
}

// rbf without a table: a lone segment from its pairs; a run of segments of one
// start and growing ends, or of one end and growing starts, adding the pairs
// of each new row. Sums are exact, so every price is the lone segment's to the bit.
void price_kernel_scatter(Signal s, double h, const int *starts, const int *ends, std::int64_t m, double *out) {
    for (std::int64_t first = 0; first < m;) {
        bool backwards = false;
        const std::int64_t last = run_end(starts, ends, first, m, &backwards);
        KernelSum within;
        if (backwards) {
            const std::int64_t b = ends[first];
            std::int64_t low = b;  // rows [low, b) summed so far
            for (std::int64_t q = 0; q <= last - first; ++q) {
                const std::int64_t i = last - q;
                for (; low > starts[i]; --low) within.add_row(s, h, low - 1, low, b);
                out[i] = kernel_scatter(within, b - starts[i]);
            }
        } else {
            const std::int64_t a = starts[first];
            std::int64_t high = a;  // rows [a, high) summed so far
            for (std::int64_t i = first; i <= last; ++i) {
                for (; high < ends[i]; ++high) within.add_row(s, h, high, a, high);
                out[i] = kernel_scatter(within, ends[i] - a);
            }
        }
        first = last + 1;
    }
}

}  // namespace

std::int64_t table_size(int model, std::int64_t n, std::int64_t d, const double *param) {
    if (!known(model) || n < 1 || d < 1) return kInvalid;
    const std::int64_t width = row_width(model, d, param);
    // After the prefix rows, clinear keeps the column means (to centre a segment's ends
    // alike), rank and mahalanobis their metric.
    const std::int64_t extra = model == static_cast<int>(Model::clinear) ? d
                               : model == static_cast<int>(Model::rank) || model == static_cast<int>(Model::mahalanobis)
                                   ? d * d
                                   : 0;
    if (width < 0 || (width > 0 && n + 1 > (std::numeric_limits<std::int64_t>::max() - extra) / width)) return kInvalid;
    if (model == static_cast<int>(Model::normal) && !(param != nullptr && std::isfinite(param[0]) && param[0] >= 0))
        return kInvalid;
    if (model == static_cast<int>(Model::mahalanobis) && !valid_metric_param(param, d)) return kInvalid;
    if (model == static_cast<int>(Model::rbf)) {
        if (!valid_kernel_param(param)) return kInvalid;
        if (!gram_table(param)) return 0;
        return n + 1 > std::numeric_limits<std::int64_t>::max() / (n + 1) ? kInvalid : (n + 1) * (n + 1);
    }
    return (n + 1) * width + extra;
}

Status fill_tables(int model, Signal s, const double *param, double *tables) {
    if (table_size(model, s.n, s.d, param) < 0) return Status::invalid;
    for (std::int64_t i = 0; i < s.n * s.d; ++i)
        if (!std::isfinite(s.X[i])) return Status::invalid;
    const std::int64_t d = s.d, width = row_width(model, d, param);
    if (model == static_cast<int>(Model::rbf)) {
        if (gram_table(param)) fill_gram_prefix(s, param[0], tables);
        return Status::ok;
    }
    if (width == 0) return Status::ok;
    // Centred, the sums cancel less; every cost here is blind to a shift.
    const std::vector<double> means = column_means(s);
    const double *mean = means.data();
    auto centred = [&](std::int64_t t, std::int64_t j) { return s.X[t * d + j] - mean[j]; };
    // The metric costs' scratch, all taken before the first table is written.
    const bool rank = model == static_cast<int>(Model::rank);
    const bool metric_costs = rank || model == static_cast<int>(Model::mahalanobis);
    std::vector<double> eigen_cells(static_cast<std::size_t>(metric_costs ? eigen_scratch(d) : 0));
    std::vector<double> rows = rank ? centred_ranks(s) : std::vector<double>();
    if (metric_costs && !rank && learned_metric(param)) {
        rows.resize(static_cast<std::size_t>(s.n * d));
        for (std::int64_t t = 0; t < s.n; ++t)
            for (std::int64_t j = 0; j < d; ++j) rows[static_cast<std::size_t>(t * d + j)] = centred(t, j);
    }
    switch (static_cast<Model>(model)) {
        case Model::l2:
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                row[d] = 0.0;
                for (std::int64_t j = 0; j < d; ++j) {
                    row[j] = centred(t, j);
                    row[d] += row[j] * row[j];
                }
            });
            break;
        case Model::normal:
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                for (std::int64_t j = 0; j < d; ++j) row[j] = centred(t, j);
                for (std::int64_t r = 0; r < d; ++r)
                    for (std::int64_t c = 0; c < d; ++c) row[d + r * d + c] = row[r] * row[c];
            });
            break;
        case Model::ar: {
            const std::int64_t p = order_of(param), k = p + 2;
            std::vector<double> row_values(static_cast<std::size_t>(k));
            double *z = row_values.data();
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                for (std::int64_t j = 0; j < d; ++j) {
                    // Lags before the start read as the mean: 0 once centred.
                    for (std::int64_t i = 1; i <= p; ++i) z[i - 1] = t - i >= 0 ? centred(t - i, j) : 0.0;
                    z[p] = 1.0;
                    z[p + 1] = centred(t, j);
                    double *block = row + j * k * k;
                    for (std::int64_t r = 0; r < k; ++r)
                        for (std::int64_t c = 0; c < k; ++c) block[r * k + c] = z[r] * z[c];
                }
            });
            break;
        }
        case Model::linear:
            // Not centred: a regression without intercept is not blind to a shift.
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                const double *x = s.X + t * d;
                for (std::int64_t r = 0; r < d; ++r)
                    for (std::int64_t c = 0; c < d; ++c)  // the covariates first, the response last
                        row[r * d + c] = x[(r + 1) % d] * x[(c + 1) % d];
            });
            break;
        case Model::clinear:
            std::copy(means.begin(), means.end(), tables + (s.n + 1) * width);
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                for (std::int64_t j = 0; j < d; ++j) {
                    const double c = centred(t, j);
                    row[3 * j] = c;
                    row[3 * j + 1] = c * c;
                    row[3 * j + 2] = static_cast<double>(t) * c;
                }
            });
            break;
        case Model::rank: {
            double *metric = tables + (s.n + 1) * width;
            covariance(rows.data(), s.n, d, 0, metric);
            pseudo_inverse(metric, d, eigen_cells.data());
            prefix(s.n, width, tables,
                   [&](std::int64_t t, double *row) { std::copy_n(&rows[static_cast<std::size_t>(t * d)], d, row); });
            break;
        }
        case Model::mahalanobis: {
            double *metric = tables + (s.n + 1) * width;
            if (learned_metric(param)) {
                covariance(rows.data(), s.n, d, 1, metric);
                pseudo_inverse(metric, d, eigen_cells.data());
            } else {
                std::copy_n(param + 1, d * d, metric);
                positive_part(metric, d, eigen_cells.data());
            }
            prefix(s.n, width, tables, [&](std::int64_t t, double *row) {
                for (std::int64_t j = 0; j < d; ++j) row[j] = centred(t, j);
                row[d] = quadratic_form(metric, row, d);
            });
            break;
        }
        case Model::l1:
        case Model::rbf: break;  // l1 reads the signal; rbf's table is filled above
    }
    return Status::ok;
}

Status price(int model, Signal s, const double *param, const double *tables, const int *starts, const int *ends,
             std::int64_t m, double *out) {
    if (table_size(model, s.n, s.d, param) < 0 || m < 0) return Status::invalid;
    const std::int64_t least = least_length(model, param);
    std::int64_t longest = 0;
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t a = starts[i], b = ends[i];
        if (a < 0 || b > s.n || b - a < least) return Status::invalid;
        longest = std::max(longest, b - a);
    }
    const std::int64_t d = s.d, width = row_width(model, d, param);
    const std::int64_t p = order_of(param), k = p + 2;
    // All scratch before the first output.
    if (model == static_cast<int>(Model::l1)) {
        const std::int64_t half = longest / 2 + 1;
        std::vector<double> heap_cells(static_cast<std::size_t>(2 * half * d + longest));
        std::vector<RunningMedian> columns;
        columns.reserve(static_cast<std::size_t>(d));
        for (std::int64_t j = 0; j < d; ++j) columns.emplace_back(heap_cells.data() + 2 * half * j, half);
        price_absolute_deviations(s, starts, ends, m, columns.data(), heap_cells.data() + 2 * half * d, out);
        return Status::ok;
    }
    if (model == static_cast<int>(Model::rbf)) {
        if (gram_table(param)) {
            const std::int64_t w = s.n + 1;
            for (std::int64_t i = 0; i < m; ++i) {
                const std::int64_t a = starts[i], b = ends[i];
                const double length = static_cast<double>(b - a);
                const double block = tables[b * w + b] - tables[a * w + b] - tables[b * w + a] + tables[a * w + a];
                out[i] = std::max(length - block / length, 0.0);
            }
        } else {
            price_kernel_scatter(s, param[0], starts, ends, m, out);
        }
        return Status::ok;
    }
    std::vector<double> scratch_block(static_cast<std::size_t>(model == static_cast<int>(Model::ar)        ? k * k
                                                               : model == static_cast<int>(Model::clinear) ? 2 * d
                                                                                                           : d * d));
    double *scratch = scratch_block.data();
    for (std::int64_t i = 0; i < m; ++i) {
        const std::int64_t a = starts[i], b = ends[i];
        const double length = static_cast<double>(b - a);
        const double *ta = tables + a * width, *tb = tables + b * width;
        switch (static_cast<Model>(model)) {
            case Model::l2: out[i] = l2_cost(ta, tb, d, length); break;
            case Model::normal: out[i] = normal_cost(ta, tb, d, length, param[0], scratch); break;
            case Model::ar: {
                double total = 0.0;
                for (std::int64_t j = 0; j < d; ++j) {
                    const double *ma = ta + j * k * k, *mb = tb + j * k * k;
                    for (std::int64_t q = 0; q < k * k; ++q) scratch[q] = mb[q] - ma[q];
                    total += residual_squares(scratch, k);
                }
                out[i] = total;
                break;
            }
            case Model::linear:
                for (std::int64_t q = 0; q < d * d; ++q) scratch[q] = tb[q] - ta[q];
                out[i] = residual_squares(scratch, d);
                break;
            case Model::clinear: {
                // The segment's ends, centred as the tables are.
                const double *mean = tables + (s.n + 1) * width;
                for (std::int64_t j = 0; j < d; ++j) {
                    scratch[j] = s.X[a * d + j] - mean[j];
                    scratch[d + j] = s.X[(b - 1) * d + j] - mean[j];
                }
                out[i] = continuous_linear_cost(ta, tb, scratch, scratch + d, d, a, b - a);
                break;
            }
            case Model::rank: {
                const double *metric = tables + (s.n + 1) * width;
                for (std::int64_t j = 0; j < d; ++j) scratch[j] = (tb[j] - ta[j]) / length;
                out[i] = -length * quadratic_form(metric, scratch, d);
                break;
            }
            case Model::mahalanobis: {
                const double *metric = tables + (s.n + 1) * width;
                for (std::int64_t j = 0; j < d; ++j) scratch[j] = tb[j] - ta[j];
                out[i] = std::max((tb[d] - ta[d]) - quadratic_form(metric, scratch, d) / length, 0.0);
                break;
            }
            case Model::l1:
            case Model::rbf: break;  // priced above
        }
    }
    return Status::ok;
}

bool priced_from_kernel_sums(int model, const double *param) {
    return model == static_cast<int>(Model::rbf) && valid_kernel_param(param) && !gram_table(param);
}

bool sub_additive(int model) {
    switch (static_cast<Model>(model)) {
        case Model::l2:
        case Model::l1:
        case Model::ar:
        case Model::linear:
        case Model::mahalanobis: return true;
        // A log-determinant may fall when segments join; a line held to a segment's
        // ends may fit a part worse than the line of the whole does; rank's bound
        // would rest on its metric being exactly semi-definite after rounding.
        case Model::normal:
        case Model::clinear:
        case Model::rank: return false;
        case Model::rbf: return true;  // l2 in the kernel's feature space
    }
    return false;
}

}  // namespace tavrik::costs
