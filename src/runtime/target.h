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

#endif
