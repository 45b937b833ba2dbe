// A plain reference for the regimes: the window from the autocorrelation summed
// directly, each window's description by the definition of the discrete
// Fourier transform, and the exact segmentation of the descriptions by a
// dynamic programme over the whole kernel matrix in long double.
#ifndef TAVRIK_TEST_REGIMES_REFERENCE_H
#define TAVRIK_TEST_REGIMES_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace regimes_reference {

// Columns centred and divided by their population standard deviation (unless 0).
inline std::vector<double> standardised(std::vector<double> x, long n, long d) {
    for (long c = 0; c < d; ++c) {
        long double mean = 0, square = 0;
        for (long t = 0; t < n; ++t) mean += x[t * d + c];
        mean /= n;
        for (long t = 0; t < n; ++t) square += (x[t * d + c] - mean) * (x[t * d + c] - mean);
        const long double spread = std::sqrt(square / n);
        for (long t = 0; t < n; ++t)
            x[t * d + c] = static_cast<double>(spread > 0 ? (x[t * d + c] - mean) / spread : x[t * d + c] - mean);
    }
    return x;
}

inline long window(const std::vector<double> &x, long n, long d) {
    const long last = std::min(n / 20, 1000L);
    if (last <= 10) return std::max(2L, last);
    const std::vector<double> z = standardised(x, n, d);
    std::vector<long double> acf(last + 1, 0);
    for (long lag = 0; lag <= last; ++lag)
        for (long c = 0; c < d; ++c)
            for (long t = 0; t + lag < n; ++t)
                acf[lag] += static_cast<long double>(z[t * d + c]) * z[(t + lag) * d + c];
    long lag = 1;
    while (lag < last && acf[lag] >= 0) ++lag;
    long best = 0;
    for (long t = std::max(lag, 10L) + 1; t < last; ++t)
        if (acf[t] > acf[t - 1] && acf[t] >= acf[t + 1] && (best == 0 || acf[t] > acf[best])) best = t;
    return best != 0 ? best : 10;
}

struct Descriptions {
    long window, hop, block, points, width;
    std::vector<double> values;  // points x width, row-major
};

inline Descriptions describe(const std::vector<double> &x, long n, long d, long w) {
    const std::vector<double> z = standardised(x, n, d);
    Descriptions out;
    out.window = w;
    out.hop = std::max(1L, w / 2);
    const long windows = (n - w) / out.hop + 1;
    out.block = (windows + 999) / 1000;
    out.points = (windows + out.block - 1) / out.block;
    const long bins = w / 2;
    out.width = d * (bins + 2);
    out.values.assign(out.points * out.width, 0.0);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (long p = 0; p < out.points; ++p) {
        const long first = p * out.block, last = std::min(windows, first + out.block);
        for (long v = first; v < last; ++v)
            for (long c = 0; c < d; ++c) {
                const long start = v * out.hop;
                long double mean = 0, square = 0;
                for (long t = 0; t < w; ++t) mean += z[(start + t) * d + c];
                mean /= w;
                for (long t = 0; t < w; ++t)
                    square += (z[(start + t) * d + c] - mean) * (z[(start + t) * d + c] - mean);
                double *cell = &out.values[p * out.width + c * (bins + 2)];
                cell[0] += static_cast<double>(mean) / (last - first);
                cell[1] += static_cast<double>(std::sqrt(square / w)) / (last - first);
                for (long k = 1; k <= bins; ++k) {
                    long double re = 0, im = 0;
                    for (long t = 0; t < w; ++t) {
                        const long double angle = 2 * pi * k * t / w;
                        re += (z[(start + t) * d + c] - mean) * std::cos(angle);
                        im -= (z[(start + t) * d + c] - mean) * std::sin(angle);
                    }
                    cell[1 + k] += static_cast<double>(std::log1p(std::sqrt(re * re + im * im))) / (last - first);
                }
            }
    }
    // Per column: its mean and its spread each standardised, its magnitudes
    // centred and divided together by the root of their mean variance.
    for (long c = 0; c < d; ++c)
        for (long group = 0; group < 3; ++group) {
            const long first = c * (bins + 2) + (group == 2 ? 2 : group), count = group == 2 ? bins : 1;
            long double variance = 0;
            for (long k = first; k < first + count; ++k) {
                long double mean = 0, square = 0;
                for (long p = 0; p < out.points; ++p) mean += out.values[p * out.width + k];
                mean /= out.points;
                for (long p = 0; p < out.points; ++p) {
                    out.values[p * out.width + k] -= static_cast<double>(mean);
                    square += static_cast<long double>(out.values[p * out.width + k]) * out.values[p * out.width + k];
                }
                variance += square / out.points;
            }
            const long double spread = count > 0 ? std::sqrt(variance / count) : 0;
            if (spread > 0)
                for (long k = first; k < first + count; ++k)
                    for (long p = 0; p < out.points; ++p)
                        out.values[p * out.width + k] = static_cast<double>(out.values[p * out.width + k] / spread);
        }
    return out;
}

// The within-segment kernel scatter of segments [bounds[i], bounds[i+1]) of the
// descriptions, from prefix sums P of the kernel matrix: sum of k(i, i) less,
// per segment, the sum of its block over its length.
struct Scatter {
    long m;
    std::vector<long double> prefix;           // (m + 1) x (m + 1)
    long double block(long s, long e) const {  // [s, e)
        return prefix[e * (m + 1) + e] - prefix[s * (m + 1) + e] - prefix[e * (m + 1) + s] + prefix[s * (m + 1) + s];
    }
    long double segment(long s, long e) const { return (e - s) - block(s, e) / (e - s); }
};

inline Scatter scatter_of(const Descriptions &f, double bandwidth) {
    Scatter out{f.points, std::vector<long double>((f.points + 1) * (f.points + 1), 0)};
    const long m = f.points;
    for (long i = 0; i < m; ++i)
        for (long j = 0; j < m; ++j) {
            long double distance = 0;
            for (long c = 0; c < f.width; ++c) {
                const long double step = f.values[i * f.width + c] - f.values[j * f.width + c];
                distance += step * step;
            }
            out.prefix[(i + 1) * (m + 1) + j + 1] = std::exp(-distance / bandwidth) + out.prefix[i * (m + 1) + j + 1] +
                                                    out.prefix[(i + 1) * (m + 1) + j] - out.prefix[i * (m + 1) + j];
        }
    return out;
}

// best[r] = the least scatter of the whole in r + 1 segments of >= least points.
inline std::vector<long double> least_scatters(const Scatter &s, long rows, long least) {
    const long m = s.m;
    const long double inf = std::numeric_limits<long double>::infinity();
    std::vector<long double> previous(m + 1, inf), current(m + 1, inf), best;
    for (long e = least; e <= m; ++e) previous[e] = s.segment(0, e);
    best.push_back(previous[m]);
    for (long r = 1; r < rows; ++r) {
        std::fill(current.begin(), current.end(), inf);
        for (long e = (r + 1) * least; e <= m; ++e)
            for (long b = r * least; b + least <= e; ++b)
                current[e] = std::min(current[e], previous[b] + s.segment(b, e));
        best.push_back(current[m]);
        std::swap(previous, current);
    }
    return best;
}

}  // namespace regimes_reference

#endif
