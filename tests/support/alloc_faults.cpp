#include "alloc_faults.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

// The probe forwards to the allocator that would have served the request:
// glibc's own, or the sanitizer's when the build defines
// TAVRIK_PROBE_UNDER_SANITIZER (ASan or TSan), so that the sanitizer still
// sees and checks every block the library obtains.
#ifdef TAVRIK_PROBE_UNDER_SANITIZER
#define TAVRIK_UNDERLYING(name) __interceptor_##name
#else
#define TAVRIK_UNDERLYING(name) __libc_##name
#endif

extern "C" {
void *TAVRIK_UNDERLYING(malloc)(std::size_t);
void *TAVRIK_UNDERLYING(calloc)(std::size_t, std::size_t);
void *TAVRIK_UNDERLYING(realloc)(void *, std::size_t);
void *TAVRIK_UNDERLYING(memalign)(std::size_t, std::size_t);
void TAVRIK_UNDERLYING(free)(void *);
}

namespace {

constexpr int kMaxTracked = 1 << 16;

struct ProbeState {
    bool armed = false;
    long count = 0;
    long fail_at = 0;
    bool failed = false;
    int errno_on_success = 0;  // set by every allocation that succeeds, when not 0
    int tracked = 0;
    bool overflow = false;
    void *live[kMaxTracked];
};

thread_local ProbeState probe;

// Blocks of the armed call may be released on threads the call started (the
// state of a std::thread is): those threads untrack them here, and every
// change to the tracked blocks takes the lock.
std::atomic<ProbeState *> armed_probe{nullptr};
std::atomic_flag tracking_lock = ATOMIC_FLAG_INIT;

struct TrackingLock {
    TrackingLock() {
        while (tracking_lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~TrackingLock() { tracking_lock.clear(std::memory_order_release); }
    TrackingLock(const TrackingLock &) = delete;
    TrackingLock &operator=(const TrackingLock &) = delete;
};

// Decides the fate of one allocation request while the probe is armed.
bool should_fail() {
    ++probe.count;
    if (probe.count == probe.fail_at) {
        probe.failed = true;
        return true;
    }
    return false;
}

void track(void *p) {
    if (p == nullptr) return;
    TrackingLock lock;
    if (probe.tracked == kMaxTracked) {
        probe.overflow = true;
        return;
    }
    probe.live[probe.tracked++] = p;
}

void untrack(ProbeState &state, void *p) {
    TrackingLock lock;
    for (int i = state.tracked - 1; i >= 0; --i) {
        if (state.live[i] == p) {
            state.live[i] = state.live[--state.tracked];
            return;
        }
    }
}

// As the C library's allocator may on its way to a success.
void leave_errno(const void *p) {
    if (p != nullptr && probe.errno_on_success != 0) errno = probe.errno_on_success;
}

template <class Allocate>
void *probed(Allocate allocate) {
    if (!probe.armed) return allocate();
    probe.armed = false;  // the bookkeeping itself must not be counted
    void *p = should_fail() ? nullptr : allocate();
    track(p);
    leave_errno(p);
    probe.armed = true;
    return p;
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
    return probed([&] { return TAVRIK_UNDERLYING(malloc)(size); });
}

void *calloc(std::size_t count, std::size_t size) {
    return probed([&] { return TAVRIK_UNDERLYING(calloc)(count, size); });
}

void *realloc(void *old, std::size_t size) {
    if (!probe.armed) return TAVRIK_UNDERLYING(realloc)(old, size);
    probe.armed = false;
    void *p = should_fail() ? nullptr : TAVRIK_UNDERLYING(realloc)(old, size);
    if (p != nullptr) {
        if (old != nullptr) untrack(probe, old);
        track(p);
        leave_errno(p);
    }
    probe.armed = true;
    return p;
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    void *p = probed([&] { return TAVRIK_UNDERLYING(memalign)(alignment, size); });
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    return probed([&] { return TAVRIK_UNDERLYING(memalign)(alignment, size); });
}

void free(void *p) {
    if (p != nullptr) {
        if (probe.armed)
            untrack(probe, p);
        else if (ProbeState *armed = armed_probe.load(std::memory_order_acquire))
            if (armed != &probe) untrack(*armed, p);
    }
    TAVRIK_UNDERLYING(free)(p);
}

}  // extern "C"

// A sanitizer runtime or valgrind serves operator new from its own allocator,
// past the malloc above; routing it through malloc lets the probe count (and
// fail) the library's C++ allocations whatever runs underneath.
void *operator new(std::size_t size) {
    if (void *p = malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return malloc(size > 0 ? size : 1); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return malloc(size > 0 ? size : 1); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, std::size_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }

// Thread starts. The system's own bookkeeping for a new thread (its stack's
// TLS, kept with the stack for reuse) is not the call's: the probe pauses
// inside pthread_create. A start limit, when armed, fails the starts after
// the allowed ones with EAGAIN.
namespace {

struct StartLimit {
    bool armed = false;
    int allowed = 0;
    int attempts = 0;
};

thread_local StartLimit start_limit;

using CreateThread = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

}  // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) {
    static const CreateThread next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
    if (start_limit.armed && ++start_limit.attempts > start_limit.allowed) return EAGAIN;
    const bool armed = probe.armed;
    probe.armed = false;
    const int result = next(thread, attr, start, arg);
    probe.armed = armed;
    return result;
}

namespace tavrik_test {

int run_with_thread_starts_limited(int allowed, const std::function<void()> &call) {
    start_limit = StartLimit{true, allowed, 0};
    call();
    start_limit.armed = false;
    return start_limit.attempts;
}

namespace {

AllocationReport run_probed(long fail_at, int errno_on_success, const std::function<void()> &call) {
    probe.count = 0;
    probe.fail_at = fail_at;
    probe.failed = false;
    probe.errno_on_success = errno_on_success;
    probe.tracked = 0;
    probe.overflow = false;
    armed_probe.store(&probe, std::memory_order_release);
    probe.armed = true;
    call();
    probe.armed = false;
    probe.errno_on_success = 0;
    armed_probe.store(nullptr, std::memory_order_release);
    AllocationReport report;
    report.allocations = probe.count;
    report.leaked = probe.overflow ? -1 : probe.tracked;
    report.failed = probe.failed;
    return report;
}

}  // namespace

AllocationReport run_with_allocation_failure(long fail_at, const std::function<void()> &call) {
    return run_probed(fail_at, 0, call);
}

AllocationReport run_with_errno_set_by_allocations(int value, const std::function<void()> &call) {
    return run_probed(0, value, call);
}

}  // namespace tavrik_test
