// Scratch memory for the algorithms. Obtaining it reports failure by a null
// result instead of throwing, so that a function can obtain all of its
// scratch up front and stop before touching an output when some is missing.
#ifndef TAVRIK_RUNTIME_SCRATCH_H
#define TAVRIK_RUNTIME_SCRATCH_H

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

#include "runtime/target.h"

TAVRIK_NAMESPACE_BEGIN

constexpr std::size_t kLargestSize = std::numeric_limits<std::size_t>::max();

// Sizes arrive as 32-bit ints from the host; a negative one means "empty".
inline std::size_t count_of(int value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// An owned array of trivially copyable T, or null when it could not be had.
template <class T>
class ScratchArray {
public:
    ScratchArray() = default;
    explicit ScratchArray(std::size_t count) { reset(count); }
    ~ScratchArray() { std::free(data_); }
    ScratchArray(const ScratchArray &) = delete;
    ScratchArray &operator=(const ScratchArray &) = delete;

    // Allocates count zero-filled elements (at least one byte, so that an empty
    // request is not mistaken for a failure). Returns false when out of memory.
    bool reset(std::size_t count) {
        std::free(data_);
        data_ = nullptr;
        if (count > kLargestSize / sizeof(T)) return false;
        data_ = static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T)));
        return data_ != nullptr;
    }
    T *get() const { return data_; }
    T &operator[](std::size_t i) const { return data_[i]; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T *data_ = nullptr;
};

// A row-pointer matrix whose rows lie in one contiguous block: n row
// addresses into n*d doubles. Callers only see the row addresses.
class RowMatrix {
public:
    RowMatrix(std::size_t rows, std::size_t cols) {
        if (cols != 0 && rows > kLargestSize / cols) return;
        if (!values_.reset(rows * cols) || !pointers_.reset(rows)) return;
        for (std::size_t i = 0; i < rows; ++i) pointers_[i] = values_.get() + i * cols;
        ok_ = true;
    }
    explicit operator bool() const { return ok_; }
    double *const *rows() const { return pointers_.get(); }
    double *row(std::size_t i) const { return pointers_[i]; }

private:
    ScratchArray<double> values_;
    ScratchArray<double *> pointers_;
    bool ok_ = false;
};

// Ends the call when some of its scratch could not be had. Called after all
// of it was requested and before any output is written; the entry point's
// guard turns the exception into errno ENOMEM.
inline void require_scratch(bool obtained) {
    if (!obtained) throw std::bad_alloc();
}

TAVRIK_NAMESPACE_END

#endif
