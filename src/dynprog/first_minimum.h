// The minimum search of the recurrence, vectorised across candidates.
#ifndef TAVRIK_DYNPROG_FIRST_MINIMUM_H
#define TAVRIK_DYNPROG_FIRST_MINIMUM_H

#include <cstddef>
#include <limits>

#include "runtime/simd.h"

TAVRIK_NAMESPACE_BEGIN

struct FirstMinimum {
    double value;
    std::ptrdiff_t index;  // -1 when no sum is taken
};

// What a strict ascending scan `if (best > a[i] + b[i]) take i`, started from
// +inf, ends with: the least sum and the first i attaining it. NaN sums are
// never taken, the earliest of equal sums wins (its own bits, so of -0 and +0
// whichever comes first), and +inf never replaces the starting +inf.
//
// A first pass keeps only lane minima, block by block, and remembers the first
// block whose minimum beats everything before it; a second pass looks for the
// first sum equal to the minimum from that block's start on.
inline FirstMinimum first_minimum_of_sums(const double *a, const double *b, std::size_t count) {
    using namespace simd;
    constexpr std::size_t kBlock = 256;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double best = inf;
    std::size_t best_block = count;
    for (std::size_t start = 0; start < count; start += kBlock) {
        const std::size_t end = count - start < kBlock ? count : start + kBlock;
        Vec low = splat(inf), high = low;
        std::size_t i = start;
        for (; i + 2 * kLanes <= end; i += 2 * kLanes) {
            low = keep_smaller(load(a + i) + load(b + i), low);
            high = keep_smaller(load(a + i + kLanes) + load(b + i + kLanes), high);
        }
        double least = least_lane(keep_smaller(high, low));
        for (; i < end; ++i) {
            const double sum = a[i] + b[i];
            if (sum < least) least = sum;
        }
        if (least < best) {
            best = least;
            best_block = start;
        }
    }
    if (best_block == count) return {inf, -1};
    // Four sums at a time up to the first four holding it, then one by one.
    std::size_t i = best_block;
    const Vec target = splat(best);
    for (; i + kLanes <= count; i += kLanes) {
        const Mask equal = load(a + i) + load(b + i) == target;
        if ((equal[0] | equal[1] | equal[2] | equal[3]) != 0) break;
    }
    for (;; ++i) {
        const double sum = a[i] + b[i];
        if (sum == best) return {sum, static_cast<std::ptrdiff_t>(i)};
    }
}

TAVRIK_NAMESPACE_END

#endif
