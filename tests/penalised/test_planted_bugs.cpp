// The differential test must catch a pruning rule that drops a losing start
// one boundary before the start that beat it may begin a segment. This
// binary builds the searches with that bug planted and expects the plain
// reference to disagree with them.
#include <gtest/gtest.h>

#include "penalised_cases.h"

namespace tavrik_test {
namespace {

constexpr int kCases = 300;

TEST(PlantedBug, StartPrunedOneStepEarlyIsCaught) {
    static_assert(TAVRIK_PENALISED_PRUNE_LEAD == 1, "built with the bug planted");
    for (Family family : kFamilies) {
        RandomValues random(20261223);
        int caught = 0;
        for (int seed = 0; seed < kCases; ++seed) {
            const PenalisedCase p = random_case(random, family);
            if (!agrees_on_every_prefix(p, family)) ++caught;
        }
        std::printf("%-36s planted early pruning caught in %d of %d cases\n", family_name(family), caught, kCases);
        EXPECT_GT(caught, 0) << family_name(family);
    }
}

}  // namespace
}  // namespace tavrik_test
