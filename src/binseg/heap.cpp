// Binary min-heap of split records on a growable array.
#include <tavrik.h>

#include <climits>
#include <cstddef>
#include <new>

namespace {

constexpr int kDefaultCapacity = 100;

// Doubling from maxSize, with 0 (or a corrupted negative size) growing to one
// slot and the last doubling clamped so the count still fits an int.
int grown_capacity(int maxSize) {
    if (maxSize <= 0) return 1;
    if (maxSize == INT_MAX) throw std::bad_alloc();
    const long long doubled = 2LL * maxSize;
    return doubled > INT_MAX ? INT_MAX : static_cast<int>(doubled);
}

}  // namespace

Heap::Heap() : Heap(kDefaultCapacity) {}

Heap::Heap(int capacity)
    : records(nullptr), size(0), maxSize(capacity >= kDefaultCapacity ? capacity : kDefaultCapacity) {
    records = new Node[static_cast<std::size_t>(maxSize)];
}

Heap::~Heap() { delete[] records; }

void Heap::ReAllocate() {
    const int capacity = grown_capacity(maxSize);
    // Obtain the new array first: if that throws, the heap is left intact.
    Node *grown = new Node[static_cast<std::size_t>(capacity)];
    for (int i = 0; i < size; ++i) grown[i] = records[i];
    delete[] records;
    records = grown;
    maxSize = capacity;
}

void Heap::AddNode(Node record) {
    if (size == maxSize) ReAllocate();
    records[size] = record;
    int i = size;
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!(records[i] < records[parent])) break;
        Swap(records[i], records[parent]);
        i = parent;
    }
    ++size;
}

void Heap::RemoveHead() {
    // An empty heap has no head; leaving it alone keeps size from going negative.
    if (size <= 0) return;
    records[0] = records[size - 1];
    --size;
    // Child slots in 64 bits: 2i + 2 must not overflow on a very large heap.
    const std::ptrdiff_t n = size;
    std::ptrdiff_t i = 0;
    while (true) {
        const std::ptrdiff_t left = 2 * i + 1, right = 2 * i + 2;
        if (left >= n) break;
        const bool has_right = right < n;
        if (records[i] <= records[left] && (!has_right || records[i] <= records[right])) break;
        const std::ptrdiff_t child = has_right && records[right] < records[left] ? right : left;
        Swap(records[i], records[child]);
        i = child;
    }
}
