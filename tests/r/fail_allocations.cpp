// Preloaded into R by out_of_memory.py: once armed through .C, calloc,
// realloc and operator new fail for requests of more than the armed number
// of bytes. The library takes its scratch with them and R, written in C,
// its vectors with malloc, so a call finds R's memory and misses the
// library's.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
}

namespace {

std::size_t limit = static_cast<std::size_t>(-1);

bool refused(std::size_t count, std::size_t size) {
    if (size && count > limit / size) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// .C("fail_allocations_from", bytes): 0 disarms.
void fail_allocations_from(double *bytes) {
    limit = *bytes > 0 ? static_cast<std::size_t>(*bytes) : static_cast<std::size_t>(-1);
}

void *calloc(std::size_t count, std::size_t size) {
    return refused(count, size) ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size) { return refused(size, 1) ? nullptr : __libc_realloc(block, size); }

}  // extern "C"

void *operator new(std::size_t size) {
    void *block = refused(size, 1) ? nullptr : std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void *operator new[](std::size_t size) { return operator new(size); }

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
