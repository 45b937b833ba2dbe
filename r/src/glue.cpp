/* The package's native side: the library's entry points registered for .C
 * with their argument types, each followed by the out-of-memory check, and
 * the few numeric helpers whose order of arithmetic R itself cannot promise
 * (R's sum, cumsum and rowSums accumulate in extended precision).
 * Inputs are read through the read-only data pointers: a signal may be
 * R's wrapper of a shared vector, which a writable pointer would copy.
 * Rf_error leaves these functions by longjmp: nothing here owns a resource
 * or has a destructor to run. */
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <tavrik.h>

/* The library reports missing scratch by errno = ENOMEM and nothing else;
 * an exp that underflows may leave ERANGE behind on a good call. */
static void check_memory(void) {
    if (errno == ENOMEM) Rf_error("out of memory");
}

static void kernel_l2(double *X, int *n, int *d, int *K, int *back, double *cost, double *param, double *diag, int *w) {
    errno = 0;
    KernDynProg_dD_L2_Raccess(X, n, d, K, back, cost, param, diag, w);
    check_memory();
}

static void kernel_gaussian(double *X, int *n, int *d, int *K, int *back, double *cost, double *param, double *diag,
                            int *w) {
    errno = 0;
    KernDynProg_dD_Gaussian_Raccess(X, n, d, K, back, cost, param, diag, w);
    check_memory();
}

static void kernel_gaussian_sum(double *X, int *n, int *d, int *K, int *back, double *cost, double *param, double *diag,
                                int *w) {
    errno = 0;
    KernDynProg_dD_CNBAF_Raccess(X, n, d, K, back, cost, param, diag, w);
    check_memory();
}

static void kernel_energy(double *X, int *n, int *d, int *K, int *back, double *cost, double *param, double *diag,
                          int *w, int *option) {
    errno = 0;
    KernDynProg_dD_DivMatt_Raccess(X, n, d, K, back, cost, param, diag, w, option);
    check_memory();
}

static void binseg(double *X, double *weights, int *K, int *n, int *d, int *positions, double *deltas) {
    errno = 0;
    Call_BinSeg(X, weights, K, n, d, positions, deltas);
    check_memory();
}

static void restricted(double *S, double *Q, double *W, int *n, int *d, int *cand, int *m, int *K, int *back,
                       double *cost) {
    errno = 0;
    Call_RestrictedDP(S, Q, W, n, d, cand, m, K, back, cost);
    check_memory();
}

static void block_sums(double *x, int *n, double *out, double *h) {
    errno = 0;
    sumsBlock_Gaussian(x, n, out, h);
    check_memory();
}

/* The penalised searches. With m = n their ends are every position, which
 * the library takes as NULL (R then passes a placeholder). */
static const int *ends_or_every(const int *ends, const int *n, const int *m) { return *m == *n ? nullptr : ends; }

static void penalised_least_squares(double *X, double *w, int *n, int *d, int *ends, int *m, int *min_size, double *pen,
                                    int *points, int *count, double *cost, double *penalised) {
    errno = 0;
    Call_PenalisedLeastSquares(X, w, n, d, ends_or_every(ends, n, m), m, min_size, pen, points, count, cost, penalised);
    check_memory();
}

static void penalised_kernel(double *X, int *n, int *d, int *kernel, double *param, int *ends, int *m, int *min_size,
                             double *pen, int *points, int *count, double *cost, double *penalised) {
    errno = 0;
    Call_PenalisedKernel(X, n, d, kernel, param, ends_or_every(ends, n, m), m, min_size, pen, points, count, cost,
                         penalised);
    check_memory();
}

static void penalised_trend(double *X, int *n, int *d, int *ends, int *m, int *min_size, double *pen, int *points,
                            int *count, double *cost, double *penalised) {
    errno = 0;
    Call_PenalisedTrend(X, n, d, ends_or_every(ends, n, m), m, min_size, pen, points, count, cost, penalised);
    check_memory();
}

/* The long-signal route, unwatched: no progress cell, no cancel cell (R
 * cannot interrupt a .C call anyway). */
static void candidate_segmentation(double *X, int *n, int *d, int *model, int *min_size, int *max_candidates,
                                   int *radius, int *max_segments, int *points, double *costs, int *found) {
    errno = 0;
    Call_CandidateSegmentation(X, n, d, model, min_size, max_candidates, radius, max_segments, points, costs, found,
                               nullptr, nullptr);
    check_memory();
}

/* The default pipeline, unwatched (no progress or cancel cell: R cannot
 * interrupt a .C call). has_param 0: the library's default parameter. The
 * outcome: 0 done, 1 invalid arguments, 2 a slope rule without a table of 4
 * numbers of segments; the R side words each. */
static void detect(double *X, int *n, int *d, int *options, double *param, int *has_param, double *shape, int *max_rows,
                   int *chosen, double *penalty, int *change_points, double *costs, double *criterion, int *table,
                   double *parameter, double *models, int *outcome) {
    errno = 0;
    Call_Detect(X, n, d, options, *has_param ? param : nullptr, shape, max_rows, chosen, penalty, change_points, costs,
                criterion, table, parameter, models, nullptr, nullptr);
    check_memory();
    *outcome = errno == EINVAL ? 1 : errno == EDOM ? 2 : 0;
}

static void default_threads(int *kernel, int *n, int *d, int *K, int *cores, int *threads) {
    KernDynProg_dD_DefaultThreads(kernel, n, d, K, cores, threads);
}

static void regime_segmentation(double *X, int *n, int *d, int *window, int *max_rows, int *threads, int *found,
                                int *change_points, double *costs, double *criterion, int *table, double *penalty,
                                double *bandwidth) {
    errno = 0;
    Call_RegimeSegmentation(X, n, d, window, max_rows, threads, found, change_points, costs, criterion, table, penalty,
                            bandwidth);
    check_memory();
    if (errno == EINVAL) Rf_error("tavrik: the library refused the arguments of regime_segmentation");
}

static void default_min_size(int *n, int *size) {
    errno = 0;
    Call_DefaultMinSize(n, size);
    check_memory();
}

static void default_jump(int *n, int *jump) {
    errno = 0;
    Call_DefaultJump(n, jump);
    check_memory();
}

/* The library's declared interface (Call_Interface) as one string, its
 * lines as the library writes them. */
static SEXP interface_text(void) {
    int none = 0, needed = 0;
    errno = 0;
    Call_Interface(&none, &needed, nullptr);
    check_memory();
    char *text = R_alloc((size_t)needed, 1);
    Call_Interface(&needed, &needed, text);
    check_memory();
    return Rf_mkString(text);
}

/* Cores this process may run on (its affinity where the system has one). */
static SEXP available_cores(void) {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return Rf_ScalarInteger(CPU_COUNT(&set));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return Rf_ScalarInteger(cores ? (int)cores : 1);
}

/* Kernel values of row pairs: x and y hold `rows` rows of d doubles each,
 * row-major; kernel by its code (TAVRIK_KERNEL_LIST). */
static void kernel_values(double *x, double *y, int *rows, int *d, int *kernel, double *param, double *out) {
    for (ptrdiff_t i = 0; i < *rows; ++i) {
        const double *a = x + i * (ptrdiff_t)*d, *b = y + i * (ptrdiff_t)*d;
        switch (*kernel) {
            case TAVRIK_KERNEL_LINEAR: out[i] = kernel_dD_L2(a, b, *d); break;
            case TAVRIK_KERNEL_GAUSSIAN: out[i] = kernel_dD_Gaussian(a, b, *d, param); break;
            case TAVRIK_KERNEL_GAUSSIAN_SUM: out[i] = kernel_dD_CNandBAF(a, b, *d, param); break;
            default: out[i] = kernel_dD_DivMatt(a, b, *d, param); break;
        }
    }
}

static void block_kernel_values(double *a, double *b, int *count, double *h, double *out) {
    for (ptrdiff_t i = 0; i < *count; ++i) out[i] = kernelBlock(a[i], b[i], *h);
}

/* The sum of n doubles in the order the Python package's sums take (numpy's
 * pairwise summation): plain below 8 terms, eight running sums up to 128,
 * halves beyond. Both hosts then hand the library the same bits. */
static double pairwise_sum(const double *a, ptrdiff_t n, ptrdiff_t stride) {
    if (n < 8) {
        double s = 0.0;
        for (ptrdiff_t i = 0; i < n; ++i) s += a[i * stride];
        return s;
    }
    if (n <= 128) {
        double r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j * stride];
        ptrdiff_t i = 8;
        for (; i < n - n % 8; i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[(i + j) * stride];
        double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) s += a[i * stride];
        return s;
    }
    ptrdiff_t half = n / 2;
    half -= half % 8;
    return pairwise_sum(a, half, stride) + pairwise_sum(a + half * stride, n - half, stride);
}

static SEXP sum_doubles(SEXP x) { return Rf_ScalarReal(pairwise_sum(REAL_RO(x), XLENGTH(x), 1)); }

/* Prefix sums of the restricted programme from a column-major n x d signal
 * matrix and n weights (NULL: all ones, the same bits without a vector of
 * them): list(S, Q, W), S (column-major n x d) the weighted running sums,
 * Q and W (n + 1, entry 0 the empty prefix) those of the weighted squared
 * norms and of the weights. Each running sum is a chain in observation
 * order kept in a register, the first term taken as it is (0 + -0 would
 * be +0); a row's squares are summed as sum_doubles sums them, which for
 * one column is the square itself. */
template <bool Weighted>
static void fill_prefix_sums(const double *X, const double *w, R_xlen_t rows, R_xlen_t cols, double *S, double *Q,
                             double *W, double *squares) {
    for (R_xlen_t k = 0; k < cols; ++k) {
        const double *column = X + k * rows;
        double *sums = S + k * rows;
        double running = Weighted ? column[0] * w[0] : column[0];
        sums[0] = running;
        for (R_xlen_t t = 1; t < rows; ++t) {
            running += Weighted ? column[t] * w[t] : column[t];
            sums[t] = running;
        }
    }
    double square_sum = 0.0, weight_sum = 0.0;
    Q[0] = W[0] = 0.0;
    for (R_xlen_t t = 0; t < rows; ++t) {
        double square;
        if (cols == 1) {
            square = X[t] * X[t];
        } else {
            for (R_xlen_t k = 0; k < cols; ++k) squares[k] = X[t + k * rows] * X[t + k * rows];
            square = pairwise_sum(squares, cols, 1);
        }
        const double weight = Weighted ? w[t] : 1.0;
        if (Weighted) square = weight * square;
        square_sum = t == 0 ? square : square_sum + square;
        weight_sum = t == 0 ? weight : weight_sum + weight;
        Q[t + 1] = square_sum;
        W[t + 1] = weight_sum;
    }
}

static SEXP prefix_sums(SEXP signal, SEXP weights) {
    const double *X = REAL_RO(signal);
    const R_xlen_t rows = Rf_nrows(signal), cols = rows ? XLENGTH(signal) / rows : 0;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    double *S = REAL(SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, rows * cols)));
    double *Q = REAL(SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, rows + 1)));
    double *W = REAL(SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, rows + 1)));
    double *squares = (double *)R_alloc((size_t)cols, sizeof(double));
    if (Rf_isNull(weights))
        fill_prefix_sums<false>(X, nullptr, rows, cols, S, Q, W, squares);
    else
        fill_prefix_sums<true>(X, REAL_RO(weights), rows, cols, S, Q, W, squares);
    UNPROTECT(1);
    return out;
}

/* The costs of binary segmentation after 0..K splits from a column-major
 * n x d signal, its weights and the K cost changes of the splits: the cost
 * before any split, Q - |S|^2 / W in one pass and without the copies .C
 * would make, plus the running sums of the changes, all in plain double
 * precision (R's cumsum accumulates in extended). Each sum runs in
 * observation order; W's rides along the first column. */
static SEXP split_costs(SEXP signal, SEXP weights, SEXP deltas) {
    const double *X = REAL_RO(signal), *w = REAL_RO(weights), *changes = REAL_RO(deltas);
    const R_xlen_t rows = XLENGTH(weights), cols = rows ? XLENGTH(signal) / rows : 0;
    const R_xlen_t splits = XLENGTH(deltas);
    double squares = 0.0, total = 0.0, norm = 0.0;
    for (R_xlen_t k = 0; k < cols; ++k) {
        double sum = 0.0;
        for (R_xlen_t t = 0; t < rows; ++t) {
            const double value = X[t + k * rows];
            if (k == 0) total += w[t];
            sum += w[t] * value;
            squares += w[t] * (value * value);
        }
        norm += sum * sum;
    }
    const double whole = squares - norm / total;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, splits + 1));
    double *costs = REAL(out), change = 0.0;
    costs[0] = whole + change;
    for (R_xlen_t k = 0; k < splits; ++k) {
        change += changes[k];
        costs[k + 1] = whole + change;
    }
    UNPROTECT(1);
    return out;
}

/* The library's row-major table of rows x columns cells (double or
 * integer) as an R matrix, as matrix(cells, rows, columns, byrow = TRUE)
 * lays it out; with `back`, integer back pointers made 1-based, NA for
 * none (below 0). */
static SEXP table_matrix(SEXP cells, SEXP rows_, SEXP columns_, SEXP back) {
    const R_xlen_t rows = Rf_asInteger(rows_), columns = Rf_asInteger(columns_);
    const bool shift = Rf_asLogical(back) == TRUE;
    SEXP out = PROTECT(Rf_allocMatrix(TYPEOF(cells), (int)rows, (int)columns));
    if (TYPEOF(cells) == INTSXP) {
        const int *in = INTEGER_RO(cells);
        int *table = INTEGER(out);
        for (R_xlen_t r = 0; r < rows; ++r)
            for (R_xlen_t c = 0; c < columns; ++c) {
                const int cell = in[r * columns + c];
                table[r + c * rows] = !shift ? cell : cell < 0 ? NA_INTEGER : cell + 1;
            }
    } else {
        const double *in = REAL_RO(cells);
        double *table = REAL(out);
        for (R_xlen_t r = 0; r < rows; ++r)
            for (R_xlen_t c = 0; c < columns; ++c) table[r + c * rows] = in[r * columns + c];
    }
    UNPROTECT(1);
    return out;
}

/* The bound scan_values tests: the sum over the columns of a column-major
 * rows x cols matrix of its (weighted) squares and of its squared sum of
 * magnitudes. Four running sums per column, in whatever order serves a
 * bound; compiled apart for the unweighted case and unrolled, so that the
 * sums stay in registers. */
template <bool Weighted>
static double squares_bound(const double *values, R_xlen_t rows, R_xlen_t cols, const double *w) {
    double bound = 0.0;
    for (R_xlen_t k = 0; k < cols; ++k) {
        const double *column = values + k * rows;
        double squares[4] = {0.0, 0.0, 0.0, 0.0}, magnitudes[4] = {0.0, 0.0, 0.0, 0.0};
        R_xlen_t i = 0;
        for (; i + 4 <= rows; i += 4)
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const double value = column[i + j], weight = Weighted ? w[i + j] : 1.0;
                squares[j] += value * value * weight;
                magnitudes[j] += weight * std::fabs(value);
            }
        for (; i < rows; ++i) {
            const double weight = Weighted ? w[i] : 1.0;
            squares[0] += column[i] * column[i] * weight;
            magnitudes[0] += weight * std::fabs(column[i]);
        }
        const double magnitude = (magnitudes[0] + magnitudes[1]) + (magnitudes[2] + magnitudes[3]);
        bound += (squares[0] + squares[1]) + (squares[2] + squares[3]) + magnitude * magnitude;
    }
    return bound;
}

/* Scans a column-major n x d matrix (a vector: d = 1) in observation order
 * for the first value that is not finite, and for (weighted) squares that
 * overflow: those of the values, or that of a column's sum of magnitudes,
 * which bounds the squared sum of any of its segments. Returns (0, 0, 0)
 * when neither, (1, row, column) 1-based for the first non-finite value,
 * (2, 0, 0) for an overflow.
 * A non-finite value makes the bound non-finite too, so one pass without
 * branches settles the common case; only a non-finite bound needs the
 * search. */
static SEXP scan_values(SEXP x, SEXP weights) {
    const double *values = REAL_RO(x);
    const R_xlen_t length = XLENGTH(x);
    SEXP dims = Rf_getAttrib(x, R_DimSymbol);
    const R_xlen_t rows = Rf_isNull(dims) ? length : INTEGER(dims)[0];
    const R_xlen_t cols = rows ? length / rows : 0;
    const double *w = Rf_isNull(weights) ? nullptr : REAL_RO(weights);
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 3));
    int *result = INTEGER(out);
    result[0] = result[1] = result[2] = 0;
    const double bound =
        w ? squares_bound<true>(values, rows, cols, w) : squares_bound<false>(values, rows, cols, nullptr);
    if (!std::isfinite(bound)) {
        result[0] = 2;
        for (R_xlen_t i = 0; i < rows && result[0] == 2; ++i)
            for (R_xlen_t k = 0; k < cols; ++k)
                if (!std::isfinite(values[i + k * rows])) {
                    result[0] = 1;
                    result[1] = (int)(i + 1);
                    result[2] = (int)(k + 1);
                    break;
                }
    }
    UNPROTECT(1);
    return out;
}

/* Whether a finite double is a whole number, without a call of nearbyint:
 * from 2^52 on every double is whole. */
static bool is_whole(double value) {
    return std::fabs(value) >= 4503599627370496.0 || (double)(long long)value == value;
}

/* Checks candidate segment ends (integer or double, 1-based) for a signal
 * of n observations in one pass. Returns (0, 0) when they are strictly
 * increasing whole numbers in 1..n ending at n; otherwise (reason, i), i
 * the 1-based position of the first fault: 1 not finite, 2 not whole,
 * 3 outside 1..n, 4 not above the one before; (5, m) when the last is not n.
 * The values are read a block at a time: a compact sequence (seq_len)
 * hands out blocks without expanding itself into a vector first. */
static SEXP check_candidates(SEXP candidates, SEXP observations) {
    const R_xlen_t m = XLENGTH(candidates);
    const double n = Rf_asReal(observations);
    const bool integers = TYPEOF(candidates) == INTSXP;
    SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
    int *result = INTEGER(out);
    result[0] = result[1] = 0;
    enum { BLOCK = 512 };
    int integer_block[BLOCK];
    double real_block[BLOCK];
    double previous = 0.0;
    for (R_xlen_t start = 0; start < m && !result[0]; start += BLOCK) {
        const R_xlen_t count = m - start < BLOCK ? m - start : BLOCK;
        if (integers)
            INTEGER_GET_REGION(candidates, start, count, integer_block);
        else
            REAL_GET_REGION(candidates, start, count, real_block);
        for (R_xlen_t j = 0; j < count; ++j) {
            const R_xlen_t i = start + j;
            const double value =
                integers ? (integer_block[j] == NA_INTEGER ? NA_REAL : (double)integer_block[j]) : real_block[j];
            result[0] = !std::isfinite(value)        ? 1
                        : !is_whole(value)           ? 2
                        : value < 1.0 || value > n   ? 3
                        : i > 0 && value <= previous ? 4
                                                     : 0;
            previous = value;
            if (result[0]) {
                result[1] = (int)(i + 1);
                break;
            }
        }
    }
    if (!result[0] && previous != n) {
        result[0] = 5;
        result[1] = (int)m;
    }
    UNPROTECT(1);
    return out;
}

/* The median heuristic's bandwidth: out[0], or out[0..d-1] with *per_dimension. */
static void median_heuristic(double *X, int *n, int *d, int *per_dimension, double *out) {
    errno = 0;
    Call_MedianHeuristic(X, n, d, per_dimension, out);
    check_memory();
}

#define REAL_ REALSXP
#define INT_ INTSXP
static R_NativePrimitiveArgType programme_types[] = {REAL_, INT_, INT_, INT_, INT_, REAL_, REAL_, REAL_, INT_};
static R_NativePrimitiveArgType energy_types[] = {REAL_, INT_, INT_, INT_, INT_, REAL_, REAL_, REAL_, INT_, INT_};
static R_NativePrimitiveArgType binseg_types[] = {REAL_, REAL_, INT_, INT_, INT_, INT_, REAL_};
static R_NativePrimitiveArgType restricted_types[] = {REAL_, REAL_, REAL_, INT_, INT_, INT_, INT_, INT_, INT_, REAL_};
static R_NativePrimitiveArgType block_sums_types[] = {REAL_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType kernel_values_types[] = {REAL_, REAL_, INT_, INT_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType block_kernel_types[] = {REAL_, REAL_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType penalised_least_squares_types[] = {REAL_, REAL_, INT_, INT_, INT_,  INT_,
                                                                   INT_,  REAL_, INT_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType penalised_kernel_types[] = {REAL_, INT_,  INT_, INT_, REAL_, INT_, INT_,
                                                            INT_,  REAL_, INT_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType penalised_trend_types[] = {REAL_, INT_, INT_, INT_,  INT_, INT_,
                                                           REAL_, INT_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType candidate_segmentation_types[] = {REAL_, INT_, INT_, INT_,  INT_, INT_,
                                                                  INT_,  INT_, INT_, REAL_, INT_};
static R_NativePrimitiveArgType detect_types[] = {REAL_, INT_, INT_,  INT_,  REAL_, INT_,  REAL_, INT_, INT_,
                                                  REAL_, INT_, REAL_, REAL_, INT_,  REAL_, REAL_, INT_};
static R_NativePrimitiveArgType default_min_size_types[] = {INT_, INT_};
static R_NativePrimitiveArgType default_threads_types[] = {INT_, INT_, INT_, INT_, INT_, INT_};
static R_NativePrimitiveArgType regime_segmentation_types[] = {REAL_, INT_,  INT_,  INT_, INT_,  INT_, INT_,
                                                               INT_,  REAL_, REAL_, INT_, REAL_, REAL_};
static R_NativePrimitiveArgType default_jump_types[] = {INT_, INT_};
static R_NativePrimitiveArgType median_heuristic_types[] = {REAL_, INT_, INT_, INT_, REAL_};

#define C_ROUTINE(name, types) \
    { #name, (DL_FUNC)&name, sizeof types / sizeof types[0], types }
static const R_CMethodDef c_routines[] = {C_ROUTINE(kernel_l2, programme_types),
                                          C_ROUTINE(kernel_gaussian, programme_types),
                                          C_ROUTINE(kernel_gaussian_sum, programme_types),
                                          C_ROUTINE(kernel_energy, energy_types),
                                          C_ROUTINE(binseg, binseg_types),
                                          C_ROUTINE(restricted, restricted_types),
                                          C_ROUTINE(block_sums, block_sums_types),
                                          C_ROUTINE(penalised_least_squares, penalised_least_squares_types),
                                          C_ROUTINE(penalised_kernel, penalised_kernel_types),
                                          C_ROUTINE(penalised_trend, penalised_trend_types),
                                          C_ROUTINE(candidate_segmentation, candidate_segmentation_types),
                                          C_ROUTINE(detect, detect_types),
                                          C_ROUTINE(default_min_size, default_min_size_types),
                                          C_ROUTINE(default_threads, default_threads_types),
                                          C_ROUTINE(regime_segmentation, regime_segmentation_types),
                                          C_ROUTINE(default_jump, default_jump_types),
                                          C_ROUTINE(kernel_values, kernel_values_types),
                                          C_ROUTINE(block_kernel_values, block_kernel_types),
                                          C_ROUTINE(median_heuristic, median_heuristic_types),
                                          {NULL, NULL, 0, NULL}};

static const R_CallMethodDef call_routines[] = {{"sum_doubles", (DL_FUNC)&sum_doubles, 1},
                                                {"scan_values", (DL_FUNC)&scan_values, 2},
                                                {"split_costs", (DL_FUNC)&split_costs, 3},
                                                {"prefix_sums", (DL_FUNC)&prefix_sums, 2},
                                                {"check_candidates", (DL_FUNC)&check_candidates, 2},
                                                {"table_matrix", (DL_FUNC)&table_matrix, 4},
                                                {"available_cores", (DL_FUNC)&available_cores, 0},
                                                {"interface_text", (DL_FUNC)&interface_text, 0},
                                                {NULL, NULL, 0}};

extern "C" void R_init_tavrik(DllInfo *dll) {
    R_registerRoutines(dll, c_routines, call_routines, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
