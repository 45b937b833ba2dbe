// Decodes a libFuzzer input into sizes and values. Sizes take one byte each;
// a value takes a selector byte that picks a small integer (ties), a short
// fraction, one of the awkward IEEE values, or eight raw bytes. An exhausted
// input reads as zeros, so every input decodes to some valid call.
#ifndef TAVRIK_FUZZ_INPUT_H
#define TAVRIK_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "support/bit_values.h"

namespace tavrik_fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return used_ < size_ ? data_[used_++] : 0; }

    // A value in lo..hi (hi - lo below 256).
    int integer(int lo, int hi) { return lo + byte() % (hi - lo + 1); }

    bool flag() { return (byte() & 1) != 0; }

    double value() {
        const std::uint8_t selector = byte();
        if (selector < 144) return static_cast<double>(selector % 9) - 4.0;
        if (selector < 200) return static_cast<double>(static_cast<int>(byte()) - 128) / 16.0;
        if (selector < 240) return tavrik_test::kAwkwardValues[selector % tavrik_test::kAwkwardValueCount];
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = (bits << 8) | byte();
        double raw;
        std::memcpy(&raw, &bits, sizeof raw);
        return raw;
    }

    std::vector<double> values(std::size_t count) {
        std::vector<double> out(count);
        for (double &v : out) v = value();
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

}  // namespace tavrik_fuzz

#endif
