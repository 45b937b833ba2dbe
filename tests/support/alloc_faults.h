// Allocation and thread-start fault injection for the test binaries that
// link alloc_faults.cpp. The probe replaces malloc and friends for the
// thread that arms it, counts the allocations of one call, can fail any one
// of them (or leave errno set by those that succeed), and reports the blocks
// the call did not give back. The start
// limit makes pthread_create, called from the thread that arms it, fail
// with EAGAIN as it does when the system runs out of threads.
#ifndef TAVRIK_TEST_ALLOC_FAULTS_H
#define TAVRIK_TEST_ALLOC_FAULTS_H

#include <functional>

namespace tavrik_test {

struct AllocationReport {
    long allocations = 0;  // allocation requests the call made
    long leaked = 0;       // blocks obtained during the call and not released
    bool failed = false;   // whether the requested failure was reached
};

// Runs call() once; when fail_at >= 1 the fail_at-th allocation (1-based)
// returns null (operator new then throws std::bad_alloc).
AllocationReport run_with_allocation_failure(long fail_at, const std::function<void()> &call);

// Runs call() with no failure and reports how many allocations it made.
inline AllocationReport count_allocations(const std::function<void()> &call) {
    return run_with_allocation_failure(0, call);
}

// Runs call() with every allocation that succeeds setting errno to `value`
// on the way, as the C library's allocator may.
AllocationReport run_with_errno_set_by_allocations(int value, const std::function<void()> &call);

// Runs call() with only the first `allowed` thread starts succeeding;
// returns how many starts call() attempted.
int run_with_thread_starts_limited(int allowed, const std::function<void()> &call);

}  // namespace tavrik_test

#endif
