// Four-lane double vectors for the hot loops. The code is written once with
// the compiler's generic vector types; compiled for AVX2 they become single
// ymm instructions, compiled for the portable target pairs of SSE2 ones.
// Each lane performs exactly the scalar operation of its element, so every
// target produces the scalar results bit for bit. For per-target code only
// (runtime/target.h): the vectors never pass between targets.
#ifndef TAVRIK_RUNTIME_SIMD_H
#define TAVRIK_RUNTIME_SIMD_H

#include <cstddef>

#include "runtime/target.h"

#if !defined(TAVRIK_TARGET)
#error "runtime/simd.h belongs to code compiled once per instruction set"
#endif

TAVRIK_NAMESPACE_BEGIN
namespace simd {

constexpr std::size_t kLanes = 4;
typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));
typedef long long Mask __attribute__((vector_size(kLanes * sizeof(long long))));
static_assert(kLanes == 4, "the lane patterns below are written for four lanes");

inline Vec load(const double *p) {
    Vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double *p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }
inline Vec splat(double x) { return Vec{x, x, x, x}; }
// Lane i holds i.
inline Vec lane_numbers() { return Vec{0.0, 1.0, 2.0, 3.0}; }
// broadcast(p) is splat(*p). Written as a shuffle, GCC's AVX2 build reads
// it with one broadcast load, where the plain form may become a load and two
// shuffles. TAVRIK_SHUFFLE2 picks lanes of a and b (b's numbered from kLanes).
#if defined(__clang__)
inline Vec broadcast(const double *p) { return splat(*p); }
inline Vec reversed(Vec v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
#define TAVRIK_SHUFFLE2(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
inline Vec broadcast(const double *p) { return __builtin_shuffle(Vec{*p}, Mask{0, 0, 0, 0}); }
inline Vec reversed(Vec v) { return __builtin_shuffle(v, Mask{3, 2, 1, 0}); }
#define TAVRIK_SHUFFLE2(a, b, i, j, k, l) __builtin_shuffle(a, b, Mask{i, j, k, l})
#endif

// The rows of a 4 x 4 block become its columns.
inline void transpose(Vec (&m)[kLanes]) {
    const Vec low01 = TAVRIK_SHUFFLE2(m[0], m[1], 0, 4, 2, 6);
    const Vec high01 = TAVRIK_SHUFFLE2(m[0], m[1], 1, 5, 3, 7);
    const Vec low23 = TAVRIK_SHUFFLE2(m[2], m[3], 0, 4, 2, 6);
    const Vec high23 = TAVRIK_SHUFFLE2(m[2], m[3], 1, 5, 3, 7);
    m[0] = TAVRIK_SHUFFLE2(low01, low23, 0, 1, 4, 5);
    m[1] = TAVRIK_SHUFFLE2(high01, high23, 0, 1, 4, 5);
    m[2] = TAVRIK_SHUFFLE2(low01, low23, 2, 3, 6, 7);
    m[3] = TAVRIK_SHUFFLE2(high01, high23, 2, 3, 6, 7);
}

// Element k of four rows found through their addresses.
inline Vec column(double *const *rows, std::size_t k) { return Vec{rows[0][k], rows[1][k], rows[2][k], rows[3][k]}; }

// The lane-wise `v < best ? v : best`: a NaN v never replaces, and of equal
// values the one already held stays.
inline Vec keep_smaller(Vec v, Vec best) { return v < best ? v : best; }

// The least lane; lanes are never NaN where it is used, so order is immaterial.
inline double least_lane(Vec v) {
    const double a = v[0] < v[1] ? v[0] : v[1];
    const double b = v[2] < v[3] ? v[2] : v[3];
    return a < b ? a : b;
}

}  // namespace simd
TAVRIK_NAMESPACE_END

#endif
