// Bit-level comparison and sentinel filling for the differential tests.
#ifndef TAVRIK_TEST_BITWISE_H
#define TAVRIK_TEST_BITWISE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tavrik_test {

// A NaN with a payload no computation produces: a cell still holding it was
// never written.
inline double sentinel_double() {
    const std::uint64_t bits = 0x7ff4deadbeef0001ULL;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
constexpr int kSentinelInt = -123456789;

inline std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline bool same_bits(double a, double b) { return bits_of(a) == bits_of(b); }

// Equal bit for bit, except that any two computed NaNs count as equal: IEEE
// leaves the sign and payload of a NaN result to the hardware and to operand
// order. The sentinel, which no computation produces, only equals itself.
inline bool same_value(double a, double b) {
    if (same_bits(a, b)) return true;
    const bool a_nan = a != a, b_nan = b != b;
    return a_nan && b_nan && !same_bits(a, sentinel_double()) && !same_bits(b, sentinel_double());
}

// Checks two arrays cell by cell with same_value, reporting the first mismatch.
inline ::testing::AssertionResult bitwise_equal(const std::vector<double> &expected,
                                                const std::vector<double> &actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (!same_value(expected[i], actual[i])) {
            std::ostringstream msg;
            msg.precision(17);
            msg << "cell " << i << ": expected " << expected[i] << " (0x" << std::hex
                << bits_of(expected[i]) << std::dec << "), got " << actual[i] << " (0x" << std::hex
                << bits_of(actual[i]) << ")";
            return ::testing::AssertionFailure() << msg.str();
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult bitwise_equal(const std::vector<int> &expected,
                                                const std::vector<int> &actual) {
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
