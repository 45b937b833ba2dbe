// Long signals: an exact programme over every end costs O(K n^2), so the
// ends are first narrowed to the cuts of greedy binary segmentation (O(n d)
// per level of splitting), the programme runs over those m ends (O(m^2 (d +
// K))), and each change point it keeps is then placed exactly within
// `radius` observations, its neighbours held, until none moves. Segment
// costs come from prefix sums, O(d) each, so the scratch is O(n d + K m).
#include "candidates/candidate_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>
#include <vector>

namespace tavrik {
namespace candidates {
namespace {

using Index = std::ptrdiff_t;

// Passes of the refinement at most.
constexpr int kRefinePasses = 8;

// A sum carried in two doubles, hi + lo, hi the sum rounded: prefix sums
// over a million observations keep every bit a segment's difference needs.
struct Wide {
    double hi = 0.0, lo = 0.0;
};

// a + b exactly, as a rounded sum and its error (both of any magnitude).
Wide two_sum(double a, double b) {
    const double sum = a + b;
    const double b_part = sum - a;
    return {sum, (a - (sum - b_part)) + (b - b_part)};
}

Wide plus(Wide a, double b) {
    const Wide sum = two_sum(a.hi, b);
    return two_sum(sum.hi, sum.lo + a.lo);
}

Wide minus(Wide a, Wide b) {
    const Wide high = two_sum(a.hi, -b.hi);
    return two_sum(high.hi, high.lo + (a.lo - b.lo));
}

// a * b exactly (Dekker's splitting; no fused multiply-add assumed).
Wide two_product(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const auto split = [](double v) {
        const double scaled = kSplitter * v;
        const double high = scaled - (scaled - v);
        return Wide{high, v - high};
    };
    const double product = a * b;
    const Wide x = split(a), y = split(b);
    return {product, ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// a - c * b for a double c.
Wide minus_scaled(Wide a, double c, Wide b) {
    const Wide product = two_product(c, b.hi);
    return minus(a, plus(product, c * b.lo));
}

// Least-squares cost of any segment [s, e) from prefix sums of the values,
// of time times the values and of squared norms. The sums are kept in two
// doubles: on a long trend the residual is a tiny part of the sums it is
// taken from (a millionth of a millionth of them on 10^6 observations of a
// scaled trend), and prefix sums in one double would lose it to rounding.
class PrefixCosts {
public:
    explicit PrefixCosts(const Problem &p)
        : d_(static_cast<Index>(p.d)), lines_(p.model == static_cast<int>(Model::lines)) {
        const Index n = p.n;
        const auto rows = static_cast<std::size_t>(n + 1);
        const auto cells = rows * static_cast<std::size_t>(d_);
        sums_.assign(cells, Wide{});
        squares_.assign(rows, Wide{});
        if (lines_) timed_.assign(cells, Wide{});
        for (Index t = 0; t < n; ++t) {
            const double *x = p.X + t * d_;
            Wide square = squares_[static_cast<std::size_t>(t)];
            for (Index c = 0; c < d_; ++c) {
                sums_[at(t + 1, c)] = plus(sums_[at(t, c)], x[c]);
                if (lines_) {
                    const Wide timed = two_product(static_cast<double>(t), x[c]);
                    timed_[at(t + 1, c)] = plus(plus(timed_[at(t, c)], timed.hi), timed.lo);
                }
                const Wide squared = two_product(x[c], x[c]);
                square = plus(plus(square, squared.hi), squared.lo);
            }
            squares_[static_cast<std::size_t>(t + 1)] = square;
        }
    }

    // The cost from every bit of the sums: for the programme and the refinement.
    double operator()(Index s, Index e) const { return evaluate<true>(s, e); }

    // The cost with time times the values about their mean time in one
    // double, where it nearly cancels: within rounding of the exact cost,
    // enough to rank the cuts binary segmentation proposes, in less time.
    double rough(Index s, Index e) const { return evaluate<false>(s, e); }

private:
    // A segment's sum to within rounding of itself: the two parts'
    // differences are each exact or within rounding of their own size.
    static double between(const Wide &to, const Wide &from) { return (to.hi - from.hi) + (to.lo - from.lo); }

    template <bool kExact>
    double evaluate(Index s, Index e) const {
        const double length = static_cast<double>(e - s);
        double cost = between(squares_[static_cast<std::size_t>(e)], squares_[static_cast<std::size_t>(s)]);
        // Time in closed form: its mean over [s, e) and its spread about it.
        const double time_mean = static_cast<double>(s + e - 1) / 2.0;
        const double time_spread = length * (length * length - 1.0) / 12.0;
        for (Index c = 0; c < d_; ++c) {
            const Wide &sums_to = sums_[at(e, c)], &sums_from = sums_[at(s, c)];
            const double sum = between(sums_to, sums_from);
            cost -= sum * sum / length;
            if (lines_ && time_spread > 0.0) {
                // The sum of time times the values about the mean time: on a long
                // trend it is a small part of both terms it is the difference of.
                double covariance;
                if (kExact) {
                    const Wide timed = minus(timed_[at(e, c)], timed_[at(s, c)]);
                    const Wide co = minus_scaled(timed, time_mean, minus(sums_to, sums_from));
                    covariance = co.hi + co.lo;
                } else {
                    covariance = between(timed_[at(e, c)], timed_[at(s, c)]) - time_mean * sum;
                }
                cost -= covariance * covariance / time_spread;
            }
        }
        return cost;
    }

    std::size_t at(Index t, Index c) const { return static_cast<std::size_t>(t * d_ + c); }

    Index d_;
    bool lines_;
    std::vector<Wide> sums_, timed_, squares_;
};

class Reporter {
public:
    explicit Reporter(const Control &control) : control_(control) {}
    bool cancelled() const {
        return control_.cancel != nullptr && __atomic_load_n(control_.cancel, __ATOMIC_RELAXED) != 0;
    }
    // Progress at `done` of `total` through the phase [from, to) of kProgressDone.
    void at(double from, double to, double done, double total) const {
        if (control_.progress == nullptr) return;
        const double phase = total > 0 ? from + (to - from) * std::min(1.0, done / total) : to;
        const double share = control_.from + (control_.to - control_.from) * phase;
        __atomic_store_n(control_.progress, static_cast<long long>(share * static_cast<double>(kProgressDone)),
                         __ATOMIC_RELAXED);
    }

private:
    Control control_;
};

struct Split {
    Index start, stop, at;
    double gain;
};

// The cut of [s, e) that lowers the cost most with both parts at least
// min_size long, the earliest among equals; gain 0 when none lowers it.
Split best_split(const PrefixCosts &cost, Index s, Index e, Index min_size) {
    Split best{s, e, -1, 0.0};
    const double whole = cost.rough(s, e);
    for (Index p = s + min_size; p + min_size <= e; ++p) {
        const double gain = whole - cost.rough(s, p) - cost.rough(p, e);
        if (gain > best.gain) {
            best.gain = gain;
            best.at = p;
        }
    }
    return best;
}

// Up to max_candidates cuts of greedy binary segmentation, ascending; false
// when cancelled.
bool propose(const Problem &p, const PrefixCosts &cost, const Reporter &report, std::vector<Index> &cuts) {
    std::vector<Split> open{best_split(cost, 0, p.n, p.min_size)};
    cuts.reserve(static_cast<std::size_t>(std::min(p.max_candidates, p.n)));
    while (static_cast<Index>(cuts.size()) < p.max_candidates) {
        if (report.cancelled()) return false;
        auto chosen =
            std::max_element(open.begin(), open.end(), [](const Split &a, const Split &b) { return a.gain < b.gain; });
        if (chosen == open.end() || !(chosen->gain > 0.0)) break;
        const Split taken = *chosen;
        cuts.push_back(taken.at);
        *chosen = best_split(cost, taken.start, taken.at, p.min_size);
        open.push_back(best_split(cost, taken.at, taken.stop, p.min_size));
        report.at(0.0, 0.4, static_cast<double>(cuts.size()), p.max_candidates);
    }
    std::sort(cuts.begin(), cuts.end());
    return true;
}

// points[k] = the best k change points among the cuts, k = 0..rows-1, by the
// programme over the segment ends cuts..., n; false when cancelled.
bool programme(const Problem &p, const PrefixCosts &cost, const Reporter &report, const std::vector<Index> &cuts,
               std::size_t rows, std::vector<std::vector<Index>> &points) {
    std::vector<Index> ends(cuts);
    ends.push_back(p.n);
    const std::size_t m = ends.size();
    std::vector<double> table(rows * m), ending(m);
    std::vector<std::size_t> back(rows * m, 0);
    for (std::size_t i = 0; i < m; ++i) table[i] = cost(0, ends[i]);
    for (std::size_t i = 1; i < m; ++i) {
        if (report.cancelled()) return false;
        for (std::size_t j = 0; j < i; ++j) ending[j] = cost(ends[j], ends[i]);
        for (std::size_t r = 1; r < rows && r <= i; ++r) {
            const double *previous = table.data() + (r - 1) * m;
            std::size_t best_at = r - 1;
            double best = previous[best_at] + ending[best_at];
            for (std::size_t l = r; l < i; ++l) {
                const double value = previous[l] + ending[l];
                if (value < best) {
                    best = value;
                    best_at = l;
                }
            }
            table[r * m + i] = best;
            back[r * m + i] = best_at;
        }
        report.at(0.4, 0.8, static_cast<double>(i * i), static_cast<double>(m * m));
    }
    points.assign(rows, {});
    for (std::size_t k = 1; k < rows; ++k) {
        std::vector<Index> &found = points[k];
        found.resize(k);
        std::size_t column = m - 1;
        for (std::size_t r = k; r > 0; --r) {
            column = back[r * m + column];
            found[r - 1] = ends[column];
        }
    }
    return true;
}

// The best place within radius of `here` between `left` and `right` is the
// same whichever row of the table asks, and neighbouring rows share most of
// their change points and neighbours: each search is made once and kept.
class Places {
public:
    Places(const Problem &p, const PrefixCosts &cost) : p_(p), cost_(cost) {}

    Index best(Index left, Index here, Index right) {
        const Key key{left, here, right};
        const auto found = known_.find(key);
        if (found != known_.end()) return found->second;
        double best = cost_(left, here) + cost_(here, right);
        const Index first = std::max(here - p_.radius, left + p_.min_size);
        const Index last = std::min(here + p_.radius, right - p_.min_size);
        Index best_at = here;
        for (Index q = first; q <= last; ++q) {
            const double value = cost_(left, q) + cost_(q, right);
            if (value < best) {
                best = value;
                best_at = q;
            }
        }
        if (known_.size() < kMostKept) known_.emplace(key, best_at);
        return best_at;
    }

private:
    struct Key {
        Index left, here, right;
        bool operator==(const Key &other) const {
            return left == other.left && here == other.here && right == other.right;
        }
    };
    struct Hash {
        std::size_t operator()(const Key &k) const {
            const auto mix = [](std::size_t h, Index v) {
                return (h ^ static_cast<std::size_t>(v)) * 0x9E3779B97F4A7C15ULL;
            };
            return mix(mix(mix(0, k.left), k.here), k.right);
        }
    };
    // Searches kept at most: a bound on the memory (about 48 bytes each).
    static constexpr std::size_t kMostKept = std::size_t{1} << 17;

    const Problem &p_;
    const PrefixCosts &cost_;
    std::unordered_map<Key, Index, Hash> known_;
};

// Moves each change point to its best place within radius of it, between its
// neighbours and keeping min_size, until a pass moves none or kRefinePasses
// have run; returns the cost. (Many points cutting a trend into a staircase
// can creep along it for hundreds of passes, each lowering the cost a little.)
// A point whose last search left it in place, its neighbours unmoved since,
// would find the same place again: it is searched again only once one moves.
double refine(const Problem &p, const PrefixCosts &cost, Places &places, std::vector<Index> &points) {
    const Index k = static_cast<Index>(points.size());
    const auto bound = [&](Index j) { return j < 0 ? 0 : j >= k ? p.n : points[static_cast<std::size_t>(j)]; };
    std::vector<char> unsettled(static_cast<std::size_t>(k), 1);
    bool moved = true;
    for (int pass = 0; moved && pass < kRefinePasses; ++pass) {
        moved = false;
        for (Index j = 0; j < k; ++j) {
            if (!unsettled[static_cast<std::size_t>(j)]) continue;
            unsettled[static_cast<std::size_t>(j)] = 0;
            Index &here = points[static_cast<std::size_t>(j)];
            const Index best_at = places.best(bound(j - 1), here, bound(j + 1));
            if (best_at != here) {
                moved = true;
                here = best_at;
                for (Index near = std::max<Index>(j - 1, 0); near <= std::min(j + 1, k - 1); ++near)
                    unsettled[static_cast<std::size_t>(near)] = 1;
            }
        }
    }
    double total = 0.0;
    for (Index j = 0; j <= k; ++j) total += cost(bound(j - 1), bound(j));
    return total;
}

bool valid(const Problem &p) {
    if (p.n < 1 || p.d < 1 || p.min_size < 1 || p.max_candidates < 0 || p.radius < 0 || p.max_segments < 1 ||
        p.X == nullptr)
        return false;
    if (p.model != static_cast<int>(Model::levels) && p.model != static_cast<int>(Model::lines)) return false;
    const std::size_t cells = static_cast<std::size_t>(p.n) * static_cast<std::size_t>(p.d);
    return std::all_of(p.X, p.X + cells, [](double v) { return std::isfinite(v); });
}

}  // namespace

Status candidate_segmentation(const Problem &p, Tables out, const Control &control) {
    if (!valid(p)) return Status::invalid;
    const Reporter report(control);
    report.at(0.0, 0.0, 0.0, 0.0);
    const PrefixCosts cost(p);
    std::vector<Index> cuts;
    if (!propose(p, cost, report, cuts)) return Status::cancelled;
    const std::size_t rows = std::min(static_cast<std::size_t>(p.max_segments), cuts.size() + 1);
    std::vector<std::vector<Index>> points;
    if (!programme(p, cost, report, cuts, rows, points)) return Status::cancelled;
    std::vector<double> costs(rows);
    costs[0] = cost(0, p.n);
    Places places(p, cost);
    for (std::size_t k = 1; k < rows; ++k) {
        if (report.cancelled()) return Status::cancelled;
        costs[k] = refine(p, cost, places, points[k]);
        report.at(0.8, 1.0, static_cast<double>(k), static_cast<double>(rows - 1));
    }

    const std::size_t stride = static_cast<std::size_t>(p.max_segments) - 1;
    for (std::size_t k = 0; k < rows; ++k) {
        out.costs[k] = costs[k];
        for (std::size_t j = 0; j < k; ++j) out.points[k * stride + j] = static_cast<int>(points[k][j]);
    }
    *out.found = static_cast<int>(rows);
    report.at(1.0, 1.0, 0.0, 0.0);
    return Status::done;
}

}  // namespace candidates
}  // namespace tavrik
