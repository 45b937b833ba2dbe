// Every allocation of every exported function, failed in turn. Where the
// scratch is required the call writes no output cell, reports ENOMEM and
// gives back every block; where it only speeds the work up the call gives
// the full result anyway and leaves errno alone. The threaded programmes do
// one or the other: scratch is required, a thread is not. Either way the next call
// succeeds with the full result; and errno that the allocator leaves behind
// on a success is no failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "entry_points.h"
#include "support/alloc_faults.h"

namespace tavrik_test {
namespace {

constexpr std::uint64_t kCasesPerEntryPoint = 25;
constexpr int kErrnoBefore = EDOM;  // what the caller's errno held before the call

std::unique_ptr<Invocation> prepared(const EntryPoint &entry, std::uint64_t seed) {
    RandomValues random(seed);
    return entry.prepare(random);
}

TEST(AllocationSweep, EveryFailureKeepsTheContract) {
    for (const EntryPoint &entry : all_entry_points()) {
        SCOPED_TRACE(entry.name);
        long swept = 0;
        for (std::uint64_t seed = 1; seed <= kCasesPerEntryPoint; ++seed) {
            SCOPED_TRACE("case " + std::to_string(seed));
            auto clean = prepared(entry, seed);
            const AllocationReport counted = count_allocations([&] { clean->call(); });
            const CallOutputs expected = clean->outputs();
            EXPECT_EQ(counted.leaked, 0);
            if (entry.scratch == Scratch::none) EXPECT_EQ(counted.allocations, 0);

            for (long k = 1; k <= counted.allocations; ++k, ++swept) {
                auto failing = prepared(entry, seed);
                const CallOutputs untouched = failing->outputs();
                int errno_after = 0;
                const AllocationReport report = run_with_allocation_failure(k, [&] {
                    errno = kErrnoBefore;
                    failing->call();
                    errno_after = errno;
                });
                ASSERT_TRUE(report.failed) << "allocation " << k;
                EXPECT_EQ(report.leaked, 0) << "allocation " << k;
                // A thread that could not be started leaves the whole result to the others
                // (told apart from a call that writes nothing only when the result writes something).
                const bool whole = entry.scratch == Scratch::threads && identical(expected, failing->outputs()) &&
                                   !identical(expected, untouched);
                if (entry.scratch == Scratch::required || (entry.scratch == Scratch::threads && !whole)) {
                    EXPECT_EQ(errno_after, ENOMEM) << "allocation " << k;
                    ASSERT_TRUE(identical(untouched, failing->outputs())) << "allocation " << k;
                } else if (whole) {
                    // Not ENOMEM; the runtime's exp, on whichever thread, may leave ERANGE.
                    EXPECT_NE(errno_after, ENOMEM) << "allocation " << k;
                } else {
                    EXPECT_EQ(errno_after, kErrnoBefore) << "allocation " << k;
                    ASSERT_TRUE(equivalent(expected, failing->outputs())) << "allocation " << k;
                }

                // Nothing of the failed call lingers: the same call succeeds next.
                failing->call();
                ASSERT_TRUE(identical(expected, failing->outputs())) << "after failing allocation " << k;
            }
        }
        if (entry.scratch != Scratch::none) EXPECT_GT(swept, 0) << "no case allocated anything";
        std::printf("%-32s %ld allocations failed in turn\n", entry.name.c_str(), swept);
    }
}

// The C library may set errno on its way to a success (glibc's malloc does,
// serving a large block on a thread other than the first): a call that
// succeeds still leaves the caller's errno, so a caller that cleared it
// does not read a failure.
TEST(AllocationSweep, ErrnoLeftByTheAllocatorIsNoFailure) {
    for (const EntryPoint &entry : all_entry_points()) {
        SCOPED_TRACE(entry.name);
        for (std::uint64_t seed = 1; seed <= kCasesPerEntryPoint; ++seed) {
            SCOPED_TRACE("case " + std::to_string(seed));
            auto clean = prepared(entry, seed);
            errno = kErrnoBefore;
            clean->call();
            const int clean_errno = errno;
            EXPECT_TRUE(clean_errno == kErrnoBefore || clean_errno == EINVAL) << clean_errno;

            auto probed = prepared(entry, seed);
            int errno_after = 0;
            run_with_errno_set_by_allocations(ENOMEM, [&] {
                errno = kErrnoBefore;
                probed->call();
                errno_after = errno;
            });
            EXPECT_EQ(errno_after, clean_errno);
            ASSERT_TRUE(identical(clean->outputs(), probed->outputs()));
        }
    }
}

}  // namespace
}  // namespace tavrik_test
