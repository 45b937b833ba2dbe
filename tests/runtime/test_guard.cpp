// The guard of the plain-linkage functions: an exception never leaves it,
// whatever its type, and becomes errno ENOMEM; a body that returns normally
// leaves the caller's errno, whatever it set on the way, unless it reports
// an outcome.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>

#include "runtime/guard.h"

namespace {

using tavrik::guarded;

TEST(Guard, ExceptionsOfAnyTypeBecomeOutOfMemory) {
    const auto throwers = {+[] { throw std::bad_alloc(); }, +[] { throw std::length_error("size"); }, +[] { throw 7; }};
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

TEST(Guard, ErrnoSetOnTheWayToASuccessIsUndone) {
    errno = EDOM;
    guarded([] { errno = ENOMEM; });
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(guarded([] {
                  errno = ERANGE;
                  return 2.5;
              }),
              2.5);
    EXPECT_EQ(errno, EDOM);
}

TEST(Guard, ReportedOutcomesReachTheCaller) {
    const struct {
        int reported, expected;
    } cases[] = {{0, EDOM}, {EINVAL, EINVAL}, {ECANCELED, ECANCELED}, {ENOMEM, ENOMEM}};
    for (const auto &c : cases) {
        errno = EDOM;
        guarded([&] {
            errno = ENOMEM;  // as the C library may leave it
            return tavrik::Reported{c.reported};
        });
        EXPECT_EQ(errno, c.expected) << "reported " << c.reported;
    }
}

}  // namespace
