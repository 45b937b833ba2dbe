// Differential fuzzing of sumsBlock_Gaussian against the plain reference.
// n stays at 24 or below: a call costs about n^4 / 12 exponentials.
#include <tavrik.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_sums_reference.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    const int n = input.integer(-2, 24);
    const double h = input.value();
    const std::vector<double> x = input.values(n > 0 ? static_cast<std::size_t>(n) : 0);

    const std::size_t cells = n > 1 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2 : 0;
    std::vector<double> expected(cells, tavrik_test::sentinel_double()), out = expected;
    tavrik_reference::block_sums(x, h, expected);

    sumsBlock_Gaussian(x.data(), &n, out.data(), &h);
    tavrik_fuzz::require_same("out", expected, out);
    return 0;
}
