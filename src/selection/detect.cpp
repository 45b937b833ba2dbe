#include "selection/detect.h"

#include <tavrik.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "dynprog/programme_dispatch.h"
#include "selection/choice.h"
#include "selection/covariance.h"
#include "selection/dependence.h"
#include "selection/more_models.h"
#include "selection/noise.h"
#include "selection/prepare.h"
#include "selection/season.h"

namespace tavrik {
namespace selection {

namespace {

// The share of the long route's progress that preparing the signal stands for.
constexpr double kPrepared = 0.1;

// Thrown between steps once the caller's cancel cell is set; caught in detect().
struct Cancelled {};

std::size_t size_of(Index value) { return static_cast<std::size_t>(value); }

// A choice of the number of change points in a table.
struct Choice {
    Index k = 0;
    std::vector<Index> change_points;
    double penalty = 0.0;
    std::vector<double> criterion;
    Representation representation = Representation::levels;
    // The slope rule's table holds too few numbers of segments for its fit.
    bool too_small = false;
};

std::vector<double> linear_criterion(const Table &table, double pen) {
    std::vector<double> criterion(size_of(table.rows()));
    for (Index k = 0; k < table.rows(); ++k)
        criterion[size_of(k)] = table.costs[size_of(k)] + pen * static_cast<double>(k);
    return criterion;
}

Choice slope_choice(const Table &table, Index n, const Options &o) {
    const SlopeChoice slope = slope_heuristic(table.costs, n, o.c1, o.c2, o.calibration);
    if (!slope.fitted) return Choice{0, {}, 0.0, {}, Representation::levels, true};
    return Choice{slope.k, table.change_points(slope.k), slope.constant, slope.criterion, Representation::levels};
}

// What a route offers the pipeline: the levels' choice, the noise, the
// tables the test for any change reads and the trends' choice at a penalty.
class Segmenter {
public:
    Segmenter(const Signal &x, Index min_size) : x_(x), min_size_(min_size) {}
    virtual ~Segmenter() = default;
    // The levels' choice, the noise first measured around start (the change
    // points that passed the test for any change, or none).
    virtual Table select(const Options &o, const std::vector<Index> &start, Choice &choice) = 0;
    virtual double penalty(Noise noise, const std::vector<Index> &change_points, Around around) = 0;
    virtual Table trend_table(Index most) = 0;
    virtual Table level_table(Index most) = 0;
    // The trends' table and the number pen picks.
    virtual Table trends(double pen, Index &k) = 0;
    const Signal &signal() const { return x_; }

protected:
    Signal x_;
    Index min_size_;
};

// Levels by the chosen method and trends by the trend programme, tables grown as needed.
class ExactRoute : public Segmenter {
public:
    ExactRoute(const Signal &x, Index min_size, Method method, Kernel kernel, const double *param, int threads,
               const candidates::Control &control)
        : Segmenter(x, min_size),
          method_(method),
          kernel_(kernel),
          param_(param),
          threads_(threads),
          control_(control) {}

    Table select(const Options &o, const std::vector<Index> &start, Choice &choice) override {
        const Index limit = level_limit();
        if (o.rule == Rule::slope) {
            Table table = levels(slope_table_size(limit));
            choice = slope_choice(table, x_.n, o);
            return table;
        }
        const Kernel kernel = method_ == Method::kernel ? kernel_ : Kernel::linear;
        // The noise around each set of change points is measured once.
        std::map<std::vector<Index>, double> measured;
        const Measure measure = [&](const std::vector<Index> &points) {
            const auto known = measured.find(points);
            if (known != measured.end()) return known->second;
            check_cancel();
            const double pen =
                schwarz_penalty(noise_variance(x_.x, x_.n, x_.d, static_cast<int>(kernel), param_, estimate(o.noise),
                                               points.data(), static_cast<Index>(points.size()), Around::means),
                                x_.n, x_.d);
            measured.emplace(points, pen);
            return pen;
        };
        const Index refine = o.noise == Noise::long_run ? o.refine : 0;
        Index size = std::min(kFirstTableSize, limit);
        Table made;  // the largest table made so far
        for (;;) {
            if (made.rows() <= size)
                made = levels(made.rows() == 0 ? planned_size(start, size, limit, refine, measure) : size);
            const Table table = first_rows(made, size);
            double pen = measure(start);
            Index k = 0;
            if (refined_choice(
                    k, pen, refine, [&](double p) { return table.penalised_choice(p); },
                    [&](Index r) { return measure(table.change_points(r)); })) {
                choice = Choice{k, table.change_points(k), pen, linear_criterion(table, pen), Representation::levels};
                return table;
            }
            size = std::min(std::max(2 * size, judged_size(table, pen)), limit);
        }
    }

    double penalty(Noise noise, const std::vector<Index> &points, Around around) override {
        check_cancel();
        return schwarz_penalty(
            noise_variance(x_.x, x_.n, x_.d, static_cast<int>(Kernel::linear), nullptr, estimate(noise), points.data(),
                           static_cast<Index>(points.size()), around),
            x_.n, x_.d);
    }

    Table trend_table(Index most) override {
        check_cancel();
        const Index size = std::min(min_size_, x_.n);
        return selection::trend_table(x_, size, std::min(trend_table_limit(x_.n, size), most));
    }

    // The least-squares levels whatever the method; the caller's thread count
    // was judged for its own kernel and table, so this one takes the
    // library's count for the linear kernel's table, the caller's at most.
    Table level_table(Index most) override {
        check_cancel();
        const Index size = std::min(min_size_, x_.n);
        const Index rows = std::min(kernel_limit(x_.n, size), most);
        const int threads = std::min(threads_, default_programme_threads(Kernel::linear, x_.n, static_cast<int>(x_.d),
                                                                         static_cast<int>(rows + 1), threads_));
        return kernel_table(x_, Kernel::linear, nullptr, size, rows, threads);
    }

    Table trends(double pen, Index &k) override {
        check_cancel();
        k = trend_penalised_count(x_, min_size_, pen);
        // The search fixed the number; a table around it is cheap and shows the cost curve.
        const Index rows = std::min(trend_table_limit(x_.n, min_size_), std::max(kFirstTableSize, 2 * k));
        return selection::trend_table(x_, min_size_, rows);
    }

private:
    static Estimate estimate(Noise noise) {
        return noise == Noise::long_run ? Estimate::long_run : Estimate::differences;
    }

    void check_cancel() const {
        if (control_.cancel != nullptr && __atomic_load_n(control_.cancel, __ATOMIC_RELAXED) != 0) throw Cancelled();
    }

    Index level_limit() const {
        switch (method_) {
            case Method::kernel: return kernel_limit(x_.n, min_size_);
            case Method::binseg: return x_.n - 1;
            case Method::restricted: return restricted_limit(x_.n, min_size_);
        }
        return 0;
    }

    Table levels(Index change_points) const {
        check_cancel();
        switch (method_) {
            case Method::kernel: return kernel_table(x_, kernel_, param_, min_size_, change_points, threads_);
            case Method::binseg: return binseg_table(x_, change_points);
            case Method::restricted: return restricted_table(x_, min_size_, change_points);
        }
        return Table();
    }

    using Measure = std::function<double(const std::vector<Index> &)>;

    // The size the loop of select will end at, foreseen with the penalised
    // kernel search standing in for the tables it reads, so that one table
    // is made and each smaller one read as its first rows. Only a guess:
    // select still judges every size by its own table.
    Index planned_size(const std::vector<Index> &start, Index size, Index limit, Index refine, const Measure &measure) {
        if (method_ != Method::kernel) return size;
        for (;;) {
            double pen = measure(start);
            std::vector<Index> points;
            Index k = 0;
            const auto searched_choice = [&](double p) -> Index {
                const PenalisedAnswer &found = searched(p);
                if (size < limit && found.size > size + 1) return -1;
                points = found.change_points;
                return found.count;
            };
            if (refined_choice(k, pen, refine, searched_choice, [&](Index) { return measure(points); })) return size;
            size = std::min(std::max(2 * size, searched(pen).size), limit);
        }
    }

    // A table of change_points rows, from one of as many or more.
    Table first_rows(const Table &table, Index change_points) const {
        if (method_ == Method::kernel) return kernel_table_rows(table, x_.n, min_size_, change_points);
        return table;
    }

    // The penalised kernel search at pen, made once per penalty.
    const PenalisedAnswer &searched(double pen) {
        std::uint64_t key = 0;
        std::memcpy(&key, &pen, sizeof key);
        auto known = searches_.find(key);
        if (known == searches_.end()) {
            check_cancel();
            known = searches_.emplace(key, kernel_penalised(x_, kernel_, param_, min_size_, pen)).first;
        }
        return known->second;
    }

    // The table size pen calls for: by the penalised search where the method has one.
    Index judged_size(const Table &table, double pen) {
        switch (method_) {
            case Method::kernel: return searched(pen).size;
            case Method::restricted: return restricted_size_for_penalty(x_, min_size_, pen);
            case Method::binseg: break;
        }
        return table.size_for_penalty(pen);
    }

    Method method_;
    Kernel kernel_;
    const double *param_;
    int threads_;
    candidates::Control control_;
    std::map<std::uint64_t, PenalisedAnswer> searches_;  // by the penalty's bits
};

// The library's candidate route: one table of levels and one of trends, each
// of every number of change points up to the cuts proposed, made when first
// needed; the noise measured from the residuals in O(n d L).
class LongRoute : public Segmenter {
public:
    // Its tables take the progress from `first` on, `share` each.
    LongRoute(const Signal &x, Index min_size, const candidates::Control &control, double first, double share)
        : Segmenter(x, min_size), control_(control), first_(first), share_(share) {}

    Table select(const Options &o, const std::vector<Index> &start, Choice &choice) override {
        if (o.rule == Rule::slope) {
            const Table &t = table(Representation::levels, slope_table_size(x_.n / min_size_ - 1) + 1);
            choice = slope_choice(t, x_.n, o);
            return t;
        }
        const Table &t = table(Representation::levels);
        double pen = penalty(o.noise, start, Around::means);
        Index k = 0;
        refined_choice(
            k, pen, o.noise == Noise::long_run ? o.refine : 0, [&](double p) { return t.least_penalised(p); },
            [&](Index r) { return penalty(o.noise, t.change_points(r), Around::means); });
        choice = Choice{k, t.change_points(k), pen, linear_criterion(t, pen), Representation::levels};
        return t;
    }

    double penalty(Noise noise, const std::vector<Index> &points, Around around) override {
        if (control_.cancel != nullptr && __atomic_load_n(control_.cancel, __ATOMIC_RELAXED) != 0) throw Cancelled();
        if (noise == Noise::differences)
            return schwarz_penalty(noise_variance(x_.x, x_.n, x_.d, static_cast<int>(Kernel::linear), nullptr,
                                                  Estimate::differences, nullptr, 0, Around::means),
                                   x_.n, x_.d);
        const double variance = x_.n < 2 ? 0.0
                                         : least_squares_variance(x_.x, x_.n, x_.d, points.data(),
                                                                  static_cast<Index>(points.size()), around);
        return schwarz_penalty(variance, x_.n, x_.d);
    }

    Table trend_table(Index) override { return table(Representation::trends); }
    Table level_table(Index) override { return table(Representation::levels); }
    Table trends(double pen, Index &k) override {
        const Table &t = table(Representation::trends);
        k = t.least_penalised(pen);
        return t;
    }

private:
    const Table &table(Representation representation, Index rows = kCandidates + 1) {
        auto found = tables_.find(representation);
        if (found != tables_.end()) return found->second;
        // Shares in the order the tables are made, so the progress never runs back.
        const double first = std::min(first_ + share_ * static_cast<double>(tables_.size()), 1.0 - share_);
        candidates::Control control = control_;
        control.from = first;
        control.to = first + share_;
        Table made;
        if (!candidate_table(x_, representation == Representation::trends ? 1 : 0, min_size_, rows, control, made))
            throw Cancelled();
        return tables_.emplace(representation, std::move(made)).first->second;
    }

    candidates::Control control_;
    double first_, share_;
    std::map<Representation, Table> tables_;
};

// The tables the test for any change reads.
struct TestTables {
    Table trends, levels;
};

// The change points of the smallest number that passes the test for any
// change (true), or the trends' table with a choice of none (false).
//
// Would any number k of change points, 1 to kNullChangePoints, of the trends
// or of the levels lower the cost of a single line by more than its
// parameters' price times null_factor? The trends' k change points add
// k (2d + 1) parameters to the line's 2d; the levels' k + 1 means and k
// positions (k - 1) d + k. Each parameter costs sigma_k^2 log n, sigma_k^2
// the long-run noise per dimension around the lines of those k + 1
// segments, so that the changes do not inflate it.
bool any_change(Segmenter &segmenter, std::vector<Index> &passed, Table &whole, Choice &none, TestTables &tables) {
    const Signal &x = segmenter.signal();
    const Index d = x.d;
    tables.trends = segmenter.trend_table(kNullChangePoints);
    tables.levels = segmenter.level_table(kNullChangePoints);
    const Table &trends = tables.trends;
    const Table &levels = tables.levels;
    const double line = trends.costs[0];
    std::vector<double> trend_unit;
    for (const Evidence evidence : {Evidence::trends, Evidence::levels}) {
        const Table &table = evidence == Evidence::trends ? trends : levels;
        const Index most = std::min(kNullChangePoints, table.rows() - 1);
        std::vector<double> unit{0.0};
        const double factor = null_factor(x.n, evidence);
        for (Index k = 1; k <= most; ++k) {
            const Index parameters = evidence == Evidence::trends ? k * (2 * d + 1) : (k - 1) * d + k;
            // A parameter costs penalty / (d + 1): the penalty prices a change of level's d + 1.
            unit.push_back(static_cast<double>(parameters) / static_cast<double>(d + 1) *
                           segmenter.penalty(Noise::long_run, table.change_points(k), Around::lines));
        }
        // Of the numbers that pass, the one whose gain most exceeds its price.
        Index strongest = 0;
        double ratio = 0.0;
        for (Index k = 1; k <= most; ++k) {
            const double gain = line - table.costs[size_of(k)];
            if (gain > factor * unit[size_of(k)] && (strongest == 0 || gain / unit[size_of(k)] > ratio)) {
                strongest = k;
                ratio = gain / unit[size_of(k)];
            }
        }
        if (strongest > 0) {
            passed = table.change_points(strongest);
            return true;
        }
        if (evidence == Evidence::trends) trend_unit = unit;
    }
    const double factor = null_factor(x.n, Evidence::trends);
    none = Choice{0, {}, 0.0, {}, Representation::trends};
    for (std::size_t k = 0; k < trend_unit.size(); ++k) {
        const double price = factor * trend_unit[k];
        none.criterion.push_back(trends.costs[k] + price);
        if (k == 1) none.penalty = price;
    }
    whole = trends;
    return false;
}

// Whether the test for any change runs: it is calibrated for the long-run noise, the default.
bool tested(const Options &o) { return o.rule == Rule::bic && o.noise == Noise::long_run; }

// Levels or trends by their criterion, after the test for any change (whose tables are left in test).
Table choose(const Signal &x, Segmenter &segmenter, const Options &o, bool levels_only, Choice &out, TestTables &test) {
    if (levels_only) return segmenter.select(o, {}, out);
    std::vector<Index> passed;
    if (tested(o)) {
        Table whole;
        if (!any_change(segmenter, passed, whole, out, test)) return whole;
    }
    Choice chosen;
    Table result = segmenter.select(o, passed, chosen);
    if (chosen.too_small) {
        out = chosen;
        return result;
    }
    // Around the levels' changes, or, when they found none, those that passed the test.
    const double pen =
        segmenter.penalty(o.noise, chosen.change_points.empty() ? passed : chosen.change_points, Around::lines);
    // A trend segment's d slopes, at a price per slope relative to a level.
    const double d = static_cast<double>(x.d);
    const double slopes = kSlopePrice * d * pen / (d + 1);
    Index k = 0;
    Table trends = segmenter.trends(pen + slopes, k);
    Choice trend_choice{k, trends.change_points(k), pen + slopes, linear_criterion(trends, pen + slopes),
                        Representation::trends};
    if (o.representation == Representation::trends) {
        out = trend_choice;
        return trends;
    }
    const double levels = level_residual(x, chosen.change_points) + pen * static_cast<double>(chosen.k);
    if (trend_choice.criterion[size_of(k)] + slopes < levels) {
        out = trend_choice;
        return trends;
    }
    out = chosen;
    return result;
}

bool fits_long_route(const Options &o) {
    return o.representation == Representation::differences ||
           (o.method == Method::kernel && (o.kernel == Kernel::gaussian || o.kernel == Kernel::linear) &&
            o.param == nullptr);
}

void report(const candidates::Control &control, double share) {
    if (control.progress == nullptr) return;
    __atomic_store_n(control.progress, static_cast<long long>(share * static_cast<double>(candidates::kProgressDone)),
                     __ATOMIC_RELAXED);
}

// The kernel's parameter: the caller's, or the median heuristic on the signal segmented.
std::vector<double> kernel_parameter(const Signal &x, const Options &o) {
    const Index count = o.kernel == Kernel::gaussian_sum ? x.d : 1;
    if (o.param != nullptr) return std::vector<double>(o.param, o.param + count);
    std::vector<double> parameter(size_of(count), 1.0);
    if (o.kernel == Kernel::gaussian || o.kernel == Kernel::gaussian_sum)
        median_heuristic(x.x, x.n, x.d, o.kernel == Kernel::gaussian_sum, parameter.data());
    if (o.kernel == Kernel::linear) parameter[0] = 0.0;
    return parameter;
}

// Whether every cost of a signal as given stays finite: the sum of its
// squares, and each column's squared sum of magnitudes, which bounds a
// segment's squared sum. Standardised signals always pass.
bool costs_stay_finite(const double *x, Index n, Index d) {
    double squares = 0.0;
    std::vector<double> magnitudes(size_of(d));
    for (Index t = 0; t < n; ++t)
        for (Index c = 0; c < d; ++c) {
            const double v = x[size_of(t * d + c)];
            squares += v * v;
            magnitudes[size_of(c)] += std::fabs(v);
        }
    return std::isfinite(squares) &&
           std::all_of(magnitudes.begin(), magnitudes.end(), [](double m) { return std::isfinite(m * m); });
}

// Whether a choice with change points is judged against dependent noise and a random walk (dependence.h).
bool judged(const Options &o, Index n) {
    return o.representation == Representation::automatic && tested(o) && n >= kDependenceShortest;
}

// The first differences' table and choice, its change points in the signal's
// indexing; on the long route its table takes the progress from first to
// first + share. invalid when unscaled differences would overflow the costs.
Outcome differences_answer(const std::vector<double> &prepared, Index n, Index d, const Options &o,
                           const candidates::Control &control, bool long_route, double first, double share,
                           Table &table, Choice &choice) {
    std::vector<double> differences = first_differences(prepared.data(), n, d);
    if (o.scale)
        standardise(differences.data(), n - 1, d);
    else if (!costs_stay_finite(differences.data(), n - 1, d))
        return Outcome::invalid;
    const Signal x{differences.data(), n - 1, d};
    const Index size = o.min_size == 0 ? default_min_size(n - 1) : o.min_size;
    std::unique_ptr<Segmenter> route;
    if (long_route)
        route = std::make_unique<LongRoute>(x, size, control, first, share);
    else
        route = std::make_unique<ExactRoute>(x, size, o.method, Kernel::linear, nullptr, o.threads, control);
    table = route->select(o, {}, choice);
    std::transform(choice.change_points.begin(), choice.change_points.end(), choice.change_points.begin(),
                   [](Index point) { return point + 1; });
    choice.representation = Representation::differences;
    return Outcome::done;
}

// The least-squares levels' table the route makes of another signal r (as
// the test's), its progress not reported.
Table levels_of(const Signal &r, Index size, bool long_route, int threads, const candidates::Control &control) {
    candidates::Control quiet = control;
    quiet.progress = nullptr;
    if (long_route) return LongRoute(r, size, quiet, 0.0, 1.0).level_table(kNullChangePoints);
    return ExactRoute(r, size, Method::kernel, Kernel::linear, nullptr, threads, quiet).level_table(kNullChangePoints);
}

Outcome run(const double *X, Index n, Index d, const Options &o, const candidates::Control &control, Answer &out) {
    if (!o.scale && !costs_stay_finite(X, n, d)) return Outcome::invalid;
    std::vector<double> prepared(X, X + n * d);
    // Gross values go before the mean and spread are taken (a value of 1e30
    // would round every ordinary one away when the mean is taken out), at any
    // unit: each column first over a power of two, exactly.
    if (o.scale) divide_by_largest_power_of_two(prepared.data(), n, d);
    remove_spikes(prepared.data(), n, d);
    if (o.scale) standardise(prepared.data(), n, d);
    const bool long_route =
        o.route == Route::long_signal || (o.route == Route::automatic && fits_long_route(o) && n >= kLongSignal);
    report(control, long_route ? kPrepared : 0.0);
    Answer answer;
    answer.long_route = long_route;
    Choice choice;
    if (o.representation == Representation::differences) {
        const Outcome outcome = differences_answer(prepared, n, d, o, control, long_route, kPrepared, 1.0 - kPrepared,
                                                   answer.table, choice);
        if (outcome != Outcome::done) return outcome;
    } else {
        const Signal x{prepared.data(), n, d};
        const Index size = o.min_size == 0 ? default_min_size(n) : o.min_size;
        const bool levels_only = o.representation == Representation::levels ||
                                 (o.representation == Representation::automatic && o.rule != Rule::bic);
        const bool judge = !levels_only && judged(o, n);
        // The long route's progress: a share each for the levels', the trends' and the differences' tables.
        const double share = (1.0 - kPrepared) / static_cast<double>(levels_only ? 1 : judge ? 3 : 2);
        std::unique_ptr<Segmenter> route;
        if (long_route) {
            route = std::make_unique<LongRoute>(x, size, control, kPrepared, share);
        } else {
            if (o.method == Method::kernel) answer.parameter = kernel_parameter(x, o);
            route = std::make_unique<ExactRoute>(x, size, o.method, o.kernel,
                                                 answer.parameter.empty() ? nullptr : answer.parameter.data(),
                                                 o.threads, control);
        }
        TestTables test;
        const auto remainder_levels = [&](const Signal &r) {
            return levels_of(r, size, long_route, o.threads, control);
        };
        if (o.representation == Representation::spread || o.representation == Representation::covariance) {
            // Asked for: the model's own choice, beside the least-squares levels' table.
            const bool spread = o.representation == Representation::spread;
            std::vector<Index> points = n < 2    ? std::vector<Index>{}
                                        : spread ? spread_segmentation(x, size)
                                                 : covariance_segmentation(x, size);
            answer.table = route->level_table(std::max(kFirstTableSize, static_cast<Index>(points.size())));
            choice = Choice{static_cast<Index>(points.size()),
                            std::move(points),
                            spread ? spread_penalty(n, d) : covariance_penalty(n, d),
                            {},
                            o.representation};
        } else if (o.representation == Representation::seasonal) {
            // Asked for: the profile's remainder, its table and the row that weighs least.
            SeasonalAnswer seasonal = seasonal_answer(x, seasonal_period(x, columns_of(x)), remainder_levels);
            if (!seasonal.criterion.empty())
                answer.models[TAVRIK_MODEL_SEASONAL] = seasonal.criterion[size_of(seasonal.k)];
            choice = Choice{seasonal.k, seasonal.table.change_points(seasonal.k), seasonal_penalty(n, d),
                            std::move(seasonal.criterion), Representation::seasonal};
            answer.table = std::move(seasonal.table);
        } else {
            answer.table = choose(x, *route, o, levels_only, choice, test);
        }
        Table walk_table;
        Choice walk;
        const Segmentation chosen_segments{
            choice.change_points, choice.representation == Representation::trends ? Around::lines : Around::means};
        std::vector<Index> spread;
        if (judge && n >= kSpreadShortest && n <= kSpreadLongest) spread = spread_segmentation(x, size);
        bool one_spread = false;
        if (spread_fits_best(x, spread, chosen_segments, test.trends, test.levels, size, one_spread, answer.models)) {
            // The answer comes with the least-squares levels' table, the one its segments' means fit.
            answer.table = test.levels;
            choice.k = static_cast<Index>(spread.size());
            choice.change_points = std::move(spread);
            choice.criterion = linear_criterion(answer.table, choice.penalty);
            choice.representation = one_spread ? Representation::levels : Representation::spread;
        } else if (judge && choice.k > 0) {
            const auto walk_answer = [&](std::vector<Index> &points) {
                if (differences_answer(prepared, n, d, o, control, long_route, 1.0 - share, share, walk_table, walk) !=
                    Outcome::done)
                    return false;
                points = walk.change_points;
                return true;
            };
            switch (judge_dependence(x, chosen_segments, test.trends, test.levels, walk_answer, answer.models)) {
                case Verdict::walk:
                    answer.table = std::move(walk_table);
                    choice = std::move(walk);
                    break;
                case Verdict::no_change:
                    choice.k = 0;
                    choice.change_points.clear();
                    break;
                case Verdict::keep: break;
            }
        }
        MoreAnswer more;
        const MoreModel model = judge ? weigh_more_models(x, size, chosen_segments, test.trends, test.levels,
                                                          remainder_levels, answer.models, more)
                                      : MoreModel::none;
        if (model != MoreModel::none) {
            answer.table = std::move(more.table);
            choice = Choice{static_cast<Index>(more.change_points.size()), std::move(more.change_points), more.penalty,
                            std::move(more.criterion),
                            model == MoreModel::seasonal ? Representation::seasonal : Representation::covariance};
            if (model == MoreModel::covariance) choice.criterion = linear_criterion(answer.table, choice.penalty);
        }
    }
    if (choice.too_small) return Outcome::slope_table_too_small;
    answer.k = choice.k;
    answer.change_points = std::move(choice.change_points);
    answer.representation = choice.representation;
    // The differences' answer may come back for the automatic representation too.
    const Index length = choice.representation == Representation::differences ? n - 1 : n;
    answer.min_size = o.min_size == 0 ? default_min_size(length) : o.min_size;
    answer.penalty = choice.penalty;
    answer.criterion = std::move(choice.criterion);
    out = std::move(answer);
    report(control, 1.0);
    return Outcome::done;
}

}  // namespace

bool valid_options(const Options &o, Index n, Index d) {
    if (n < 1 || d < 1 || o.min_size < 0 || o.min_size > n || o.refine < 0 || o.threads < 1) return false;
    if (!std::isfinite(o.c1) || !std::isfinite(o.c2)) return false;
    if (o.route == Route::long_signal && !fits_long_route(o)) return false;
    // Differences have one observation fewer, which min_size must fit in.
    if (o.representation == Representation::differences && (n < 2 || o.min_size > n - 1)) return false;
    // Its cost is O(d^3) a segment (covariance.h).
    if (o.representation == Representation::covariance && d > kCovarianceWidest) return false;
    if (o.param != nullptr && o.method == Method::kernel) {
        const Index count = o.kernel == Kernel::gaussian_sum ? d : 1;
        for (Index i = 0; i < count; ++i) {
            const double value = o.param[size_of(i)];
            if (!std::isfinite(value) || value <= 0) return false;
            if (o.kernel == Kernel::energy && value > 2) return false;
        }
    }
    return true;
}

bool options_from(const int *codes, const double *param, const double *shape, Options &out) {
    for (int position = 0; position < TAVRIK_DETECT_OPTIONS; ++position) {
        const int largest = largest_code(position);
        if (largest >= 0 && (codes[position] < 0 || codes[position] > largest)) return false;
    }
    out.method = static_cast<Method>(codes[TAVRIK_DETECT_METHOD]);
    out.scale = codes[TAVRIK_DETECT_SCALE] != 0;
    out.kernel = static_cast<Kernel>(codes[TAVRIK_DETECT_KERNEL]);
    out.param = param;
    out.min_size = codes[TAVRIK_DETECT_MIN_SIZE];
    out.representation = static_cast<Representation>(codes[TAVRIK_DETECT_REPRESENTATION]);
    out.route = static_cast<Route>(codes[TAVRIK_DETECT_ROUTE]);
    out.rule = static_cast<Rule>(codes[TAVRIK_DETECT_RULE]);
    out.noise = static_cast<Noise>(codes[TAVRIK_DETECT_NOISE]);
    out.refine = codes[TAVRIK_DETECT_REFINE];
    out.threads = codes[TAVRIK_DETECT_THREADS];
    out.calibration = static_cast<Calibration>(codes[TAVRIK_DETECT_CALIBRATION]);
    if (shape != nullptr) out.c1 = shape[0], out.c2 = shape[1];
    return true;
}

void write_answer(const Answer &answer, Index d, Index max_rows, const Outputs &out) {
    const Table &table = answer.table;
    const Index rows = std::min(table.rows(), max_rows);
    const Index cells = std::min(static_cast<Index>(answer.criterion.size()), max_rows);
    const Index stride = max_rows - 1;
    // Every row's change points first: nothing is written until all scratch is had.
    std::vector<int> points(size_of(rows * stride));
    for (Index r = 0; r < rows; ++r) {
        const std::vector<Index> row = table.change_points(r);
        for (Index j = 0; j < r; ++j) points[size_of(r * stride + j)] = static_cast<int>(row[size_of(j)]);
    }
    out.chosen[TAVRIK_CHOSEN_COUNT] = static_cast<int>(answer.k);
    out.chosen[TAVRIK_CHOSEN_REPRESENTATION] = static_cast<int>(answer.representation);
    out.chosen[TAVRIK_CHOSEN_ROWS] = static_cast<int>(rows);
    out.chosen[TAVRIK_CHOSEN_CRITERION] = static_cast<int>(cells);
    out.chosen[TAVRIK_CHOSEN_ROUTE] = static_cast<int>(answer.long_route ? Route::long_signal : Route::exact);
    out.chosen[TAVRIK_CHOSEN_COMPLETE] = table.complete ? 1 : 0;
    out.chosen[TAVRIK_CHOSEN_MIN_SIZE] = static_cast<int>(answer.min_size);
    *out.penalty = answer.penalty;
    for (std::size_t j = 0; j < answer.change_points.size(); ++j)
        out.change_points[j] = static_cast<int>(answer.change_points[j]);
    for (Index r = 0; r < rows; ++r) {
        out.costs[size_of(r)] = table.costs[size_of(r)];
        for (Index j = 0; j < r; ++j) out.table[size_of(r * stride + j)] = points[size_of(r * stride + j)];
    }
    for (Index c = 0; c < cells; ++c) out.criterion[size_of(c)] = answer.criterion[size_of(c)];
    for (Index c = 0; c < d; ++c)
        out.parameter[size_of(c)] = size_of(c) < answer.parameter.size() ? answer.parameter[size_of(c)] : 0.0;
    std::copy(answer.models.begin(), answer.models.end(), out.models);
}

Outcome detect(const double *X, Index n, Index d, const Options &options, const candidates::Control &control,
               Answer &out) {
    if (!valid_options(options, n, d)) return Outcome::invalid;
    if (!std::all_of(X, X + n * d, [](double v) { return std::isfinite(v); })) return Outcome::invalid;
    try {
        return run(X, n, d, options, control, out);
    } catch (const Cancelled &) {
        return Outcome::cancelled;
    }
}

}  // namespace selection
}  // namespace tavrik
