// Stretches of ends at which a least-squares start provably loses, so that
// the search need not weigh it there.
//
// Let start s have its best segmentation end with the segment from tau, and
// a = F(s) - F(tau) - cost(tau, s) (the penalty, up to rounding; for any other
// start tau before s the same holds with a smaller a). At a later
// end u, s with its segment from s to u loses to tau with its segment from
// tau to u by a - G(u), where G(u) = W(tau, s) |D(u)|^2 / (W(s, u) W(tau, u))
// is the gain of cutting tau..u at s, W the weights and D(u) the weighted
// sum of x - m over s..u, m the mean over tau..s. While G stays below a less
// the slack of the inequality rule, s loses by more than rounding.
//
// |D| is bounded over stretches by dyadic blocks of boundaries: each block
// B from b to b + 2^k keeps R(B), a bound on |sum of w (x - mean(B))| over b..u
// for every u in B, built from its halves. Over B, D(u) is D(b) moved a share
// of the way to D(b + 2^k) plus such a sum, so that for every u in B
// |D(u)| <= max(|D(b)|, |D(b + 2^k)|) + R(B). On a segment without change
// R(B) grows like the square root of the block's weight, and a start rests
// for a stretch about as long as its own segment so far: each start is
// weighed at a number of ends that grows with the logarithm of its life, not
// with it. The bounds lean towards weighing (a share far above the rounding
// of prefix sums), so a start rests only where it loses.
#ifndef TAVRIK_PENALISED_RESTING_STARTS_H
#define TAVRIK_PENALISED_RESTING_STARTS_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "penalised/grid.h"
#include "costs/least_squares_costs.h"
#include "runtime/scratch.h"

namespace tavrik {
namespace penalised {

class LeastSquaresRest {
public:
    static constexpr bool kRests = true;

    // false when out of memory.
    bool reset(const costs::LeastSquaresCosts &costs, Index last) {
        costs_ = &costs;
        last_ = last;
        d_ = costs.width();
        if (!spread_.reset(static_cast<std::size_t>(last) + 1) || !mean_.reset(d_) || !block_.reset(d_) ||
            !left_.reset(d_) || !right_.reset(d_))
            return false;
        // Rounding of a difference of prefix sums less weight times a mean
        // (within the values' range, below 1): a share of the largest sum and weight.
        double largest = costs.weight_at(last);
        for (Index j = 0; j <= last; ++j)
            for (std::size_t c = 0; c < d_; ++c) {
                const double size = std::fabs(costs.sums_at(j)[c]);
                largest = size > largest ? size : largest;  // the sums are finite
            }
        rounding_ = 1e-13 * largest * static_cast<double>(d_);
        weight_rounding_ = 1e-13 * costs.weight_at(last);
        single_ = upward(rounding_);
        for (int k = 1; (Index{1} << k) <= last; ++k) {
            const Index size = Index{1} << k, blocks = last / size;
            for (Index j = 0; j < blocks; ++j) {
                // W(L) |mean(L) - mean(B)| = W(R) |mean(R) - mean(B)| = |W(R) sum(L) - W(L) sum(R)| / W(B).
                const Index b = j * size, half = size / 2;
                const double *at_b = costs.sums_at(b), *at_half = costs.sums_at(b + half),
                             *at_q = costs.sums_at(b + size);
                const double left = weight(b, b + half), right = weight(b + half, b + size);
                double gap2 = 0.0;
                for (std::size_t c = 0; c < d_; ++c) {
                    const double v = right * (at_half[c] - at_b[c]) - left * (at_q[c] - at_half[c]);
                    gap2 += v * v;
                }
                const double to_half = std::sqrt(gap2) / (left + right);
                const double from_left = spread(k - 1, 2 * j) + to_half;
                const double from_right = to_half + spread(k - 1, 2 * j + 1) + to_half;
                spread_[slot(k, j)] =
                    upward((from_left > from_right ? from_left : from_right) * (1.0 + kShare) + rounding_);
            }
        }
        return true;
    }

    // The last end, from `end` on, up to which each of the starts s[0] < ... <
    // s[count - 1] (totals best[i]) loses to the earlier start tau by more
    // than the slack at every end; `end` itself when no later one is sure for
    // them all. The argument holds for any earlier tau; a is largest for the
    // one a start's best segmentation ends with. A group shares one
    // walk on the deviations D of its youngest, b: for s in it, D_s(u) is D_b(u)
    // plus the sum of w (x - m_b) over s..b and W(s, u) (m_b - m_s), while the
    // gain divides by W(s, u) >= W(b, u) and multiplies by W(tau, s) <= W(tau, b).
    Index until(const Index *s, const double *best, std::size_t count, Index tau, double best_tau, Index end,
                double slack) const {
        const Index b = s[count - 1], first = s[0];
        double budget = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < count; ++i) {
            const double own = best[i] - best_tau - costs_->cost(tau, s[i]) - slack;
            if (!(own > 0.0)) return end;
            budget = own < budget ? own : budget;
        }
        const double held = weight(tau, b), held_first = weight(tau, first);
        if (!(held_first > weight_rounding_)) return end;
        // m, the mean over tau..b, and the prefix sums less their weight times m
        // at b and at the block's start: D(p) and each block's drift are their differences.
        mean_of(tau, b, mean_.get());
        off_mean(b, left_.get());
        // Each weight less or more its rounding, whichever makes the test harder;
        // a mean over tau..s is off the true one by at most rounding_ / W(tau, s) in each column.
        const double ratio = budget / (held + weight_rounding_);
        double mean_error = rounding_ / (held_first - weight_rounding_), rounding = 3.0 * rounding_;
        double since_b_to_s = 0.0;  // the largest |sum of w (x - m) over s..b|
        if (count > 1) {
            const double own_error = mean_error;
            for (std::size_t i = 0; i + 1 < count; ++i) {
                off_mean(s[i], block_.get());
                const double apart = distance(left_.get(), block_.get());
                mean_of(tau, s[i], right_.get());
                const double off = distance(mean_.get(), right_.get()) + own_error;
                // NaN (sums that cannot tell) makes the group's test fail, as it should.
                since_b_to_s = !(apart <= since_b_to_s) ? apart : since_b_to_s;
                mean_error = !(off <= mean_error) ? off : mean_error;
            }
            rounding += 2.0 * rounding_;
        }
        double from_s = 0.0;  // |D(p)|
        return walk(end, end - b, [&](Index p, Index q, int k, const double *at_p, const double *at_q) {
            if (p == end) from_s = distance(at_p, left_.get());
            // Over the block D moves along the chord from D(p) to D(q), straying from it by at most R(B).
            const double to_q = distance(at_q, left_.get());
            const double since_s = weight(b, p) - weight_rounding_, since_tau = weight(tau, p) - weight_rounding_;
            const double bound = ((from_s > to_q ? from_s : to_q) + spread(k, p >> k) + since_b_to_s +
                                  (weight(first, q) + weight_rounding_) * mean_error) *
                                     (1.0 + kShare) +
                                 rounding;
            if (!(since_s > 0.0 && bound * bound < ratio * since_s * since_tau)) return false;
            from_s = to_q;
            return true;
        });
    }

    // The last end, from `end` on, up to which start s (total best_s) loses
    // by more than the slack to a later start r (total best_r) that may end a
    // segment at `end`; `end` itself when no later one is sure. At u, s with
    // its segment from s to u is behind r with its segment from r to u by
    // best_s + cost(s, r) - best_r + G(u), G(u) = W(s, r) |H(u)|^2 / (W(s, u)
    // W(r, u)) the gain of cutting s..u at r, H(u) the weighted sum of x - m
    // over r..u, m the mean over s..r. Over a block H lies within R(B) of the
    // chord from H(p) to H(q), so |H| is at least the chord's distance from 0
    // less R(B), and the weights' factor is least at the block's end.
    Index until_behind(Index s, double best_s, Index r, double best_r, Index end, double slack) const {
        const double need = slack - (best_s + costs_->cost(s, r) - best_r);
        const double held = weight(s, r);
        if (!(held > weight_rounding_) || !std::isfinite(need)) return end;
        if (need < 0.0) return last_;  // behind already, and G never falls below 0
        mean_of(s, r, mean_.get());
        off_mean(r, left_.get());
        const double mean_error = rounding_ / (held - weight_rounding_);
        const double low_held = (held - weight_rounding_) * (1.0 - kShare);
        return walk(end, end - s, [&](Index p, Index q, int k, const double *at_p, const double *at_q) {
            // The point of the chord from H(p) to H(q) nearest 0.
            double along = 0.0, length2 = 0.0;
            for (std::size_t c = 0; c < d_; ++c) {
                const double from = at_p[c] - left_[c], step = at_q[c] - at_p[c];
                along -= from * step;
                length2 += step * step;
            }
            const double share = along / length2;
            const double t = !(length2 > 0.0) || !(share > 0.0) ? 0.0 : share < 1.0 ? share : 1.0;
            double nearest2 = 0.0;
            for (std::size_t c = 0; c < d_; ++c) {
                const double v = (at_p[c] - left_[c]) + t * (at_q[c] - at_p[c]);
                nearest2 += v * v;
            }
            const double low = std::sqrt(nearest2) * (1.0 - kShare) -
                               ((weight(r, q) + weight_rounding_) * mean_error + spread(k, p >> k)) * (1.0 + kShare) -
                               3.0 * rounding_;
            return low > 0.0 &&
                   low_held * low * low > need * (weight(s, q) + weight_rounding_) * (weight(r, q) + weight_rounding_);
        });
    }

private:
    static constexpr double kShare = 1e-9;
    static constexpr Index kLongestRest = 16;

    // A walk over the ends after `end`, block by block: the largest block from
    // p that is aligned, within the signal and no longer than the blocks so
    // far allow (at first the start's age) is taken when holds(p, q, k, at p,
    // at q) says the start surely loses over it (the prefix sums off mean_
    // at its ends), halved when not; the walk stops when no shorter block
    // holds or the rest is already kLongestRest times the age: waking a start
    // costs more than a walk's steps. A rest ends one end before the last
    // block's end, so that the next walk begins at a large block.
    template <class Holds>
    Index walk(Index end, Index age, Holds holds) const {
        off_mean(end, block_.get());
        double *at_p = block_.get(), *at_q = right_.get();
        Index p = end;
        int k = 63 - __builtin_clzll(static_cast<unsigned long long>(age));
        while (p < last_) {
            const int aligned = __builtin_ctzll(static_cast<unsigned long long>(p));
            const int room = 63 - __builtin_clzll(static_cast<unsigned long long>(last_ - p));
            if (k > aligned) k = aligned;
            if (k > room) k = room;
            const Index q = p + (Index{1} << k);
            off_mean(q, at_q);
            if (holds(p, q, k, at_p, at_q)) {
                p = q;
                std::swap(at_p, at_q);
                ++k;
            } else if (k == 0 || p - end >= kLongestRest * age) {
                break;
            } else {
                --k;
            }
        }
        return p > end + 1 ? p - 1 : end;
    }

    // The prefix sums at boundary j less their weight times mean_.
    void off_mean(Index j, double *out) const {
        const double *at = costs_->sums_at(j);
        const double w = costs_->weight_at(j);
        for (std::size_t c = 0; c < d_; ++c) out[c] = at[c] - w * mean_[c];
    }
    double weight(Index a, Index b) const { return costs_->weight_at(b) - costs_->weight_at(a); }
    void mean_of(Index a, Index b, double *out) const {
        const double w = weight(a, b);
        const double *at_a = costs_->sums_at(a), *at_b = costs_->sums_at(b);
        for (std::size_t c = 0; c < d_; ++c) out[c] = (at_b[c] - at_a[c]) / w;
    }
    double distance(const double *x, const double *y) const {
        double sum = 0.0;
        for (std::size_t c = 0; c < d_; ++c) sum += (x[c] - y[c]) * (x[c] - y[c]);
        return std::sqrt(sum);
    }
    // Blocks of one observation hold the rounding alone. The others lie in
    // order of their middles, (2j + 1) 2^(k-1) - 1 for block j of 2^k, so that
    // the blocks a walk meets near one end share pages: one float a boundary.
    static std::size_t slot(int k, Index j) { return static_cast<std::size_t>(((2 * j + 1) << (k - 1)) - 1); }
    double spread(int k, Index j) const { return k == 0 ? single_ : spread_[slot(k, j)]; }
    // The bounds are kept in floats, rounded up: half the memory, still bounds.
    static float upward(double v) {
        const float f = static_cast<float>(v);
        return static_cast<double>(f) >= v ? f : std::nextafter(f, std::numeric_limits<float>::infinity());
    }

    const costs::LeastSquaresCosts *costs_ = nullptr;
    Index last_ = 0;
    std::size_t d_ = 0;
    double rounding_ = 0.0, weight_rounding_ = 0.0;
    float single_ = 0.0F;
    ScratchArray<float> spread_;
    ScratchArray<double> mean_, block_, left_, right_;
};

}  // namespace penalised
}  // namespace tavrik

#endif
