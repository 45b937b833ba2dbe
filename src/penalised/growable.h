// Arrays of the penalised searches whose final size is not known up front.
// Growth reports failure instead of throwing, so that a search that runs out
// of memory can still leave the caller's outputs untouched.
#ifndef TAVRIK_PENALISED_GROWABLE_H
#define TAVRIK_PENALISED_GROWABLE_H

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace tavrik {
namespace penalised {

template <class T>
class Growable {
public:
    Growable() = default;
    ~Growable() { std::free(data_); }
    Growable(const Growable &) = delete;
    Growable &operator=(const Growable &) = delete;

    // Room for at least `count` elements, keeping the ones held; false when
    // out of memory (the array is then unchanged).
    bool reserve(std::size_t count) {
        if (count <= capacity_) return true;
        std::size_t wanted = capacity_ > 0 ? capacity_ : 16;
        while (wanted < count) wanted = wanted > std::numeric_limits<std::size_t>::max() / 2 ? count : 2 * wanted;
        if (wanted > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
        void *grown = std::realloc(data_, wanted * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T *>(grown);
        capacity_ = wanted;
        return true;
    }
    T *get() const { return data_; }
    T &operator[](std::size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace penalised
}  // namespace tavrik

#endif
