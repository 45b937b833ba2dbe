// The namespace of code compiled once per instruction set. The kernel
// programme's source is compiled into one translation unit per target, each
// with that target's flags and TAVRIK_TARGET naming it (see CMakeLists.txt).
// Everything such a unit defines, the helpers of the headers it includes
// among them, lies in tavrik::TAVRIK_TARGET: an inline function that the
// compiler keeps out of line is then a symbol of that target alone, and the
// linker can never hand code built for one instruction set to a caller built
// for another. Headers shared with code of no particular target open their
// namespace through these macros and land in plain tavrik there.
#ifndef TAVRIK_RUNTIME_TARGET_H
#define TAVRIK_RUNTIME_TARGET_H

// The instruction sets with a target of their own: AVX2 on x86, chosen at run
// time when the processor has it, besides the portable target, the only one
// elsewhere (aarch64 among them, where the compiler maps its four-lane vectors
// to pairs of NEON registers).
#if defined(__x86_64__) || defined(__i386__)
#define TAVRIK_HAS_AVX2_TARGET 1
#else
#define TAVRIK_HAS_AVX2_TARGET 0
#endif

#if defined(TAVRIK_TARGET)
#define TAVRIK_NAMESPACE_BEGIN \
    namespace tavrik {         \
    namespace TAVRIK_TARGET {
#define TAVRIK_NAMESPACE_END \
    }                        \
    }
#else
#define TAVRIK_NAMESPACE_BEGIN namespace tavrik {
#define TAVRIK_NAMESPACE_END }
#endif

// A per-target unit puts its code between TAVRIK_TARGET_CODE_BEGIN and
// TAVRIK_TARGET_CODE_END, after the standard headers and before its own:
// every function defined there is compiled for the unit's instruction set
// (the target attribute by pragma, as a command-line flag such as -mavx2
// would for the whole unit, which builds that take no machine flags, R's
// among them, cannot pass). TAVRIK_TARGET_IS_AVX2: whether this unit is the
// AVX2 one.
#define TAVRIK_TARGET_ID_portable 0
#define TAVRIK_TARGET_ID_avx2 1
#define TAVRIK_TARGET_ID_OF(name) TAVRIK_TARGET_ID_OF_(name)
#define TAVRIK_TARGET_ID_OF_(name) TAVRIK_TARGET_ID_##name
#if defined(TAVRIK_TARGET)
#define TAVRIK_TARGET_IS_AVX2 (TAVRIK_TARGET_ID_OF(TAVRIK_TARGET) == TAVRIK_TARGET_ID_avx2)
#else
#define TAVRIK_TARGET_IS_AVX2 0
#endif
#if TAVRIK_TARGET_IS_AVX2 && TAVRIK_HAS_AVX2_TARGET && defined(__clang__)
#define TAVRIK_TARGET_CODE_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TAVRIK_TARGET_CODE_END _Pragma("clang attribute pop")
#elif TAVRIK_TARGET_IS_AVX2 && TAVRIK_HAS_AVX2_TARGET && defined(__GNUC__)
#define TAVRIK_TARGET_CODE_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TAVRIK_TARGET_CODE_END _Pragma("GCC pop_options")
#else
#define TAVRIK_TARGET_CODE_BEGIN
#define TAVRIK_TARGET_CODE_END
#endif

#endif
