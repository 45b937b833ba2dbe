// Sentinels and bit-level equality of doubles, free of any test framework so
// that the fuzz harnesses share them with the unit tests.
#ifndef TAVRIK_TEST_BIT_VALUES_H
#define TAVRIK_TEST_BIT_VALUES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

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

// The values that break careless arithmetic, drawn by the random test inputs
// and by the fuzz decoder alike.
constexpr double kAwkwardValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    1e300,
    -1e300,
    1e154,  // its square overflows
    1e-300,
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(),
    9007199254740992.0,  // 2^53: adding 1.0 no longer changes it
};
constexpr std::size_t kAwkwardValueCount = sizeof kAwkwardValues / sizeof kAwkwardValues[0];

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

}  // namespace tavrik_test

#endif
