/*
 * Runs the segmentation searches and brings their outputs into one Table, from which callers read
 * costs by number of change points, recover positions, and learn whether the rows at hand settle a
 * penalty. Positions come in three layouts: ready rows, cuts in order of finding, and links back
 * from each segment's end; change_points hides the difference. Each builder fills positions and
 * costs and sets complete when no further row is to be had. The penalised searches find a single
 * answer, whose cost can bound the table that penalty needs.
 */
#include "selection/tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "binseg/binary_segmentation.h"
#include "dynprog/programme_dispatch.h"
#include "penalised/penalised_search.h"
#include "restricted/restricted_dp.h"
#include "runtime/numpy_sums.h"
#include "trend/trend_programme.h"

namespace tavrik {
namespace selection {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::size_t size_of(Index value) { return static_cast<std::size_t>(value); }

// What a penalised search found, as a table with its one row: the judge of table sizes.
Index size_for_one(double cost, Index count, double pen) {
    Table judge;
    judge.costs.assign(size_of(count) + 1, std::numeric_limits<double>::quiet_NaN());
    judge.costs[size_of(count)] = cost;
    return judge.size_for_penalty(pen);
}

// A search's outputs, sized for m ends.
struct Found {
    std::vector<int> points;
    int count = 0;
    double cost = 0.0, penalised = 0.0;
    // m ends allow at most m - 1 change points; the least size of 1 gives data() an element to
    // point at even for a single end.
    explicit Found(Index m) : points(size_of(std::max<Index>(m - 1, 1))) {}
    // These pointers lead into this object, which must outlive the search that writes through
    // them.
    penalised::Output output() { return {points.data(), &count, &cost, &penalised}; }
};

void check(penalised::Status status) {
    if (status != penalised::Status::done) throw std::bad_alloc();
}

}  // namespace

std::vector<Index> Table::change_points(Index k) const {
    std::vector<Index> out;
    if (kind == TableKind::points) {
        out.assign(points.begin() + k * stride, points.begin() + k * stride + k);
    } else if (kind == TableKind::greedy) {
        // The first k cuts found are the answer for k changes; they stand in order of finding,
        // hence the sort.
        out.assign(points.begin(), points.begin() + k);
        std::sort(out.begin(), out.end());
    } else {
        // Follows the links from the last column, the signal's end, down to row 1. A link is the
        // column where the previous segment ends, so a link of 3 puts a change point at 4; on a
        // grid, the column is first looked up in ends.
        Index column = columns - 1;
        out.resize(size_of(k));
        for (Index row = k; row > 0; --row) {
            column = back[size_of(row * columns + column)];
            // Must come before the column serves as an index again: builders fill back with -1,
            // and following such a cell would read outside the row.
            if (column < 0 || column >= columns) throw InvalidTable();
            out[size_of(row - 1)] = (ends.empty() ? column : ends[size_of(column)]) + 1;
        }
    }
    return out;
}

Index Table::least_penalised(double pen) const {
    Index best = 0;
    double least = 0.0;
    for (Index k = 0; k < rows(); ++k) {
        const double value = costs[size_of(k)] + pen * static_cast<double>(k);
        if (k == 0 || value < least) least = value, best = k;
    }
    return best;
}

Index Table::penalised_choice(double pen) const {
    if (kind == TableKind::greedy) {
        // Stops at the first gain not above pen, without looking past it: gains 9, 4, 6 at pen 5
        // give 1. When all gains exceed pen, only a complete table can answer; otherwise -1 says
        // that more rows are needed.
        for (std::size_t i = 0; i < gains.size(); ++i)
            if (gains[i] <= pen) return static_cast<Index>(i);
        return complete ? static_cast<Index>(gains.size()) : -1;
    }
    const Index best = least_penalised(pen);
    const double floor = std::min(0.0, *std::min_element(costs.begin(), costs.end()));
    const double value = costs[size_of(best)] + pen * static_cast<double>(best);
    // Rows past the table are taken to cost at least floor, so none beats a value up to floor +
    // pen * rows. Costs 30, 12, 9, 8 at pen 5 give 17 for one change, within 20: the answer is 1.
    // At pen 3 the best is 15, above 12: the answer is -1 unless the table is complete.
    if (complete || value <= floor + pen * static_cast<double>(rows())) return best;
    return -1;
}

Index Table::size_for_penalty(double pen) const {
    if (kind == TableKind::greedy) return 0;
    // NaN marks the numbers a penalised search did not report.
    double least = kInfinity, lowest = kInfinity;
    for (Index k = 0; k < rows(); ++k) {
        const double cost = costs[size_of(k)];
        if (std::isnan(cost)) continue;
        least = std::min(least, cost + pen * static_cast<double>(k));
        lowest = std::min(lowest, cost);
    }
    // What the least total leaves for penalties above the lowest cost, which counts as 0 if
    // positive: more than excess / pen changes cannot do better at that floor.
    const double excess = least - std::min(0.0, lowest);
    const double unbounded = static_cast<double>(std::numeric_limits<int>::max());
    // A tiny penalty makes the quotient overflow to infinity: no bound then.
    const double needed = pen > 0 ? excess / pen : kInfinity;
    // Compared before the cast, as converting a double outside the range of Index is undefined; a
    // table with no cost but NaN also ends at the largest int.
    return needed < unbounded ? static_cast<Index>(std::ceil(needed)) : std::numeric_limits<int>::max();
}

// n = 23 with min_size 5 fits 4 segments, so 3 changes; a signal shorter than min_size gives 0.
// min_size must not be 0.
Index kernel_limit(Index n, Index min_size) { return std::max<Index>(n / min_size - 1, 0); }

Table kernel_table(const Signal &s, Kernel kernel, const double *param, Index min_size, Index change_points,
                   int threads) {
    const Index segments = change_points + 1;
    Table table;
    table.kind = TableKind::back;
    table.columns = s.n;
    table.back.assign(size_of(segments * s.n), -1);
    std::vector<double> cost(size_of(segments * s.n), kInfinity), diagonal(size_of(s.n));
    run_kernel_programme_on_matrix(kernel, s.x, static_cast<int>(s.n), static_cast<int>(s.d),
                                   static_cast<int>(segments), static_cast<int>(min_size - 1), param,
                                   {table.back.data(), cost.data(), diagonal.data()}, threads);
    // The back table holds segment starts: the previous segment's end is one before.
    std::transform(table.back.begin(), table.back.end(), table.back.begin(), [](int start) { return start - 1; });
    // The same amount is added to each row, so it never alters which row is least, but
    // penalised_choice and size_for_penalty compare costs with 0 and need it.
    const double scatter = numpy_sum(diagonal.data(), s.n);
    table.costs.resize(size_of(segments));
    for (Index r = 0; r < segments; ++r) table.costs[size_of(r)] = cost[size_of(r * s.n + s.n - 1)] + scatter;
    table.complete = segments == s.n / min_size;
    return table;
}

// Row r describes r + 1 segments however many rows follow, so the first rows of a larger table
// serve as the smaller one. table must hold at least change_points + 1 rows; only complete is
// judged anew.
Table kernel_table_rows(const Table &table, Index n, Index min_size, Index change_points) {
    const Index segments = change_points + 1;
    Table rows;
    rows.kind = TableKind::back;
    rows.columns = table.columns;
    rows.back.assign(table.back.begin(), table.back.begin() + segments * table.columns);
    rows.costs.assign(table.costs.begin(), table.costs.begin() + segments);
    rows.complete = segments == n / min_size;
    return rows;
}

PenalisedAnswer kernel_penalised(const Signal &s, Kernel kernel, const double *param, Index min_size, double pen) {
    Found found(s.n);
    check(penalised::kernel_scatter(s.x, s.n, s.d, static_cast<int>(kernel), param, nullptr, s.n, min_size, pen,
                                    found.output()));
    PenalisedAnswer answer;
    answer.count = found.count;
    answer.change_points.assign(found.points.begin(), found.points.begin() + found.count);
    answer.size = size_for_one(found.cost, found.count, pen);
    return answer;
}

Index trend_table_limit(Index n, Index min_size) { return trend::trend_limit(n, min_size, trend::default_jump(n)); }

Table trend_table(const Signal &s, Index min_size, Index change_points) {
    const Index jump = trend::default_jump(s.n);
    Table table;
    table.kind = TableKind::back;
    // Columns stand for the permitted segment ends, not for observations, so change_points needs
    // ends to translate them.
    table.ends = trend::ends_on_grid(s.n, jump, min_size);
    const Index m = static_cast<Index>(table.ends.size()), segments = change_points + 1;
    table.columns = m;
    table.back.assign(size_of(segments * m), -1);
    std::vector<double> cost(size_of(segments * m), kInfinity);
    if (!trend::trend_programme(s.x, s.n, s.d, table.ends.data(), m, min_size, segments, table.back.data(),
                                cost.data()))
        throw std::bad_alloc();
    table.costs.resize(size_of(segments));
    // The last column closes the signal, so its cell in row r is the cost of the whole in r + 1
    // segments.
    for (Index r = 0; r < segments; ++r) table.costs[size_of(r)] = cost[size_of(r * m + m - 1)];
    table.complete = segments == trend::trend_limit(s.n, min_size, jump) + 1;
    return table;
}

Index trend_penalised_count(const Signal &s, Index min_size, double pen) {
    const Index jump = trend::default_jump(s.n);
    // With a jump of 1 no grid is built: the search gets null ends and m = n, one end per
    // observation.
    const std::vector<int> ends = jump == 1 ? std::vector<int>() : trend::ends_on_grid(s.n, jump, min_size);
    const Index m = ends.empty() ? s.n : static_cast<Index>(ends.size());
    Found found(m);
    check(penalised::line_residuals(s.x, s.n, s.d, ends.empty() ? nullptr : ends.data(), m, min_size, pen,
                                    found.output()));
    return found.count;
}

Table binseg_table(const Signal &s, Index change_points) {
    Table table;
    table.kind = TableKind::greedy;
    std::vector<double> columns(size_of(s.n * s.d)), weights(size_of(s.n), 1.0);
    // The search takes each column as one contiguous run, while the signal is stored row by row.
    for (Index t = 0; t < s.n; ++t)
        for (Index c = 0; c < s.d; ++c) columns[size_of(c * s.n + t)] = s.x[size_of(t * s.d + c)];
    std::vector<int> positions(size_of(std::max<Index>(change_points, 1)), -1);
    std::vector<double> deltas(positions.size(), std::numeric_limits<double>::quiet_NaN());
    binary_segmentation(columns.data(), weights.data(), static_cast<int>(change_points), static_cast<int>(s.n),
                        static_cast<int>(s.d), positions.data(), deltas.data());
    table.costs.resize(size_of(change_points) + 1);
    table.costs[0] = level_residual(s, {});
    double running = 0.0;
    for (Index k = 0; k < change_points; ++k) {
        // Deltas are changes of cost: a start of 40 with deltas -25 and -6 gives costs 40, 15, 9
        // and gains 25, 6. They are summed on their own before costs[0] is added; folding them
        // into the previous cost could round differently.
        running += deltas[size_of(k)];
        table.costs[size_of(k) + 1] = table.costs[0] + running;
        table.points.push_back(positions[size_of(k)]);
        table.gains.push_back(-deltas[size_of(k)]);
    }
    table.complete = change_points == s.n - 1;
    return table;
}

Index restricted_limit(Index n, Index min_size) {
    return static_cast<Index>(trend::ends_on_grid(n, min_size, min_size).size()) - 1;
}

Table restricted_table(const Signal &s, Index min_size, Index change_points) {
    Table table;
    table.kind = TableKind::back;
    table.ends = trend::ends_on_grid(s.n, min_size, min_size);
    const Index m = static_cast<Index>(table.ends.size()), segments = change_points + 1;
    table.columns = m;
    // The programme's prefix sums: S column-major inclusive, Q and W from the empty prefix.
    std::vector<double> sums(size_of(s.n * s.d)), squares(size_of(s.n) + 1), totals(size_of(s.n) + 1);
    std::vector<double> running(size_of(s.d));
    // Values 2, 3, 1 in one column give sums 2, 5, 6, squares 0, 4, 13, 14 and totals 0, 1, 2, 3:
    // only the last two start with a 0, hence their extra element.
    for (Index t = 0; t < s.n; ++t) {
        double norm = 0.0;
        for (Index c = 0; c < s.d; ++c) {
            const double v = s.x[size_of(t * s.d + c)];
            running[size_of(c)] += v;
            sums[size_of(c * s.n + t)] = running[size_of(c)];
            norm += v * v;
        }
        squares[size_of(t) + 1] = squares[size_of(t)] + norm;
        totals[size_of(t) + 1] = totals[size_of(t)] + 1.0;
    }
    table.back.assign(size_of(segments * m), -1);
    std::vector<double> cost(size_of(segments * m), std::numeric_limits<double>::quiet_NaN());
    restricted_programme(sums.data(), squares.data(), totals.data(), static_cast<int>(s.n), static_cast<int>(s.d),
                         table.ends.data(), static_cast<int>(m), static_cast<int>(segments), table.back.data(),
                         cost.data());
    table.costs.resize(size_of(segments));
    for (Index r = 0; r < segments; ++r) table.costs[size_of(r)] = cost[size_of(r * m + m - 1)];
    table.complete = segments == m;
    return table;
}

Index restricted_size_for_penalty(const Signal &s, Index min_size, double pen) {
    const std::vector<int> ends = trend::ends_on_grid(s.n, min_size, min_size);
    const Index m = static_cast<Index>(ends.size());
    Found found(m);
    // The grid already steps by min_size, so the search gets 1 as its own least segment size.
    check(penalised::least_squares(s.x, nullptr, s.n, s.d, m == s.n ? nullptr : ends.data(), m, 1, pen,
                                   penalised::Pruning::best, found.output()));
    return size_for_one(found.cost, found.count, pen);
}

bool candidate_table(const Signal &s, int model, Index min_size, Index rows, const candidates::Control &control,
                     Table &out) {
    // Exactly rescaled to a largest magnitude in [0.5, 1): a line's sums of time
    // times value overflow on values whose squares do not; costs scale back exactly.
    double largest = 0.0;
    for (Index i = 0; i < s.n * s.d; ++i) largest = std::max(largest, std::fabs(s.x[size_of(i)]));
    int exponent = 0;
    // A largest magnitude of 12 is 0.75 * 2^4: values are divided by 16 and costs, being squares,
    // multiplied back by 2^8 = 256. An all-zero signal has exponent 0 and stays as it is.
    std::frexp(largest, &exponent);
    std::vector<double> scaled(size_of(s.n * s.d));
    for (Index i = 0; i < s.n * s.d; ++i) scaled[size_of(i)] = std::ldexp(s.x[size_of(i)], -exponent);
    const Index stride = std::max<Index>(rows - 1, 1);
    std::vector<int> points(size_of(rows * stride));
    std::vector<double> costs(size_of(rows));
    int found = 0;
    const candidates::Status status = candidates::candidate_segmentation(
        candidates::Problem{scaled.data(), static_cast<int>(s.n), static_cast<int>(s.d), model,
                            static_cast<int>(min_size), kCandidates, kRadius, static_cast<int>(rows)},
        candidates::Tables{points.data(), costs.data(), &found}, control);
    // Both exits come before out is touched, so a cancelled or failed search leaves the caller's
    // table as it was.
    if (status == candidates::Status::cancelled) return false;
    if (status != candidates::Status::done) throw std::bad_alloc();
    out = Table();
    out.kind = TableKind::points;
    out.stride = stride;
    out.costs.resize(size_of(found));
    out.points.resize(size_of(found * stride));
    for (Index k = 0; k < found; ++k) {
        out.costs[size_of(k)] = std::ldexp(costs[size_of(k)], 2 * exponent);
        for (Index j = 0; j < k; ++j) out.points[size_of(k * stride + j)] = points[size_of(k * stride + j)];
    }
    // Fewer rows than asked for means the search had no more to give, so a larger request would
    // not help.
    out.complete = found < rows;
    return true;
}

// change_points must ascend strictly between 0 and n; an empty list gives the residual around the
// overall means.
double level_residual(const Signal &s, const std::vector<Index> &change_points) {
    std::vector<Index> bounds{0};
    bounds.insert(bounds.end(), change_points.begin(), change_points.end());
    bounds.push_back(s.n);
    double total = 0.0;
    std::vector<double> mean(size_of(s.d)), squares;
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
        const Index start = bounds[b], stop = bounds[b + 1];
        column_means(s.x + start * s.d, stop - start, s.d, mean.data());
        squares.resize(size_of((stop - start) * s.d));
        for (Index t = start; t < stop; ++t)
            for (Index c = 0; c < s.d; ++c) {
                const double r = s.x[size_of(t * s.d + c)] - mean[size_of(c)];
                squares[size_of((t - start) * s.d + c)] = r * r;
            }
        // Squares are gathered per segment and summed as one run, because the order of addition
        // decides the last bits; a plain running total could differ from numpy's.
        total += numpy_sum(squares.data(), static_cast<Index>(squares.size()));
    }
    return total;
}

}  // namespace selection
}  // namespace tavrik
