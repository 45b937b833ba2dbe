// Differential fuzzing of the five kernel functions against the reference
// formulas, on rows that are sometimes one and the same.
#include <tavrik.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kernel_programme_reference.h"

// Draws one random case and evaluates the five kernel functions on it twice, once through the
// reference formulas and once through the library, then hands both result lists to the comparison.
// The entries pair up by position, so both lists must keep the same order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    // Values of d below 1 reach both sides unchanged, while the rows are then empty.
    const int d = input.integer(-1, 8);
    const std::size_t len = d > 0 ? static_cast<std::size_t>(d) : 0;
    const reference::Row x = input.values(len);
    const bool same_row = input.flag();
    const reference::Row y = same_row ? x : input.values(len);
    // At least one bandwidth is drawn because h[0] is read below even when d is 0 or -1.
    const std::vector<double> h = input.values(len > 0 ? len : 1);
    const double a = input.value(), b = input.value(), scalar_h = input.value();
    const double delta = a - b;

    const std::vector<double> expected = {reference::linear(x, y, d), reference::gaussian(x, y, d, h[0]),
                                          reference::gaussian_sum(x, y, d, h), reference::energy(x, y, d, h[0]),
                                          std::exp(-(delta * delta) / scalar_h)};
    // Since y is a copy with its own storage, passing x's pointer twice is what makes the library
    // see one shared row address.
    const double *yp = same_row ? x.data() : y.data();
    const std::vector<double> actual = {kernel_dD_L2(x.data(), yp, d), kernel_dD_Gaussian(x.data(), yp, d, h.data()),
                                        kernel_dD_CNandBAF(x.data(), yp, d, h.data()),
                                        kernel_dD_DivMatt(x.data(), yp, d, h.data()), kernelBlock(a, b, scalar_h)};
    tavrik_fuzz::require_same("kernel values", expected, actual);
    return 0;
}
