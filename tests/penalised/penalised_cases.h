// Random penalised problems, the searches' answers, and the plain reference
// fed with the same segment costs, for the differential tests and for the
// planted-bug check that runs them against a deliberately broken search.
#ifndef TAVRIK_TEST_PENALISED_CASES_H
#define TAVRIK_TEST_PENALISED_CASES_H

#include <tavrik.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "costs/kernel_costs.h"
#include "costs/least_squares_costs.h"
#include "costs/line_costs.h"
#include "penalised/penalised_search.h"
#include "penalised/standardise.h"
#include "penalised_reference.h"
#include "support/random_values.h"

namespace tavrik_test {

namespace pen = tavrik::penalised;
namespace segment = tavrik::costs;

// Builds one random segmentation problem, solves it twice and checks that both answers agree to
// the last bit. A `PenalisedCase` goes to `searched`, which runs the search the family selects,
// and to `reference`, which tabulates the segment costs in a matrix and hands them to an
// exhaustive-style partition routine. Both fill an `Answer`, which `same_answer` compares.
// `prefix_of` cuts a case short so that the comparison can be repeated at each length. The family
// decides the shape of the case as well as the cost, so one value must be used for generating,
// searching and checking.
enum class Family { least_squares, functional, resting, kernel, trend };
inline const char *family_name(Family f) {
    switch (f) {
        case Family::least_squares: return "least squares, inequality pruning";
        case Family::functional: return "least squares, functional pruning";
        case Family::resting: return "least squares, resting starts";
        case Family::kernel: return "kernel";
        case Family::trend: return "trend";
    }
    // Reached only for a value outside the enumerators; without a default case, compilers can warn
    // when a new family is not handled.
    return "?";
}

struct PenalisedCase {
    int n = 0, d = 1;
    std::vector<double> X;  // row-major n x d
    std::vector<double> w;  // empty: unit weights
    // Zero-based last observations of the allowed segments, strictly increasing and finishing at n
    // - 1. An end e allows a change point at e + 1, the first observation of the next segment.
    std::vector<int> ends;
    int min_size = 1;
    double pen = 0.0;
    int kernel = 1;
    // One value for kernels 1 and 3, one per column for kernel 2.
    std::vector<double> param{1.0};

    std::vector<std::vector<double>> rows() const {
        std::vector<std::vector<double>> r(static_cast<std::size_t>(n),
                                           std::vector<double>(static_cast<std::size_t>(d)));
        for (int t = 0; t < n; ++t)
            for (int c = 0; c < d; ++c)
                r[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)] = X[static_cast<std::size_t>(t * d + c)];
        return r;
    }
    // The direct reference costs need explicit weights, while the searches take a null pointer for
    // unit weights; both forms come from the same empty vector.
    std::vector<double> weights() const {
        return w.empty() ? std::vector<double>(static_cast<std::size_t>(n), 1.0) : w;
    }
    const double *weights_or_null() const { return w.empty() ? nullptr : w.data(); }
    std::string describe() const {
        std::ostringstream s;
        s << "n=" << n << " d=" << d << " m=" << ends.size() << " min_size=" << min_size << " pen=" << pen
          << " kernel=" << kernel << (w.empty() ? "" : " weighted");
        return s.str();
    }
};

// Piecewise-constant signals with noise, rounded ones (exact ties),
// constant runs and constant signals, on every position, a grid or random ends.
inline PenalisedCase random_case(RandomValues &random, Family family) {
    // The caller's generator runs on from case to case, so adding, removing or reordering a draw
    // here changes this case and those after it.
    PenalisedCase p;
    p.n = random.integer(1, 48);
    // Functional cases have a single column because `accumulated_matrix` reads column 0 only.
    p.d = family == Family::functional ? 1 : random.integer(1, family == Family::resting ? 6 : 4);
    // Capped at n so that one segment over the whole signal stays feasible: n = 3 with a draw of 5
    // gives 3.
    p.min_size = std::min(p.n, random.chance(0.3) ? 1 : random.integer(2, 6));
    // 0 noisy, 1 rounded, 2 constant runs, 3 constant, 4 large with an offset,
    // 5 many short pieces, where pruning a start too early shows.
    const int kind = random.integer(0, 5);
    // Kind 5 makes pieces about as short as min_size allows: n = 20, min_size = 3 and a draw of 1
    // give 20 / 4 = 5 pieces of 4.
    const int pieces = kind == 5 ? std::max(1, p.n / (p.min_size + random.integer(0, 2))) : random.integer(1, 5);
    std::vector<double> levels(static_cast<std::size_t>(pieces * p.d));
    for (double &v : levels) v = static_cast<double>(random.integer(-4, 4));
    const double noise = kind == 2 || kind == 3 ? 0.0 : random.uniform(0.1, 1.5);
    for (int t = 0; t < p.n; ++t) {
        // Multiplying before the integer division spreads the pieces evenly and keeps the index
        // below `pieces`: n = 10 with 3 pieces gives lengths 4, 3 and 3.
        const int piece = kind == 3 ? 0 : t * pieces / p.n;
        for (int c = 0; c < p.d; ++c) {
            double v = levels[static_cast<std::size_t>(piece * p.d + c)] + noise * random.uniform(-1.0, 1.0);
            if (kind == 1) v = std::round(v);
            if (kind == 4) v = v * 1e6 + 3e7;
            p.X.push_back(v);
        }
    }
    // Only the least squares searches take weights. Half of the weights are exactly 1, so weighted
    // cases mix unit and uneven values.
    if ((family == Family::least_squares || family == Family::functional || family == Family::resting) &&
        random.chance(0.4))
        for (int t = 0; t < p.n; ++t) p.w.push_back(random.chance(0.5) ? 1.0 : random.uniform(0.25, 4.0));
    const int grid = random.integer(0, 2);
    if (grid == 0) {
        for (int t = 0; t < p.n; ++t) p.ends.push_back(t);
    } else if (grid == 1) {
        const int jump = random.integer(2, 4);
        // Here t is a change position, so the end stored is t - 1. With n = 10, jump = 3 and
        // min_size = 2, positions 3 and 6 pass and 9 is dropped, giving ends 2, 5 and 9.
        for (int t = jump; t < p.n; t += jump)
            if (t >= p.min_size && t <= p.n - p.min_size) p.ends.push_back(t - 1);
        p.ends.push_back(p.n - 1);
    } else {
        // Stops before n - 1, which is appended once below; a duplicate would break the strict
        // increase.
        for (int t = 0; t + 1 < p.n; ++t)
            if (random.chance(0.5)) p.ends.push_back(t);
        p.ends.push_back(p.n - 1);
    }
    // Kind 4 multiplies values by 1e6, so squared costs grow by 1e12. The penalty follows only
    // half of the time, which also covers penalties tiny against the costs.
    const double scale = kind == 4 ? 1e12 : 1.0;
    const double pens[] = {0.0, 0.25, 1.0, 3.0, 10.0, 1e9};
    p.pen = pens[random.integer(0, 5)] * (random.chance(0.5) ? scale : 1.0);
    if (family == Family::kernel) {
        p.kernel = random.integer(1, 3);
        p.param.clear();
        const int count = p.kernel == 2 ? p.d : 1;
        // The parameters of kernels 1 and 2 grow with the squared scale of the data. Kernel 3
        // keeps its range of 0.5 to 2, as 0 and 2.5 are expected to be rejected.
        for (int k = 0; k < count; ++k)
            p.param.push_back(p.kernel == 3 ? random.uniform(0.5, 2.0)
                                            : random.uniform(0.5, 8.0) * (kind == 4 ? 1e12 : 1.0));
    }
    return p;
}

struct Answer {
    std::vector<int> points;
    // Stays -1 until an answer is written, which tells "nothing written" from "no change point".
    int count = -1;
    double cost = 0.0, penalised = 0.0;
    pen::Status status = pen::Status::done;
};

inline Answer searched(const PenalisedCase &p, Family family) {
    Answer a;
    // One cell per end is enough: the last end is the end of the signal, so there are fewer change
    // points than ends.
    std::vector<int> points(p.ends.size(), kSentinelInt);
    const pen::Output out{points.data(), &a.count, &a.cost, &a.penalised};
    const pen::Index m = static_cast<pen::Index>(p.ends.size());
    // The three least squares families share one entry and differ only in the pruning rule.
    switch (family) {
        case Family::least_squares:
        case Family::functional:
        case Family::resting:
            a.status =
                pen::least_squares(p.X.data(), p.weights_or_null(), p.n, p.d, p.ends.data(), m, p.min_size, p.pen,
                                   family == Family::functional ? pen::Pruning::best
                                   : family == Family::resting  ? pen::Pruning::resting
                                                                : pen::Pruning::inequality,
                                   out);
            break;
        case Family::kernel:
            a.status = pen::kernel_scatter(p.X.data(), p.n, p.d, p.kernel, p.param.data(), p.ends.data(), m, p.min_size,
                                           p.pen, out);
            break;
        case Family::trend:
            a.status = pen::line_residuals(p.X.data(), p.n, p.d, p.ends.data(), m, p.min_size, p.pen, out);
            break;
    }
    // A count still at -1 leaves the points empty instead of forming a backwards range.
    if (a.count >= 0) a.points.assign(points.begin(), points.begin() + a.count);
    return a;
}

// Every segment cost from a cost policy of the searches, all starts carried.
template <class Cost>
std::vector<std::vector<double>> policy_matrix(Cost &cost, std::size_t M) {
    // Cell [s][e] is the cost of the segment from boundary s up to but excluding boundary e; cells
    // with s >= e stay 0.
    std::vector<std::vector<double>> matrix(M + 1, std::vector<double>(M + 1, 0.0));
    std::vector<pen::Index> starts(M + 1);
    std::iota(starts.begin(), starts.end(), 0);
    std::vector<double> carry(M + 1, 0.0), out(M + 1);
    // Ends go in increasing order, with `advance` before `costs`, because `carry` persists from
    // one end to the next. At end e exactly the starts 0 to e - 1 are passed, so none is pruned.
    for (std::size_t e = 1; e <= M; ++e) {
        cost.advance(static_cast<pen::Index>(e), starts.data(), carry.data(), e);
        cost.costs(static_cast<pen::Index>(e), starts.data(), carry.data(), e, out.data());
        for (std::size_t s = 0; s < e; ++s) matrix[s][e] = out[s];
    }
    return matrix;
}

// The sums of functional pruning: each start's own, grown block by block.
inline std::vector<std::vector<double>> accumulated_matrix(const pen::Standardised &x, const std::vector<long> &b) {
    const std::size_t M = b.size() - 1;
    std::vector<std::vector<double>> matrix(M + 1, std::vector<double>(M + 1, 0.0));
    std::vector<double> W(M + 1, 0.0), S(M + 1, 0.0), Q(M + 1, 0.0);
    for (std::size_t e = 1; e <= M; ++e) {
        // The block is summed on its own before being added to each start. Adding observations one
        // at a time could round differently and break the bitwise comparison.
        double bw = 0.0, bs = 0.0, bq = 0.0;
        for (long t = b[e - 1]; t < b[e]; ++t) {
            const double wt = x.weight(t), v = x.value(t, 0), wv = wt * v;
            bw += wt, bs += wv, bq += wv * v;
        }
        for (std::size_t s = 0; s < e; ++s) {
            W[s] += bw, S[s] += bs, Q[s] += bq;
            // Weighted squares about the mean: values 1 and 3 with unit weights give W = 2, S = 4,
            // Q = 10 and a cost of 10 - 16 / 2 = 2.
            matrix[s][e] = Q[s] - S[s] * S[s] / W[s];
        }
    }
    return matrix;
}

// The reference's answer on the searches' own segment costs.
inline Answer reference(const PenalisedCase &p, Family family) {
    const std::vector<long> b = tavrik_reference::boundary_positions(p.ends);
    const std::size_t M = b.size() - 1;
    const pen::Grid grid(p.ends.data(), static_cast<pen::Index>(M), p.min_size);
    Answer a;
    // The penalised total is formed from the final cost and the caller's own penalty, not from the
    // partition's internal units, since it is compared bit for bit.
    auto finish = [&](const tavrik_reference::PenalisedAnswer &r, double cost) {
        a.points = r.points;
        a.count = static_cast<int>(r.points.size());
        a.cost = cost;
        a.penalised = cost + p.pen * static_cast<double>(a.count);
    };
    if (family == Family::kernel) {
        // A generic lambda, because each pair type instantiates its own `KernelCosts`. The offset
        // is added only after the partition, to the total.
        auto run = [&](auto pair) {
            segment::KernelCosts<decltype(pair)> costs(p.X.data(), p.d, pair, grid);
            auto matrix = policy_matrix(costs, M);
            auto r = tavrik_reference::optimal_partition(matrix, b, p.min_size, p.pen, costs.scale());
            finish(r, r.cost + costs.offset());
        };
        if (p.kernel == 1) run(segment::GaussianPair{p.param[0]});
        if (p.kernel == 2) run(segment::GaussianSumPair{p.param.data()});
        if (p.kernel == 3) run(segment::EnergyPair{p.param[0]});
        return a;
    }
    pen::Standardised x;
    // The trend search takes no weights, so none are given here either.
    x.reset(p.X.data(), family == Family::trend ? nullptr : p.weights_or_null(), p.n, p.d);
    std::vector<std::vector<double>> matrix;
    double scale = 0.0;
    if (family == Family::trend) {
        segment::LineCosts costs;
        costs.reset(grid, p.n, p.d, [&x](pen::Index t, double *row) { return x.row(t, row); });
        matrix = policy_matrix(costs, M);
        scale = costs.scale();
    } else {
        // Reset for the functional family too: its matrix comes from `accumulated_matrix`, but its
        // scale still comes from this policy.
        segment::LeastSquaresCosts costs;
        costs.reset(x, grid, p.d);
        matrix = family == Family::functional ? accumulated_matrix(x, b) : policy_matrix(costs, M);
        scale = costs.scale();
    }
    // The penalty is converted to the units of the standardised costs before the partition, and
    // the resulting cost is converted back afterwards.
    auto r = tavrik_reference::optimal_partition(matrix, b, p.min_size, x.to_search(p.pen), scale);
    finish(r, x.from_search(r.cost));
    return a;
}

// The same segmentation and the same total cost, bit for bit.
inline ::testing::AssertionResult same_answer(const Answer &expected, const Answer &actual) {
    if (actual.status != pen::Status::done) return ::testing::AssertionFailure() << "the search failed";
    std::ostringstream msg;
    // Seventeen significant digits are enough to tell any two different doubles apart in the
    // message.
    msg.precision(17);
    // Points are compared first, since a different segmentation would usually explain a different
    // cost.
    if (expected.points != actual.points) {
        msg << "points differ: expected";
        for (int v : expected.points) msg << ' ' << v;
        msg << ", got";
        for (int v : actual.points) msg << ' ' << v;
        return ::testing::AssertionFailure() << msg.str();
    }
    if (!same_bits(expected.cost, actual.cost) || !same_bits(expected.penalised, actual.penalised)) {
        msg << "costs differ: expected " << expected.cost << ", got " << actual.cost;
        return ::testing::AssertionFailure() << msg.str();
    }
    return ::testing::AssertionSuccess();
}

// The same problem on the first `length` observations: a pruning fault shows
// at whichever end it strikes, not only at the signal's last.
inline PenalisedCase prefix_of(const PenalisedCase &p, int length) {
    PenalisedCase q = p;
    q.n = length;
    // Rows are stored one after another, so truncating to length * d values keeps exactly the
    // first `length` observations.
    q.X.resize(static_cast<std::size_t>(length * p.d));
    if (!q.w.empty()) q.w.resize(static_cast<std::size_t>(length));
    q.ends.clear();
    // The new last observation is left out here and appended once. Ends 2, 5, 9 become 2, 5 at
    // length 6 and 2, 4 at length 5.
    for (int e : p.ends)
        if (e < length - 1) q.ends.push_back(e);
    q.ends.push_back(length - 1);
    // Prefixes shorter than min_size would have no valid segmentation; the cap leaves them one
    // whole segment.
    q.min_size = std::min(p.min_size, length);
    return q;
}

// Whether the search and the reference agree on every prefix.
inline bool agrees_on_every_prefix(const PenalisedCase &p, Family family) {
    // Each length is solved afresh by both sides, so the work grows much faster than for a single
    // comparison.
    for (int length = 1; length <= p.n; ++length) {
        const PenalisedCase q = prefix_of(p, length);
        if (!same_answer(reference(q, family), searched(q, family))) return false;
    }
    return true;
}

// Tests loop over this array, so a new family must be added here as well as to the enum to be
// exercised.
constexpr Family kFamilies[] = {Family::least_squares, Family::functional, Family::resting, Family::kernel,
                                Family::trend};

}  // namespace tavrik_test

#endif
