// Seeded random inputs for the differential tests, with the values that break
// careless arithmetic mixed in: NaN, infinities, signed zeros, huge and tiny.
#ifndef TAVRIK_TEST_RANDOM_VALUES_H
#define TAVRIK_TEST_RANDOM_VALUES_H

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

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
        static const double specials[] = {
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            0.0,
            -0.0,
            1e300,
            -1e300,
            1e-300,
            std::numeric_limits<double>::denorm_min(),
        };
        return specials[integer(0, static_cast<int>(sizeof specials / sizeof specials[0]) - 1)];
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
