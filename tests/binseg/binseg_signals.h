// Weighted signals for the binary segmentation tests.
#ifndef TAVRIK_TEST_BINSEG_SIGNALS_H
#define TAVRIK_TEST_BINSEG_SIGNALS_H

#include <cstddef>
#include <vector>

#include "support/random_values.h"

namespace tavrik_test {

struct Signal {
    int n = 0, d = 0;
    std::vector<double> X;  // column-major: (i, j) at i + j*n
    std::vector<double> w;
};

// Finite observations and strictly positive weights: every best split is proper.
inline Signal clean_signal(RandomValues &random, int n, int d) {
    Signal s{n, d, {}, {}};
    for (std::size_t k = 0; k < static_cast<std::size_t>(n) * d; ++k) s.X.push_back(random.value(0.0));
    for (int i = 0; i < n; ++i) s.w.push_back(random.uniform(0.1, 2.0));
    return s;
}

// Anything goes: special observations, and weights that are zero, negative,
// integer (ties) or special.
inline Signal wild_signal(RandomValues &random, int n, int d) {
    Signal s{n, d, random.values(static_cast<std::size_t>(n) * d, 0.08), {}};
    for (int i = 0; i < n; ++i) {
        const int kind = random.integer(0, 9);
        s.w.push_back(kind == 0   ? 0.0
                      : kind == 1 ? -random.uniform(0.1, 2.0)
                      : kind == 2 ? random.value(1.0)
                      : kind <= 5 ? 1.0
                                  : random.uniform(0.1, 2.0));
    }
    return s;
}

}  // namespace tavrik_test

#endif
