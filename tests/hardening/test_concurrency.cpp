// Sixteen threads call every exported function at once, each on arrays of
// its own; every result must equal, bit for bit, the same call made alone.
// Run under ThreadSanitizer (the tsan preset) this also proves the calls
// share no writable state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "entry_points.h"

namespace tavrik_test {
namespace {

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 640;

struct Planned {
    const EntryPoint *entry;
    std::uint64_t seed;
};

std::vector<Planned> plan_for(int thread) {
    const auto &entries = all_entry_points();
    std::vector<Planned> plan;
    for (int c = 0; c < kCallsPerThread; ++c) {
        const std::size_t index = static_cast<std::size_t>(thread) * kCallsPerThread + c;
        plan.push_back({&entries[index % entries.size()], 0x9e3779b97f4a7c15ULL * (index + 1)});
    }
    return plan;
}

CallOutputs run(const Planned &p) {
    RandomValues random(p.seed);
    auto invocation = p.entry->prepare(random);
    invocation->call();
    return invocation->outputs();
}

TEST(Concurrency, ThreadsGiveTheBitsOfSerialRuns) {
    std::vector<std::vector<Planned>> plans;
    std::vector<std::vector<CallOutputs>> serial(kThreads), threaded(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        plans.push_back(plan_for(t));
        for (const Planned &p : plans[t]) serial[t].push_back(run(p));
    }

    // All threads start together so that the calls overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (const Planned &p : plans[t]) threaded[t].push_back(run(p));
        });
    for (auto &thread : threads) thread.join();

    long calls = 0;
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t c = 0; c < plans[t].size(); ++c, ++calls)
            ASSERT_TRUE(identical(serial[t][c], threaded[t][c]))
                << plans[t][c].entry->name << ", thread " << t << ", call " << c;
    EXPECT_EQ(calls, kThreads * kCallsPerThread);
}

}  // namespace
}  // namespace tavrik_test
