// Every exported function as a uniform, self-contained call: random inputs of
// its own (special values mixed in), outputs prefilled with sentinels and
// sized exactly as the caller must size them. The allocation sweep and the
// concurrency test drive all of them through this one table.
#ifndef TAVRIK_TEST_ENTRY_POINTS_H
#define TAVRIK_TEST_ENTRY_POINTS_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/random_values.h"

namespace tavrik_test {

// Every output cell of one call, in a fixed order.
struct CallOutputs {
    std::vector<double> doubles;
    std::vector<int> ints;
};

// One prepared call: inputs built and outputs filled before call() runs, so
// that call() itself makes only the library's own allocations.
class Invocation {
public:
    virtual ~Invocation() = default;
    virtual void call() = 0;
    virtual CallOutputs outputs() const = 0;
};

// What a function does with scratch memory, and so what a failed
// allocation must leave behind.
enum class Scratch {
    none,      // allocates nothing
    required,  // on failure: no output cell written, errno ENOMEM
    optional,  // on failure: the same result by a slower road, errno kept
    threads,   // on failure: as required, or (a thread not started) the same result, errno kept
};

struct EntryPoint {
    std::string name;
    Scratch scratch;
    std::function<std::unique_ptr<Invocation>(RandomValues &)> prepare;
};

const std::vector<EntryPoint> &all_entry_points();

// Exactly equal, NaN payloads included: the same call on the same machine
// must give the same bits.
bool identical(const CallOutputs &a, const CallOutputs &b);

// Equal but for the sign and payload of computed NaNs, which two roads to
// the same value may leave different (the never-written sentinel still only
// equals itself).
bool equivalent(const CallOutputs &a, const CallOutputs &b);

}  // namespace tavrik_test

#endif
