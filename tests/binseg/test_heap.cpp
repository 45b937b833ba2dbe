// Split records and the min-heap that orders them.
#include <tavrik.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "support/alloc_faults.h"
#include "support/random_values.h"

namespace {

// Pins down how the min-heap orders, stores and gives up its records, reading its public records,
// size and maxSize directly. AddNode puts a record in and doubles a full array. records[0] holds a
// least delta while size is above zero, and RemoveHead takes it off. Most tests fill a heap and
// then compare either its array order through live_labels or its removal order through
// drain_labels. Draining empties the heap, so checks on size, capacity or layout have to come
// before it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Positions serve as labels; the heap only looks at delta.
std::vector<int> live_labels(const Heap &heap) {
    std::vector<int> labels;
    for (int i = 0; i < heap.size; ++i) labels.push_back(heap.records[i].position);
    return labels;
}

// The root is read before RemoveHead because removal puts another record in its slot. The loop
// ends because each removal lowers size by one.
std::vector<int> drain_labels(Heap &heap) {
    std::vector<int> out;
    while (heap.size > 0) {
        out.push_back(heap.records[0].position);
        heap.RemoveHead();
    }
    return out;
}

TEST(Node, ConstructsAndComparesByDeltaOnly) {
    const Node zero;
    EXPECT_EQ(zero.position, 0);
    EXPECT_EQ(zero.delta, 0.0);
    EXPECT_EQ(zero.segStart, 0);
    EXPECT_EQ(zero.segEnd, 0);

    struct Case {
        double a, b;
        bool less, less_equal;
    };
    // NaN makes both operators false, so a <= b cannot be written as !(b < a): for 1.0 and NaN
    // that would give true. The two zeros compare equal, so neither sorts ahead of the other.
    const Case cases[] = {
        {1.0, 2.0, true, true},    {2.0, 1.0, false, false},   {1.0, 1.0, false, true},  {kNaN, 1.0, false, false},
        {1.0, kNaN, false, false}, {kNaN, kNaN, false, false}, {-0.0, 0.0, false, true},
    };
    for (const Case &c : cases) {
        // Different positions and segments must not affect the order.
        const Node a(9, c.a, 0, 10), b(1, c.b, 5, 6);
        EXPECT_EQ(a < b, c.less) << c.a << " < " << c.b;
        EXPECT_EQ(a <= b, c.less_equal) << c.a << " <= " << c.b;
    }
}

TEST(Node, AssignmentCopiesAllFieldsAndReturnsACopy) {
    // The return type is pinned at compile time because the variable returned below would be a
    // separate object even if assignment gave back a reference.
    static_assert(std::is_same<decltype(std::declval<Node &>() = std::declval<const Node &>()), Node>::value,
                  "assignment returns a record by value");
    Node target;
    const Node source(3, -1.5, 1, 7);
    Node returned = (target = source);
    EXPECT_EQ(target.position, 3);
    EXPECT_EQ(target.delta, -1.5);
    EXPECT_EQ(target.segStart, 1);
    EXPECT_EQ(target.segEnd, 7);
    returned.position = 42;
    EXPECT_EQ(target.position, 3);
}

TEST(Node, SwapExchangesAllFourFields) {
    Node a(1, 2.5, 3, 4), b(5, -6.5, 7, 8);
    Swap(a, b);
    EXPECT_EQ(a.position, 5);
    EXPECT_EQ(a.delta, -6.5);
    EXPECT_EQ(a.segStart, 7);
    EXPECT_EQ(a.segEnd, 8);
    EXPECT_EQ(b.position, 1);
    EXPECT_EQ(b.delta, 2.5);
    EXPECT_EQ(b.segStart, 3);
    EXPECT_EQ(b.segEnd, 4);
}

TEST(Heap, InitialCapacityIsAtLeastOneHundred) {
    const Heap fallback;
    EXPECT_EQ(fallback.maxSize, 100);
    EXPECT_EQ(fallback.size, 0);
    struct Case {
        int requested, capacity;
    };
    // Requests below 100, zero and negative ones included, are raised to 100, while 150 is taken
    // as it stands.
    for (const Case c : {Case{50, 100}, Case{150, 150}, Case{0, 100}, Case{-7, 100}, Case{100, 100}}) {
        const Heap heap(c.requested);
        EXPECT_EQ(heap.maxSize, c.capacity) << c.requested;
        EXPECT_EQ(heap.size, 0);
        // Slots beyond size are checked too: a new array holds default records throughout.
        for (int i = 0; i < heap.maxSize; ++i) EXPECT_EQ(heap.records[i].position, 0);
    }
}

TEST(Heap, CapacityDoublesWhenFull) {
    Heap heap;
    std::vector<int> capacity_after;  // capacity once the i-th record (1-based) is in
    // Deltas fall from 799 to 0 as labels rise, so each record is the new minimum and has to climb
    // from the last slot to the root, across three growths.
    for (int i = 1; i <= 800; ++i) {
        heap.AddNode(Node(i, 800.0 - i, 0, 0));
        capacity_after.push_back(heap.maxSize);
    }
    // Index 99 is the state after the 100th record, which fills the array without growing it. The
    // 101st, at index 100, is the first to need more room.
    EXPECT_EQ(capacity_after[99], 100);
    EXPECT_EQ(capacity_after[100], 200);
    EXPECT_EQ(capacity_after[199], 200);
    EXPECT_EQ(capacity_after[200], 400);
    EXPECT_EQ(capacity_after[399], 400);
    EXPECT_EQ(capacity_after[400], 800);
    EXPECT_EQ(capacity_after[799], 800);
    EXPECT_EQ(heap.size, 800);
    // Growth kept every record: they come out smallest delta (largest label) first.
    const std::vector<int> order = drain_labels(heap);
    for (int k = 0; k < 800; ++k) ASSERT_EQ(order[k], 800 - k);
}

TEST(Heap, EmptyCapacityGrowsToOne) {
    Heap heap;
    // Doubling a capacity of 0 would leave it at 0, so growth needs a floor of one slot. From
    // there doubling works again: the second record takes the capacity from 1 to 2.
    delete[] heap.records;
    heap.records = nullptr;
    heap.maxSize = 0;
    heap.AddNode(Node(7, 1.0, 0, 0));
    EXPECT_EQ(heap.maxSize, 1);
    EXPECT_EQ(heap.size, 1);
    EXPECT_EQ(heap.records[0].position, 7);
    heap.AddNode(Node(8, 0.5, 0, 0));
    EXPECT_EQ(heap.maxSize, 2);
    EXPECT_EQ(live_labels(heap), (std::vector<int>{8, 7}));
}

TEST(Heap, FailedGrowthLeavesHeapAsItWas) {
    Heap heap;
    // One hundred records fill the default capacity exactly, so the next AddNode must allocate.
    for (int i = 0; i < 100; ++i) heap.AddNode(Node(i, i, 0, 0));
    Node *const before = heap.records;
    bool threw = false;
    const auto report = tavrik_test::run_with_allocation_failure(1, [&] {
        try {
            heap.AddNode(Node(-1, -1.0, 0, 0));
        } catch (const std::bad_alloc &) {
            threw = true;
        }
    });
    EXPECT_TRUE(report.failed);
    EXPECT_TRUE(threw);
    EXPECT_EQ(report.leaked, 0);
    // The same pointer, size and capacity show that nothing was changed before the allocation
    // succeeded. The drain below would start with -1 if the refused record had got in.
    EXPECT_EQ(heap.records, before);
    EXPECT_EQ(heap.size, 100);
    EXPECT_EQ(heap.maxSize, 100);
    const std::vector<int> order = drain_labels(heap);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(order[k], k);
}

TEST(Heap, SmallKeysComeOutInOrder) {
    Heap heap;
    for (int i = 1; i <= 3; ++i) heap.AddNode(Node(i, i, 0, 0));
    EXPECT_EQ(drain_labels(heap), (std::vector<int>{1, 2, 3}));
}

TEST(Heap, TiesFollowSiftRules) {
    // h, a, b, c with deltas 0, 1, 1, 5.
    enum { h = 1, a, b, c };
    Heap heap;
    heap.AddNode(Node(h, 0.0, 0, 0));
    heap.AddNode(Node(a, 1.0, 0, 0));
    heap.AddNode(Node(b, 1.0, 0, 0));
    heap.AddNode(Node(c, 5.0, 0, 0));
    // Slots 1 and 2 are the children of slot 0, and slot 3 is a child of slot 1. No insertion
    // swaps here, as no delta is strictly below its parent's: 1 against 0, 1 against 0, 5 against
    // 1.
    EXPECT_EQ(live_labels(heap), (std::vector<int>{h, a, b, c}));
    heap.RemoveHead();  // c goes to the top and sinks to the left of two equal children
    EXPECT_EQ(live_labels(heap), (std::vector<int>{a, c, b}));
    heap.RemoveHead();  // b goes to the top and stays above its single child
    EXPECT_EQ(live_labels(heap), (std::vector<int>{b, c}));
}

TEST(Heap, RemovingFromOneOrNoneLeavesItEmpty) {
    Heap heap;
    heap.AddNode(Node(4, 2.0, 1, 9));
    heap.RemoveHead();
    EXPECT_EQ(heap.size, 0);
    EXPECT_EQ(heap.records[0].position, 4);  // stale, not live
    // On an empty heap removal does nothing: size stays at 0 and does not become -1, which would
    // spoil the slot used by the next insertion.
    heap.RemoveHead();
    EXPECT_EQ(heap.size, 0);
    EXPECT_EQ(heap.records[0].position, 4);
    heap.AddNode(Node(5, 3.0, 0, 0));
    EXPECT_EQ(live_labels(heap), (std::vector<int>{5}));
}

TEST(Heap, RandomKeysComeOutNonDecreasing) {
    tavrik_test::RandomValues random(31);
    for (int round = 0; round < 20; ++round) {
        Heap heap;
        const int count = random.integer(0, 500);
        std::vector<double> keys;
        for (int i = 0; i < count; ++i) {
            // Integers give many ties; interleave removals with insertions.
            const double key = random.chance(0.5) ? random.integer(-5, 5) : random.uniform(-1, 1);
            keys.push_back(key);
            heap.AddNode(Node(i, key, 0, 0));
            if (random.chance(0.2)) {
                // The root's delta is looked up before it is removed, and only one equal key is
                // erased, so tied keys keep their right count.
                keys.erase(std::find(keys.begin(), keys.end(), heap.records[0].delta));
                heap.RemoveHead();
            }
        }
        std::vector<double> out;
        while (heap.size > 0) {
            out.push_back(heap.records[0].delta);
            heap.RemoveHead();
        }
        std::sort(keys.begin(), keys.end());
        // Exact equality is fair because the heap moves keys and does no arithmetic on them.
        EXPECT_EQ(out, keys) << "round " << round;
    }
}

TEST(Heap, NaNKeysDoNotBreakIt) {
    tavrik_test::RandomValues random(47);
    for (int round = 0; round < 20; ++round) {
        Heap heap;
        const int count = random.integer(1, 300);
        // NaN is neither below nor above another key, so no removal order can be expected. What
        // must hold is that the labels, once sorted, are 0 to count - 1.
        for (int i = 0; i < count; ++i) heap.AddNode(Node(i, random.chance(0.3) ? kNaN : random.integer(-3, 3), 0, 0));
        std::vector<int> labels = drain_labels(heap);
        EXPECT_EQ(heap.size, 0);
        std::sort(labels.begin(), labels.end());
        for (int i = 0; i < count; ++i) ASSERT_EQ(labels[i], i) << "every record comes out exactly once";
    }
}

}  // namespace
