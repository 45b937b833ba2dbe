// Aborts the fuzz run on the first cell where the library and the reference
// differ (any two computed NaNs count as equal; the never-written sentinel
// only equals itself), naming the array and the cell.
#ifndef TAVRIK_FUZZ_CHECK_H
#define TAVRIK_FUZZ_CHECK_H

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/bit_values.h"

namespace tavrik_fuzz {

inline void require_same_size(const char *what, std::size_t expected, std::size_t actual) {
    if (expected == actual) return;
    std::fprintf(stderr, "%s: %zu cells expected, %zu given\n", what, expected, actual);
    std::abort();
}

inline void require_same(const char *what, const std::vector<double> &expected, const std::vector<double> &actual) {
    require_same_size(what, expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (tavrik_test::same_value(expected[i], actual[i])) continue;
        std::fprintf(stderr, "%s cell %zu: expected %.17g (0x%016" PRIx64 "), got %.17g (0x%016" PRIx64 ")\n", what, i,
                     expected[i], tavrik_test::bits_of(expected[i]), actual[i], tavrik_test::bits_of(actual[i]));
        std::abort();
    }
}

inline void require_same(const char *what, const std::vector<int> &expected, const std::vector<int> &actual) {
    require_same_size(what, expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i]) continue;
        std::fprintf(stderr, "%s cell %zu: expected %d, got %d\n", what, i, expected[i], actual[i]);
        std::abort();
    }
}

}  // namespace tavrik_fuzz

#endif
