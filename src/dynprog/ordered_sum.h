// The row-0 block sum of the kernel programme is one running sum over every
// pair of observations, P = 2 k + P term after term: a chain of n^2 / 2
// dependent additions that no division of the work can shorten. This adds a
// run of terms in that order, with the result of the plain loop bit for
// bit, but mostly without waiting on each addition.
//
// While every partial sum stays inside the binade of P (away from its edges),
// each addition rounds to the same grid, the multiples of u = ulp(P); adding
// 2k then moves P by 2k rounded to a multiple of u, which does not depend on
// P itself unless it is a tie. A block of terms whose rounded steps are
// whole multiples of u can therefore be summed exactly, in any order, and
// the plain loop would reach the same value. Blocks where that cannot be
// shown (a tie, a term too large, a sum near a binade edge, a non-finite or
// tiny P) take the plain loop.
#ifndef TAVRIK_DYNPROG_ORDERED_SUM_H
#define TAVRIK_DYNPROG_ORDERED_SUM_H

#include <cstddef>
#include <cstdint>
#include <string.h>

#include "runtime/simd.h"

TAVRIK_NAMESPACE_BEGIN

inline double twice_added_in_order(double sum, const double *terms, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sum = 2.0 * terms[i] + sum;
    return sum;
}

namespace ordered_sum {

constexpr std::size_t kBlock = 64;
constexpr int kMantissaBits = 52;

inline double from_bits(std::uint64_t bits) {
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

inline simd::Vec magnitude(simd::Vec v) {
    simd::Mask bits;
    memcpy(&bits, &v, sizeof v);
    bits &= simd::Mask{0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    memcpy(&v, &bits, sizeof v);
    return v;
}

// What a block of kBlock terms does to P in units of u, when that can be
// shown to be the plain loop's result: steps = the sum of 2k / u rounded to
// whole numbers (not finite when some term is not), largest = the largest
// |2k / u| among the finite ones.
struct BlockSteps {
    double steps, largest;
    bool tie;  // some 2k / u lies exactly halfway between whole numbers
};

inline BlockSteps block_steps(const double *terms, simd::Vec scale) {
    using namespace simd;
    const Vec shift = splat(6755399441055744.0);  // 1.5 * 2^52: adding and removing it rounds to a whole number
    Vec steps0 = splat(0.0), steps1 = steps0, largest = steps0, off = steps0;
    auto take = [&](const double *four, Vec &steps) {
        const Vec s = load(four) * scale;       // 2k / u, exact
        const Vec whole = (s + shift) - shift;  // nearest whole number, when |s| < 2^51
        const Vec rest = magnitude(s - whole), size = magnitude(s);
        off = rest > off ? rest : off;
        largest = size > largest ? size : largest;
        steps = steps + whole;  // NaN and infinities stay here
    };
    for (std::size_t i = 0; i < kBlock; i += 2 * kLanes) {
        take(terms + i, steps0);
        take(terms + i + kLanes, steps1);
    }
    const Vec steps = steps0 + steps1;
    return {(steps[0] + steps[1]) + (steps[2] + steps[3]), -least_lane(-largest), least_lane(-off) == -0.5};
}

inline std::uint64_t exponent_of(double x) {
    std::uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return (bits >> kMantissaBits) & 0x7ff;
}

// Binades of P whose u = 2^(exponent - 1075) allows the exact path: u, 1/u
// and 2/u all normal, and 2 P finite.
inline bool exact_binade(std::uint64_t exponent) { return exponent >= 54 && exponent <= 2045; }
inline double unit_of(std::uint64_t exponent) { return from_bits((exponent - kMantissaBits) << kMantissaBits); }
inline double inverse_unit_of(std::uint64_t exponent) { return from_bits((2098 - exponent) << kMantissaBits); }
inline simd::Vec twice_inverse_unit_of(std::uint64_t exponent) {
    return simd::splat(from_bits((2099 - exponent) << kMantissaBits));
}

// Whether adding the block to P = units x u is exact: every partial sum
// must keep |P / u| within [2^52 + 1, 2^53 - 1], and no step exceeds
// largest + 1/2.
inline bool takes_exactly(double units, const BlockSteps &block) {
    const double lowest = 4503599627370497.0, highest = 9007199254740991.0;  // 2^52 + 1, 2^53 - 1
    const double magnitude = units < 0 ? -units : units;
    const double room = magnitude - lowest < highest - magnitude ? magnitude - lowest : highest - magnitude;
    return static_cast<double>(kBlock) * (block.largest + 0.5) <= room && !block.tie &&
           block.steps - block.steps == 0.0;
}

// Adds whole blocks for as long as each can be shown exact, with u fixed by
// P's binade at the start; returns the number of terms taken (0 when P
// itself does not allow it).
inline std::size_t add_blocks_exactly(double &sum, const double *terms, std::size_t blocks) {
    const std::uint64_t exponent = exponent_of(sum);
    if (!exact_binade(exponent)) return 0;
    const double u = unit_of(exponent);
    const simd::Vec scale = twice_inverse_unit_of(exponent);
    double units = sum * inverse_unit_of(exponent);  // P / u, a whole number: exact
    std::size_t b = 0;
    for (; b < blocks; ++b) {
        const BlockSteps block = block_steps(terms + b * kBlock, scale);
        if (!takes_exactly(units, block)) break;
        units = units + block.steps;  // whole numbers below 2^53: exact
    }
    sum = units * u;
    return b * kBlock;
}

// A block's steps found ahead of the sum, by a thread other than the one
// that adds, for a P expected in a given binade (exponent 0: none found).
struct PreparedBlock {
    BlockSteps block;
    std::uint64_t exponent;
};

inline PreparedBlock prepare_block(const double *terms, double expected) {
    const std::uint64_t exponent = exponent_of(expected);
    if (!exact_binade(exponent)) return PreparedBlock{BlockSteps{0.0, 0.0, false}, 0};
    return PreparedBlock{block_steps(terms, twice_inverse_unit_of(exponent)), exponent};
}

}  // namespace ordered_sum

// sum = 2 terms[i] + sum for i = 0 .. count-1 in order; the plain loop's result.
inline double twice_added_in_order_fast(double sum, const double *terms, std::size_t count) {
    std::size_t i = 0;
    while (count - i >= ordered_sum::kBlock) {
        i += ordered_sum::add_blocks_exactly(sum, terms + i, (count - i) / ordered_sum::kBlock);
        if (count - i < ordered_sum::kBlock) break;
        // A block that could not be shown exact, or a P that allows none.
        sum = twice_added_in_order(sum, terms + i, ordered_sum::kBlock);
        i += ordered_sum::kBlock;
    }
    return twice_added_in_order(sum, terms + i, count - i);
}

// The same, with prepared[b] the steps of the block of terms from kBlock b
// on: where P lies in the binade they were found for, one addition takes
// the block; elsewhere it is added as above.
inline double twice_added_in_order_prepared(double sum, const double *terms, std::size_t count,
                                            const ordered_sum::PreparedBlock *prepared) {
    using namespace ordered_sum;
    std::size_t i = 0;
    for (; count - i >= kBlock; i += kBlock) {
        const PreparedBlock &p = prepared[i / kBlock];
        if (p.exponent != 0 && p.exponent == exponent_of(sum)) {
            const double units = sum * inverse_unit_of(p.exponent);  // exact, as above
            if (takes_exactly(units, p.block)) {
                sum = (units + p.block.steps) * unit_of(p.exponent);
                continue;
            }
        }
        sum = twice_added_in_order_fast(sum, terms + i, kBlock);
    }
    return twice_added_in_order(sum, terms + i, count - i);
}

TAVRIK_NAMESPACE_END

#endif
