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

#include "costs/wide_costs.h"

namespace tavrik {
namespace candidates {
namespace {

using Index = costs::Index;

// Passes of the refinement at most.
constexpr int kRefinePasses = 8;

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
Split best_split(const costs::WideCosts &segment, Index s, Index e, Index min_size) {
    Split best{s, e, -1, 0.0};
    const double whole = segment.rough(s, e);
    for (Index p = s + min_size; p + min_size <= e; ++p) {
        const double gain = whole - segment.rough(s, p) - segment.rough(p, e);
        if (gain > best.gain) {
            best.gain = gain;
            best.at = p;
        }
    }
    return best;
}

// Up to max_candidates cuts of greedy binary segmentation, ascending; false
// when cancelled.
bool propose(const Problem &p, const costs::WideCosts &segment, const Reporter &report, std::vector<Index> &cuts) {
    std::vector<Split> open{best_split(segment, 0, p.n, p.min_size)};
    cuts.reserve(static_cast<std::size_t>(std::min(p.max_candidates, p.n)));
    while (static_cast<Index>(cuts.size()) < p.max_candidates) {
        if (report.cancelled()) return false;
        auto chosen =
            std::max_element(open.begin(), open.end(), [](const Split &a, const Split &b) { return a.gain < b.gain; });
        if (chosen == open.end() || !(chosen->gain > 0.0)) break;
        const Split taken = *chosen;
        cuts.push_back(taken.at);
        *chosen = best_split(segment, taken.start, taken.at, p.min_size);
        open.push_back(best_split(segment, taken.at, taken.stop, p.min_size));
        report.at(0.0, 0.4, static_cast<double>(cuts.size()), p.max_candidates);
    }
    std::sort(cuts.begin(), cuts.end());
    return true;
}

// points[k] = the best k change points among the cuts, k = 0..rows-1, by the
// programme over the segment ends cuts..., n; false when cancelled.
bool programme(const Problem &p, const costs::WideCosts &segment, const Reporter &report,
               const std::vector<Index> &cuts, std::size_t rows, std::vector<std::vector<Index>> &points) {
    std::vector<Index> ends(cuts);
    ends.push_back(p.n);
    const std::size_t m = ends.size();
    std::vector<double> table(rows * m), ending(m);
    std::vector<std::size_t> back(rows * m, 0);
    for (std::size_t i = 0; i < m; ++i) table[i] = segment.cost(0, ends[i]);
    for (std::size_t i = 1; i < m; ++i) {
        if (report.cancelled()) return false;
        segment.costs(ends[i], ends.data(), nullptr, i, ending.data());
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
    Places(const Problem &p, const costs::WideCosts &segment) : p_(p), segment_(segment) {}

    Index best(Index left, Index here, Index right) {
        const Key key{left, here, right};
        const auto found = known_.find(key);
        if (found != known_.end()) return found->second;
        double best = segment_.cost(left, here) + segment_.cost(here, right);
        const Index first = std::max(here - p_.radius, left + p_.min_size);
        const Index last = std::min(here + p_.radius, right - p_.min_size);
        Index best_at = here;
        for (Index q = first; q <= last; ++q) {
            const double value = segment_.cost(left, q) + segment_.cost(q, right);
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
    const costs::WideCosts &segment_;
    std::unordered_map<Key, Index, Hash> known_;
};

// Moves each change point to its best place within radius of it, between its
// neighbours and keeping min_size, until a pass moves none or kRefinePasses
// have run; returns the cost. (Many points cutting a trend into a staircase
// can creep along it for hundreds of passes, each lowering the cost a little.)
// A point whose last search left it in place, its neighbours unmoved since,
// would find the same place again: it is searched again only once one moves.
double refine(const Problem &p, const costs::WideCosts &segment, Places &places, std::vector<Index> &points) {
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
    for (Index j = 0; j <= k; ++j) total += segment.cost(bound(j - 1), bound(j));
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
    const costs::WideCosts segment(p.X, p.n, p.d, p.model == static_cast<int>(Model::lines));
    std::vector<Index> cuts;
    if (!propose(p, segment, report, cuts)) return Status::cancelled;
    const std::size_t rows = std::min(static_cast<std::size_t>(p.max_segments), cuts.size() + 1);
    std::vector<std::vector<Index>> points;
    if (!programme(p, segment, report, cuts, rows, points)) return Status::cancelled;
    std::vector<double> costs(rows);
    costs[0] = segment.cost(0, p.n);
    Places places(p, segment);
    for (std::size_t k = 1; k < rows; ++k) {
        if (report.cancelled()) return Status::cancelled;
        costs[k] = refine(p, segment, places, points[k]);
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
