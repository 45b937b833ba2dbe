// One call of the candidate programme with its inputs, and tables prefilled
// with sentinels so that every cell left alone can be told from one written.
#ifndef TAVRIK_TEST_RESTRICTED_PROBLEM_H
#define TAVRIK_TEST_RESTRICTED_PROBLEM_H

#include <tavrik.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "support/bitwise.h"

namespace tavrik_test {

struct RestrictedProblem {
    std::vector<double> S;  // column-major n x d prefix sums
    std::vector<double> Q;  // n + 1 entries
    std::vector<double> W;  // n + 1 entries
    int n = 0;
    int d = 0;
    std::vector<int> cand;
    int K = 0;

    int m() const { return static_cast<int>(cand.size()); }
    // Enough rows for any K, plus one the programme must never reach.
    int table_rows() const { return std::max({K, m(), 1}) + 1; }
};

struct Tables {
    std::vector<int> back;
    std::vector<double> cost;
    int m = 0;

    Tables(int rows, int columns)
        : back(static_cast<std::size_t>(rows) * columns, kSentinelInt),
          cost(static_cast<std::size_t>(rows) * columns, sentinel_double()),
          m(columns) {}

    int b(int r, int i) const { return back[static_cast<std::size_t>(r) * m + i]; }
    double c(int r, int i) const { return cost[static_cast<std::size_t>(r) * m + i]; }
    bool untouched(int r, int i) const { return b(r, i) == kSentinelInt && same_bits(c(r, i), sentinel_double()); }
};

inline Tables run_restricted(const RestrictedProblem &p) {
    Tables t(p.table_rows(), p.m());
    const int m = p.m();
    Call_RestrictedDP(p.S.empty() ? nullptr : p.S.data(), p.Q.data(), p.W.data(), &p.n, &p.d, p.cand.data(), &m, &p.K,
                      t.back.data(), t.cost.data());
    return t;
}

// The same on up to `threads` threads.
inline Tables run_restricted_threaded(const RestrictedProblem &p, int threads) {
    Tables t(p.table_rows(), p.m());
    const int m = p.m();
    Call_RestrictedDP_Threads(p.S.empty() ? nullptr : p.S.data(), p.Q.data(), p.W.data(), &p.n, &p.d, p.cand.data(), &m,
                              &p.K, t.back.data(), t.cost.data(), &threads);
    return t;
}

// Observations 0..n-1 of dimension 1 with unit weights, as prefix sums.
inline RestrictedProblem unit_weight_problem(const std::vector<double> &x, std::vector<int> cand, int K) {
    RestrictedProblem p;
    p.n = static_cast<int>(x.size());
    p.d = 1;
    p.cand = std::move(cand);
    p.K = K;
    double s = 0.0, q = 0.0;
    p.Q.push_back(0.0);
    p.W.push_back(0.0);
    for (std::size_t t = 0; t < x.size(); ++t) {
        s = s + x[t];
        q = q + x[t] * x[t];
        p.S.push_back(s);
        p.Q.push_back(q);
        p.W.push_back(static_cast<double>(t + 1));
    }
    return p;
}

}  // namespace tavrik_test

#endif
