#include "penalised/functional_pruning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "penalised/growable.h"

namespace tavrik {
namespace penalised {
namespace {

// Starts in order: the first `active` take part in the intervals, the rest
// wait until they are ready. Each carries the sums of its open segment.
struct Functions {
    Growable<Index> start, ready, segments;
    // base is the penalised total before the start, with the penalty for opening a segment there
    // already added; unpenalised is the same total without penalties.
    Growable<double> base, unpenalised, weight, sum, square;
    std::size_t count = 0, active = 0;

    bool reserve(std::size_t n) {
        return start.reserve(n) && ready.reserve(n) && segments.reserve(n) && base.reserve(n) &&
               unpenalised.reserve(n) && weight.reserve(n) && sum.reserve(n) && square.reserve(n);
    }
    void move(std::size_t from, std::size_t to) {
        start[to] = start[from], ready[to] = ready[from], segments[to] = segments[from];
        base[to] = base[from], unpenalised[to] = unpenalised[from];
        weight[to] = weight[from], sum[to] = sum[from], square[to] = square[from];
    }
};

// Consecutive intervals [lo, hi] covering the range, each with its lowest function.
struct Intervals {
    Growable<double> lo, hi;
    Growable<std::size_t> owner;
    std::size_t count = 0;

    bool reserve(std::size_t n) { return lo.reserve(n) && hi.reserve(n) && owner.reserve(n); }
    void push(double a, double b, std::size_t who) {
        // Touching pieces of one owner are joined, so [0, 1] and [1, 2] become [0, 2]. Pieces must
        // arrive from left to right, with room reserved beforehand.
        if (count > 0 && owner[count - 1] == who && hi[count - 1] >= a) {
            if (b > hi[count - 1]) hi[count - 1] = b;
            return;
        }
        lo[count] = a, hi[count] = b, owner[count] = who;
        ++count;
    }
};

class Search {
public:
    Search(const Standardised &x, const Grid &grid, double pen) : x_(x), grid_(grid), pen_(pen) {}

    bool run(Found &found) {
        const Index last = grid_.last();
        if (!found.previous.reset(static_cast<std::size_t>(last) + 1)) return false;
        range();
        if (!add(0, grid_.ready(0), 0.0, 0.0, 0)) return false;
        found.previous[0] = -1;
        Index t = 0;
        for (Index end = 1; end <= last; ++end) {
            double block_weight = 0.0, block_sum = 0.0, block_square = 0.0;
            for (const Index stop = grid_.position(end); t < stop; ++t) {
                const double w = x_.weight(t), v = x_.value(t, 0), wv = w * v;
                block_weight += w;
                block_sum += wv;
                block_square += wv * v;
            }
            for (std::size_t i = 0; i < f_.count; ++i) {
                f_.weight[i] += block_weight;
                f_.sum[i] += block_sum;
                f_.square[i] += block_square;
            }
            while (f_.active < f_.count && f_.ready[f_.active] - TAVRIK_PENALISED_PRUNE_LEAD <= end)
                if (!insert()) return false;

            found.previous[static_cast<std::size_t>(end)] = -1;
            std::size_t usable = f_.active;  // ready ascends with the start
            while (usable > 0 && f_.ready[usable - 1] > end) --usable;
            if (usable == 0) continue;
            if (!values_.reserve(usable) || !costs_.reserve(usable)) return false;
            for (std::size_t i = 0; i < usable; ++i) costs_[i] = f_.square[i] - f_.sum[i] * f_.sum[i] / f_.weight[i];
            const double least = sum_extremes(f_.base.get(), costs_.get(), values_.get(), usable).least;
            const std::size_t pick = choose(values_.get(), f_.segments.get(), usable, least, scale_);
            const double pick_value = values_[pick], pick_cost = costs_[pick];
            const double total = pick_value + pen_;
            const double total_unpenalised = f_.unpenalised[pick] + pick_cost;
            const Index total_segments = f_.segments[pick] + 1;
            found.previous[static_cast<std::size_t>(end)] = static_cast<int>(f_.start[pick]);
            latest_ = total;
            if (end == last) {
                found.cost = total_unpenalised;
                found.segments = total_segments;
                break;
            }
            const Index ready_end = grid_.ready(end);
            if (ready_end <= last && !add(end, ready_end, total, total_unpenalised, total_segments)) return false;
        }
        return true;
    }

private:
    // The signal's range, where every segment mean lies, and the slack's scale.
    void range() {
        const Index n = grid_.position(grid_.last());
        lowest_ = highest_ = x_.value(0, 0);
        for (Index t = 0; t < n; ++t) {
            const double v = x_.value(t, 0);
            lowest_ = std::min(lowest_, v);
            highest_ = std::max(highest_, v);
            scale_ += x_.weight(t) * v * v;
        }
    }

    bool add(Index start, Index ready, double base, double unpenalised, Index segments) {
        if (!f_.reserve(f_.count + 1)) return false;
        const std::size_t i = f_.count++;
        f_.start[i] = start, f_.ready[i] = ready, f_.segments[i] = segments;
        f_.base[i] = base, f_.unpenalised[i] = unpenalised;
        f_.weight[i] = 0.0, f_.sum[i] = 0.0, f_.square[i] = 0.0;
        return true;
    }

    // The next waiting start g takes the pieces of each interval where its
    // owner s loses to it by more than the slack. f_s - f_g is a convex
    // quadratic, so s keeps a whole interval when it keeps both of its ends,
    // which the two values tell without a square root; only an interval that
    // s loses at an end is cut. Starts left without any interval are dropped
    // a batch at a time: until then they lose everywhere and are never picked.
    bool insert() {
        const std::size_t g = f_.active;
        if (!next_->reserve(2 * now_->count + 2)) return false;
        const double slack = kPruneSlack * (scale_ + std::fabs(latest_));
        // The arrays by plain pointers and g's sums in locals: the intervals
        // written cannot be read back as the functions' sums.
        const double *weight = f_.weight.get(), *sum = f_.sum.get(), *square = f_.square.get(), *base = f_.base.get();
        const Index *segments = f_.segments.get();
        const double g_weight = weight[g], g_sum = sum[g], g_square = square[g], g_base = base[g];
        const Index g_segments = segments[g];
        const double *lo_of = now_->lo.get(), *hi_of = now_->hi.get();
        const std::size_t *owner_of = now_->owner.get(), intervals = now_->count;
        next_->count = 0;
        double cursor = lowest_;
        bool lost = false;
        for (std::size_t k = 0; k < intervals; ++k) {
            const std::size_t s = owner_of[k];
            const double dw = weight[s] - g_weight;
            const double ds = sum[s] - g_sum;
            const double dq = square[s] - g_square;
            const double tolerance = segments[s] <= g_segments ? slack : -slack;  // s wins ties or loses them
            const double lo = lo_of[k], hi = hi_of[k];
            const double excess = base[s] - g_base + dq;
            double a = lo, b = hi;
            if (!(excess + lo * (lo * dw - 2.0 * ds) <= tolerance && excess + hi * (hi * dw - 2.0 * ds) <= tolerance)) {
                // f_s - f_g = dW (mu - m)^2 + (base_s + cost of the segment from s to g - base_g):
                // s keeps the interval around m where that stays below its allowance.
                const double inverse = 1.0 / dw;
                const double centre = ds * inverse;
                const double allowance = tolerance + g_base - base[s] - (dq - ds * centre);
                const double half = std::sqrt(std::max(allowance, 0.0) * inverse);
                // Where the sums cannot tell, s keeps all it has; where it loses everywhere, nothing.
                if (dw > 0.0 && std::isfinite(allowance) && std::isfinite(half)) {
                    if (allowance < 0.0) {
                        lost = true;
                        continue;
                    }
                    a = std::max(lo, centre - half);
                    b = std::min(hi, centre + half);
                    if (!(a <= b)) {
                        lost = true;
                        continue;
                    }
                }
            }
            if (a > cursor) next_->push(cursor, a, g);
            next_->push(a, b, s);
            cursor = std::max(cursor, b);
        }
        if (cursor < highest_ || next_->count == 0) next_->push(cursor, highest_, g);
        std::swap(now_, next_);
        ++f_.active;
        if (lost && f_.count >= compact_at_) return compact();
        return true;
    }

    // Drops the active starts that own no interval, keeping the order of the rest.
    bool compact() {
        if (!alive_.reserve(f_.count)) return false;
        for (std::size_t i = 0; i < f_.count; ++i) alive_[i] = i >= f_.active ? 1 : 0;
        for (std::size_t k = 0; k < now_->count; ++k) alive_[now_->owner[k]] = 1;
        std::size_t kept = 0, active = 0;
        for (std::size_t i = 0; i < f_.count; ++i) {
            if (!alive_[i]) continue;
            f_.move(i, kept);
            alive_[i] = kept;  // now the new index
            if (i < f_.active) ++active;
            ++kept;
        }
        for (std::size_t k = 0; k < now_->count; ++k) now_->owner[k] = alive_[now_->owner[k]];
        f_.count = kept;
        f_.active = active;
        compact_at_ = 2 * kept + 8;
        return true;
    }

    const Standardised &x_;
    const Grid &grid_;
    double pen_;
    double lowest_ = 0.0, highest_ = 0.0, scale_ = 0.0, latest_ = 0.0;
    std::size_t compact_at_ = 0;
    Functions f_;
    Intervals first_, second_;
    Intervals *now_ = &first_, *next_ = &second_;
    Growable<double> values_, costs_;
    Growable<std::size_t> alive_;
};

}  // namespace

// False means that a reservation failed, and found may then be only partly filled.
bool functional_search(const Standardised &x, const Grid &grid, double pen, Found &found) {
    return Search(x, grid, pen).run(found);
}

}  // namespace penalised
}  // namespace tavrik
