// The one way into the library from plain linkage. Every exported C function
// runs its body through guarded(): an exception that would leave it (out of
// memory is the only one the library raises) becomes errno ENOMEM instead.
// The bodies obtain all their scratch before writing any output, so at that
// point nothing has been written, and every block obtained has been given
// back by the time errno is set.
#ifndef TAVRIK_RUNTIME_GUARD_H
#define TAVRIK_RUNTIME_GUARD_H

#include <cerrno>
#include <limits>
#include <type_traits>
#include <utility>

namespace tavrik {

// body's result, or when it throws: nothing for a void body, NaN for a
// floating-point one.
template <class Body>
auto guarded(Body &&body) noexcept -> decltype(body()) {
    using Result = decltype(body());
    static_assert(std::is_void<Result>::value || std::is_floating_point<Result>::value,
                  "an entry point returns nothing or a floating-point value");
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        errno = ENOMEM;
        if constexpr (!std::is_void<Result>::value) return std::numeric_limits<Result>::quiet_NaN();
    }
}

}  // namespace tavrik

#endif
