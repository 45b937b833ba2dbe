// The guard of the plain-linkage functions: an exception never leaves it,
// whatever its type, and becomes errno ENOMEM; a body that returns normally
// leaves errno alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>

#include "runtime/guard.h"

namespace {

using tavrik::guarded;

TEST(Guard, ExceptionsOfAnyTypeBecomeOutOfMemory) {
    const auto throwers = {+[] { throw std::bad_alloc(); }, +[] { throw std::length_error("size"); },
                           +[] { throw 7; }};
    for (auto thrower : throwers) {
        errno = 0;
        guarded(thrower);
        EXPECT_EQ(errno, ENOMEM);
        errno = 0;
        const double value = guarded([thrower]() -> double {
            thrower();
            return 1.0;
        });
        EXPECT_TRUE(std::isnan(value));
        EXPECT_EQ(errno, ENOMEM);
    }
}

TEST(Guard, NormalReturnKeepsResultAndErrno) {
    errno = EDOM;
    int calls = 0;
    guarded([&] { ++calls; });
    EXPECT_EQ(guarded([] { return -0.0; }), 0.0);
    EXPECT_TRUE(std::signbit(guarded([] { return -0.0; })));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errno, EDOM);
}

}  // namespace
