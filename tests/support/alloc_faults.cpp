#include "alloc_faults.h"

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
    int tracked = 0;
    bool overflow = false;
    void *live[kMaxTracked];
};

thread_local ProbeState probe;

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
    if (probe.tracked == kMaxTracked) {
        probe.overflow = true;
        return;
    }
    probe.live[probe.tracked++] = p;
}

void untrack(void *p) {
    for (int i = probe.tracked - 1; i >= 0; --i) {
        if (probe.live[i] == p) {
            probe.live[i] = probe.live[--probe.tracked];
            return;
        }
    }
}

template <class Allocate>
void *probed(Allocate allocate) {
    if (!probe.armed) return allocate();
    probe.armed = false;  // the bookkeeping itself must not be counted
    void *p = should_fail() ? nullptr : allocate();
    track(p);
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
        if (old != nullptr) untrack(old);
        track(p);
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
    if (probe.armed && p != nullptr) untrack(p);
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

namespace tavrik_test {

AllocationReport run_with_allocation_failure(long fail_at, const std::function<void()> &call) {
    probe.count = 0;
    probe.fail_at = fail_at;
    probe.failed = false;
    probe.tracked = 0;
    probe.overflow = false;
    probe.armed = true;
    call();
    probe.armed = false;
    AllocationReport report;
    report.allocations = probe.count;
    report.leaked = probe.overflow ? -1 : probe.tracked;
    report.failed = probe.failed;
    return report;
}

}  // namespace tavrik_test
