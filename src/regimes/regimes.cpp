/*
 * Cuts a multivariate signal into stretches that behave alike by describing short overlapping
 * windows and segmenting the descriptions instead of the samples. A standardised copy of the
 * signal yields the window length, unless one is given, from its autocovariance; each window then
 * becomes a row of means, spreads and log Fourier magnitudes, averaged in blocks so that at most
 * kMostPoints rows remain. A Gaussian-kernel programme finds the best segmentation for each number
 * of segments, and a penalised log-scatter criterion picks among them. The order matters: features
 * reach their final scale before the bandwidth is taken, and the bandwidth is needed by the
 * programme.
 */
#include "regimes/regimes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <new>
#include <numeric>

#include "dynprog/programme_dispatch.h"
#include "selection/prepare.h"

namespace tavrik {
namespace regimes {
namespace {

constexpr double kPi = 3.14159265358979323846;

// In place, a radix-2 transform of a power-of-two length (sign -1 forward, +1 backward, unscaled).
void fourier_transform(std::vector<std::complex<double>> &a, int sign) {
    // The length must be a power of two. The first loop puts entries in bit-reversed order by
    // counting j upwards from its top bit: for size 8, j runs 4, 2, 6, 1, 5, 3, 7 as i runs 1 to
    // 7. Testing i < j swaps each pair once (1 with 4, 3 with 6); without it the second visit
    // would undo the first.
    const std::size_t size = a.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle = sign * 2.0 * kPi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < size; start += length) {
            std::complex<double> turn(1.0, 0.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[start + k], v = a[start + k + length / 2] * turn;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                turn *= step;
            }
        }
    }
}

// The autocovariances at lags 0..last, summed over the columns of the
// standardised signal z (row-major n x d).
std::vector<double> autocovariance(const double *z, Index n, Index d, Index last) {
    // Padding with zeros to at least 2n keeps the circular correlation from wrapping the signal's
    // end onto its start: n = 1000 gives 2048.
    std::size_t size = 1;
    while (size < static_cast<std::size_t>(2 * n)) size <<= 1;
    std::vector<std::complex<double>> a(size);
    std::vector<double> sums(static_cast<std::size_t>(last + 1), 0.0);
    for (Index c = 0; c < d; ++c) {
        std::fill(a.begin(), a.end(), std::complex<double>(0.0, 0.0));
        for (Index t = 0; t < n; ++t) a[static_cast<std::size_t>(t)] = z[t * d + c];
        fourier_transform(a, -1);
        // The backward transform of the squared magnitudes is the autocorrelation. It stays
        // multiplied by the transform's size, which changes neither the sign nor the order of the
        // lags, all that period_of_standardised reads.
        for (auto &value : a) value = std::norm(value);
        fourier_transform(a, +1);
        for (Index lag = 0; lag <= last; ++lag)
            sums[static_cast<std::size_t>(lag)] += a[static_cast<std::size_t>(lag)].real();
    }
    return sums;
}

Index period_of_standardised(const double *z, Index n, Index d) {
    const Index last = std::min(n / kWindowsAtLeast, kLongestWindow);
    if (last <= kShortestWindow) return std::max<Index>(2, last);
    const std::vector<double> acf = autocovariance(z, n, d, last);
    // The peak around lag 0 is passed first, up to the first negative value; otherwise a smooth
    // signal's slow initial decay could offer a false short period. If no value is negative, lag
    // reaches last, the search below is empty and kShortestWindow is returned.
    Index lag = 1;
    while (lag < last && acf[static_cast<std::size_t>(lag)] >= 0.0) ++lag;
    Index best = 0;
    // Stopping before last keeps t + 1 inside acf.
    for (Index t = std::max(lag, kShortestWindow) + 1; t < last; ++t) {
        const double here = acf[static_cast<std::size_t>(t)];
        // Strict on the left only, so a flat top counts once, at its shorter lag. Longer lags sum
        // fewer products, which favours a period over its multiples.
        const bool peak = here > acf[static_cast<std::size_t>(t - 1)] && here >= acf[static_cast<std::size_t>(t + 1)];
        if (peak && (best == 0 || here > acf[static_cast<std::size_t>(best)])) best = t;
    }
    return best != 0 ? best : kShortestWindow;
}

// Per column of the window starting at `start`: its mean, its spread and
// log(1 + |c_k|) of its Fourier coefficients c_1..c_{w/2} (of the values less
// their mean), added into out. The logarithm keeps the weak harmonics that
// tell one pattern from another from being drowned by the dominant one.
void add_description(const double *z, Index d, Index start, Index w, const std::vector<double> &cosine,
                     const std::vector<double> &sine, std::vector<double> &centred, double *out) {
    const Index bins = w / 2;
    for (Index c = 0; c < d; ++c) {
        double mean = 0.0;
        for (Index t = 0; t < w; ++t) mean += z[(start + t) * d + c];
        mean /= static_cast<double>(w);
        double square = 0.0;
        for (Index t = 0; t < w; ++t) {
            const double value = z[(start + t) * d + c] - mean;
            centred[static_cast<std::size_t>(t)] = value;
            square += value * value;
        }
        // Each column owns bins + 2 cells: mean, spread, then the magnitude for k in cell 1 + k.
        // segment_regimes relies on this layout through per_column.
        double *cell = out + c * (bins + 2);
        cell[0] += mean;
        cell[1] += std::sqrt(square / static_cast<double>(w));
        for (Index k = 1; k <= bins; ++k) {
            double re = 0.0, im = 0.0;
            // phase is k * t modulo w, an index into one turn of the tables. One subtraction is
            // enough because k is at most w / 2: for w = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2,
            // 5.
            Index phase = 0;
            for (Index t = 0; t < w; ++t) {
                re += centred[static_cast<std::size_t>(t)] * cosine[static_cast<std::size_t>(phase)];
                im += centred[static_cast<std::size_t>(t)] * sine[static_cast<std::size_t>(phase)];
                phase += k;
                if (phase >= w) phase -= w;
            }
            cell[1 + k] += std::log1p(std::sqrt(re * re + im * im));
        }
    }
}

// Columns first..first+count-1 each centred, then divided together by the
// root of their mean variance (left centred where it is 0).
void standardise_together(std::vector<double> &f, Index m, Index width, Index first, Index count) {
    double variance = 0.0;
    for (Index c = first; c < first + count; ++c) {
        double mean = 0.0;
        for (Index i = 0; i < m; ++i) mean += f[static_cast<std::size_t>(i * width + c)];
        mean /= static_cast<double>(m);
        double square = 0.0;
        for (Index i = 0; i < m; ++i) {
            double &value = f[static_cast<std::size_t>(i * width + c)];
            value -= mean;
            square += value * value;
        }
        variance += square / static_cast<double>(m);
    }
    // One divisor for the whole group keeps the columns' relative sizes: variances 1 and 3 share
    // the divisor sqrt(2) and become 0.5 and 1.5.
    const double spread = std::sqrt(variance / static_cast<double>(count));
    if (spread > 0.0)
        for (Index c = first; c < first + count; ++c)
            for (Index i = 0; i < m; ++i) f[static_cast<std::size_t>(i * width + c)] /= spread;
}

// The median of a non-empty list (the mean of the middle two when even).
double median_of(std::vector<double> values) {
    const std::size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) return upper;
    // nth_element leaves nothing larger than upper before position half, so the largest there is
    // the lower middle value: 4, 1, 3, 2 gives upper 3, lower 2 and median 2.5.
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half)));
}

}  // namespace

Index dominant_period(const double *x, Index n, Index d) {
    std::vector<double> z(x, x + n * d);
    selection::standardise(z.data(), n, d);
    return period_of_standardised(z.data(), n, d);
}

RegimeTables segment_regimes(const double *x, Index n, Index d, Index window, Index max_rows, int threads) {
    std::vector<double> z(x, x + n * d);
    selection::standardise(z.data(), n, d);
    RegimeTables out;
    // A window given by the caller is used as it is and must not exceed n; only the estimated one
    // is capped here.
    const Index w = window > 0 ? window : std::min(n, period_of_standardised(z.data(), n, d));
    // Windows overlap by about half: n = 100 and w = 10 give hop 5 and 19 windows. Fewer than hop
    // samples at the end may lie in no window.
    const Index hop = std::max<Index>(1, w / 2);
    const Index windows = (n - w) / hop + 1;
    // Rounded up, so that m cannot exceed kMostPoints: two and a half times as many windows as
    // that go in blocks of 3.
    const Index block = (windows + kMostPoints - 1) / kMostPoints;
    const Index m = (windows + block - 1) / block;
    const Index per_column = w / 2 + 2;
    // The programme takes the width as an int, so the product is checked by division before it is
    // formed.
    if (per_column > INT_MAX / d) throw std::bad_alloc();
    const Index width = per_column * d;

    // The descriptions, each the mean of its block's windows.
    std::vector<double> f(static_cast<std::size_t>(m * width), 0.0);
    std::vector<double> cosine(static_cast<std::size_t>(w)), sine(static_cast<std::size_t>(w)),
        centred(static_cast<std::size_t>(w));
    for (Index j = 0; j < w; ++j) {
        const double angle = 2.0 * kPi * static_cast<double>(j) / static_cast<double>(w);
        cosine[static_cast<std::size_t>(j)] = std::cos(angle);
        sine[static_cast<std::size_t>(j)] = std::sin(angle);
    }
    for (Index p = 0; p < m; ++p) {
        const Index first = p * block, last = std::min(windows, first + block);
        double *row = f.data() + p * width;
        for (Index v = first; v < last; ++v) add_description(z.data(), d, v * hop, w, cosine, sine, centred, row);
        // The last block may hold fewer windows, hence the division by its own count.
        for (Index c = 0; c < width; ++c) row[c] /= static_cast<double>(last - first);
    }
    // Swapping with an empty vector releases the signal's copy before the programme's tables are
    // allocated; clear() would keep the memory.
    std::vector<double>().swap(z);
    // The mean and the spread each weigh as one feature; the magnitudes of a
    // column weigh together, so that bins holding only noise are not raised to
    // the weight of the bins where the patterns differ.
    for (Index c = 0; c < d; ++c) {
        standardise_together(f, m, width, c * per_column, 1);
        standardise_together(f, m, width, c * per_column + 1, 1);
        // With w = 1 there are no magnitude columns, and a group of none would divide by zero.
        if (per_column > 2) standardise_together(f, m, width, c * per_column + 2, per_column - 2);
    }

    const Index least = std::min(kLeastPoints, m);
    const Index most = std::max<Index>(1, m / kLeastPoints);
    // More rows may be computed than returned, since the noise estimate below wants up to
    // kNoiseRows fits even when the caller asks for fewer. Neither count exceeds the number of
    // segments of kLeastPoints that fit in m.
    const Index rows = std::min(max_rows, most), computed = std::min(std::max(max_rows, kNoiseRows), most);
    std::vector<int> back(static_cast<std::size_t>(computed * m), -1);
    std::vector<double> cost(static_cast<std::size_t>(computed * m), std::numeric_limits<double>::infinity());
    std::vector<double> diag(static_cast<std::size_t>(m));
    selection::median_heuristic(f.data(), m, width, false, &out.bandwidth);
    out.costs.resize(static_cast<std::size_t>(rows));
    out.criterion.resize(static_cast<std::size_t>(rows));
    // Row r holds r change points, so rows - 1 columns are enough; unused cells stay 0, which no
    // change point takes.
    const Index stride = std::max<Index>(1, rows - 1);
    out.table.assign(static_cast<std::size_t>(rows * stride), 0);
    run_kernel_programme_on_matrix(Kernel::gaussian, f.data(), static_cast<int>(m), static_cast<int>(width),
                                   static_cast<int>(computed), static_cast<int>(least - 1), &out.bandwidth,
                                   {back.data(), cost.data(), diag.data()}, threads);

    const double diagonal = std::accumulate(diag.begin(), diag.end(), 0.0);
    // Keeps the logarithm finite when the scatter is zero or rounds below it: the mean scatter is
    // then taken as the smallest normal double.
    const double floor = static_cast<double>(m) * std::numeric_limits<double>::min();
    const double log_points = std::log(static_cast<double>(m));
    std::vector<double> fit(static_cast<std::size_t>(computed));
    for (Index r = 0; r < computed; ++r) {
        const double scatter = cost[static_cast<std::size_t>(r * m + m - 1)] + diagonal;
        if (r < rows) out.costs[static_cast<std::size_t>(r)] = scatter;
        // The logarithm makes a gain depend on the ratio of scatters, not their scale: with m =
        // 100, halving the scatter lowers the fit by about 69.3.
        fit[static_cast<std::size_t>(r)] =
            static_cast<double>(m) * std::log(std::max(scatter, floor) / static_cast<double>(m));
    }
    out.penalty = kChanceScale * std::pow(static_cast<double>(n), kChanceExponent) * log_points;
    const Index noise_rows = std::min(kNoiseRows, computed);
    // The gains of the later rows stand for what a needless cut earns: 10 rows use r = 5 to 9.
    // With only 2 rows the sole gain would be that of the first change itself, so the estimate is
    // skipped. It can raise the penalty but not lower it.
    if (noise_rows >= 3) {
        std::vector<double> gains;
        for (Index r = 1 + (noise_rows - 1) / 2; r < noise_rows; ++r)
            gains.push_back(fit[static_cast<std::size_t>(r - 1)] - fit[static_cast<std::size_t>(r)]);
        out.penalty = std::max(out.penalty, kSlopeFactor * median_of(gains));
    }
    const Index spacing = block * hop;
    for (Index r = 0; r < rows; ++r) {
        out.criterion[static_cast<std::size_t>(r)] =
            fit[static_cast<std::size_t>(r)] + out.penalty * static_cast<double>(r);
        // The change points of row r, read back from the last segment to the first,
        // each placed midway between the windows on either side of it.
        Index end = m - 1;
        for (Index k = r; k >= 1; --k) {
            // back holds, for k + 1 segments ending at point end, the first point of the last one;
            // the segments before it must end at start - 1.
            const Index start = back[static_cast<std::size_t>(k * m + end)];
            // With block 1, w = 10 and hop 5, start = 4 gives 20 + 2 = 22: the windows on either
            // side cover 15 to 24 and 20 to 29.
            const Index position = start * spacing + (w - hop) / 2;
            out.table[static_cast<std::size_t>(r * stride + k - 1)] = std::min(n - 1, std::max<Index>(1, position));
            end = start - 1;
        }
    }
    // The strict comparison keeps the row with fewer change points on a tie.
    for (Index r = 1; r < rows; ++r)
        if (out.criterion[static_cast<std::size_t>(r)] < out.criterion[static_cast<std::size_t>(out.chosen)])
            out.chosen = r;
    out.window = w;
    out.spacing = spacing;
    out.points = m;
    out.rows = rows;
    return out;
}

}  // namespace regimes
}  // namespace tavrik
