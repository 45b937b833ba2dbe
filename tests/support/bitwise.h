// Bit-level comparison and sentinel filling for the differential tests.
#ifndef TAVRIK_TEST_BITWISE_H
#define TAVRIK_TEST_BITWISE_H

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/bit_values.h"

namespace tavrik_test {

// Checks two arrays cell by cell with same_value, reporting the first mismatch.
inline ::testing::AssertionResult bitwise_equal(const std::vector<double> &expected,
                                                const std::vector<double> &actual) {
    // The sizes are compared first because the loop below indexes both arrays by the length of
    // expected, so a shorter actual would be read past its end.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The comparison is stricter than == for signed zeros, since 0.0 against -0.0 is a
        // mismatch, and looser for NaNs, since two computed ones match. A cell still holding the
        // sentinel does not match a computed NaN.
        if (!same_value(expected[i], actual[i])) {
            std::ostringstream msg;
            // Seventeen significant digits tell any two finite doubles apart; the hex bits beside
            // them show what decimals cannot, such as a NaN's payload.
            msg.precision(17);
            msg << "cell " << i << ": expected " << expected[i] << " (0x" << std::hex << bits_of(expected[i])
                << std::dec << "), got " << actual[i] << " (0x" << std::hex << bits_of(actual[i]) << ")";
            return ::testing::AssertionFailure() << msg.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// For ints plain != is enough.
inline ::testing::AssertionResult bitwise_equal(const std::vector<int> &expected, const std::vector<int> &actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure()
                   << "cell " << i << ": expected " << expected[i] << ", got " << actual[i];
    return ::testing::AssertionSuccess();
}

}  // namespace tavrik_test

#endif
