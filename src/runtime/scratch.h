// Scratch memory for the entry points. Everything here reports failure by a
// null result instead of throwing, so that an entry point can obtain all of
// its scratch up front, give it back and set errno before touching an output.
#ifndef TAVRIK_RUNTIME_SCRATCH_H
#define TAVRIK_RUNTIME_SCRATCH_H

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tavrik {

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
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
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
    RowMatrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols) {
        if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) return;
        if (!values_.reset(rows * cols) || !pointers_.reset(rows)) return;
        for (std::size_t i = 0; i < rows; ++i) pointers_[i] = values_.get() + i * cols;
        ok_ = true;
    }
    explicit operator bool() const { return ok_; }
    double *const *rows() const { return pointers_.get(); }
    double *row(std::size_t i) const { return pointers_[i]; }
    std::size_t row_count() const { return rows_; }
    std::size_t col_count() const { return cols_; }

private:
    std::size_t rows_, cols_;
    ScratchArray<double> values_;
    ScratchArray<double *> pointers_;
    bool ok_ = false;
};

inline void report_out_of_memory() { errno = ENOMEM; }

}  // namespace tavrik

#endif
