// Every exported function on a fixed set of seeded inputs (the table of
// entry_points.h), each output cell written as its bits, one call a line:
//   <entry point> <case> doubles <16 hex digits>... ints <decimal>...
// Two builds that list the same lines give the same bits on every case; the
// cross-architecture check (scripts/cross_check.sh) compares the listing of
// the x86 build with that of the aarch64 build run under emulation.
// Usage: entry_point_bits [cases per entry point, default 40]
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "entry_points.h"

namespace {

// The seed of case `number` of `name`: the same on every build whatever the
// table's order.
std::uint64_t seed_of(const std::string &name, int number) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash ^ (0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(number + 1));
}

}  // namespace

int main(int argc, char **argv) {
    const int cases = argc > 1 ? std::atoi(argv[1]) : 40;
    std::set<std::string> listed;
    for (const auto &entry : tavrik_test::all_entry_points()) {
        if (!listed.insert(entry.name).second) continue;
        for (int number = 0; number < cases; ++number) {
            tavrik_test::RandomValues random(seed_of(entry.name, number));
            auto invocation = entry.prepare(random);
            invocation->call();
            const tavrik_test::CallOutputs out = invocation->outputs();
            std::printf("%s\t%d\tdoubles", entry.name.c_str(), number);
            for (double value : out.doubles) std::printf(" %016" PRIx64, tavrik_test::bits_of(value));
            std::printf("\tints");
            for (int value : out.ints) std::printf(" %d", value);
            std::printf("\n");
        }
    }
    return 0;
}
