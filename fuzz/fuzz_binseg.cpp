// Differential fuzzing of Call_BinSeg against the plain greedy reference:
// any weights (zero, negative, special included), K up to max(1, n - 1).
#include <tavrik.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "binseg_reference.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    const int n = input.integer(0, 64);
    const int d = input.integer(0, 4);
    // The cap follows n: n = 10 allows K up to 9, while n of 2 or less allows at most 1. Drawing
    // from -1 also exercises zero and negative K.
    const int K = std::min(input.integer(-1, 64), std::max(1, n - 1));
    const std::vector<double> X = input.values(static_cast<std::size_t>(n) * d);
    std::vector<double> w(static_cast<std::size_t>(n));
    for (double &weight : w) weight = input.flag() ? 1.0 : input.value();

    const std::size_t cells = K > 0 ? static_cast<std::size_t>(K) : 0;
    // Both sides start from the same sentinels, so a cell the reference leaves unwritten must also
    // be left alone by the library.
    std::vector<int> expected_positions(cells, tavrik_test::kSentinelInt), positions = expected_positions;
    std::vector<double> expected_deltas(cells, tavrik_test::sentinel_double()), deltas = expected_deltas;
    const reference::BinsegResult result = reference::binseg(X, w, n, d, K);
    // Only the entries the reference produced are copied. If it returns fewer than K, the tail
    // keeps its sentinels and the comparison below covers it too.
    std::copy(result.positions.begin(), result.positions.end(), expected_positions.begin());
    std::copy(result.deltas.begin(), result.deltas.end(), expected_deltas.begin());

    Call_BinSeg(X.data(), w.data(), &K, &n, &d, positions.data(), deltas.data());
    tavrik_fuzz::require_same("positions", expected_positions, positions);
    tavrik_fuzz::require_same("deltas", expected_deltas, deltas);
    return 0;
}
