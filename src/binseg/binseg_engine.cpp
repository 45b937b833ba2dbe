// Greedy binary segmentation under the weighted least-squares cost.
#include <tavrik.h>

#include <cstddef>
#include <vector>

namespace {

double sum_of_squares(const double *v, std::size_t dim) {
    double total = 0.0;
    for (std::size_t j = 0; j < dim; ++j) total += v[j] * v[j];
    return total;
}

// The best split of [s, e). Dim > 0 fixes the dimension at compile time so
// that the running sums of common low dimensions live in registers; Dim == 0
// takes it from `runtime_dim`. The arithmetic is the same either way.
template <std::size_t Dim>
Node best_split(double *const *data, const double *weights, std::size_t runtime_dim, int s, int e) {
    const std::size_t dim = Dim > 0 ? Dim : runtime_dim;
    double fixed[2 * Dim + 1] = {};
    std::vector<double> scratch(Dim > 0 ? 0 : 2 * dim, 0.0);
    double *const left = Dim > 0 ? fixed : scratch.data();
    double *const right = left + dim;

    // Whole-segment sums; the weighted sum starts out entirely on the right.
    double Q = 0.0, W = 0.0;
    for (int i = s; i < e; ++i) {
        const double *x = data[i];
        const double u = weights[i];
        for (std::size_t j = 0; j < dim; ++j) Q += (x[j] * x[j]) * u;
        W += u;
        for (std::size_t j = 0; j < dim; ++j) right[j] += u * x[j];
    }
    const double cost = Q - sum_of_squares(right, dim) / W;

    // Above every proper candidate when weights are positive, so any real
    // split replaces it; NaN candidates never do.
    Node best(s, cost + 1.0, s, e);
    const double B = Q - cost;
    double WL = 0.0, WR = W;
    for (int p = s + 1; p < e; ++p) {
        const double *x = data[p - 1];
        const double u = weights[p - 1];
        WL += u;
        WR -= u;
        for (std::size_t j = 0; j < dim; ++j) left[j] += u * x[j];
        for (std::size_t j = 0; j < dim; ++j) right[j] -= u * x[j];
        const double delta = (B - sum_of_squares(left, dim) / WL) - sum_of_squares(right, dim) / WR;
        if (delta < best.delta) best = Node(p, delta, s, e);
    }
    return best;
}

}  // namespace

BinSeg_MultiDim::BinSeg_MultiDim(double *const *data, const double *weights, int n, int d, int)
    : data(data), weights(weights), n(n), d(d) {}

Node BinSeg_MultiDim::Best(int s, int e) {
    switch (d) {
        case 1: return best_split<1>(data, weights, 0, s, e);
        case 2: return best_split<2>(data, weights, 0, s, e);
        case 3: return best_split<3>(data, weights, 0, s, e);
        default: return best_split<0>(data, weights, d > 0 ? static_cast<std::size_t>(d) : 0, s, e);
    }
}

void BinSeg_MultiDim::Initialize(int K) {
    candidates.AddNode(Best(0, n));
    for (int step = 0; step < K; ++step) {
        // More steps than the signal offers: an empty heap has no split to report.
        if (candidates.size == 0) return;
        const Node head = candidates.records[0];
        positions.push_back(head.position);
        deltas.push_back(head.delta);
        candidates.RemoveHead();
        if (head.position - head.segStart > 1) candidates.AddNode(Best(head.segStart, head.position));
        if (head.segEnd - head.position > 1) candidates.AddNode(Best(head.position, head.segEnd));
    }
}
