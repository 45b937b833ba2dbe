#include "selection/noise.h"

#include <algorithm>
#include <cmath>

#include "kernels/kernel_formulas.h"
#include "kernels/kernel_parameter.h"
#include "runtime/numpy_sums.h"
#include "selection/evenly_spaced.h"
#include "selection/prepare.h"

namespace tavrik {
namespace selection {
namespace {

// 0 = b_0 < b_1 < ... < b_S = n: the segments between the change points.
std::vector<Index> segment_bounds(Index n, const Index *change_points, Index count) {
    std::vector<Index> bounds;
    bounds.reserve(static_cast<std::size_t>(count) + 2);
    bounds.push_back(0);
    bounds.insert(bounds.end(), change_points, change_points + count);
    bounds.push_back(n);
    return bounds;
}

Index segment_count(const std::vector<Index> &bounds) { return static_cast<Index>(bounds.size()) - 1; }

// k(x, y) of one of the four kernels, by code.
struct Kernel {
    int code;
    const double *param;
    int d;
    double operator()(const double *x, const double *y) const {
        switch (code) {
            case 1: return gaussian_kernel(x, y, d, param[0]);
            case 2: return gaussian_sum_kernel(x, y, d, param);
            case 3: return energy_kernel(x, y, d, param[0]);
            default: return linear_kernel(x, y, d);
        }
    }
};

// The segments' mean kernel values that the centred products of lags up to
// `lag` meet, without an n x segments matrix: R(t, s) = mean over the
// reference observations j of segment s of k(x_t, x_j), for the segments s
// within `lag` of t's own segment (its band), and M(s, s') = mean over t in
// s of R(t, s') for s' in s's band.
class MeanKernels {
public:
    MeanKernels(const double *x, Index n, Index d, const Kernel &kernel, const std::vector<Index> &bounds, Index lag)
        : bounds_(bounds.data()), segments_(segment_count(bounds)) {
        const Index S = segments_;
        owner_.resize(static_cast<std::size_t>(n));
        low_.resize(static_cast<std::size_t>(S));
        width_.resize(static_cast<std::size_t>(S));
        base_.assign(static_cast<std::size_t>(S) + 1, 0);
        mean_base_.assign(static_cast<std::size_t>(S) + 1, 0);
        Index *owner = owner_.data(), *low = low_.data(), *width = width_.data();
        Index *base = base_.data(), *mean_base = mean_base_.data();
        for (Index s = 0; s < S; ++s) std::fill(owner + bounds_[s], owner + bounds_[s + 1], s);
        for (Index s = 0; s < S; ++s) {
            low[s] = owner[std::max<Index>(0, bounds_[s] - lag)];
            width[s] = owner[std::min(n - 1, bounds_[s + 1] - 1 + lag)] - low[s] + 1;
            base[s + 1] = base[s] + (bounds_[s + 1] - bounds_[s]) * width[s];
            mean_base[s + 1] = mean_base[s] + width[s];
        }
        rows_.resize(static_cast<std::size_t>(base[S]));
        means_.assign(static_cast<std::size_t>(mean_base[S]), 0.0);
        if (kernel.code == 0)
            fill_exact_rows(x, n, d, kernel);
        else
            fill_sampled_rows(x, n, d, kernel);
        // numpy's means over the rows of the n x segments matrix: pairwise down
        // its one column, or row after row.
        for (Index s = 0; s < S; ++s) {
            double *mean = means_.data() + mean_base[s];
            const Index first = bounds_[s], length = bounds_[s + 1] - first;
            if (S == 1)
                mean[0] = 0.0 + pairwise_sum([&](Index t) { return rows_.data()[row_start(first + t)]; }, 0, length);
            else
                for (Index t = first; t < first + length; ++t) {
                    const double *row = rows_.data() + row_start(t);
                    for (Index j = 0; j < width[s]; ++j) mean[j] += row[j];
                }
            for (Index j = 0; j < width[s]; ++j) mean[j] /= static_cast<double>(length);
        }
    }

    Index segment_of(Index t) const { return owner_.data()[t]; }
    // R(t, s) and M(s, other).
    double mean_kernel(Index t, Index s) const { return rows_.data()[row_start(t) + s - low_.data()[segment_of(t)]]; }
    double block_mean(Index s, Index other) const {
        return means_.data()[mean_base_.data()[s] + other - low_.data()[s]];
    }

private:
    Index row_start(Index t) const {
        const Index s = segment_of(t);
        return base_.data()[s] + (t - bounds_[s]) * width_.data()[s];
    }

    // The linear kernel's means are exact: R(t, s) = <x_t, mean of s>.
    void fill_exact_rows(const double *x, Index n, Index d, const Kernel &kernel) {
        std::vector<double> segment_means(static_cast<std::size_t>(segments_ * d), 0.0);
        for (Index s = 0; s < segments_; ++s) {
            double *mean = segment_means.data() + s * d;
            const double *segment = x + bounds_[s] * d;
            const Index length = bounds_[s + 1] - bounds_[s];
            column_sums([&](Index t, Index k) { return segment[t * d + k]; }, length, d, mean);
            for (Index k = 0; k < d; ++k) mean[k] /= static_cast<double>(length);
        }
        for (Index t = 0; t < n; ++t) {
            const Index s = segment_of(t);
            double *row = rows_.data() + row_start(t);
            for (Index j = 0; j < width_.data()[s]; ++j)
                row[j] = kernel(x + t * d, segment_means.data() + (low_.data()[s] + j) * d);
        }
    }

    // Each segment's mean over at most kReferenceSample / segments of its
    // observations, evenly spaced: their sum (pairwise, as accurate as numpy's
    // matrix product of the kernel values and their shares) over their count.
    void fill_sampled_rows(const double *x, Index n, Index d, const Kernel &kernel) {
        const Index most = std::max<Index>(1, kReferenceSample / segments_);
        std::vector<Index> reference;
        std::vector<Index> first_of(static_cast<std::size_t>(segments_) + 1, 0);
        Index *first = first_of.data();
        for (Index s = 0; s < segments_; ++s) {
            evenly_spaced(bounds_[s], bounds_[s + 1], most, reference);
            first[s + 1] = static_cast<Index>(reference.size());
        }
        for (Index t = 0; t < n; ++t) {
            const Index s = segment_of(t);
            double *row = rows_.data() + row_start(t);
            for (Index j = 0; j < width_.data()[s]; ++j) {
                const Index other = low_.data()[s] + j, count = first[other + 1] - first[other];
                const auto value = [&](Index r) { return kernel(x + t * d, x + reference.data()[r] * d); };
                row[j] = pairwise_sum(value, first[other], count) / static_cast<double>(count);
            }
        }
    }

    const Index *bounds_;
    Index segments_;
    std::vector<Index> owner_, low_, width_, base_, mean_base_;
    std::vector<double> rows_, means_;
};

// gamma[h] = (1/n) sum_t <phi(x_t) - mu(t), phi(x_t+h) - mu(t+h)>, h = 0..max_lag, mu(t)
// the mean embedding of t's segment: the feature-space autocovariances of
// the residuals of the segmentation.
std::vector<double> lagged_centred_products(const double *x, Index n, Index d, const Kernel &kernel,
                                            const std::vector<Index> &bounds, Index max_lag) {
    const Index lag = std::min(max_lag, n - 1);
    const MeanKernels means(x, n, d, kernel, bounds, lag);
    std::vector<double> gamma(static_cast<std::size_t>(max_lag) + 1, 0.0);
    for (Index h = 0; h <= lag; ++h) {
        const auto product = [&](Index t) {
            const Index u = t + h, own = means.segment_of(t), other = means.segment_of(u);
            return kernel(x + t * d, x + u * d) - means.mean_kernel(t, other) - means.mean_kernel(u, own) +
                   means.block_mean(own, other);
        };
        gamma[static_cast<std::size_t>(h)] = (0.0 + pairwise_sum(product, 0, n - h)) / static_cast<double>(n);
    }
    return gamma;
}

// Median of a chi-square with d degrees of freedom (Wilson-Hilferty beyond d = 2; exact enough).
double chi_square_median(Index d) {
    if (d == 1) return 0.45493642311957283;
    if (d == 2) return 2.0 * std::log(2.0);
    const auto dims = static_cast<double>(d);
    return dims * std::pow(1.0 - 2.0 / (9.0 * dims), 3.0);
}

// The median of |phi(x_t+1) - phi(x_t)|^2 / 2, made consistent for
// independent Gaussian noise of equal variance in every dimension.
double difference_variance(const double *x, Index n, Index d, const Kernel &kernel) {
    std::vector<double> half(static_cast<std::size_t>(n - 1));
    for (Index t = 0; t + 1 < n; ++t) {
        const double *a = x + (t + 1) * d, *b = x + t * d;
        half[static_cast<std::size_t>(t)] = (kernel(a, a) + kernel(b, b) - 2.0 * kernel(a, b)) / 2.0;
    }
    const std::size_t middle = half.size() / 2;
    std::nth_element(half.begin(), half.begin() + static_cast<std::ptrdiff_t>(middle), half.end());
    double median = half[middle];
    if (half.size() % 2 == 0) {
        const double below = *std::max_element(half.begin(), half.begin() + static_cast<std::ptrdiff_t>(middle));
        median = (below + median) / 2.0;
    }
    return median * static_cast<double>(d) / chi_square_median(d);
}

// The long-run variance of the residuals around each segment's mean or line.
double residual_variance(const double *x, Index n, Index d, const std::vector<Index> &bounds, Around around) {
    const std::vector<double> residuals = segment_residuals(x, n, d, bounds, around);
    return long_run_variance(residual_autocovariances(residuals.data(), n, d, newey_west_lag(n)), bounds, around);
}

}  // namespace

Index newey_west_lag(Index n) {
    return static_cast<Index>(std::floor(4.0 * std::pow(static_cast<double>(n) / 100.0, 2.0 / 9.0)));
}

std::vector<double> bartlett_weights(Index lag) {
    std::vector<double> weights(static_cast<std::size_t>(lag));
    for (Index h = 1; h <= lag; ++h)
        weights[static_cast<std::size_t>(h - 1)] = 1.0 - static_cast<double>(h) / static_cast<double>(lag + 1);
    return weights;
}

std::vector<double> residual_autocovariances(const double *residuals, Index n, Index d, Index max_lag) {
    std::vector<double> gamma(static_cast<std::size_t>(max_lag) + 1, 0.0);
    // numpy's sum of the products of the rows h apart, as one contiguous run.
    for (Index h = 0; h <= std::min(max_lag, n - 1); ++h) {
        const double *later = residuals + h * d;
        const double sum = 0.0 + pairwise_sum([&](Index i) { return later[i] * residuals[i]; }, 0, (n - h) * d);
        gamma[static_cast<std::size_t>(h)] = sum / static_cast<double>(n);
    }
    return gamma;
}

std::vector<double> segment_residuals(const double *x, Index n, Index d, const std::vector<Index> &bounds,
                                      Around around) {
    std::vector<double> residual_values(static_cast<std::size_t>(n * d));
    std::vector<double> mean_values(static_cast<std::size_t>(d)), slope_values(static_cast<std::size_t>(d));
    double *residuals = residual_values.data(), *mean = mean_values.data(), *slope = slope_values.data();
    for (Index s = 0; s < segment_count(bounds); ++s) {
        const Index start = bounds.data()[s], stop = bounds.data()[s + 1], m = stop - start;
        const double *segment = x + start * d;
        column_sums([&](Index t, Index k) { return segment[t * d + k]; }, m, d, mean);
        for (Index k = 0; k < d; ++k) mean[k] /= static_cast<double>(m);
        for (Index t = start; t < stop; ++t)
            for (Index k = 0; k < d; ++k) residuals[t * d + k] = x[t * d + k] - mean[k];
        if (around == Around::means) continue;
        // Time centred on the segment's middle (exact: half-integers).
        const double middle = static_cast<double>(m - 1) / 2.0;
        const auto time = [&](Index t) { return static_cast<double>(t) - middle; };
        const double spread = 0.0 + pairwise_sum([&](Index t) { return time(t) * time(t); }, 0, m);
        if (!(spread > 0.0)) continue;
        double *centred = residuals + start * d;
        column_sums([&](Index t, Index k) { return time(t) * centred[t * d + k]; }, m, d, slope);
        for (Index k = 0; k < d; ++k) slope[k] /= spread;
        for (Index t = 0; t < m; ++t)
            for (Index k = 0; k < d; ++k) centred[t * d + k] -= time(t) * slope[k];
    }
    return residual_values;
}

double independent_noise_share(const std::vector<Index> &bounds, const std::vector<double> &weights, Around around) {
    // The residual-maker I - H of each segment: H's entries are 1/m (means)
    // plus, for the lines, time_t time_u / spread, whose sums along the h-th
    // diagonal have the closed form p (p^2 - 1 - 3 h^2) / 12 (p = m - h) over
    // the spread m (m^2 - 1) / 12. Pairs across segments add nothing.
    const auto lag = static_cast<Index>(weights.size());
    double total = 0.0;
    for (Index s = 0; s < segment_count(bounds); ++s) {
        const Index m = bounds.data()[s + 1] - bounds.data()[s];
        const double spread = static_cast<double>(m) * static_cast<double>(m * m - 1);
        for (Index h = 0; h <= std::min(lag, m - 1); ++h) {
            const Index p = m - h;
            double fitted = static_cast<double>(p) / static_cast<double>(m);
            if (around == Around::lines && spread > 0.0)
                fitted += static_cast<double>(p) * static_cast<double>(p * p - 1 - 3 * h * h) / spread;
            total +=
                h == 0 ? static_cast<double>(m) - fitted : -2.0 * weights[static_cast<std::size_t>(h - 1)] * fitted;
        }
    }
    return total / static_cast<double>(bounds.back());
}

double long_run_variance(const std::vector<double> &gamma, const std::vector<Index> &bounds, Around around) {
    const std::vector<double> weights = bartlett_weights(static_cast<Index>(gamma.size()) - 1);
    const double share = independent_noise_share(bounds, weights, around);
    if (share <= 0.0) return 0.0;  // every segment fitted exactly: nothing is left to measure the noise by
    double windowed = 0.0;
    for (std::size_t h = 0; h < weights.size(); ++h) windowed += weights[h] * gamma[h + 1];
    return std::max(0.0, gamma[0] + 2.0 * windowed) / share;
}

double noise_variance(const double *x, Index n, Index d, int kernel, const double *param, Estimate estimate,
                      const Index *change_points, Index count, Around around) {
    if (n < 2) return 0.0;
    const Kernel k{kernel, param, static_cast<int>(d)};
    if (estimate == Estimate::differences) return difference_variance(x, n, d, k);
    const std::vector<Index> bounds = segment_bounds(n, change_points, count);
    if (around == Around::lines) return residual_variance(x, n, d, bounds, around);
    return long_run_variance(lagged_centred_products(x, n, d, k, bounds, newey_west_lag(n)), bounds, around);
}

double least_squares_variance(const double *x, Index n, Index d, const Index *change_points, Index count,
                              Around around) {
    if (n < 2) return 0.0;
    return residual_variance(x, n, d, segment_bounds(n, change_points, count), around);
}

double schwarz_penalty(double variance, Index n, Index d) {
    return static_cast<double>(d + 1) * variance / static_cast<double>(d) *
           std::log(static_cast<double>(std::max<Index>(n, 2)));
}

bool noise_arguments_valid(const double *x, Index n, Index d, int kernel, const double *param, const int *change_points,
                           Index count, Around around) {
    if (count < 0 || count > n - 1) return false;
    if (around == Around::lines && kernel != 0) return false;
    if (kernel != 0 && param == nullptr) return false;
    if (!valid_kernel_parameter(kernel, param, d)) return false;
    if (count > 0 && change_points == nullptr) return false;
    for (Index i = 0; i < count; ++i) {
        const Index point = change_points[i], previous = i == 0 ? 0 : change_points[i - 1];
        if (point <= previous || point > n - 1) return false;
    }
    return valid_signal(x, n, d);
}

}  // namespace selection
}  // namespace tavrik
