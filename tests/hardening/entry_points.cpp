/*
 * Builds, for each exported function, a call on random arguments that can be run once and have its
 * results read back. A factory in the table constructs an invocation from a random generator, and
 * the constructor makes every draw, sizes the buffers and fills the outputs with sentinels. Then
 * call() passes those members to the library, and outputs() gathers the output cells into one list
 * of doubles and one of ints. The order must be construct, call, read. Since draws are taken in a
 * fixed order, adding or moving one changes the inputs that a given seed produces. The two
 * comparisons at the end tell whether two such results agree.
 */
#include "entry_points.h"

#include <tavrik.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/bit_values.h"

namespace tavrik_test {
namespace {

// Sizes are drawn below zero on purpose and handed to the library as they are, while the buffers
// use this clamped form. A direct conversion of -1 would ask a vector for the largest std::size_t;
// here -1 and 0 both give an empty one.
std::size_t count(int value) { return value > 0 ? static_cast<std::size_t>(value) : 0; }

// Bandwidths and exponents: mostly ordinary positive values, sometimes zero,
// negative or special.
double parameter(RandomValues &random) { return random.chance(0.8) ? random.uniform(0.1, 4.0) : random.value(0.5); }

// Joins the parts in the order given, so the caller's order fixes which cell of the result belongs
// to which array.
std::vector<double> doubles_of(const std::vector<std::vector<double>> &parts) {
    // An empty part adds nothing, so two results with different sizes of parts can only be told
    // apart by their total length and values.
    std::vector<double> out;
    for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Picks the library function in the two switches of call() and the two of call_threaded(); a new
// kernel needs a case in all four.
enum class Kernel { Linear, Gaussian, GaussianSum, Energy };

// The kernel programmes on a row-pointer matrix and their flat entry points,
// on one thread or (threaded) on several.
class KernelProgrammeCall : public Invocation {
public:
    // The ranges start at -1, so negative and zero sizes reach the library as well as ordinary
    // ones. The row-pointer matrix is filled even for a flat call, which keeps the draws the same
    // for both forms.
    KernelProgrammeCall(RandomValues &random, Kernel kernel, bool flat, bool threaded = false)
        : kernel_(kernel), flat_(flat), threaded_(threaded) {
        n_ = random.integer(-1, 24);
        d_ = random.integer(-1, 3);
        K_ = random.integer(-1, 6);
        w_ = random.integer(-1, 3);
        // The second draw can give 0 again, so the option is 0 in about 84 of 100 cases (0.8 + 0.2
        // / 5). Only the flat Energy functions receive it; it is drawn for the others too, to keep
        // the sequence of draws alike.
        option_ = random.chance(0.8) ? 0 : random.integer(-2, 2);
        // One signal in two layouts: X_ holds it row after row, and rows_ is a copy with a vector
        // for each row.
        X_ = random.values(count(n_) * count(d_));
        rows_.assign(count(n_), std::vector<double>(count(d_)));
        // Row i starts at i * d, so with d = 3 the value rows_[2][1] comes from X_[7].
        for (std::size_t i = 0; i < rows_.size(); ++i)
            for (std::size_t k = 0; k < count(d_); ++k) rows_[i][k] = X_[i * count(d_) + k];
        // These addresses point into the storage of rows_, so rows_ must not be resized or its
        // rows reassigned from here on. With d at or below 0 the rows are empty and the addresses
        // must not be read through.
        for (auto &row : rows_) row_addresses_.push_back(row.data());
        // At least one parameter is drawn even when d is 0 or -1, so the pointer passed for it
        // leads to a real value.
        for (std::size_t k = 0; k < std::max<std::size_t>(count(d_), 1); ++k) param_.push_back(parameter(random));
        // One cell for each row of the table and each observation. K or n at or below 0 leaves the
        // array empty.
        back_.assign(count(K_) * count(n_), kSentinelInt);
        // At least one row of costs is kept even when K is not positive: K = -1 and n = 10 give 10
        // cost cells but no back cells. Cells the library leaves alone still hold the sentinel and
        // are compared with the rest.
        cost_.assign(std::max<std::size_t>(count(K_), 1) * count(n_), sentinel_double());
        diag_.assign(count(n_), sentinel_double());
        // Drawn last, so a generator in the same state gives the same problem with and without
        // threads. The range takes in 0 and counts above the number of rows.
        if (threaded_) threads_ = random.integer(0, 9);
    }

    // The integer arguments go by address, straight from the members, so whatever the constructor
    // drew is what the library sees, invalid sizes included.
    void call() override {
        const double *p = param_.data();
        int *b = back_.data();
        double *c = cost_.data(), *g = diag_.data();
        if (threaded_) {
            call_threaded(p, b, c, g);
            return;
        }
        // The flat form reads X_, the other reads the same values through row_addresses_; the
        // outputs go to the same arrays either way.
        if (flat_) {
            const double *X = X_.data();
            switch (kernel_) {
                case Kernel::Linear: KernDynProg_dD_L2_Raccess(X, &n_, &d_, &K_, b, c, p, g, &w_); break;
                case Kernel::Gaussian: KernDynProg_dD_Gaussian_Raccess(X, &n_, &d_, &K_, b, c, p, g, &w_); break;
                case Kernel::GaussianSum: KernDynProg_dD_CNBAF_Raccess(X, &n_, &d_, &K_, b, c, p, g, &w_); break;
                // The one function of this switch that takes the option; its row-pointer
                // counterpart below has no such argument.
                case Kernel::Energy: KernDynProg_dD_DivMatt_Raccess(X, &n_, &d_, &K_, b, c, p, g, &w_, &option_); break;
            }
            return;
        }
        double *const *R = row_addresses_.data();
        switch (kernel_) {
            case Kernel::Linear: KernDynProg_dD_L2(R, &n_, &d_, &K_, b, c, p, g, &w_); break;
            case Kernel::Gaussian: KernDynProg_dD_Gaussian(R, &n_, &d_, &K_, b, c, p, g, &w_); break;
            case Kernel::GaussianSum: KernDynProg_dD_CNBAF(R, &n_, &d_, &K_, b, c, p, g, &w_); break;
            case Kernel::Energy: KernDynProg_dD_DivMatt_op0(R, &n_, &d_, &K_, b, c, p, g, &w_); break;
        }
    }

    // Costs come first, then the diagonal, then the back table as ints. Whole arrays are reported,
    // unwritten sentinels among them, so a stray write shows as a difference.
    CallOutputs outputs() const override { return {doubles_of({cost_, diag_}), back_}; }

private:
    // The same choice as in call(), with the thread count as the last argument. The problem and
    // the output arrays are the same members, so outputs() needs no knowledge of which path ran.
    void call_threaded(const double *p, int *b, double *c, double *g) {
        const int *T = &threads_;
        if (flat_) {
            const double *X = X_.data();
            switch (kernel_) {
                case Kernel::Linear: KernDynProg_dD_L2_Raccess_Threads(X, &n_, &d_, &K_, b, c, p, g, &w_, T); break;
                case Kernel::Gaussian:
                    KernDynProg_dD_Gaussian_Raccess_Threads(X, &n_, &d_, &K_, b, c, p, g, &w_, T);
                    break;
                case Kernel::GaussianSum:
                    KernDynProg_dD_CNBAF_Raccess_Threads(X, &n_, &d_, &K_, b, c, p, g, &w_, T);
                    break;
                case Kernel::Energy:
                    KernDynProg_dD_DivMatt_Raccess_Threads(X, &n_, &d_, &K_, b, c, p, g, &w_, &option_, T);
                    break;
            }
            return;
        }
        double *const *R = row_addresses_.data();
        switch (kernel_) {
            case Kernel::Linear: KernDynProg_dD_L2_Threads(R, &n_, &d_, &K_, b, c, p, g, &w_, T); break;
            case Kernel::Gaussian: KernDynProg_dD_Gaussian_Threads(R, &n_, &d_, &K_, b, c, p, g, &w_, T); break;
            case Kernel::GaussianSum: KernDynProg_dD_CNBAF_Threads(R, &n_, &d_, &K_, b, c, p, g, &w_, T); break;
            case Kernel::Energy: KernDynProg_dD_DivMatt_op0_Threads(R, &n_, &d_, &K_, b, c, p, g, &w_, T); break;
        }
    }

    Kernel kernel_;
    bool flat_, threaded_;
    // threads_ keeps its 1 in a call without threads, where it is never passed on.
    int n_, d_, K_, w_, option_, threads_ = 1;
    std::vector<double> X_, param_, cost_, diag_;
    std::vector<std::vector<double>> rows_;
    std::vector<double *> row_addresses_;
    std::vector<int> back_;
};

// A signal with one weight for each observation, and two outputs with a cell for each of the K
// steps asked for.
class BinSegCall : public Invocation {
public:
    explicit BinSegCall(RandomValues &random) {
        n_ = random.integer(0, 40);
        d_ = random.integer(0, 3);
        // The upper end is held at 1 or more so that the range stays in order for n = 0 and n = 1.
        // With n = 40 the count runs from -1 to 39; with n = 1 it can be 1, as many as there are
        // observations.
        K_ = random.integer(-1, std::max(1, n_ - 1));
        X_ = random.values(count(n_) * count(d_));
        for (int i = 0; i < n_; ++i) w_.push_back(random.chance(0.9) ? random.uniform(0.1, 2.0) : random.value(0.5));
        // Both outputs follow K, not n, so K at or below 0 leaves them empty.
        positions_.assign(count(K_), kSentinelInt);
        deltas_.assign(count(K_), sentinel_double());
    }
    void call() override { Call_BinSeg(X_.data(), w_.data(), &K_, &n_, &d_, positions_.data(), deltas_.data()); }
    // The steps' values go to the doubles and their positions to the ints, both in the order the
    // library wrote them.
    CallOutputs outputs() const override { return {deltas_, positions_}; }

private:
    int n_, d_, K_;
    std::vector<double> X_, w_, deltas_;
    std::vector<int> positions_;
};

// Random candidates: a strictly increasing subset of 0..n-1.
std::vector<int> candidates(RandomValues &random, int n) {
    // Indices are tried in rising order and each is kept with chance 0.6, which makes the result
    // sorted and free of duplicates without a sort. It can be empty, and is for n = 0.
    std::vector<int> cand;
    for (int t = 0; t < n; ++t)
        if (random.chance(0.6)) cand.push_back(t);
    return cand;
}

// Serves the entry point with and without threads. The arrays S_, Q_ and W_ are independent random
// values, not sums worked out from a signal, so the call is tested on arithmetic and not on a
// meaningful segmentation.
class RestrictedCall : public Invocation {
public:
    explicit RestrictedCall(RandomValues &random, bool threaded = false) : threaded_(threaded) {
        n_ = random.integer(0, 30);
        // This draw comes before the other sizes, so with the same seed the threaded case has a
        // different problem from the plain one.
        if (threaded_) threads_ = random.integer(0, 9);
        d_ = random.integer(0, 3);
        K_ = random.integer(-1, 6);
        S_ = random.values(count(n_) * count(d_));
        // Q_ and W_ have one entry more than there are observations, so they hold a value even
        // when n = 0.
        Q_ = random.values(count(n_) + 1);
        W_ = random.values(count(n_) + 1);
        cand_ = candidates(random, n_);
        // Must follow the drawing of the candidates, and must equal their number, since the
        // library learns the length of cand_ from it alone.
        m_ = static_cast<int>(cand_.size());
        // The rows are K cut down to the number of candidates, but at least one. K = 6 with 4
        // candidates gives 4 * 4 = 16 cells, K = -1 with 10 candidates gives 10, and no candidates
        // give none.
        const std::size_t cells = std::max<std::size_t>(1, std::min(count(K_), count(m_))) * count(m_);
        back_.assign(cells, kSentinelInt);
        cost_.assign(cells, sentinel_double());
    }
    void call() override {
        if (threaded_)
            Call_RestrictedDP_Threads(S_.data(), Q_.data(), W_.data(), &n_, &d_, cand_.data(), &m_, &K_, back_.data(),
                                      cost_.data(), &threads_);
        else
            Call_RestrictedDP(S_.data(), Q_.data(), W_.data(), &n_, &d_, cand_.data(), &m_, &K_, back_.data(),
                              cost_.data());
    }
    // Both tables are laid out with a row for each segment count and a column for each candidate.
    CallOutputs outputs() const override { return {cost_, back_}; }

private:
    bool threaded_;
    int n_, d_, K_, m_, threads_ = 1;
    std::vector<double> S_, Q_, W_, cost_;
    std::vector<int> cand_, back_;
};

// A short signal and a single bandwidth, with one output for each pair of distinct observations.
class BlockSumsCall : public Invocation {
public:
    explicit BlockSumsCall(RandomValues &random, bool threaded = false) : threaded_(threaded) {
        n_ = random.integer(-1, 14);
        if (threaded_) threads_ = random.integer(0, 9);
        h_ = parameter(random);
        x_ = random.values(count(n_));
        // n * (n - 1) / 2 cells: n = 14 gives 91, and n of 1 or less gives none. The test before
        // the subtraction keeps the unsigned n - 1 from wrapping round when n is 0.
        out_.assign(count(n_) * (count(n_) > 0 ? count(n_) - 1 : 0) / 2, sentinel_double());
    }
    void call() override {
        if (threaded_)
            sumsBlock_Gaussian_Threads(x_.data(), &n_, out_.data(), &h_, &threads_);
        else
            sumsBlock_Gaussian(x_.data(), &n_, out_.data(), &h_);
    }
    CallOutputs outputs() const override { return {out_, {}}; }

private:
    bool threaded_;
    int n_, threads_ = 1;
    double h_;
    std::vector<double> x_, out_;
};

// The five kernel functions on one pair of rows, each result one output cell.
class KernelFunctionsCall : public Invocation {
public:
    // d is drawn down to -1 and passed by value, so the kernels are also called on rows without
    // any coordinate.
    explicit KernelFunctionsCall(RandomValues &random) {
        d_ = random.integer(-1, 4);
        x_ = random.values(count(d_));
        // In a fifth of the cases both rows are the same, an input that two separate draws would
        // seldom give.
        y_ = random.chance(0.2) ? x_ : random.values(count(d_));
        // kernelBlock is given h[0] whatever d is, so one parameter must exist even for d at or
        // below 0.
        for (std::size_t k = 0; k < std::max<std::size_t>(count(d_), 1); ++k) h_.push_back(parameter(random));
    }
    void call() override {
        const double *x = x_.data(), *y = y_.data(), *h = h_.data();
        results_[0] = kernel_dD_L2(x, y, d_);
        results_[1] = kernel_dD_Gaussian(x, y, d_, h);
        results_[2] = kernel_dD_CNandBAF(x, y, d_, h);
        results_[3] = kernel_dD_DivMatt(x, y, d_, h);
        // This kernel takes numbers, not rows, so it gets the first coordinate of each, or 0.0
        // where the row is empty and x[0] could not be read.
        results_[4] = kernelBlock(x_.empty() ? 0.0 : x[0], y_.empty() ? 0.0 : y[0], h[0]);
    }
    CallOutputs outputs() const override { return {results_, {}}; }

private:
    int d_;
    // One cell for each of the five results. call() writes them by fixed index, so a further
    // kernel needs a larger size here.
    std::vector<double> x_, y_, h_, results_ = std::vector<double>(5, sentinel_double());
};

// The default least segment length, for lengths below 1, short and up to the largest int.
class DefaultMinSizeCall : public Invocation {
public:
    // Half the draws fall in -2 to 40, where a short or invalid length is likely; the rest spread
    // from 41 over all larger ints, which brings in lengths where int arithmetic on n could
    // overflow.
    explicit DefaultMinSizeCall(RandomValues &random)
        : n_(random.chance(0.5) ? random.integer(-2, 40) : random.integer(41, std::numeric_limits<int>::max())) {}
    void call() override { Call_DefaultMinSize(&n_, &size_); }
    CallOutputs outputs() const override { return {{}, {size_}}; }

private:
    int n_, size_ = kSentinelInt;
};

// The two segment costs on prefix rows, for every segment of the signal.
class SegmentCostsCall : public Invocation {
public:
    // The sizes are small and valid here, apart from d = 0, because every segment is priced in one
    // call.
    explicit SegmentCostsCall(RandomValues &random) {
        n_ = random.integer(1, 8);
        d_ = random.integer(0, 3);
        // One row more than there are observations, to match the n + 1 entries of Q_ and W_.
        rows_.assign(count(n_) + 1, std::vector<double>(count(d_)));
        // rows_ already has its full size, so taking the addresses while the values are filled in
        // is sound: no row moves later.
        for (auto &row : rows_) {
            for (double &v : row) v = random.value();
            row_addresses_.push_back(row.data());
        }
        Q_ = random.values(count(n_) + 1);
        W_ = random.values(count(n_) + 1);
        // Observation t closes t + 1 segments, as s runs from -1 to t - 1, which makes n * (n + 1)
        // / 2 segments and two costs for each. With n = 8 that is 36 segments and 72 cells.
        results_.assign(count(n_) * (count(n_) + 1), sentinel_double());
    }
    void call() override {
        // A running index in place of a formula; it ends at exactly the size given to results_ in
        // the constructor.
        std::size_t cell = 0;
        for (int t = 0; t < n_; ++t)
            for (int s = -1; s < t; ++s) {
                // The two costs of a segment sit side by side: even cells hold this one, odd cells
                // the other.
                results_[cell++] = cost_RestrictedDP(row_addresses_.data(), Q_.data(), W_.data(), t, s, d_);
                results_[cell++] = costSegment(row_addresses_.data(), Q_.data(), t, s, d_);
            }
    }
    CallOutputs outputs() const override { return {results_, {}}; }

private:
    int n_, d_;
    std::vector<std::vector<double>> rows_;
    std::vector<double *> row_addresses_;
    std::vector<double> Q_, W_, results_;
};

// The Mahalanobis cost's parameter: mostly the metric learned (0) or a given
// one (1, then d x d values, now and then awkward), sometimes a bad flag.
std::vector<double> metric_param(RandomValues &random, int d) {
    // The branches are tried in order and each draws only when reached. About 5 in 100 flags are
    // arbitrary values and the rest are split evenly between 0 and 1.
    const double flag = random.chance(0.05) ? random.value(1.0) : random.chance(0.5) ? 0.0 : 1.0;
    std::vector<double> param{flag};
    // The matrix is drawn and appended even when the flag is 0, so the parameter has 1 + d * d
    // entries whatever the flag says: 10 for d = 3. The chance is the only draw among the
    // arguments, so their order of evaluation cannot change the values.
    const std::vector<double> metric = random.values(count(d) * count(d), random.chance(0.1) ? 0.05 : 0.0);
    param.insert(param.end(), metric.begin(), metric.end());
    return param;
}

// The rbf cost's parameter: a bandwidth (now and then awkward) and the table flag
// (mostly 0 or 1).
std::vector<double> kernel_param(RandomValues &random) {
    // The bandwidth is drawn before the flag, in a statement of its own, and stands first in the
    // result.
    const double bandwidth = random.chance(0.9) ? random.uniform(0.1, 4.0) : random.value(1.0);
    const double table = random.chance(0.05) ? random.value(1.0) : random.chance(0.5) ? 1.0 : 0.0;
    return {bandwidth, table};
}

// A valid parameter of each cost but the metric one (drawn by the caller).
std::vector<double> valid_param(RandomValues &random, int model) {
    // Model 8 is the one here with two entries; the others get a single one.
    if (model == 8) {
        const double bandwidth = random.uniform(0.1, 4.0);
        return {bandwidth, random.chance(0.5) ? 1.0 : 0.0};
    }
    // Model 3 takes a whole number, 1 or 2. The remaining models take 0 or a tiny positive value,
    // with equal chance.
    return {model == 3 ? static_cast<double>(random.integer(1, 2)) : random.chance(0.5) ? 1e-6 : 0.0};
}

// The segment costs: a model (sometimes unknown), its parameter (sometimes
// invalid), a signal with awkward values now and then, and segments of which a
// few are out of range or too short; the tables sized as Call_CostTableSize says.
class CostCall : public Invocation {
public:
    // Names the one function that call() runs. The constructor does whatever the later stages need
    // first, so call() holds the work of that function alone.
    enum Stage { Size, Tables, Prices };

    CostCall(RandomValues &random, Stage stage) : stage_(stage) {
        // One draw a statement: the order of a call's arguments is the compiler's.
        const int lowest = random.chance(0.05) ? -1 : 0;
        // A widened range makes an unknown model possible, not certain: the draw still covers the
        // valid ones 0 to 8.
        const int highest = random.chance(0.05) ? 9 : 8;
        model_ = random.integer(lowest, highest);
        n_ = random.integer(random.chance(0.05) ? 0 : 1, 24);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 3);
        // The form of the parameter depends on the model and, for model 7, on d, so both must be
        // drawn first. Model 3 gets a whole number from 1 to 3, now and then with 0 allowed;
        // models without a case of their own mostly get a value below 1e-3.
        param_ =
            model_ == 7 ? metric_param(random, d_)
            : model_ == 8
                ? kernel_param(random)
                : std::vector<double>{model_ == 3 ? static_cast<double>(random.integer(random.chance(0.05) ? 0 : 1, 3))
                                      : random.chance(0.9) ? random.uniform(0.0, 1e-3)
                                                           : random.value(1.0)};
        X_ = random.values(count(n_) * count(d_), random.chance(0.1) ? 0.05 : 0.0);
        // Runs for every stage, since the table buffer is sized from its answer. The answer goes
        // to size_, apart from size_out_, which is what the Size stage reports.
        Call_CostTableSize(&model_, &n_, &d_, param_.data(), &size_);
        // If no positive size comes back, one cell is still allocated and the buffer has a valid
        // address.
        tables_.assign(size_ > 0 ? static_cast<std::size_t>(size_) : 1, sentinel_double());
        // Prices are read from tables, so these must be filled before call(). For invalid
        // arguments the tables are passed on in whatever state this call leaves them.
        if (stage_ == Prices) Call_CostTables(X_.data(), &n_, &d_, &model_, param_.data(), tables_.data());
        m_ = random.integer(0, 20);
        // starts_[i] and ends_[i] together are segment i. With n = 24 an ordinary end lies between
        // the start plus 1 and 24, so the end is one past the last observation, and the rare 25 is
        // out of range.
        for (int i = 0; i < m_; ++i) {
            const int a = random.integer(random.chance(0.03) ? -1 : 0, std::max(n_ - 1, 0));
            starts_.push_back(a);
            ends_.push_back(random.integer(a + 1, n_ + (random.chance(0.03) ? 1 : 0)));
        }
        // One price for each segment; m = 0 leaves nothing to write and nothing to compare.
        out_.assign(count(m_), sentinel_double());
    }
    void call() override {
        switch (stage_) {
            case Size: Call_CostTableSize(&model_, &n_, &d_, param_.data(), &size_out_); break;
            case Tables: Call_CostTables(X_.data(), &n_, &d_, &model_, param_.data(), tables_.data()); break;
            case Prices:
                Call_SegmentCosts(X_.data(), tables_.data(), &n_, &d_, &model_, param_.data(), starts_.data(),
                                  ends_.data(), &m_, out_.data());
                break;
        }
    }
    CallOutputs outputs() const override {
        // CallOutputs carries only doubles and ints, so the long long travels as a double, which
        // is exact up to 2 to the 53rd.
        if (stage_ == Size) return {{static_cast<double>(size_out_)}, {}};
        // Only the array that the stage writes is reported; the tables of the Prices stage are an
        // input and stay out.
        return {stage_ == Tables ? tables_ : out_, {}};
    }

private:
    Stage stage_;
    int model_, n_, d_, m_;
    // The two start from different values, so a size that call() never wrote is not mistaken for
    // the one found in the constructor.
    long long size_ = -1, size_out_ = -7;
    std::vector<double> param_, X_, tables_, out_;
    std::vector<int> starts_, ends_;
};

// A signal under one of the costs with a valid parameter, its tables filled
// as Call_CostTableSize sizes them: what the searches over a cost read.
struct PricedSignal {
    // Sizing and filling happen here, outside the call() of the classes that hold one, so only the
    // search itself runs there. n is at least 2, which the loops that build grids from it rely on
    // to give a first bound.
    explicit PricedSignal(RandomValues &random) {
        model = random.integer(0, 8);
        n = random.integer(2, 30);
        // Model 4 is given two columns every time; the other models get 1 to 3.
        d = model == 4 ? 2 : random.integer(1, 3);
        // Comes after d because the matrix for model 7 has d * d values. That draw can still hold
        // a bad flag or a special value, unlike the parameters of the other models.
        param = model == 7 ? metric_param(random, d) : valid_param(random, model);
        X = random.values(count(n) * count(d), random.chance(0.1) ? 0.05 : 0.0);
        long long size = -1;
        Call_CostTableSize(&model, &n, &d, param.data(), &size);
        // Zeros and not sentinels, because the tables are an input to the searches and never one
        // of their reported outputs.
        tables.assign(size > 0 ? static_cast<std::size_t>(size) : 1, 0.0);
        Call_CostTables(X.data(), &n, &d, &model, param.data(), tables.data());
    }
    int model, n, d;
    std::vector<double> param, X, tables;
};

// Bottom-up merging: a fine partition of the signal under one of the costs
// (now and then one that is no partition, or too fine for the model), each
// stopping rule (sometimes an unknown one) and its value (sometimes NaN).
class BottomUpCall : public Invocation {
public:
    // s_ has to be built first, as everything below depends on its model, its length and its
    // parameter.
    explicit BottomUpCall(RandomValues &random) : s_(random) {
        // The fewest observations a segment gets: the parameter plus 1 for model 3 (a parameter of
        // 2 gives 3), 2 for model 2, and 1 for the others.
        const int step = s_.model == 3 ? static_cast<int>(s_.param[0]) + 1 : s_.model == 2 ? 2 : 1;
        // Bounds rise from 0 by step or step + 1, with a fresh draw after each one. As n is at
        // least 2, the list has at least the bound 0 and back() below is valid.
        for (int b = 0; b < s_.n; b += step + (random.chance(0.3) ? 1 : 0)) bounds_.push_back(b);
        // Drops a last start that would leave too short a segment. With n = 10 and step 3 the
        // bounds 0, 3, 6, 9 lose the 9 and become 0, 3, 6, 10. In 5 of 100 such cases it stays,
        // and the final segment is too fine for the model. The chance is drawn only when the two
        // tests before it hold.
        if (bounds_.back() > s_.n - step && bounds_.size() > 1 && random.chance(0.95)) bounds_.pop_back();
        bounds_.push_back(s_.n);
        // Taken once the list is final, because the library and the size of points_ both depend on
        // it.
        m_ = static_cast<int>(bounds_.size());
        // One draw a statement: the order of a call's arguments is the compiler's.
        const int lowest = random.chance(0.05) ? -1 : 0;
        const int highest = random.chance(0.05) ? 3 : 2;
        rule_ = random.integer(lowest, highest);
        // Read with the rule: rule 0 gets a whole number from 0 to 5, the others a real value up
        // to 20.
        value_ = random.chance(0.05) ? std::numeric_limits<double>::quiet_NaN()
                 : rule_ == 0        ? static_cast<double>(random.integer(0, 5))
                                     : random.uniform(0.0, 20.0);
        points_.assign(count(m_), kSentinelInt);
    }
    void call() override {
        Call_BottomUp(s_.X.data(), s_.tables.data(), &s_.n, &s_.d, &s_.model, s_.param.data(), bounds_.data(), &m_,
                      &rule_, &value_, points_.data(), &kept_);
    }
    CallOutputs outputs() const override {
        // All m cells are reported, not just the first kept_, so anything written after the kept
        // points is compared too. The count goes last.
        std::vector<int> ints = points_;
        ints.push_back(kept_);
        return {{}, ints};
    }

private:
    PricedSignal s_;
    int m_, rule_, kept_ = kSentinelInt;
    double value_;
    std::vector<int> bounds_, points_;
};

// The penalised search over a cost: a grid on the signal under one of the
// costs (now and then no grid, or too fine for the model), a least segment
// length (sometimes 0) and a penalty (sometimes negative or NaN).
class PenalisedCostCall : public Invocation {
public:
    explicit PenalisedCostCall(RandomValues &random) : s_(random) {
        // The spacing is drawn without regard to the model, so a grid can be finer than the model
        // allows.
        const int step = random.integer(1, 3);
        // The last gap is left as it falls: n = 10 with step 3 can give 0, 3, 6, 9 and then 10, a
        // final gap of 1.
        for (int b = 0; b < s_.n; b += step + (random.chance(0.2) ? 1 : 0)) grid_.push_back(b);
        // In 5 of 100 cases the grid stops short of n, which is what makes it no grid of the whole
        // signal.
        if (random.chance(0.95)) grid_.push_back(s_.n);
        m_ = static_cast<int>(grid_.size());
        const int lowest = random.chance(0.05) ? 0 : 1;
        min_size_ = random.integer(lowest, 4);
        pen_ = random.chance(0.9) ? random.uniform(0.0, 10.0) : random.value(1.0);
        points_.assign(count(m_), kSentinelInt);
    }
    void call() override {
        Call_PenalisedCost(s_.X.data(), s_.tables.data(), &s_.n, &s_.d, &s_.model, s_.param.data(), grid_.data(), &m_,
                           &min_size_, &pen_, points_.data(), &kept_, &penalised_);
    }
    CallOutputs outputs() const override {
        // The points with their unused cells, then the count; the penalised cost is the only
        // double.
        std::vector<int> ints = points_;
        ints.push_back(kept_);
        return {{penalised_}, ints};
    }

private:
    PricedSignal s_;
    int m_, min_size_, kept_ = kSentinelInt;
    double pen_, penalised_ = sentinel_double();
    std::vector<int> grid_, points_;
};

// The penalised searches: mostly valid problems (piecewise levels, any ends
// that make a grid), sometimes an awkward value or argument they must refuse.
enum class Penalised { LeastSquares, Kernel, Trend };

// One set of draws serves all three searches. Each takes the part it needs: the weights go to
// LeastSquares only, the kernel and its parameter to Kernel only.
class PenalisedCall : public Invocation {
public:
    PenalisedCall(RandomValues &random, Penalised which) : which_(which) {
        n_ = random.integer(1, 30);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 3);
        min_size_ = random.integer(random.chance(0.05) ? 0 : 1, 4);
        pen_ = random.chance(0.95) ? random.uniform(0.0, 6.0) : random.value(1.0);
        const double special = random.chance(0.1) ? 0.05 : 0.0;
        // The product is divided as integers, giving levels 0, 1 and 2 over thirds of the signal:
        // with n = 30 the steps fall at t = 10 and t = 20. The noise on top is scaled to 0.3 so
        // that the levels still show.
        for (int t = 0; t < n_; ++t)
            for (int c = 0; c < d_; ++c) X_.push_back(static_cast<double>(t * 3 / n_) + 0.3 * random.value(special));
        // In the other half of the cases w_ stays empty, and call() then passes a null pointer for
        // the weights.
        if (random.chance(0.5))
            for (int t = 0; t < n_; ++t)
                w_.push_back(random.chance(0.95) ? random.uniform(0.2, 3.0) : random.value(0.5));
        // Ends are the last index of a segment, so they run up to n - 1, and that final one is
        // added apart because a complete grid needs it. Without it, n = 1 leaves the list empty
        // and m at 0.
        for (int t = 0; t + 1 < n_; ++t)
            if (random.chance(0.6)) ends_.push_back(t);
        if (random.chance(0.95)) ends_.push_back(n_ - 1);
        m_ = static_cast<int>(ends_.size());
        no_ends_ = random.chance(0.2);  // every observation an end, or refused unless m = n
        // ends_ is not passed in this case, so m no longer has to be its length: it is n in four
        // cases of five and otherwise whatever the list had.
        if (no_ends_) m_ = random.chance(0.8) ? n_ : m_;
        kernel_ = random.integer(0, random.chance(0.05) ? 4 : 3);
        // One parameter for each column, and one at least. Kernel 3 gets positive values only; the
        // others may get zero, negative or special ones.
        for (int c = 0; c < std::max(d_, 1); ++c)
            param_.push_back(kernel_ == 3 ? random.uniform(0.2, 2.0) : parameter(random));
        // Large enough for m in both cases, since m can be n while ends_ is shorter. The extra
        // cell keeps the buffer from being empty when m is 0.
        points_.assign(std::max(count(m_), ends_.size()) + 1, kSentinelInt);
    }
    void call() override {
        int *p = points_.data();
        // A null pointer, not an empty list, is how the call says that no ends are given.
        const int *ends = no_ends_ ? nullptr : ends_.data();
        switch (which_) {
            case Penalised::LeastSquares:
                Call_PenalisedLeastSquares(X_.data(), w_.empty() ? nullptr : w_.data(), &n_, &d_, ends, &m_, &min_size_,
                                           &pen_, p, &count_, &cost_[0], &cost_[1]);
                break;
            case Penalised::Kernel:
                Call_PenalisedKernel(X_.data(), &n_, &d_, &kernel_, param_.data(), ends, &m_, &min_size_, &pen_, p,
                                     &count_, &cost_[0], &cost_[1]);
                break;
            case Penalised::Trend:
                Call_PenalisedTrend(X_.data(), &n_, &d_, ends, &m_, &min_size_, &pen_, p, &count_, &cost_[0],
                                    &cost_[1]);
                break;
        }
    }
    CallOutputs outputs() const override {
        // The points with their sentinels, then their count; the two costs are the doubles, in the
        // order of the call's arguments.
        std::vector<int> ints = points_;
        ints.push_back(count_);
        return {cost_, ints};
    }

private:
    Penalised which_;
    int n_, d_, min_size_, m_, kernel_, count_ = kSentinelInt;
    bool no_ends_;
    double pen_;
    std::vector<double> X_, w_, param_, cost_ = std::vector<double>(2, sentinel_double());
    std::vector<int> ends_, points_;
};

// Sizes and settings are drawn independently of one another, so K can exceed what n and the least
// segment length allow, and the candidate count and radius can be -1.
class CandidateCall : public Invocation {
public:
    explicit CandidateCall(RandomValues &random) {
        n_ = random.integer(-1, 40);
        d_ = random.integer(0, 3);
        model_ = random.integer(0, 1);
        min_size_ = random.integer(0, 4);
        candidates_ = random.integer(-1, 12);
        radius_ = random.integer(-1, 4);
        K_ = random.integer(0, 8);
        X_ = random.values(count(n_) * count(d_), random.chance(0.2) ? 0.05 : 0.0);
        // K rows of K - 1 points each, with a width of at least 1: K = 8 gives 56 cells, K = 1
        // gives 1 and K = 0 gives none.
        points_.assign(count(K_) * std::max<std::size_t>(count(K_ - 1), 1), kSentinelInt);
        costs_.assign(std::max<std::size_t>(count(K_), 1), sentinel_double());
    }
    void call() override {
        // progress_ and cancel_ are passed because the function takes them. cancel_ is 0 at the
        // start and nothing here sets it.
        Call_CandidateSegmentation(X_.data(), &n_, &d_, &model_, &min_size_, &candidates_, &radius_, &K_,
                                   points_.data(), costs_.data(), &found_, &progress_, &cancel_);
    }
    CallOutputs outputs() const override {
        // The points, then the number found. progress_ is left out, so a difference in it alone
        // would not be noticed.
        std::vector<int> ints(points_);
        ints.push_back(found_);
        return {costs_, ints};
    }

private:
    int n_, d_, model_, min_size_, candidates_, radius_, K_, found_ = kSentinelInt, cancel_ = 0;
    long long progress_ = 0;
    std::vector<double> X_, costs_;
    std::vector<int> points_;
};

// The pipeline on a short random signal (both routes, every method and
// option), or options out of range now and then. On several threads the
// rule is the Schwarz criterion, which always writes an answer: a thread
// that cannot be started leaves its work to the others, which only a
// written answer tells apart from a failure.
class DetectCall : public Invocation {
public:
    DetectCall(RandomValues &random, bool threaded) {
        n_ = random.integer(-1, 40);
        d_ = random.integer(0, 3);
        // The largest value drawn for each option, by its index; an option with 0 here is always
        // drawn as 0. A new option needs its bound at the matching place.
        const int most[TAVRIK_DETECT_OPTIONS] = {2, 1, 3, 6, 3, 2, 1, 1, 2, 0, 1};
        for (int i = 0; i < TAVRIK_DETECT_OPTIONS; ++i) options_[i] = random.integer(0, most[i]);
        // Must follow the loop, which has already drawn some value for this option; the same holds
        // for the rule below.
        options_[TAVRIK_DETECT_THREADS] = threaded ? random.integer(2, 4) : 1;
        if (threaded) options_[TAVRIK_DETECT_RULE] = 0;
        // Comes last so that it can spoil any option, the thread count and the rule among them.
        if (random.chance(0.1)) options_[random.integer(0, TAVRIK_DETECT_OPTIONS - 1)] = -1;
        max_rows_ = random.integer(0, 12);
        X_ = random.values(count(n_) * count(d_), random.chance(0.2) ? 0.05 : 0.0);
        const std::size_t rows = std::max<std::size_t>(count(max_rows_), 1);
        // Three int outputs in one buffer: the chosen fields, then a point for each observation,
        // then a square table of rows by rows. With 12 rows and n = 40 that is 40 + 144 cells
        // after the fields.
        ints_.assign(TAVRIK_CHOSEN_FIELDS + std::max<std::size_t>(count(n_), 1) + rows * rows, kSentinelInt);
        // Five double outputs in one buffer: the penalty, a cost and a criterion for each row, a
        // parameter for each column, and a value for each model.
        doubles_.assign(1 + 2 * rows + std::max<std::size_t>(count(d_), 1) + TAVRIK_MODELS, sentinel_double());
    }
    void call() override {
        // The pointers below cut the two buffers up by the same sizes that the constructor added
        // together; a change to one must be made in the other, or the outputs overlap or run past
        // the end.
        const std::size_t rows = std::max<std::size_t>(count(max_rows_), 1);
        int *chosen = ints_.data(), *points = chosen + TAVRIK_CHOSEN_FIELDS;
        int *table = points + std::max<std::size_t>(count(n_), 1);
        double *penalty = doubles_.data(), *costs = penalty + 1, *criterion = costs + rows;
        double *parameter = criterion + rows, *models = parameter + std::max<std::size_t>(count(d_), 1);
        Call_Detect(X_.data(), &n_, &d_, options_, nullptr, nullptr, &max_rows_, chosen, penalty, points, costs,
                    criterion, table, parameter, models, &progress_, &cancel_);
    }
    CallOutputs outputs() const override { return {doubles_, ints_}; }

private:
    int n_, d_, max_rows_, cancel_ = 0, options_[TAVRIK_DETECT_OPTIONS];
    long long progress_ = 0;
    std::vector<double> X_, doubles_;
    std::vector<int> ints_;
};

// The signal's preparation: mostly valid signals (some with a constant
// column, ties and spikes), sometimes a size or a value they must refuse;
// the prepared signal written over X itself or into its own array.
enum class Preparation { Signal, Standardise, MedianHeuristic };

// Each preparation has one output array, and in_place_ decides whether that is X_ or out_.
class PreparationCall : public Invocation {
public:
    PreparationCall(RandomValues &random, Preparation which) : which_(which) {
        n_ = random.integer(random.chance(0.05) ? -1 : 1, 40);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 3);
        option_ = random.integer(0, 2);
        // The median's output has another shape than X, so it is never written in place. The
        // chance is not drawn in that case.
        in_place_ = which_ != Preparation::MedianHeuristic && random.chance(0.3);
        X_ = random.values(count(n_) * count(d_), random.chance(0.2) ? 0.05 : 0.0);
        // Makes the first column constant. The spikes are added afterwards, so a few of its values
        // may still become 42.
        if (d_ > 0 && random.chance(0.2))
            for (std::size_t t = 0; t < count(n_); ++t) X_[t * count(d_)] = 2.0;
        for (std::size_t i = 0; i < X_.size(); ++i)
            if (random.chance(0.05)) X_[i] += 40.0;
        // One value for each column for the median, and as many as the signal has for the other
        // two.
        out_.assign(which_ == Preparation::MedianHeuristic ? std::max<std::size_t>(count(d_), 1) : X_.size(),
                    sentinel_double());
    }
    void call() override {
        // When in place, the library gets the same address for input and output. The input is then
        // overwritten, so a second call() on this object would start from the prepared signal.
        double *out = in_place_ ? X_.data() : out_.data();
        switch (which_) {
            case Preparation::Signal: Call_PrepareSignal(X_.data(), &n_, &d_, &option_, out); break;
            case Preparation::Standardise: Call_Standardise(X_.data(), &n_, &d_, out); break;
            case Preparation::MedianHeuristic: Call_MedianHeuristic(X_.data(), &n_, &d_, &option_, out); break;
        }
    }
    // Reports the array that was written to; out_ would still be all sentinels after a call in
    // place.
    CallOutputs outputs() const override { return {in_place_ ? X_ : out_, {}}; }

private:
    Preparation which_;
    int n_, d_, option_;
    bool in_place_;
    std::vector<double> X_, out_;
};

// The slope heuristic over tables of 1 to 12 rows, sometimes with a bad
// calibration or shape.
class SlopeCall : public Invocation {
public:
    explicit SlopeCall(RandomValues &random) {
        rows_ = random.integer(random.chance(0.05) ? 0 : 1, 12);
        // n is never below the number of rows, and is at least 1 when there are none.
        n_ = random.integer(rows_ > 0 ? rows_ : 1, 200);
        calibration_ = random.integer(random.chance(0.05) ? -1 : 0, 1);
        costs_ = random.values(count(rows_), 0.0);
        // Turns the draws into costs that never rise from row to row: 3, -2, 1 become 3, 1, 0. It
        // works in place, each step reading the finished cost before it and its own raw draw.
        for (std::size_t k = 1; k < costs_.size(); ++k) costs_[k] = costs_[k - 1] - std::fabs(costs_[k]);
        shape_ = {5.0, random.chance(0.05) ? std::nan("") : 2.0};
        // The first cell is a single result and the rest hold one for each row, so the address of
        // cell 0 is valid even when rows is 0.
        doubles_.assign(count(rows_) + 1, sentinel_double());
    }
    void call() override {
        Call_SlopeHeuristic(costs_.data(), &rows_, &n_, shape_.data(), &calibration_, &k_, &doubles_[0],
                            doubles_.data() + 1);
    }
    CallOutputs outputs() const override { return {doubles_, {k_}}; }

private:
    int rows_, n_, calibration_, k_ = kSentinelInt;
    std::vector<double> costs_, shape_, doubles_;
};

// The Schwarz choice of a table of rows of change points (every row k the
// first k of a few sorted cuts, sometimes one out of order), or of greedy splits.
class SchwarzChoiceCall : public Invocation {
public:
    // Sizes are all valid here; the only bad input is the misplaced cut below. Both layouts get
    // the cells and the gains, whichever of them is drawn.
    explicit SchwarzChoiceCall(RandomValues &random) {
        n_ = random.integer(8, 60);
        d_ = random.integer(1, 2);
        rows_ = random.integer(1, 5);
        layout_ = random.integer(1, 2);
        refine_ = random.integer(0, 3);
        X_ = random.values(count(n_) * count(d_), 0.0);
        // The width of a table row: the last row needs rows - 1 cuts, and a single row still gets
        // one cell.
        columns_ = std::max(rows_ - 1, 1);
        costs_.assign(count(rows_), 0.0);
        // Falling costs, 100, 50, 33.3 and so on, so that more segments always fit better.
        for (std::size_t k = 0; k < costs_.size(); ++k) costs_[k] = 100.0 / static_cast<double>(k + 1);
        cells_.assign(count(rows_) * count(columns_), 0);
        // Row r holds the first r of the same evenly spaced cuts and zeros after them. With n = 60
        // and 5 rows the cuts are 12, 24, 36 and 48, and row 2 reads 12, 24, 0, 0. As n is at
        // least 8, no two cuts coincide.
        for (int r = 0; r < rows_; ++r)
            for (int j = 0; j < r; ++j) cells_[count(r * columns_ + j)] = (j + 1) * n_ / rows_;
        // The last cell belongs to the last row; n is beyond every position a cut may take.
        if (random.chance(0.1)) cells_.back() = n_;
        gains_.assign(count(columns_), 1.0);
        doubles_.assign(count(rows_) + 1, sentinel_double());
    }
    void call() override {
        // Only the refinement, the layout and the sizes vary; the other codes are fixed at 0, and
        // locals give them the addresses the call wants.
        const int kernel = 0, estimate = 0, around = 0, complete = 0;
        Call_SchwarzChoice(X_.data(), &n_, &d_, &kernel, nullptr, &estimate, &around, &refine_, costs_.data(), &rows_,
                           &complete, &layout_, cells_.data(), &columns_, nullptr, gains_.data(), &k_, &doubles_[0],
                           doubles_.data() + 1);
    }
    CallOutputs outputs() const override { return {doubles_, {k_}}; }

private:
    int n_, d_, rows_, layout_, refine_, columns_, k_ = kSentinelInt;
    std::vector<double> X_, costs_, gains_, doubles_;
    std::vector<int> cells_;
};

// The declared interface as text, into a buffer too small, exactly large
// enough or larger (its bytes as ints beside *needed).
class InterfaceCall : public Invocation {
public:
    explicit InterfaceCall(RandomValues &random) {
        int needed = 0, none = 0;
        // Asks for the length first, with a size of 0 and no buffer, so that the sizes drawn next
        // lie close to the true limit.
        Call_Interface(&none, &needed, nullptr);
        // About 3 in 10 buffers are one byte short; the others have 0 to 8 bytes to spare.
        size_ = random.chance(0.3) ? needed - 1 : needed + random.integer(0, 8);
        // The filler makes untouched bytes visible, both after the text and in a buffer that was
        // too small.
        text_.assign(count(size_), '#');
    }
    void call() override { Call_Interface(&size_, &needed_, text_.data()); }
    CallOutputs outputs() const override {
        // The length needed comes first, then each byte of the buffer widened to an int.
        std::vector<int> ints{needed_};
        ints.insert(ints.end(), text_.begin(), text_.end());
        return {{}, ints};
    }

private:
    int size_, needed_ = kSentinelInt;
    std::vector<char> text_;
};

// The piecewise-linear programme: mostly valid problems over any ends that
// make a grid (or none: every observation), sometimes an argument or value
// it must refuse.
class TrendCall : public Invocation {
public:
    explicit TrendCall(RandomValues &random) {
        n_ = random.integer(random.chance(0.05) ? 0 : 1, 30);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 3);
        min_size_ = random.integer(random.chance(0.05) ? 0 : 1, 4);
        const double awkward = random.chance(0.1) ? 0.05 : 0.0;
        // The signal climbs by 0.2 a step in the first half and falls by 0.2 a step in the second,
        // with a jump between: for n = 30 it goes from 2.8 at t = 14 to -3.0 at t = 15, before the
        // noise is added.
        for (int t = 0; t < n_; ++t)
            for (int c = 0; c < d_; ++c) X_.push_back(0.2 * t * (t < n_ / 2 ? 1 : -1) + random.value(awkward));
        for (int t = 0; t + 1 < n_; ++t)
            if (random.chance(0.6)) ends_.push_back(t);
        if (random.chance(0.95)) ends_.push_back(n_ - 1);
        m_ = static_cast<int>(ends_.size());
        no_ends_ = random.chance(0.2);
        // Without ends the library is to use every observation, so m is mostly n; in a fifth of
        // these cases it keeps the length of the unused list.
        if (no_ends_) m_ = random.chance(0.8) ? n_ : m_;
        // Drawn one after another: the order of a call's arguments is the compiler's, and
        // differs between architectures.
        const int least = random.chance(0.05) ? 0 : 1;
        // K may be as large as the number of ends, and now and then one more than that. The lower
        // limit of 1 keeps the range in order when there are no ends.
        const int most = std::max(m_, 1) + (random.chance(0.05) ? 1 : 0);
        K_ = random.integer(least, most);
        // K rows of m cells in both tables, so m must have its final value by now.
        back_.assign(count(K_) * count(m_), kSentinelInt);
        cost_.assign(count(K_) * count(m_), sentinel_double());
    }
    void call() override {
        Call_TrendSegmentation(X_.data(), &n_, &d_, no_ends_ ? nullptr : ends_.data(), &m_, &min_size_, &K_,
                               back_.data(), cost_.data());
    }
    CallOutputs outputs() const override { return {cost_, back_}; }

private:
    int n_, d_, min_size_, m_, K_;
    bool no_ends_;
    std::vector<double> X_, cost_;
    std::vector<int> ends_, back_;
};

// The noise variances: mostly valid requests (levels with change points,
// every kernel, both estimates), sometimes an argument they must refuse
// (sizes below 1, unknown codes, bad change points or parameters, lines
// under a kernel other than the linear one, special values in X).
class NoiseCall : public Invocation {
public:
    NoiseCall(RandomValues &random, bool least_squares) : least_squares_(least_squares) {
        n_ = random.integer(random.chance(0.05) ? -1 : 1, 40);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 3);
        const double special = random.chance(0.1) ? 0.05 : 0.0;
        // For n at or below 0 neither this loop nor the next runs, and the signal and the change
        // points stay empty.
        for (int t = 0; t < n_; ++t)
            for (int c = 0; c < d_; ++c) X_.push_back(static_cast<double>(t * 3 / n_) + 0.3 * random.value(special));
        // Starts at 1 because a change point is the first index of a new segment, and index 0
        // would leave an empty one before it.
        for (int t = 1; t < n_; ++t)
            if (random.chance(0.2)) points_.push_back(t);
        if (random.chance(0.05)) points_.push_back(random.integer(-1, n_ + 1));  // out of order or range
        count_ = random.chance(0.95) ? static_cast<int>(points_.size()) : random.integer(-1, n_ + 1);
        // The claimed count may exceed the points drawn, so the list is padded to keep the
        // library's reads inside it. Three points with a count of 7 get four 1s appended; the list
        // is never shortened.
        points_.resize(std::max(points_.size(), count(count_)), 1);
        kernel_ = random.integer(0, random.chance(0.05) ? 4 : 3);
        estimate_ = random.integer(0, random.chance(0.05) ? 2 : 1);
        // Needs the kernel drawn already: lines are ordinary only under kernel 0, and the other
        // kernels get 0 except in a few cases meant to be refused.
        around_ = random.chance(0.05) ? -1 : (kernel_ == 0 || random.chance(0.05) ? random.integer(0, 1) : 0);
        for (int c = 0; c < std::max(d_, 1); ++c)
            param_.push_back(kernel_ == 3 ? random.uniform(0.2, 2.0) : parameter(random));
    }
    void call() override {
        // An empty vector may return any address from data(), so the null pointer is made
        // explicit.
        const int *points = points_.empty() ? nullptr : points_.data();
        // This function takes neither kernel, parameter nor estimate; they are drawn all the same,
        // so both functions see like problems from like seeds.
        if (least_squares_)
            Call_LeastSquaresVariance(X_.data(), &n_, &d_, &around_, points, &count_, &variance_);
        else
            Call_NoiseVariance(X_.data(), &n_, &d_, &kernel_, param_.data(), &estimate_, &around_, points, &count_,
                               &variance_);
    }
    CallOutputs outputs() const override { return {{variance_}, {}}; }

private:
    bool least_squares_;
    int n_, d_, kernel_, estimate_, around_, count_;
    double variance_ = sentinel_double();
    std::vector<double> X_, param_;
    std::vector<int> points_;
};

// The regimes: mostly valid recordings (a pattern that changes period half
// way, awkward values now and then), the window found or given, sometimes an
// argument they must refuse; the window alone too.
class RegimeCall : public Invocation {
public:
    RegimeCall(RandomValues &random, bool window_only, bool threaded) : window_only_(window_only) {
        n_ = random.integer(random.chance(0.05) ? 0 : 1, 400);
        d_ = random.integer(random.chance(0.05) ? 0 : 1, 2);
        // 0 asks for the window to be found. A given one ranges from -1 to one past n, which takes
        // in values too small and too large.
        window_ = random.chance(0.7) ? 0 : random.integer(-1, std::max(n_, 1) + 1);
        max_rows_ = random.integer(random.chance(0.05) ? 0 : 1, 6);
        threads_ = threaded ? random.integer(2, 4) : 1;
        const double awkward = random.chance(0.1) ? 0.02 : 0.0;
        // A sine of t / 2 and then of t / 7, so the period goes from about 12.6 observations to
        // about 44 half way. Each further column is the same wave shifted by 1 radian.
        for (int t = 0; t < n_; ++t)
            for (int c = 0; c < d_; ++c)
                X_.push_back(std::sin(t / (t < n_ / 2 ? 2.0 : 7.0) + c) + 0.1 * random.value(awkward));
        const std::size_t rows = std::max<std::size_t>(count(max_rows_), 1), width = std::max<std::size_t>(rows - 1, 1);
        // The found fields, one row of points, then a table of rows by width. With 6 rows the
        // width is 5, which makes 5 + 30 cells after the fields.
        ints_.assign(TAVRIK_REGIMES_FIELDS + width + rows * width, kSentinelInt);
        // A cost and a criterion for each row, then two single values that the call takes by
        // address at the end.
        doubles_.assign(2 * rows + 2, sentinel_double());
    }
    void call() override {
        if (window_only_) {
            // Only the first int is offered for writing, so all the doubles and the other ints
            // keep their sentinels.
            Call_RegimeWindow(X_.data(), &n_, &d_, ints_.data());
            return;
        }
        // Repeats the constructor's sizes to place the pointers; the two must be changed together.
        const std::size_t rows = std::max<std::size_t>(count(max_rows_), 1), width = std::max<std::size_t>(rows - 1, 1);
        int *found = ints_.data(), *points = found + TAVRIK_REGIMES_FIELDS, *table = points + width;
        double *costs = doubles_.data(), *criterion = costs + rows;
        Call_RegimeSegmentation(X_.data(), &n_, &d_, &window_, &max_rows_, &threads_, found, points, costs, criterion,
                                table, criterion + rows, criterion + rows + 1);
    }
    CallOutputs outputs() const override { return {doubles_, ints_}; }

private:
    bool window_only_;
    int n_, d_, window_, max_rows_, threads_;
    std::vector<double> X_, doubles_;
    std::vector<int> ints_;
};

template <class Call, class... Args>
std::function<std::unique_ptr<Invocation>(RandomValues &)> maker(Args... args) {
    // The arguments are captured by value, so the factory stays valid after maker returns and can
    // be called again and again. Each call gives a new object that owns its own buffers. Arguments
    // left out fall back on the constructor's defaults, such as no threads.
    return [=](RandomValues &random) { return std::make_unique<Call>(random, args...); };
}

}  // namespace

// The list that callers walk through. The entry_point_bits program seeds its cases from an entry's
// name and not from its place, so entries can be moved freely, but renaming one changes its
// inputs. A name can occur twice, as Call_NoiseVariance does, so work keyed by name must take each
// name once.
const std::vector<EntryPoint> &all_entry_points() {
    // Built at the first call and kept to the end of the program, so the reference returned and
    // the references to its entries stay valid.
    static const std::vector<EntryPoint> table = {
        {"KernDynProg_dD_L2", Scratch::required, maker<KernelProgrammeCall>(Kernel::Linear, false)},
        {"KernDynProg_dD_Gaussian", Scratch::required, maker<KernelProgrammeCall>(Kernel::Gaussian, false)},
        {"KernDynProg_dD_CNBAF", Scratch::required, maker<KernelProgrammeCall>(Kernel::GaussianSum, false)},
        {"KernDynProg_dD_DivMatt_op0", Scratch::required, maker<KernelProgrammeCall>(Kernel::Energy, false)},
        {"KernDynProg_dD_L2_Raccess", Scratch::required, maker<KernelProgrammeCall>(Kernel::Linear, true)},
        {"KernDynProg_dD_Gaussian_Raccess", Scratch::required, maker<KernelProgrammeCall>(Kernel::Gaussian, true)},
        {"KernDynProg_dD_CNBAF_Raccess", Scratch::required, maker<KernelProgrammeCall>(Kernel::GaussianSum, true)},
        {"KernDynProg_dD_DivMatt_Raccess", Scratch::required, maker<KernelProgrammeCall>(Kernel::Energy, true)},
        {"KernDynProg_dD_L2_Threads", Scratch::threads, maker<KernelProgrammeCall>(Kernel::Linear, false, true)},
        {"KernDynProg_dD_Gaussian_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::Gaussian, false, true)},
        {"KernDynProg_dD_CNBAF_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::GaussianSum, false, true)},
        {"KernDynProg_dD_DivMatt_op0_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::Energy, false, true)},
        {"KernDynProg_dD_L2_Raccess_Threads", Scratch::threads, maker<KernelProgrammeCall>(Kernel::Linear, true, true)},
        {"KernDynProg_dD_Gaussian_Raccess_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::Gaussian, true, true)},
        {"KernDynProg_dD_CNBAF_Raccess_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::GaussianSum, true, true)},
        {"KernDynProg_dD_DivMatt_Raccess_Threads", Scratch::threads,
         maker<KernelProgrammeCall>(Kernel::Energy, true, true)},
        {"Call_BinSeg", Scratch::required, maker<BinSegCall>()},
        {"Call_RestrictedDP", Scratch::required, maker<RestrictedCall>()},
        {"Call_RestrictedDP_Threads", Scratch::threads, maker<RestrictedCall>(true)},
        {"Call_CandidateSegmentation", Scratch::required, maker<CandidateCall>()},
        {"Call_NoiseVariance", Scratch::required, maker<NoiseCall>(false)},
        {"Call_LeastSquaresVariance", Scratch::required, maker<NoiseCall>(true)},
        {"sumsBlock_Gaussian", Scratch::optional, maker<BlockSumsCall>()},
        {"sumsBlock_Gaussian_Threads", Scratch::optional, maker<BlockSumsCall>(true)},
        {"kernel functions", Scratch::none, maker<KernelFunctionsCall>()},
        {"segment costs", Scratch::none, maker<SegmentCostsCall>()},
        {"Call_CostTableSize", Scratch::none, maker<CostCall>(CostCall::Size)},
        {"Call_CostTables", Scratch::required, maker<CostCall>(CostCall::Tables)},
        {"Call_SegmentCosts", Scratch::required, maker<CostCall>(CostCall::Prices)},
        {"Call_BottomUp", Scratch::required, maker<BottomUpCall>()},
        {"Call_PenalisedCost", Scratch::required, maker<PenalisedCostCall>()},
        {"Call_PenalisedLeastSquares", Scratch::required, maker<PenalisedCall>(Penalised::LeastSquares)},
        {"Call_PenalisedKernel", Scratch::required, maker<PenalisedCall>(Penalised::Kernel)},
        {"Call_PenalisedTrend", Scratch::required, maker<PenalisedCall>(Penalised::Trend)},
        {"Call_DefaultMinSize", Scratch::none, maker<DefaultMinSizeCall>()},
        {"Call_Detect", Scratch::required, maker<DetectCall>(false)},
        {"Call_Detect on threads", Scratch::threads, maker<DetectCall>(true)},
        {"Call_PrepareSignal", Scratch::required, maker<PreparationCall>(Preparation::Signal)},
        {"Call_Standardise", Scratch::required, maker<PreparationCall>(Preparation::Standardise)},
        {"Call_MedianHeuristic", Scratch::required, maker<PreparationCall>(Preparation::MedianHeuristic)},
        {"Call_TrendSegmentation", Scratch::required, maker<TrendCall>()},
        {"Call_NoiseVariance", Scratch::required, maker<NoiseCall>(false)},
        {"Call_LeastSquaresVariance", Scratch::required, maker<NoiseCall>(true)},
        {"Call_Interface", Scratch::required, maker<InterfaceCall>()},
        {"Call_RegimeWindow", Scratch::required, maker<RegimeCall>(true, false)},
        {"Call_RegimeSegmentation", Scratch::required, maker<RegimeCall>(false, false)},
        {"Call_RegimeSegmentation on threads", Scratch::threads, maker<RegimeCall>(false, true)},
        {"Call_SlopeHeuristic", Scratch::required, maker<SlopeCall>()},
        {"Call_SchwarzChoice", Scratch::required, maker<SchwarzChoiceCall>()},
    };
    return table;
}

// The strict comparison: doubles are compared by their bytes, so 0.0 and -0.0 differ, as do two
// NaNs with different payloads, while a NaN equals its own copy.
bool identical(const CallOutputs &a, const CallOutputs &b) {
    // Sizes must be compared before the bytes, as the memcmp below reads the length of a from
    // both.
    if (a.ints != b.ints || a.doubles.size() != b.doubles.size()) return false;
    // Empty lists are settled first, because their data() may be null and memcmp must not be given
    // a null pointer even for a length of 0.
    return a.doubles.empty() || std::memcmp(a.doubles.data(), b.doubles.data(), a.doubles.size() * sizeof(double)) == 0;
}

// The looser comparison: it differs from identical() only in leaving each pair of doubles to
// same_value, which overlooks the sign and payload of a NaN. Ints must still match exactly.
bool equivalent(const CallOutputs &a, const CallOutputs &b) {
    if (a.ints != b.ints || a.doubles.size() != b.doubles.size()) return false;
    // The lengths are known to be equal here, so one index serves both lists; two empty ones count
    // as equivalent.
    for (std::size_t i = 0; i < a.doubles.size(); ++i)
        if (!same_value(a.doubles[i], b.doubles[i])) return false;
    return true;
}

}  // namespace tavrik_test
