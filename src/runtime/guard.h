// The one way into the library from plain linkage. Every exported C function
// runs its body through guarded(): an exception that would leave it (out of
// memory is the only one the library raises) becomes errno ENOMEM instead.
// The bodies obtain all their scratch before writing any output, so at that
// point nothing has been written, and every block obtained has been given
// back by the time errno is set.
//
// A body that returns normally leaves the caller's errno as it found it,
// unless it reports a refusal or a stop (Reported): the C library may set
// errno on its way to a success (malloc does, serving a large block on a
// thread other than the first), and a caller that cleared errno would read
// that as the call's failure.
#ifndef TAVRIK_RUNTIME_GUARD_H
#define TAVRIK_RUNTIME_GUARD_H

#include <cerrno>
#include <limits>
#include <type_traits>
#include <utility>

namespace tavrik {

// What a body returns to report an outcome through errno: EINVAL,
// ECANCELED or ENOMEM, or 0 for a success.
struct Reported {
    int error;
};

// body's result, or when it throws: nothing for a void (or Reported) body,
// NaN for a floating-point one.
template <class Body>
auto guarded(Body &&body) noexcept {
    using Result = decltype(body());
    static_assert(
        std::is_void<Result>::value || std::is_same<Result, Reported>::value || std::is_floating_point<Result>::value,
        "an entry point returns nothing or a floating-point value");
    const int caller_errno = errno;
    try {
        if constexpr (std::is_void<Result>::value) {
            std::forward<Body>(body)();
            errno = caller_errno;
        } else if constexpr (std::is_same<Result, Reported>::value) {
            const Reported outcome = std::forward<Body>(body)();
            errno = outcome.error != 0 ? outcome.error : caller_errno;
        } else {
            const Result value = std::forward<Body>(body)();
            errno = caller_errno;
            return value;
        }
    } catch (...) {
        errno = ENOMEM;
        if constexpr (std::is_floating_point<Result>::value) return std::numeric_limits<Result>::quiet_NaN();
    }
}

}  // namespace tavrik

#endif
