// Plain greedy binary segmentation, written straight from the algorithm for
// differential tests: the observations are read from the column-major matrix
// in place and the open segments live in a vector-backed binary min-heap
// with the same sift and tie rules as the library's.
#ifndef TAVRIK_TEST_BINSEG_REFERENCE_H
#define TAVRIK_TEST_BINSEG_REFERENCE_H

#include <cstddef>
#include <utility>
#include <vector>

namespace reference {

// Segments a weighted multivariate signal greedily: each step cuts the open segment whose best
// single split lowers the weighted squared error about the segment means the most. The scan in
// best() finds that split for one segment, the min-heap holds one Split per open segment keyed by
// delta, and run() pops the smallest, records it and pushes the halves. Nothing clears the heap
// between runs, so binseg() builds a fresh object for each call.
struct Split {
    int position;
    double delta;
    int start;
    int end;
};

struct BinsegResult {
    std::vector<int> positions;
    std::vector<double> deltas;
};

class BinsegReference {
public:
    BinsegReference(const double *X, const double *w, int n, int d) : X_(X), w_(w), n_(n), d_(d) {}

    double x(int i, int j) const { return X_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n_]; }

    Split best(int s, int e) const {
        std::vector<double> SL(d_, 0.0), SR(d_, 0.0);
        double Q = 0.0, W = 0.0;
        for (int i = s; i < e; ++i)
            for (int j = 0; j < d_; ++j) Q += (x(i, j) * x(i, j)) * w_[i];
        for (int i = s; i < e; ++i) W += w_[i];
        for (int i = s; i < e; ++i)
            for (int j = 0; j < d_; ++j) SR[j] = SR[j] + w_[i] * x(i, j);
        double normS = 0.0;
        for (int j = 0; j < d_; ++j) normS += SR[j] * SR[j];
        // c is the segment's cost about its weighted mean, so B equals normS / W and each delta is
        // the change in cost. With unit weights and values 0, 0, 6, c is 24 and B is 12, and the
        // deltas are -6 at p = 1 and -24 at p = 2.
        const double c = Q - normS / W;
        // With positive weights c + 1 exceeds what a split can give, since splitting does not
        // raise the cost beyond rounding. A segment of one observation skips the scan and keeps
        // position s, which run() records when n is 1.
        Split result{s, c + 1.0, s, e};
        const double B = Q - c;
        double WL = 0.0, WR = W;
        for (int p = s + 1; p < e; ++p) {
            const double u = w_[p - 1];
            WL = WL + u;
            WR = WR - u;
            for (int j = 0; j < d_; ++j) SL[j] = SL[j] + u * x(p - 1, j);
            for (int j = 0; j < d_; ++j) SR[j] = SR[j] - u * x(p - 1, j);
            double normL = 0.0, normR = 0.0;
            for (int j = 0; j < d_; ++j) normL += SL[j] * SL[j];
            for (int j = 0; j < d_; ++j) normR += SR[j] * SR[j];
            const double delta = (B - normL / WL) - normR / WR;
            if (delta < result.delta) result = Split{p, delta, s, e};
        }
        return result;
    }

    // Up to K steps; stops when no open segment is left.
    BinsegResult run(int K) {
        BinsegResult out;
        push(best(0, n_));
        for (int step = 0; step < K && !heap_.empty(); ++step) {
            const Split head = heap_.front();
            out.positions.push_back(head.position);
            out.deltas.push_back(head.delta);
            pop();
            // A half is pushed only with two or more observations, so its own scan has a boundary
            // to try.
            if (head.position - head.start > 1) push(best(head.start, head.position));
            if (head.end - head.position > 1) push(best(head.position, head.end));
        }
        return out;
    }

private:
    void push(const Split &split) {
        heap_.push_back(split);
        std::size_t i = heap_.size() - 1;
        while (i > 0 && heap_[i].delta < heap_[(i - 1) / 2].delta) {
            std::swap(heap_[i], heap_[(i - 1) / 2]);
            i = (i - 1) / 2;
        }
    }

    void pop() {
        heap_.front() = heap_.back();
        heap_.pop_back();
        const std::size_t n = heap_.size();
        std::size_t i = 0;
        while (2 * i + 1 < n) {
            const std::size_t l = 2 * i + 1, r = 2 * i + 2;
            const bool settled = heap_[i].delta <= heap_[l].delta && (r >= n || heap_[i].delta <= heap_[r].delta);
            if (settled) break;
            // On equal deltas the left child moves up, and a parent equal to its children stays
            // put, which fixes the order of ties.
            const std::size_t child = (r < n && heap_[r].delta < heap_[l].delta) ? r : l;
            std::swap(heap_[i], heap_[child]);
            i = child;
        }
    }

    const double *X_;
    const double *w_;
    int n_, d_;
    std::vector<Split> heap_;
};

inline BinsegResult binseg(const std::vector<double> &X, const std::vector<double> &w, int n, int d, int K) {
    return BinsegReference(X.data(), w.data(), n, d).run(K);
}

}  // namespace reference

#endif
