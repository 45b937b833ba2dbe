// Fuzzing of the default pipeline (Call_Detect) on short signals, every
// option and both routes: either a refusal that writes nothing, or an answer
// that holds together (change points ascending within the signal, the chosen
// row of the table holding them, counts within the caller's sizes) and comes
// back with the same bits when asked again.
#include <tavrik.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

// Decodes each input into one set of Call_Detect arguments, runs it and judges what comes back.
// Each run writes into a fresh Outputs whose cells start as sentinels, so that cells the call left
// alone can be told from those it wrote. A refusal is compared with an Outputs no call has
// touched; an answer goes through range checks and is then set beside a second run on the same
// arguments. The order of the checks matters, since the count and the representation code serve as
// indices further down.
struct Outputs {
    std::vector<int> chosen, points, table;
    // Members are initialised in the order declared here, and criterion is copied from costs, so
    // costs has to stay ahead of it.
    std::vector<double> penalty, costs, criterion, parameter, models;
    int error = 0;

    // A size of zero still gets one cell. The table's rows * rows cells exceed what the layout r *
    // (max_rows - 1) + j reaches: for max_rows 5 the last index is 4 * 4 + 3 = 19, of 25 cells.
    Outputs(int n, int d, int rows)
        : chosen(TAVRIK_CHOSEN_FIELDS, tavrik_test::kSentinelInt),
          points(static_cast<std::size_t>(n > 0 ? n : 1), tavrik_test::kSentinelInt),
          table(static_cast<std::size_t>(rows > 0 ? rows * rows : 1), tavrik_test::kSentinelInt),
          penalty(1, tavrik_test::sentinel_double()),
          costs(static_cast<std::size_t>(rows > 0 ? rows : 1), tavrik_test::sentinel_double()),
          criterion(costs),
          parameter(static_cast<std::size_t>(d > 0 ? d : 1), tavrik_test::sentinel_double()),
          models(TAVRIK_MODELS, tavrik_test::sentinel_double()) {}
};

#define FUZZ_CODES_(NAME, value, codes) codes,
// Indexed by the TAVRIK_DETECT_ positions, which expand from the same list.
constexpr const char *kCodes[] = {TAVRIK_DETECT_OPTION_LIST(FUZZ_CODES_)};
#undef FUZZ_CODES_

// The representation option's code names, in code order.
std::vector<std::string> representations() {
    std::istringstream words(kCodes[TAVRIK_DETECT_REPRESENTATION]);
    std::vector<std::string> names;
    for (std::string word; words >> word;) names.push_back(word);
    return names;
}

// Aborts so that libFuzzer keeps the input as a crash; unlike assert, it still checks when NDEBUG
// is defined.
void require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "answer does not hold together: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    tavrik_fuzz::FuzzInput input(data, size);
    // At most 64 observations, far below TAVRIK_LONG_SIGNAL, so the long route is reached only
    // when the route option asks for it.
    const int n = input.integer(0, 64);
    const int d = input.integer(0, 3);
    // Bounds stand in the order of the option positions. An option appended to the list without a
    // bound here would get 0 and be drawn only as -1 or 0.
    int largest[TAVRIK_DETECT_OPTIONS] = {2, 1, 3, 8, 3, 2, 1, 1, 3, 3, 1};
    // Every representation declared, read from the library's list.
    largest[TAVRIK_DETECT_REPRESENTATION] = static_cast<int>(representations().size()) - 1;
    std::vector<int> options(TAVRIK_DETECT_OPTIONS);
    // Drawing from -1, one below the first code, reaches refusals too. With a bound of 6, byte 15
    // gives -1 + 15 % 8 = 6.
    for (int i = 0; i < TAVRIK_DETECT_OPTIONS; ++i)
        options[static_cast<std::size_t>(i)] = input.integer(-1, largest[i]);
    const int max_rows = input.integer(0, 20);
    const bool given = input.flag();
    // Read even when given is false, so the flag does not shift the bytes X is decoded from.
    const std::vector<double> param = input.values(static_cast<std::size_t>(d > 0 ? d : 1));
    const std::vector<double> X = input.values(static_cast<std::size_t>(n) * static_cast<std::size_t>(d > 0 ? d : 0));

    auto run = [&] {
        Outputs out(n, d, max_rows);
        long long progress = 0;
        const int cancel = 0;
        // A successful call leaves errno alone, so only a zero set beforehand lets a nonzero value
        // afterwards mean a refusal.
        errno = 0;
        Call_Detect(X.data(), &n, &d, options.data(), given ? param.data() : nullptr, nullptr, &max_rows,
                    out.chosen.data(), out.penalty.data(), out.points.data(), out.costs.data(), out.criterion.data(),
                    out.table.data(), out.parameter.data(), out.models.data(), &progress, &cancel);
        out.error = errno;
        return out;
    };
    const Outputs first = run();
    const Outputs untouched(n, d, max_rows);
    if (first.error != 0) {
        require(first.error == EINVAL || first.error == EDOM, "a refusal is EINVAL or EDOM");
        tavrik_fuzz::require_same("chosen", untouched.chosen, first.chosen);
        tavrik_fuzz::require_same("change points", untouched.points, first.points);
        tavrik_fuzz::require_same("costs", untouched.costs, first.costs);
        return 0;
    }
    const int k = first.chosen[TAVRIK_CHOSEN_COUNT], rows = first.chosen[TAVRIK_CHOSEN_ROWS];
    const int kept = first.chosen[TAVRIK_CHOSEN_REPRESENTATION];
    // Must hold before the loop below, which reads k cells of points, an array of n.
    require(k >= 0 && k < n, "0 <= k < n");
    const std::vector<std::string> names = representations();
    require(kept >= 1 && kept < static_cast<int>(names.size()), "a representation other than auto");
    // Changes of spread and of covariance come with the least-squares levels' table, whose
    // rows need not hold them; the differences' table is indexed one less.
    const std::string &name = names[static_cast<std::size_t>(kept)];
    const bool row_holds = name == "levels" || name == "trends" || name == "seasonal";
    require(rows >= 1 && rows <= max_rows, "rows within max_rows");
    require(first.chosen[TAVRIK_CHOSEN_CRITERION] >= 0 && first.chosen[TAVRIK_CHOSEN_CRITERION] <= max_rows,
            "criterion within max_rows");
    require(first.chosen[TAVRIK_CHOSEN_ROUTE] == 1 || first.chosen[TAVRIK_CHOSEN_ROUTE] == 2, "a route");
    for (int j = 0; j < k; ++j) {
        const int point = first.points[static_cast<std::size_t>(j)];
        require(point >= 1 && point <= n - 1, "change points within the signal");
        require(j == 0 || point > first.points[static_cast<std::size_t>(j - 1)], "change points ascending");
        // A row below rows has been written, so only then can it be compared. With max_rows 5 and
        // k = 2, the row's points are cells 8 and 9.
        if (row_holds && k < rows)
            require(first.table[static_cast<std::size_t>(k * (max_rows - 1) + j)] == point,
                    "the chosen row holds the choice");
    }
    const Outputs again = run();
    require(again.error == 0, "asked again, answered again");
    tavrik_fuzz::require_same("chosen again", first.chosen, again.chosen);
    tavrik_fuzz::require_same("change points again", first.points, again.points);
    tavrik_fuzz::require_same("table again", first.table, again.table);
    tavrik_fuzz::require_same("penalty again", first.penalty, again.penalty);
    tavrik_fuzz::require_same("costs again", first.costs, again.costs);
    tavrik_fuzz::require_same("criterion again", first.criterion, again.criterion);
    return 0;
}
