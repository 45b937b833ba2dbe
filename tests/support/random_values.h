// Seeded random inputs for the differential tests, with the values that break
// careless arithmetic mixed in: NaN, infinities, signed zeros, huge and tiny.
#ifndef TAVRIK_TEST_RANDOM_VALUES_H
#define TAVRIK_TEST_RANDOM_VALUES_H

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/bit_values.h"

namespace tavrik_test {

class RandomValues {
public:
    explicit RandomValues(std::uint64_t seed) : engine_(seed) {}

    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine_); }

    // Mostly ordinary values; with probability special_rate one of the awkward ones.
    double value(double special_rate = 0.05) {
        if (!chance(special_rate)) {
            // Small integers give exact ties, which exercise the tie-breaks.
            if (chance(0.3)) return static_cast<double>(integer(-3, 3));
            return uniform(-5.0, 5.0);
        }
        return kAwkwardValues[static_cast<std::size_t>(integer(0, static_cast<int>(kAwkwardValueCount) - 1))];
    }

    std::vector<double> values(std::size_t count, double special_rate = 0.05) {
        std::vector<double> out(count);
        for (double &v : out) v = value(special_rate);
        return out;
    }

    std::mt19937_64 &engine() { return engine_; }

private:
    std::mt19937_64 engine_;
};

}  // namespace tavrik_test

#endif
