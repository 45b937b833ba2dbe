// The default pipeline through its entry point, and the rules it is made of.
#include <gtest/gtest.h>
#include <tavrik.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "selection/rules.h"
#include "support/bit_values.h"
#include "support/bitwise.h"

namespace {

using tavrik::selection::Index;

// Steps of the given heights at the given change points, in Gaussian noise, d columns.
std::vector<double> steps(int n, int d, const std::vector<int> &points, double height, unsigned seed) {
    // The engine's sequence for a seed is fixed by the standard, but the normal distribution's
    // algorithm is left to the library, so the same seed can give other values with another
    // standard library. A test whose answer hangs on one seed depends on that too.
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n) * static_cast<std::size_t>(d));
    for (int t = 0; t < n; ++t) {
        int segment = 0;
        // Counts the change points at or before t, so a change point is the first row of its new
        // segment, counted from 0. Odd segments are raised and even ones return to 0: with points
        // {100, 200}, height 4 and two columns, rows 100 to 199 have means 4 and 8 and the other
        // rows 0. The factor c + 1 gives each column its own height.
        for (int p : points) segment += t >= p ? 1 : 0;
        for (int c = 0; c < d; ++c)
            x[static_cast<std::size_t>(t * d + c)] = (segment % 2 == 1 ? height : 0.0) * (c + 1) + noise(engine);
    }
    return x;
}

// A random walk: running sums of Gaussian steps, d columns.
std::vector<double> walk(int n, int d, unsigned seed) {
    // No points and height 0 leave the bare noise, which the loop below sums in place.
    std::vector<double> x = steps(n, d, {}, 0.0, seed);
    // Starts at the second row, as the first has nothing before it, and must run upwards: x[i - d]
    // is already a running sum when it is added. With d = 2, x[2] takes x[0], x[3] takes x[1], and
    // x[4] then takes the summed x[2], so the columns never mix.
    for (std::size_t i = static_cast<std::size_t>(d); i < x.size(); ++i) x[i] += x[i - static_cast<std::size_t>(d)];
    return x;
}

// One call of Call_Detect with its arguments and outputs. A test changes options, max_rows or
// cancel after construction, then calls the object, then reads error before anything else. The
// outputs start as sentinels so that a refused call can be shown to have written nothing. chosen,
// penalty and models get theirs only at construction, so untouched() needs a fresh object for each
// call.
struct DetectRun {
    std::vector<int> options = std::vector<int>(TAVRIK_DETECT_OPTIONS, 0);
    // Row k of the table holds k change points, so 40 rows go from none to 39 and each row is 39
    // cells wide.
    int max_rows = 40;
    std::vector<int> chosen = std::vector<int>(TAVRIK_CHOSEN_FIELDS, tavrik_test::kSentinelInt);
    double penalty = tavrik_test::sentinel_double();
    std::vector<int> points, table;
    std::vector<double> costs, criterion, parameter;
    std::vector<double> models = std::vector<double>(TAVRIK_MODELS, tavrik_test::sentinel_double());
    long long progress = 0;
    int cancel = 0;
    int error = 0;

    // Options not named here stay 0, which for the route and the representation leaves the choice
    // to the call. Threads has to be set, since 0 threads is refused.
    DetectRun() {
        options[TAVRIK_DETECT_SCALE] = 1;
        options[TAVRIK_DETECT_KERNEL] = 1;
        options[TAVRIK_DETECT_REFINE] = 1;
        options[TAVRIK_DETECT_THREADS] = 1;
    }
    // Sizes the outputs for this signal and refills them with sentinels, calls, and keeps the
    // errno. x is read row by row, n rows of d values.
    void operator()(const std::vector<double> &x, int n, int d) {
        points.assign(static_cast<std::size_t>(n), tavrik_test::kSentinelInt);
        // Room for max_rows rows of max_rows - 1 cells, 40 * 39 + 1 = 1561 by default; the extra
        // cell keeps the vector from being empty when max_rows is 1.
        table.assign(static_cast<std::size_t>(max_rows * (max_rows - 1) + 1), tavrik_test::kSentinelInt);
        costs.assign(static_cast<std::size_t>(max_rows), tavrik_test::sentinel_double());
        criterion = costs;
        parameter.assign(static_cast<std::size_t>(d), tavrik_test::sentinel_double());
        // A successful call leaves errno as it found it, so it must be 0 beforehand for error to
        // read 0 on success.
        errno = 0;
        Call_Detect(x.data(), &n, &d, options.data(), nullptr, nullptr, &max_rows, chosen.data(), &penalty,
                    points.data(), costs.data(), criterion.data(), table.data(), parameter.data(), models.data(),
                    &progress, &cancel);
        // Taken at once, before a later library call or assertion can change errno.
        error = errno;
    }
    // Copies the first entries of points, as many as the reported count. Use it only after error
    // was seen to be 0: a refused call leaves the sentinel in chosen, which is no count.
    std::vector<int> found() const {
        return std::vector<int>(points.begin(), points.begin() + chosen[TAVRIK_CHOSEN_COUNT]);
    }
    // Compares with the sentinels set before the call and stops at the first difference. Doubles
    // are compared by their bits, so the test does not depend on how == treats NaN or signed
    // zeros. It speaks for chosen, points, costs, models and penalty.
    bool untouched() const {
        for (int v : chosen)
            if (v != tavrik_test::kSentinelInt) return false;
        for (int v : points)
            if (v != tavrik_test::kSentinelInt) return false;
        for (double v : costs)
            if (!tavrik_test::same_bits(v, tavrik_test::sentinel_double())) return false;
        for (double v : models)
            if (!tavrik_test::same_bits(v, tavrik_test::sentinel_double())) return false;
        return tavrik_test::same_bits(penalty, tavrik_test::sentinel_double());
    }
};

// The expected sizes fit n / 4 rounded down, held between 3 and 5, then at most n and at least 1:
// 19 gives 4, 11 gives 3 instead of 2, 1000 gives 5, 2 gives 2 and 0 gives 1.
TEST(DefaultMinSize, FiveDownToThreeOnShortSignals) {
    const int table[][2] = {{0, 1},  {1, 1},  {2, 2},  {3, 3},  {5, 3},   {11, 3},
                            {12, 3}, {16, 4}, {19, 4}, {20, 5}, {1000, 5}};
    for (const auto &row : table) {
        int size = -1;
        Call_DefaultMinSize(&row[0], &size);
        EXPECT_EQ(size, row[1]) << "n = " << row[0];
    }
}

// The lines of the declared interface (Call_Interface) of one kind, split into words after the kind.
std::vector<std::vector<std::string>> declared(const std::string &kind) {
    // Asks twice: a capacity of 0 with no buffer only returns the length needed, then a buffer of
    // that length gets the text. The tests rely on the order of the lines found here, since they
    // index them by option position or code.
    int none = 0, needed = 0;
    Call_Interface(&none, &needed, nullptr);
    std::string text(static_cast<std::size_t>(needed), '\0');
    // needed is both the capacity passed in and the length written back; here the two are the same
    // number.
    Call_Interface(&needed, &needed, &text[0]);
    // The length includes the terminating zero. Going through c_str() drops it, so it does not end
    // up in the last word of the last line.
    std::istringstream lines(text.c_str());
    std::vector<std::vector<std::string>> found;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        // Only the first word tells the kind, so a line of another kind is skipped whatever
        // follows, as is an empty line, whose word stays empty.
        if (word != kind) continue;
        found.emplace_back();
        while (words >> word) found.back().push_back(word);
    }
    return found;
}

// A buffer one character short is the tightest refusal: it must come back as the same row of '#',
// and not hold a cut text.
TEST(Interface, TextTooShortGetsNothingAndSaysWhatItNeeds) {
    int none = 0, needed = tavrik_test::kSentinelInt;
    Call_Interface(&none, &needed, nullptr);
    ASSERT_GT(needed, 1);
    std::string text(static_cast<std::size_t>(needed), '#');
    const int short_by_one = needed - 1;
    Call_Interface(&short_by_one, &needed, &text[0]);
    EXPECT_EQ(text, std::string(static_cast<std::size_t>(needed), '#'));
    Call_Interface(&needed, &needed, &text[0]);
    EXPECT_EQ(text.back(), '\0');
    // The first zero is also the last character, so the length counts exactly one terminator and
    // no padding.
    EXPECT_EQ(text.find('\0'), text.size() - 1);
}

// What the text declares is what Call_Detect does: the options in their
// positions, every code named accepted and the next one refused, the
// defaults a valid call, the chosen fields in theirs.
TEST(Interface, DeclaresWhatDetectAccepts) {
    // An option line reads, after its kind, as name, default and then the names of its codes in
    // order, so the name of code c is word c + 2.
    const auto options = declared("option");
    ASSERT_EQ(options.size(), static_cast<std::size_t>(TAVRIK_DETECT_OPTIONS));
    EXPECT_EQ(options[TAVRIK_DETECT_METHOD][0], "method");
    EXPECT_EQ(options[TAVRIK_DETECT_CALIBRATION][0], "calibration");
    EXPECT_EQ(declared("chosen").size(), static_cast<std::size_t>(TAVRIK_CHOSEN_FIELDS));
    EXPECT_EQ(declared("chosen")[TAVRIK_CHOSEN_MIN_SIZE][0], "min_size");
    const auto models = declared("model");
    ASSERT_EQ(models.size(), static_cast<std::size_t>(TAVRIK_MODELS));
    EXPECT_EQ(models[TAVRIK_MODEL_CHOSEN][0], "chosen");
    EXPECT_EQ(models[TAVRIK_MODEL_WALK_SPREAD][0], "walk_spread");
    const auto kernels = declared("kernel");
    ASSERT_EQ(kernels.size(), static_cast<std::size_t>(TAVRIK_KERNELS));
    // The kernel option must list the same names in the same order as the kernel lines; the 2
    // covers the option's own name and its default.
    EXPECT_EQ(options[TAVRIK_DETECT_KERNEL].size(), kernels.size() + 2);
    for (std::size_t code = 0; code < kernels.size(); ++code) {
        EXPECT_EQ(kernels[code][1], std::to_string(code));
        EXPECT_EQ(options[TAVRIK_DETECT_KERNEL][code + 2], kernels[code][0]);
    }
    const std::vector<double> x = steps(60, 1, {30}, 4.0, 1);
    DetectRun defaults;
    // Replaces every option set by the constructor with its declared default, so the call below
    // tests the text's defaults and not those of DetectRun.
    for (std::size_t o = 0; o < options.size(); ++o) defaults.options[o] = std::stoi(options[o][1]);
    defaults(x, 60, 1);
    EXPECT_EQ(defaults.error, 0);
    for (std::size_t o = 0; o < options.size(); ++o) {
        // What is left after name and default is the number of named codes. An option without
        // names takes a plain number, so it has no last code to try.
        const int codes = static_cast<int>(options[o].size()) - 2;
        if (codes == 0) continue;
        // Tries the last named code and the one after it: with three names, 2 must be accepted and
        // 3 refused.
        for (const int code : {codes - 1, codes}) {
            // The copy carries over the outputs of the earlier call, which does no harm here
            // because only error is read.
            DetectRun run = defaults;
            run.options[o] = code;
            // The long route takes least squares only: exact, to try every method and kernel.
            if (o != TAVRIK_DETECT_ROUTE) run.options[TAVRIK_DETECT_ROUTE] = 1;
            run(x, 60, 1);
            EXPECT_EQ(run.error, code < codes ? 0 : EINVAL) << options[o][0] << " " << code;
        }
    }
}

// The noise codes as the text declares them are what Call_NoiseVariance
// takes: every one named accepted, the next refused with nothing written; the
// estimates are also the names of Call_Detect's noise option.
TEST(Interface, DeclaresTheNoiseCodesTheNoiseTakes) {
    // Named constants because the interface takes each argument by address. The signal has one
    // step at row 20, which is also the one change point handed over.
    const int n = 40, d = 1, kernel = 0, count = 1, point = 20;
    const std::vector<double> x = steps(n, d, {point}, 5.0, 3);
    const auto estimates = declared("estimate"), arounds = declared("around");
    const auto options = declared("option");
    ASSERT_EQ(estimates.size(), static_cast<std::size_t>(TAVRIK_NOISE_ESTIMATES));
    ASSERT_EQ(arounds.size(), static_cast<std::size_t>(TAVRIK_AROUNDS));
    ASSERT_EQ(options[TAVRIK_DETECT_NOISE].size(), estimates.size() + 2);
    for (std::size_t code = 0; code < estimates.size(); ++code)
        EXPECT_EQ(options[TAVRIK_DETECT_NOISE][code + 2], estimates[code][0]);
    struct Case {
        const char *kind;
        std::vector<std::vector<std::string>> lines;
    };
    for (const Case &c : {Case{"estimate", estimates}, Case{"around", arounds}}) {
        const int codes = static_cast<int>(c.lines.size());
        // Runs one past the last name, so the final round is the refused code. The first check is
        // skipped there, as no line stands for it.
        for (int code = 0; code <= codes; ++code) {
            if (code < codes) EXPECT_EQ(c.lines[static_cast<std::size_t>(code)][1], std::to_string(code));
            const bool estimate = std::string(c.kind) == "estimate";
            // Only the kind under test varies and the other stays at 0, a code that is itself
            // accepted, so a refusal can come only from the varied one.
            const int estimate_code = estimate ? code : 0, around = estimate ? 0 : code;
            // A variance cannot be negative, so -1 still standing after the call shows that
            // nothing was written.
            double variance = -1.0;
            errno = 0;
            Call_NoiseVariance(x.data(), &n, &d, &kernel, nullptr, &estimate_code, &around, &point, &count, &variance);
            EXPECT_EQ(errno, code < codes ? 0 : EINVAL) << c.kind << " " << code;
            EXPECT_EQ(variance >= 0.0, code < codes) << c.kind << " " << code;
        }
    }
}

// The constants read back exactly as the header states them.
TEST(Interface, ConstantsAreTheHeaders) {
    struct Constant {
        const char *name;
        double value;
    };
    // Compared by position, so this list has to keep the order of the text's constant lines as
    // well as their names and values.
    const Constant constants[] = {
        {"slope_c1", TAVRIK_SLOPE_C1},       {"slope_c2", TAVRIK_SLOPE_C2},
        {"long_signal", TAVRIK_LONG_SIGNAL}, {"long_candidates", TAVRIK_LONG_CANDIDATES},
        {"long_radius", TAVRIK_LONG_RADIUS}, {"trend_ends", TAVRIK_TREND_ENDS},
        {"detect_rows", TAVRIK_DETECT_ROWS}, {"covariance_widest", TAVRIK_COVARIANCE_WIDEST},
    };
    const auto lines = declared("constant");
    // Stops the test before the loop if the counts differ, since the loop indexes both lists with
    // one i.
    ASSERT_EQ(lines.size(), std::size(constants));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i][0], constants[i].name);
        // Compared with ==, so the text must print enough digits for strtod to give back the very
        // same double.
        EXPECT_EQ(std::strtod(lines[i][1].c_str(), nullptr), constants[i].value) << constants[i].name;
    }
}

// A caller's table that leaves itself or the signal where the choice reads it
// (row 2, which these costs pick) is refused with nothing written.
TEST(SchwarzChoice, RefusesTablesThatAreNotSegmentations) {
    // The three rows cost 1000, 500 and 10, so row 2 is the one chosen and the bad cells in it are
    // read.
    const int n = 40, d = 1, kernel = 0, estimate = 0, around = 0, refine = 3, rows = 3, complete = 1;
    const std::vector<double> x = steps(n, d, {20}, 5.0, 2), costs = {1000.0, 500.0, 10.0};
    struct Case {
        const char *name;
        int layout, columns;
        std::vector<int> cells;
    };
    // In layout 1 row k starts at cell k * columns and uses its first k cells. With two columns,
    // {0, 0, 20, 0, 30, 10} is an empty row, {20}, and {30, 10}, whose points fall where they must
    // rise. Three rows need two columns for the two points of row 2, so the last case cannot hold
    // them.
    const Case cases[] = {
        {"back pointer past the table", 0, n, std::vector<int>(3 * n, n)},
        {"change points out of order", 1, 2, {0, 0, 20, 0, 30, 10}},
        {"change point at 0", 1, 2, {0, 0, 20, 0, 0, 20}},
        {"no such layout", 3, 2, {0, 0, 20, 0, 10, 30}},
        {"too few columns for its rows", 1, 1, {0, 20, 10}},
    };
    for (const Case &c : cases) {
        int k = tavrik_test::kSentinelInt;
        double penalty = tavrik_test::sentinel_double();
        std::vector<double> criterion(3, tavrik_test::sentinel_double());
        errno = 0;
        Call_SchwarzChoice(x.data(), &n, &d, &kernel, nullptr, &estimate, &around, &refine, costs.data(), &rows,
                           &complete, &c.layout, c.cells.data(), &c.columns, nullptr, nullptr, &k, &penalty,
                           criterion.data());
        EXPECT_EQ(errno, EINVAL) << c.name;
        EXPECT_EQ(k, tavrik_test::kSentinelInt) << c.name;
        EXPECT_TRUE(tavrik_test::same_bits(penalty, tavrik_test::sentinel_double())) << c.name;
    }
    // The same rows in order.
    const std::vector<int> cells = {0, 0, 20, 0, 10, 20};
    // Same layout and width as the refused cases, with row 2 now {10, 20}, so the refusals above
    // are due to the cells and not to the other arguments.
    const int layout = 1, columns = 2;
    int k = -1;
    double penalty = 0.0;
    std::vector<double> criterion(3);
    Call_SchwarzChoice(x.data(), &n, &d, &kernel, nullptr, &estimate, &around, &refine, costs.data(), &rows, &complete,
                       &layout, cells.data(), &columns, nullptr, nullptr, &k, &penalty, criterion.data());
    EXPECT_EQ(k, 2);
    // The criterion of row k is its cost plus k times the reported penalty. It is compared
    // exactly, so the penalty returned must be the very value used in the sum.
    EXPECT_EQ(criterion[2], costs[2] + 2 * penalty);
}

// A min_size of 0 asks for the default. A size given by the caller is reported as it stands, also
// under representation 3, which works on differences.
TEST(Detect, ReportsTheMinSizeOfItsTable) {
    struct Case {
        int min_size, representation, expected;
    };
    // Default 5 at 60 observations; differences have 59 (still 5), and 16 observations give 4, their 15 differences 3.
    const Case cases[] = {{0, 0, 5}, {7, 0, 7}, {0, 3, 5}, {6, 3, 6}};
    for (const Case &c : cases) {
        DetectRun run;
        run.options[TAVRIK_DETECT_MIN_SIZE] = c.min_size;
        run.options[TAVRIK_DETECT_REPRESENTATION] = c.representation;
        run(steps(60, 1, {30}, 4.0, 1), 60, 1);
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_MIN_SIZE], c.expected) << c.min_size << " " << c.representation;
    }
    // The length that tells the two apart: 16 / 4 is 4, but 15 / 4 rounds down to 3, so a default
    // taken from the observations would fail here.
    DetectRun differences;
    differences.options[TAVRIK_DETECT_REPRESENTATION] = 3;
    differences(steps(16, 1, {8}, 4.0, 1), 16, 1);
    EXPECT_EQ(differences.chosen[TAVRIK_CHOSEN_MIN_SIZE], 3);
}

TEST(NullFactor, TabulatedAtItsLengthsNonIncreasingAndFlatBeyond) {
    using tavrik::selection::Evidence;
    using tavrik::selection::null_factor;
    EXPECT_NEAR(null_factor(20, Evidence::trends), 13.65, 1e-12 * 13.65);
    EXPECT_NEAR(null_factor(300, Evidence::levels), 2.63, 1e-12 * 2.63);
    // Outside the tabulated lengths the end value is held: 2 reads as 6, and a million reads as
    // 1000.
    EXPECT_EQ(null_factor(2, Evidence::trends), null_factor(6, Evidence::trends));
    EXPECT_EQ(null_factor(1000000, Evidence::levels), null_factor(1000, Evidence::levels));
    // Goes past 1000 to cover the passage into the flat part as well. The 1e-12 allows for
    // rounding where neighbouring values should be equal.
    for (const Evidence evidence : {Evidence::trends, Evidence::levels})
        for (Index n = 6; n < 2000; ++n)
            EXPECT_LE(null_factor(n + 1, evidence), null_factor(n, evidence) * (1 + 1e-12)) << n;
}

TEST(SlopeHeuristic, ElbowChosenAndSmallTablesRefused) {
    using namespace tavrik::selection;
    // Three real change points, then costs falling only by noise.
    std::vector<double> costs{1000, 600, 300, 100};
    // The first three changes save 400, 300 and 200, and each later one only 1.5: row 4 costs 98.5
    // and row 29 costs 61. The bend is therefore at k = 3, and both calibrations have to find it.
    for (int k = 4; k < 30; ++k) costs.push_back(100 - 1.5 * (k - 3));
    for (const Calibration calibration : {Calibration::fit, Calibration::jump}) {
        const SlopeChoice choice = slope_heuristic(costs, 500, 5.0, 2.0, calibration);
        ASSERT_TRUE(choice.fitted);
        EXPECT_EQ(choice.k, 3);
        EXPECT_EQ(choice.criterion.size(), costs.size());
    }
    // Three costs are too few to fit a slope, so the result says it is not fitted and its k is not
    // to be used.
    EXPECT_FALSE(slope_heuristic({3.0, 2.0, 1.0}, 100, 5.0, 2.0, Calibration::fit).fitted);
}

// A signal with the options it is run under. route is what is asked, 0 for automatic, 1 for exact
// and 2 for long, while expected_route is the one reported, which is never 0.
struct RouteCase {
    const char *name;
    int n, d, route, representation;
    std::vector<int> truth;
    int expected_route;
};

// Left to itself the call goes exact at 300 rows and long at 6000; the last case shows that a
// signal of only 800 rows takes the long route when asked.
TEST(Detect, FindsClearStepsOnEveryRoute) {
    const RouteCase cases[] = {
        {"exact, levels", 300, 2, 0, 0, {100, 200}, 1},
        {"exact, one column", 240, 1, 1, 1, {60, 170}, 1},
        {"long, automatic", 6000, 2, 0, 0, {2000, 4100}, 2},
        {"long, asked", 800, 1, 2, 0, {300, 500}, 2},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.name);
        DetectRun run;
        run.options[TAVRIK_DETECT_ROUTE] = c.route;
        run.options[TAVRIK_DETECT_REPRESENTATION] = c.representation;
        run(steps(c.n, c.d, c.truth, 4.0, 7), c.n, c.d);
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_ROUTE], c.expected_route);
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_REPRESENTATION], 1);
        ASSERT_EQ(run.found().size(), c.truth.size());
        // The steps stand 4 noise deviations high in the first column, yet noise at the border can
        // still move the best split by a row or so, hence a tolerance instead of equality.
        for (std::size_t i = 0; i < c.truth.size(); ++i) EXPECT_NEAR(run.found()[i], c.truth[i], 3);
        EXPECT_EQ(run.progress, 1000000);
        // The chosen row of the table holds the same change points.
        const int k = run.chosen[TAVRIK_CHOSEN_COUNT];
        // Without this bound the loop below could read a row that the call did not fill.
        ASSERT_LT(k, run.chosen[TAVRIK_CHOSEN_ROWS]);
        // Row k starts at k * (max_rows - 1): for two change points and 40 rows these are cells 78
        // and 79.
        for (int j = 0; j < k; ++j)
            EXPECT_EQ(run.table[static_cast<std::size_t>(k * (run.max_rows - 1) + j)],
                      run.found()[static_cast<std::size_t>(j)]);
    }
}

// Noise without a change comes back as representation 2 with no change points. Five seeds are
// tried so that the result does not rest on one lucky signal.
TEST(Detect, NoiseAloneAndConstantSignalsStayWhole) {
    for (unsigned seed = 0; seed < 5; ++seed) {
        DetectRun run;
        run(steps(200, 1, {}, 0.0, seed), 200, 1);
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_COUNT], 0) << seed;
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_REPRESENTATION], 2);
    }
    // A constant signal has no spread to scale by. It must still be accepted, with scaling on, and
    // stay whole.
    DetectRun run;
    run(std::vector<double>(50, 3.0), 50, 1);
    ASSERT_EQ(run.error, 0);
    EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_COUNT], 0);
}

// A change of spread with the mean unchanged, found by default and when asked,
// on both routes; the noise's spread in the middle third is scaled.
TEST(Detect, ChangesOfSpreadAreFoundAndNamed) {
    for (const int n : {600, 6000}) {
        for (const int representation : {0, 4}) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(representation));
            std::vector<double> x = steps(n, 1, {}, 0.0, 11);
            // The noise has mean 0, so multiplying it changes the spread alone: for n = 600, rows
            // 200 to 399 get a deviation of 3 and no new level.
            for (int t = n / 3; t < 2 * n / 3; ++t) x[static_cast<std::size_t>(t)] *= 3.0;
            DetectRun run;
            run.options[TAVRIK_DETECT_REPRESENTATION] = representation;
            run(x, n, 1);
            ASSERT_EQ(run.error, 0);
            EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_REPRESENTATION], 4);
            ASSERT_EQ(run.found().size(), 2u) << ::testing::PrintToString(run.found());
            // The tolerance is wider than for steps, because single values near the border tell
            // little about which spread they came from.
            EXPECT_NEAR(run.found()[0], n / 3, 10);
            EXPECT_NEAR(run.found()[1], 2 * n / 3, 10);
        }
    }
}

// A season of period 12 and amplitude 3 added to every column.
std::vector<double> seasonal(std::vector<double> x, int d) {
    // The integer division i / d gives the row, so all columns of a row get the same phase: with d
    // = 2, entries 24 and 25 are both row 12, where a new period begins.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += 3.0 * std::sin(2.0 * M_PI * static_cast<double>(i / static_cast<std::size_t>(d)) / 12.0);
    return x;
}

// Two columns of Gaussian noise whose correlation goes from 0 to 0.9 at `point` (none: -1).
std::vector<double> correlation_change(int n, int point, unsigned seed) {
    std::vector<double> x = steps(n, 2, {}, 0.0, seed);
    // A point of -1 fails the loop's condition at once, and max keeps the starting index from
    // being negative. The weights keep the second column's variance near 1, as 0.81 + 0.1936 =
    // 1.0036, so the correlation changes while the spread of each column hardly does.
    for (int t = std::max(point, 0); point >= 0 && t < n; ++t)
        x[static_cast<std::size_t>(2 * t + 1)] =
            0.9 * x[static_cast<std::size_t>(2 * t)] + 0.44 * x[static_cast<std::size_t>(2 * t + 1)];
    return x;
}

// A season with a step, and a change of correlation: found by default and
// when asked, on both routes, and named; without the change both are left whole.
TEST(Detect, SeasonsAndChangesOfCovarianceAreFoundAndNamed) {
    for (const int n : {600, 6000}) {
        // Built anew for each n, since the change sits at n / 2. A kept of -1 means that the
        // representation is not checked, because for that signal only the absence of change points
        // matters.
        const struct {
            const char *name;
            std::vector<double> x;
            int d, representation, kept;
            std::vector<int> truth;
        } cases[] = {
            {"season and step", seasonal(steps(n, 1, {n / 2}, 2.5, 3), 1), 1, 0, 5, {n / 2}},
            {"season and step asked", seasonal(steps(n, 1, {n / 2}, 2.5, 3), 1), 1, 5, 5, {n / 2}},
            {"season alone", seasonal(steps(n, 2, {}, 0.0, 4), 2), 2, 0, 5, {}},
            {"correlation", correlation_change(n, n / 2, 5), 2, 0, 6, {n / 2}},
            {"correlation asked", correlation_change(n, n / 2, 5), 2, 6, 6, {n / 2}},
            {"correlation unchanged", correlation_change(n, -1, 6), 2, 0, -1, {}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            DetectRun run;
            run.options[TAVRIK_DETECT_REPRESENTATION] = c.representation;
            run(c.x, n, c.d);
            ASSERT_EQ(run.error, 0);
            if (c.kept >= 0) EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_REPRESENTATION], c.kept);
            // Must stop the case here: the loop below indexes found() by the positions of truth.
            ASSERT_EQ(run.found().size(), c.truth.size()) << ::testing::PrintToString(run.found());
            for (std::size_t j = 0; j < c.truth.size(); ++j) EXPECT_NEAR(run.found()[j], c.truth[j], 10);
        }
    }
}

// On one column the covariance model is the spread model: the same cost and
// price, through one search, so asked for, both give the same answer.
TEST(Detect, OneColumnCovarianceIsSpread) {
    // The seed also picks the shape of the signal: lengths go from 100 to 870, every third seed
    // has no step, and the remainders by 4 and 5 choose the spread, the rounding and the stuck
    // stretch.
    for (unsigned seed = 0; seed < 12; ++seed) {
        const int n = 100 + 70 * static_cast<int>(seed);
        std::vector<double> x = steps(n, 1, {n / 4, n / 2}, seed % 3 == 0 ? 0.0 : 1.5, seed);
        // From n / 2 on the signal is back at level 0, so the factor scales the noise only. Seeds
        // divisible by 4 have the factor 1 and thus no change of spread.
        for (int t = n / 2; t < 3 * n / 4; ++t) x[static_cast<std::size_t>(t)] *= 1.0 + static_cast<double>(seed % 4);
        if (seed % 5 == 0)
            for (double &v : x) v = std::round(v);                                    // ties, and the rounding's floor
        if (seed % 5 == 1) std::fill(x.begin() + n / 2, x.begin() + 3 * n / 4, 2.0);  // stuck: the floor decides
        DetectRun spread, covariance;
        spread.options[TAVRIK_DETECT_REPRESENTATION] = 4;
        covariance.options[TAVRIK_DETECT_REPRESENTATION] = 6;
        spread(x, n, 1);
        covariance(x, n, 1);
        ASSERT_EQ(covariance.error, 0);
        EXPECT_EQ(covariance.found(), spread.found()) << seed;
        // Both models go through the same search at the same price, so the penalties must agree to
        // the last bit; being merely close would mean that the computations differ.
        EXPECT_TRUE(tavrik_test::same_bits(covariance.penalty, spread.penalty)) << seed;
        // The answer is still named after the model asked for, which is why chosen is not compared
        // as a whole.
        EXPECT_EQ(covariance.chosen[TAVRIK_CHOSEN_REPRESENTATION], 6);
    }
}

// Each model weighed has its criterion and the others NaN; the model the answer
// took weighs least of all those weighed.
TEST(Detect, ReportsTheCriterionOfEachModelWeighed) {
    std::vector<double> spread = steps(600, 1, {}, 0.0, 11);
    for (int t = 200; t < 400; ++t) spread[static_cast<std::size_t>(t)] *= 3.0;
    // With the representation left at 0 the models compete, and each of the first five signals is
    // made for a different winner. In the last two nothing is weighed: one asks for a
    // representation outright, and the other has only 8 rows.
    const struct {
        const char *name;
        std::vector<double> x;
        int d;
        int representation;  // the option
        int kept;            // the answer's representation
        int least;           // the model that must weigh least; -1: none weighed
    } cases[] = {
        {"a change of spread", spread, 1, 0, 4, TAVRIK_MODEL_SPREAD},
        {"a random walk", walk(400, 1, 5), 1, 0, 3, TAVRIK_MODEL_WALK},
        {"a clear step", steps(300, 1, {150}, 5.0, 2), 1, 0, 1, TAVRIK_MODEL_CHOSEN},
        {"a season and a step", seasonal(steps(240, 1, {120}, 2.5, 2), 1), 1, 0, 5, TAVRIK_MODEL_SEASONAL},
        {"a change of correlation", correlation_change(400, 200, 2), 2, 0, 6, TAVRIK_MODEL_COVARIANCE},
        {"levels asked for", steps(300, 1, {150}, 5.0, 2), 1, 1, 1, -1},
        {"too short to weigh", steps(8, 1, {}, 0.0, 2), 1, 0, 2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DetectRun run;
        run.options[TAVRIK_DETECT_REPRESENTATION] = c.representation;
        const int n = static_cast<int>(c.x.size()) / c.d;
        run(c.x, n, c.d);
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.chosen[TAVRIK_CHOSEN_REPRESENTATION], c.kept);
        if (c.least < 0) {
            // When nothing was weighed, NaN must have replaced the sentinel in every field.
            for (double v : run.models) EXPECT_TRUE(std::isnan(v));
            continue;
        }
        const double least = run.models[static_cast<std::size_t>(c.least)];
        // Checked first because a NaN here would make each comparison below fail without showing
        // the cause.
        ASSERT_TRUE(std::isfinite(least));
        for (int m = 0; m < TAVRIK_MODELS; ++m) {
            const double v = run.models[static_cast<std::size_t>(m)];
            EXPECT_FALSE(std::isinf(v)) << m;
            // Models that were not weighed are passed over, since any <= with NaN is false. The
            // winner is compared with itself as well, which holds.
            if (!std::isnan(v)) EXPECT_LE(least, v) << m;
        }
    }
}

// The flag is set before the call starts, so the call has to notice it before it writes any
// result, on a short signal and on a long one.
TEST(Detect, CancelledWritesNothing) {
    for (const int n : {300, 8000}) {
        DetectRun run;
        run.cancel = 1;
        run(steps(n, 1, {n / 2}, 4.0, 3), n, 1);
        EXPECT_EQ(run.error, ECANCELED) << n;
        EXPECT_TRUE(run.untouched()) << n;
    }
}

TEST(Detect, RefusesBadArgumentsWritingNothing) {
    struct Bad {
        const char *name;
        int position, value;
    };
    // Each case puts one wrong value into options that are otherwise valid, so the refusal belongs
    // to that value. The signal has 60 rows, which makes 61 the first min_size too large.
    const Bad cases[] = {
        {"method", TAVRIK_DETECT_METHOD, 3},
        {"kernel", TAVRIK_DETECT_KERNEL, 4},
        {"min_size above n", TAVRIK_DETECT_MIN_SIZE, 61},
        {"negative min_size", TAVRIK_DETECT_MIN_SIZE, -1},
        {"representation", TAVRIK_DETECT_REPRESENTATION, 7},
        {"route", TAVRIK_DETECT_ROUTE, 3},
        {"rule", TAVRIK_DETECT_RULE, 2},
        {"noise", TAVRIK_DETECT_NOISE, -1},
        {"refine", TAVRIK_DETECT_REFINE, -1},
        {"threads", TAVRIK_DETECT_THREADS, 0},
        {"calibration", TAVRIK_DETECT_CALIBRATION, 2},
        {"long route for binary segmentation", TAVRIK_DETECT_METHOD, 1},
    };
    const std::vector<double> x = steps(60, 1, {30}, 4.0, 1);
    for (const Bad &bad : cases) {
        DetectRun run;
        // Method 1 is a valid code by itself; only together with the long route is it refused, so
        // this case needs a second option.
        if (bad.position == TAVRIK_DETECT_METHOD && bad.value == 1) run.options[TAVRIK_DETECT_ROUTE] = 2;
        run.options[static_cast<std::size_t>(bad.position)] = bad.value;
        run(x, 60, 1);
        EXPECT_EQ(run.error, EINVAL) << bad.name;
        EXPECT_TRUE(run.untouched()) << bad.name;
    }
    // The covariance model on more columns than it takes.
    const int wide = TAVRIK_COVARIANCE_WIDEST + 1;
    DetectRun covariance;
    covariance.options[TAVRIK_DETECT_REPRESENTATION] = 6;
    covariance(steps(60, wide, {30}, 4.0, 1), 60, wide);
    EXPECT_EQ(covariance.error, EINVAL);
    EXPECT_TRUE(covariance.untouched());
    // A single NaN anywhere in the signal is enough for a refusal.
    std::vector<double> with_nan = x;
    with_nan[7] = std::nan("");
    DetectRun run;
    run(with_nan, 60, 1);
    EXPECT_EQ(run.error, EINVAL);
    EXPECT_TRUE(run.untouched());
    // Unscaled, values whose squares overflow would make every cost infinite;
    // scaled, the same values are fine.
    std::vector<double> huge = x;
    // The square would be 1e400, beyond the largest double of about 1.8e308, although the value
    // itself is finite and passes a check for NaN or infinity.
    huge[3] = 1e200;
    // Representation 3 is tried too because its differences carry the same huge value: the rows on
    // both sides of it give about 1e200 and -1e200.
    for (const int representation : {0, 3}) {
        DetectRun unscaled;
        unscaled.options[TAVRIK_DETECT_SCALE] = 0;
        unscaled.options[TAVRIK_DETECT_REPRESENTATION] = representation;
        unscaled(huge, 60, 1);
        EXPECT_EQ(unscaled.error, EINVAL) << representation;
        EXPECT_TRUE(unscaled.untouched()) << representation;
        DetectRun scaled;
        scaled.options[TAVRIK_DETECT_REPRESENTATION] = representation;
        scaled(huge, 60, 1);
        EXPECT_EQ(scaled.error, 0) << representation;
    }
}

// Eight rows at the default minimum size of 3 hold at most two segments, so the table has too few
// rows for the slope fit. The arguments themselves are valid, hence EDOM and not EINVAL, and still
// nothing is written.
TEST(Detect, SlopeRuleOnTooShortATableIsEDOM) {
    DetectRun run;
    run.options[TAVRIK_DETECT_RULE] = 1;
    run(steps(8, 1, {4}, 4.0, 2), 8, 1);
    EXPECT_EQ(run.error, EDOM);
    EXPECT_TRUE(run.untouched());
}

TEST(Detect, WanderingSeriesStayWholeOnEveryRoute) {
    // A level segmentation follows a walk step by step; the walk's own model
    // fits it better (representation 3), or dependent noise around one line does.
    for (const auto &[n, seeds] : {std::pair<int, unsigned>{240, 10}, {6000, 4}}) {
        // Both tallies add up comparisons, each worth 0 or 1.
        unsigned whole = 0, as_walks = 0;
        for (unsigned seed = 0; seed < seeds; ++seed) {
            DetectRun run;
            run(walk(n, 1, seed), n, 1);
            ASSERT_EQ(run.error, 0);
            whole += run.chosen[TAVRIK_CHOSEN_COUNT] == 0;
            as_walks += run.chosen[TAVRIK_CHOSEN_REPRESENTATION] == 3;
            EXPECT_EQ(run.progress, 1000000);
        }
        // A random walk can look like steps by chance, so one seed in each group may be split: at
        // least 9 of 10 at 240 rows and 3 of 4 at 6000. How many are named walks is left open, as
        // long as one is.
        EXPECT_GE(whole, seeds - 1) << n;
        EXPECT_GE(as_walks, 1u) << n;
    }
}

TEST(Detect, DependenceJudgementKeepsStepsAndIsFreeOfTheUnit) {
    struct Case {
        const char *name;
        std::vector<double> x;
        int d;
        std::vector<int> truth;
    };
    std::vector<double> with_constant = steps(120, 2, {40, 80}, 4.0, 5);
    // Overwrites the second column, so its spread is exactly 0 and a judgement that divides by
    // each column's spread would break on it.
    for (std::size_t t = 0; t < 120; ++t) with_constant[2 * t + 1] = 2.5;
    // Rows 0 to 59 are 1 and the rest 3. Split at row 60, both segments fit without any residual,
    // so there is no noise left to estimate.
    std::vector<double> exact_steps(120, 1.0);
    for (std::size_t t = 60; t < 120; ++t) exact_steps[t] = 3.0;
    const Case cases[] = {
        {"steps", steps(120, 1, {40, 80}, 4.0, 5), 1, {40, 80}},
        {"steps beside a constant column", with_constant, 2, {40, 80}},
        {"steps without noise", exact_steps, 1, {60}},
        {"a walk", walk(120, 1, 2), 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.x.size()) / c.d;
        // The squares of these units, 1e-300 and 1e300, still fit in a double but leave little
        // room. A fixed threshold, or a product of more than two values, would show up as another
        // answer.
        for (const double unit : {1e-150, 1.0, 1e150}) {
            SCOPED_TRACE(unit);
            std::vector<double> x = c.x;
            for (double &v : x) v *= unit;
            DetectRun run;
            // Scaling stays off so that the unit reaches the models.
            run.options[TAVRIK_DETECT_SCALE] = 0;
            run(x, n, c.d);
            ASSERT_EQ(run.error, 0);
            const std::vector<int> found = run.found();
            ASSERT_EQ(found.size(), c.truth.size());
            for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.truth[i], 2);
        }
    }
}

// The exact route's programmes run on the caller's threads (the test's
// least-squares table on the library's count, the caller's at most) and its
// levels' table is made ahead of the sizes it weighs: every output is the
// one-thread call's, bit for bit, whatever the thread count, on steps, walks
// and noise of 1 to 3 columns on both routes.
TEST(Detect, AnswersAreTheSameOnAnyThreadCount) {
    // The enumerators share their names with the functions steps and walk. They are scoped to
    // Case, so Case::walk is the kind and walk(...) still calls the function.
    struct Case {
        int n, d;
        enum { noise, steps, walk } kind;
    };
    const Case cases[] = {{6000, 1, Case::steps},  {7001, 2, Case::walk}, {5000, 3, Case::noise},
                          {12000, 1, Case::noise}, {900, 2, Case::steps}, {1500, 1, Case::walk}};
    for (const Case &c : cases) {
        SCOPED_TRACE("n=" + std::to_string(c.n) + " d=" + std::to_string(c.d) + " kind " + std::to_string(c.kind));
        const std::vector<double> x = c.kind == Case::walk    ? walk(c.n, c.d, 11)
                                      : c.kind == Case::steps ? steps(c.n, c.d, {c.n / 3, c.n / 2}, 2.0, 12)
                                                              : steps(c.n, c.d, {}, 0.0, 13);
        // The reference for all comparisons, run on the constructor's single thread.
        DetectRun one;
        one(x, c.n, c.d);
        ASSERT_EQ(one.error, 0);
        for (int threads : {2, 5}) {
            DetectRun many;
            many.options[TAVRIK_DETECT_THREADS] = threads;
            many(x, c.n, c.d);
            ASSERT_EQ(many.error, 0);
            EXPECT_EQ(many.chosen, one.chosen) << threads << " threads";
            EXPECT_TRUE(tavrik_test::same_bits(many.penalty, one.penalty)) << threads << " threads";
            // Compares the whole buffer, so the entries after the last change point must agree
            // too, whether the call wrote them or left the sentinel.
            EXPECT_EQ(many.points, one.points) << threads << " threads";
            EXPECT_EQ(many.table, one.table) << threads << " threads";
            // Compared by bits because == would fail on equal NaNs, which models holds for each
            // model not weighed, and would let 0.0 pass for -0.0.
            EXPECT_TRUE(tavrik_test::bitwise_equal(one.costs, many.costs)) << threads << " threads";
            EXPECT_TRUE(tavrik_test::bitwise_equal(one.criterion, many.criterion)) << threads << " threads";
            EXPECT_TRUE(tavrik_test::bitwise_equal(one.models, many.models)) << threads << " threads";
            EXPECT_EQ(many.progress, 1000000);
        }
    }
}

}  // namespace
