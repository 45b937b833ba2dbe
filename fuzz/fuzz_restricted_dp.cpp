// Differential fuzzing of Call_RestrictedDP against the plain reference:
// arbitrary prefix sums, a strictly increasing candidate subset, any K.
#include <tavrik.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "restricted_dp_reference.h"

// Builds a random restricted segmentation problem, runs the reference and the library on separate,
// identically prefilled tables, and compares costs and back pointers. The sums are drawn freely
// rather than accumulated from a signal, so they need not be monotone or consistent with each
// other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    const int n = input.integer(0, 64);
    const int d = input.integer(0, 4);
    const int K = input.integer(-1, 12);
    std::vector<int> cand;
    // Visiting t in ascending order keeps cand strictly increasing and below n; it may also end up
    // empty.
    for (int t = 0; t < n; ++t)
        if (input.flag()) cand.push_back(t);
    const int m = static_cast<int>(cand.size());
    const std::vector<double> S = input.values(static_cast<std::size_t>(n) * d);
    const std::vector<double> Q = input.values(static_cast<std::size_t>(n) + 1);
    const std::vector<double> W = input.values(static_cast<std::size_t>(n) + 1);

    // No more than min(K, m) rows can be filled, but row 0 is written even for K below 1. With m =
    // 3, K = 12 gives 3 rows and K = -1 gives 1.
    const std::size_t rows = static_cast<std::size_t>(std::max(1, std::min(K, m)));
    const std::size_t cells = rows * static_cast<std::size_t>(m);
    std::vector<int> expected_back(cells, tavrik_test::kSentinelInt), back = expected_back;
    std::vector<double> expected_cost(cells, tavrik_test::sentinel_double()), cost = expected_cost;
    tavrik_reference::restricted_dp(S.data(), Q.data(), W.data(), n, d, cand.data(), m, K, expected_back.data(),
                                    expected_cost.data());

    Call_RestrictedDP(S.data(), Q.data(), W.data(), &n, &d, cand.data(), &m, &K, back.data(), cost.data());
    tavrik_fuzz::require_same("cost", expected_cost, cost);
    tavrik_fuzz::require_same("back", expected_back, back);
    return 0;
}
