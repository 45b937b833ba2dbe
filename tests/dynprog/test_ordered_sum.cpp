// The row-0 running sum taken a block at a time against the plain loop, on
// runs built to defeat it: ties halfway between multiples of the ulp, sums
// that cross or sit at binade edges, both signs, cancellation to zero,
// tiny and huge terms, NaN and infinities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dynprog/programme_dispatch.h"
#include "support/bit_values.h"
#include "support/random_values.h"

namespace {

double plain(double sum, const double *terms, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum = 2.0 * terms[i] + sum;
    return sum;
}

double fast_portable(double sum, const std::vector<double> &terms) {
    return tavrik::portable::twice_added_in_order_by_blocks(sum, terms.data(), terms.size());
}

#if TAVRIK_HAS_AVX2_TARGET
double fast_avx2(double sum, const std::vector<double> &terms) {
    return tavrik::avx2::twice_added_in_order_by_blocks(sum, terms.data(), terms.size());
}
#endif

// Bit for bit, but for the sign and payload of a NaN, which depend on the
// operand order the compiler gave each addition.
bool same_bits(double a, double b) { return tavrik_test::same_value(a, b); }

// Terms for a run that starts at `start`, of one of several kinds.
std::vector<double> run_of(tavrik_test::RandomValues &rng, int kind, double start, std::size_t count) {
    std::vector<double> t(count);
    const double ulp = std::nextafter(std::fabs(start), INFINITY) - std::fabs(start);
    for (double &x : t) {
        switch (kind) {
            case 0: x = rng.uniform(0.0, 1.0); break;                 // growing, like a Gaussian kernel
            case 1: x = rng.uniform(-3.0, 3.0); break;                // both signs
            case 2: x = (rng.integer(-4, 4) + 0.5) * ulp / 2; break;  // 2x exactly halfway: ties
            case 3: x = rng.integer(-2, 2) * ulp / 2 + rng.uniform(-1, 1) * ulp / 8; break;  // tiny steps
            case 4: x = rng.integer(-3, 3); break;                                           // whole numbers
            case 5: x = rng.value(0.02); break;                                              // specials
            case 6: x = rng.uniform(-1.0, 1.0) * std::fabs(start); break;                    // as large as the sum
            case 7: x = rng.chance(0.5) ? 1e-310 : -4e-320; break;                           // subnormal
        }
    }
    return t;
}

TEST(OrderedSum, EqualsThePlainLoopBitForBit) {
    tavrik_test::RandomValues rng(8128);
    const double starts[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             3.0e8,
                             -7.5e5,
                             4503599627370496.0,
                             1.0 - 1e-16,
                             std::ldexp(1.0, 30) - 3.0,
                             std::ldexp(1.0, -1000),
                             1e300,
                             -1e-300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1.7e308};
    long cases = 0;
    for (double start : starts)
        for (int kind = 0; kind < 8; ++kind)
            for (std::size_t count : {std::size_t{0}, std::size_t{5}, std::size_t{64}, std::size_t{129},
                                      std::size_t{1000}, std::size_t{4099}}) {
                const std::vector<double> terms = run_of(rng, kind, start, count);
                const double expected = plain(start, terms.data(), terms.size());
                SCOPED_TRACE("start " + std::to_string(start) + " kind " + std::to_string(kind) + " count " +
                             std::to_string(count));
                ASSERT_TRUE(same_bits(expected, fast_portable(start, terms)));
#if TAVRIK_HAS_AVX2_TARGET
                if (tavrik::instruction_set_available(tavrik::InstructionSet::avx2))
                    ASSERT_TRUE(same_bits(expected, fast_avx2(start, terms)));
#endif
                ++cases;
            }
    EXPECT_EQ(cases, 15 * 8 * 6);
}

// Blocks prepared ahead for a sum in another binade, or the right one, or
// none at all, as the threaded body prepares them two blocks early.
TEST(OrderedSum, PreparedAheadEqualsThePlainLoopBitForBit) {
    tavrik_test::RandomValues rng(6174);
    const double starts[] = {0.0,
                             1.0,
                             -1.0,
                             3.0e8,
                             -7.5e5,
                             4503599627370496.0,
                             std::ldexp(1.0, 30) - 3.0,
                             std::ldexp(1.0, -1000),
                             1e300,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    long cases = 0;
    for (double start : starts)
        for (int kind = 0; kind < 8; ++kind)
            for (std::size_t count : {std::size_t{63}, std::size_t{64}, std::size_t{129}, std::size_t{4099}}) {
                const std::vector<double> terms = run_of(rng, kind, start, count);
                const double expected = plain(start, terms.data(), terms.size());
                for (double guess : {start, 0.5 * start, 2.0 * start, std::nextafter(start, 0.0), -start, 0.0, 1e-310,
                                     1.7e308, expected}) {
                    SCOPED_TRACE("start " + std::to_string(start) + " kind " + std::to_string(kind) + " count " +
                                 std::to_string(count) + " prepared for " + std::to_string(guess));
                    ASSERT_TRUE(same_bits(expected, tavrik::portable::twice_added_in_order_prepared_for(
                                                        start, terms.data(), count, guess)));
#if TAVRIK_HAS_AVX2_TARGET
                    if (tavrik::instruction_set_available(tavrik::InstructionSet::avx2))
                        ASSERT_TRUE(same_bits(expected, tavrik::avx2::twice_added_in_order_prepared_for(
                                                            start, terms.data(), count, guess)));
#endif
                    ++cases;
                }
            }
    EXPECT_EQ(cases, 11 * 8 * 4 * 9);
}

// A long run that climbs through many binades: each crossing must fall
// back, and the result still match.
TEST(OrderedSum, LongClimbThroughBinades) {
    tavrik_test::RandomValues rng(5);
    std::vector<double> terms(200000);
    for (double &x : terms) x = rng.chance(0.001) ? 0.5 * std::ldexp(1.0, rng.integer(-40, 10)) : rng.uniform(0, 2);
    double expected = 0.25, fast = 0.25, prepared = 0.25, before = 0.25;
    for (std::size_t at = 0; at < terms.size(); at += 5000) {
        expected = plain(expected, terms.data() + at, 5000);
        fast = tavrik::portable::twice_added_in_order_by_blocks(fast, terms.data() + at, 5000);
        ASSERT_TRUE(same_bits(expected, fast)) << "after " << at + 5000 << " terms";
        // Prepared for the sum at the run's start, which holds until a binade is crossed.
        prepared = tavrik::portable::twice_added_in_order_prepared_for(prepared, terms.data() + at, 5000, before);
        before = expected;
        ASSERT_TRUE(same_bits(expected, prepared)) << "after " << at + 5000 << " terms, prepared";
    }
}

}  // namespace
