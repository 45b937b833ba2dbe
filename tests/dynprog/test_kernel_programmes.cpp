#include <tavrik.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "programme_problems.h"
#include "support/alloc_faults.h"

namespace {

using namespace programme_test;
// Every programme and every flat entry point, against the plain transcription.
TEST(KernelProgrammes, MatchReferenceBitForBit) {
    tavrik_test::RandomValues rng(2026);
    for (Kernel kernel : kAllKernels) {
        for (int trial = 0; trial < 300; ++trial) {
            const Problem p = random_problem(rng, kernel);
            SCOPED_TRACE(name_of(kernel) + " trial " + std::to_string(trial) + " n=" + std::to_string(p.n) +
                         " d=" + std::to_string(p.d) + " K=" + std::to_string(p.K) + " w=" + std::to_string(p.w));
            Outputs expected(p), flat(p), rows(p);
            run_reference(p, expected);
            run_flat(p, flat);
            ASSERT_TRUE(same_outputs(expected, flat)) << "flat entry point";

            Problem direct = p;
            direct.option = 0;
            Outputs expected_direct(direct);
            run_reference(direct, expected_direct);
            auto storage = p.row_vectors();
            run_rows(direct, addresses_of(storage), rows);
            ASSERT_TRUE(same_outputs(expected_direct, rows)) << "row-pointer programme";
            ASSERT_TRUE(every_instruction_set_matches(direct, expected_direct));
        }
    }
}

// Long enough for every vector loop and for the minimum search to span
// several blocks; small integers make ties, and specials make NaN and
// infinite candidates, in every lane position. A long minimum span leaves
// whole blocks of starts inadmissible for the later ends of a group of ends
// taken together; a constant signal ties every candidate, across blocks too.
TEST(KernelProgrammes, LongSignalsMatchReferenceOnEveryInstructionSet) {
    tavrik_test::RandomValues rng(77);
    for (Kernel kernel : kAllKernels) {
        for (int trial = 0; trial < 5; ++trial) {
            Problem p = random_problem(rng, kernel);
            p.n = rng.integer(500, 700);
            p.d = rng.integer(1, 3);
            p.K = rng.integer(2, 5);
            p.w = trial == 3 ? rng.integer(120, 300) : rng.integer(-1, 3);
            p.option = 0;
            const double special_rate = trial == 0 ? 0.0 : 0.002;
            p.X.clear();
            for (std::size_t i = 0; i < p.rows() * p.cols(); ++i)
                p.X.push_back(trial == 4 ? 1.0 : trial >= 2 ? rng.integer(0, 1) : rng.value(special_rate));
            if (kernel == Kernel::GaussianSum) p.param.assign(p.cols(), 2.5);
            SCOPED_TRACE(name_of(kernel) + " trial " + std::to_string(trial));
            Outputs expected(p);
            run_reference(p, expected);
            ASSERT_TRUE(every_instruction_set_matches(p, expected));
        }
    }
}

// The linear programme takes ends four at a time, and its row-0 sum runs
// through both the block sums and the minimum search: many rows move where
// that sum is taken, the minimum span where the search splits around the
// previous group, and signals of -1, 0, 1 cancel to zeros of either sign.
TEST(KernelProgrammes, LinearManyRowsMatchReferenceOnEveryInstructionSet) {
    struct Case {
        int n, d, K, w;
        bool small_integers;
    };
    const Case cases[] = {{509, 1, 11, 0, true}, {514, 2, 6, 2, false}, {515, 3, 12, 5, true},
                          {516, 1, 9, 3, false}, {777, 2, 8, 4, true},  {130, 1, 40, 0, true}};
    tavrik_test::RandomValues rng(31);
    for (const Case &c : cases) {
        Problem p;
        p.kernel = Kernel::Linear;
        p.n = c.n, p.d = c.d, p.K = c.K, p.w = c.w;
        for (std::size_t i = 0; i < p.rows() * p.cols(); ++i)
            p.X.push_back(c.small_integers ? rng.integer(-1, 1) : rng.value(0.002));
        SCOPED_TRACE("n=" + std::to_string(c.n) + " K=" + std::to_string(c.K) + " w=" + std::to_string(c.w));
        Outputs expected(p);
        run_reference(p, expected);
        ASSERT_TRUE(every_instruction_set_matches(p, expected));
    }
}

// The linear-kernel example: observations 1, 1, 4, 4 and K = 3.
struct WorkedExample {
    int w;
    std::vector<double> cost;  // '.' cells are the sentinel
    std::vector<int> back;
};

TEST(KernelProgrammes, LinearWorkedExample) {
    const double S = sentinel_double();
    const int U = kSentinelInt;
    const WorkedExample examples[] = {
        {0, {-1, -2, -12, -25, S, -2, -18, -34, S, kInf, -18, -34}, {U, U, U, U, U, 1, 2, 2, U, -1, 2, 2}},
        {1, {kInf, -2, -12, -25, S, kInf, kInf, -34, S, kInf, kInf, kInf}, {U, U, U, U, U, -1, -1, 2, U, -1, -1, -1}},
    };
    for (const auto &ex : examples) {
        SCOPED_TRACE(ex.w);
        Problem p;
        p.n = 4, p.d = 1, p.K = 3, p.w = ex.w, p.X = {1, 1, 4, 4};
        Outputs out(p);
        run_flat(p, out);
        std::vector<double> cost(out.cost.begin(), out.cost.begin() + 12);
        std::vector<int> back(out.back.begin(), out.back.begin() + 12);
        EXPECT_TRUE(bitwise_equal(ex.cost, cost));
        EXPECT_TRUE(bitwise_equal(ex.back, back));
        EXPECT_TRUE(bitwise_equal(std::vector<double>{1, 1, 16, 16, S, S, S, S}, out.diag));
    }
}

// Option 0 runs the energy-distance programme; any other value runs nothing.
TEST(KernelProgrammes, EnergyOptionSelectsTheProgramme) {
    Problem p;
    p.kernel = Kernel::Energy;
    p.n = 5, p.d = 2, p.K = 3, p.w = 0, p.param = {1.0};
    p.X = {0, 0, 1, 0, 5, 5, 6, 5, 5, 6};
    for (int option : {1, -1, 7}) {
        p.option = option;
        Outputs untouched(p), out(p);
        run_flat(p, out);
        EXPECT_TRUE(same_outputs(untouched, out)) << "option " << option;
    }
    p.option = 0;
    Outputs flat(p), rows(p);
    run_flat(p, flat);
    auto storage = p.row_vectors();
    run_rows(p, addresses_of(storage), rows);
    EXPECT_TRUE(same_outputs(rows, flat));
    EXPECT_EQ(flat.back[1 * 5 + 4], 2) << "the two clusters split before observation 2";
}

// The linear programme never reads its parameter: a null address is fine.
TEST(KernelProgrammes, LinearIgnoresItsParameter) {
    Problem p;
    p.n = 4, p.d = 1, p.K = 2, p.X = {1, 1, 4, 4};
    Outputs with_null(p), with_value(p);
    run_flat(p, with_null);
    p.param = {123.0};
    run_flat(p, with_value);
    EXPECT_TRUE(same_outputs(with_value, with_null));
}

// Failing any one allocation leaves every output as it was, reports ENOMEM
// and releases everything; the next call succeeds.
TEST(KernelProgrammes, AllocationFailureWritesNothing) {
    for (Kernel kernel : kAllKernels) {
        for (bool flat : {true, false}) {
            SCOPED_TRACE(name_of(kernel) + (flat ? " flat" : " rows"));
            Problem p;
            p.kernel = kernel;
            p.n = 6, p.d = 2, p.K = 3, p.w = 0;
            p.X = {0, 0, 1, 0, 0, 1, 5, 5, 6, 5, 5, 6};
            p.param = {1.0, 2.0};
            auto storage = p.row_vectors();
            const auto addresses = addresses_of(storage);
            auto call = [&](Outputs &out) {
                if (flat)
                    run_flat(p, out);
                else
                    run_rows(p, addresses, out);
            };
            Outputs expected(p);
            run_reference(p, expected);

            Outputs probe(p);
            const auto counted = tavrik_test::count_allocations([&] { call(probe); });
            ASSERT_GE(counted.allocations, 1);
            EXPECT_EQ(counted.leaked, 0);
            for (long k = 1; k <= counted.allocations; ++k) {
                Outputs out(p), untouched(p);
                errno = 0;
                const auto report = tavrik_test::run_with_allocation_failure(k, [&] { call(out); });
                EXPECT_TRUE(report.failed) << "allocation " << k;
                EXPECT_EQ(errno, ENOMEM) << "allocation " << k;
                EXPECT_EQ(report.leaked, 0) << "allocation " << k;
                EXPECT_TRUE(same_outputs(untouched, out)) << "allocation " << k;
            }
            Outputs after(p);
            call(after);
            EXPECT_TRUE(same_outputs(expected, after));
        }
    }
}

}  // namespace
