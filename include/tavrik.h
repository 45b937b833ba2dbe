/*
 * Tavrik: exact change-point detection for multivariate signals.
 *
 * Every entry point takes each argument by address, allocates only scratch it
 * releases before returning, keeps no state and starts no threads. Outputs are
 * caller-allocated. Tables are row-major with K rows: cell (r, i) at r*m + i.
 *
 * When an entry point cannot obtain its scratch memory it writes no output
 * cell, sets errno to ENOMEM and returns. No C++ exception leaves the library
 * through a plain-linkage function. A call that succeeds leaves errno as the
 * caller had it, whatever the C library set on the way.
 *
 * Row-pointer matrices are arrays of n row addresses, each row d doubles; the
 * library never writes through them.
 */
#ifndef TAVRIK_H
#define TAVRIK_H

#if defined(_WIN32)
#if defined(TAVRIK_BUILDING)
#define TAVRIK_API __declspec(dllexport)
#else
#define TAVRIK_API __declspec(dllimport)
#endif
#else
#define TAVRIK_API __attribute__((visibility("default")))
#endif

/* The one statement of the version: CMake and the Python package read it here. */
#define TAVRIK_VERSION_MAJOR 0
#define TAVRIK_VERSION_MINOR 1
#define TAVRIK_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Kernel functions: pure, O(d), rows read only ---------------------- */

/* sum_k x[k]*y[k]. */
TAVRIK_API double kernel_dD_L2(const double *x, const double *y, int d);
/* exp(-|x - y|^2 / *h); h is not squared and carries no factor 2. */
TAVRIK_API double kernel_dD_Gaussian(const double *x, const double *y, int d, const double *h);
/* sum_k exp(-(x[k] - y[k])^2 / h[k]); h holds d bandwidths. */
TAVRIK_API double kernel_dD_CNandBAF(const double *x, const double *y, int d, const double *h);
/* |x|^a + |y|^a - |x - y|^a with a = *alpha (energy distance). */
TAVRIK_API double kernel_dD_DivMatt(const double *x, const double *y, int d, const double *alpha);
/* exp(-(a - b)^2 / h), the one-dimensional Gaussian. */
TAVRIK_API double kernelBlock(double a, double b, double h);

/* ---- Packed Gaussian block sums ---------------------------------------- */

/* (x[n], n, out[n(n-1)/2], h): out holds, packed by rows i < j, the sum of
 * exp(-(x_k - x_l)^2 / h) over all ordered pairs k, l in [i, j). x[n-1] enters
 * no cell. Writes nothing when n <= 1. */
TAVRIK_API void sumsBlock_Gaussian(const double *x, const int *n, double *out, const double *h);

/* ---- Kernel segmentation by dynamic programming ------------------------ */

/* (rows[n], n, d, K, back[K*n], cost[max(K,1)*n], param, diag[n], w):
 * fills diag with k(x_i, x_i), row 0 of cost for every prefix, and rows
 * 1..K-1 of both tables in columns 1..n-1. back[r][j] = start of the last
 * segment, -1 where no admissible division exists (cost +inf). A segment
 * s..e is admissible when e - s >= *w. Row 0 of back and column 0 of rows
 * >= 1 are left untouched; n <= 0 writes nothing. The arrays must not
 * overlap. param: unused (linear), &h (Gaussian), h[d] (Gaussian sum), &alpha (energy). */
TAVRIK_API void KernDynProg_dD_L2(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                  double *cost, const double *unused, double *diag, const int *w);
TAVRIK_API void KernDynProg_dD_Gaussian(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                        double *cost, const double *h, double *diag, const int *w);
TAVRIK_API void KernDynProg_dD_CNBAF(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                     double *cost, const double *h, double *diag, const int *w);
TAVRIK_API void KernDynProg_dD_DivMatt_op0(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                           double *cost, const double *alpha, double *diag, const int *w);

/* Same as the programmes above on a row-major n x d matrix X (element (i, k)
 * at i*d + k); arguments 2..9 are passed through unchanged. */
TAVRIK_API void KernDynProg_dD_L2_Raccess(const double *X, const int *n, const int *d, const int *K, int *back,
                                          double *cost, const double *unused, double *diag, const int *w);
TAVRIK_API void KernDynProg_dD_Gaussian_Raccess(const double *X, const int *n, const int *d, const int *K, int *back,
                                                double *cost, const double *h, double *diag, const int *w);
TAVRIK_API void KernDynProg_dD_CNBAF_Raccess(const double *X, const int *n, const int *d, const int *K, int *back,
                                             double *cost, const double *h, double *diag, const int *w);
/* Runs the energy-distance programme only when *option == 0; any other
 * option leaves every output untouched. */
TAVRIK_API void KernDynProg_dD_DivMatt_Raccess(const double *X, const int *n, const int *d, const int *K, int *back,
                                               double *cost, const double *alpha, double *diag, const int *w,
                                               const int *option);

/* ---- Greedy binary segmentation ---------------------------------------- */

/* (X[n*d] column-major, w[n], K, n, d, positions[K], deltas[K]): takes up to
 * K greedy splits under the weighted least-squares cost and writes, in the
 * order taken, the first index after each cut and its cost change. Stops
 * early when no open segment remains; entries past the last split taken are
 * left untouched. K <= 0 writes nothing. */
TAVRIK_API void Call_BinSeg(const double *X, const double *w, const int *K, const int *n, const int *d,
                            int *positions, double *deltas);

/* ---- Dynamic programming over candidate change points ------------------ */

/* (S[n*d] column-major prefix sums, Q[n+1], W[n+1], n, d, cand[m], m, K,
 * back[K*m], cost[K*m]): cost[r][i] = least cost of observations
 * 0..cand[i] in r+1 segments ending at candidates; back[r][i] = index into
 * cand of the previous segment's end, -1 in row 0. Row 0 is written for
 * every m >= 1; rows 1..min(K, m)-1 in columns i >= r only. */
TAVRIK_API void Call_RestrictedDP(const double *S, const double *Q, const double *W, const int *n, const int *d,
                                  const int *cand, const int *m, const int *K, int *back, double *cost);

/* ---- Several threads for one call (beyond the fixed interface) --------- */

/* Each kernel programme takes the arguments of the programme or flat entry
 * point of the same name without _Threads, then the address of a thread
 * count, and writes exactly the same cells with the same bits. With a count
 * of at least 2 the work is shared among up to that many threads, the
 * calling one included (fewer for short signals: one per four observations
 * at most, 256 at most); they are started and joined inside the call. A
 * thread that cannot be started leaves its share to the others. Scratch is about 12.5 n doubles per
 * thread, 200 n at the least, and d n more; when it cannot be had nothing is
 * written and errno is ENOMEM. */
TAVRIK_API void KernDynProg_dD_L2_Threads(double *const *rows, const int *n, const int *d, const int *K, int *back,
                                          double *cost, const double *unused, double *diag, const int *w,
                                          const int *threads);
TAVRIK_API void KernDynProg_dD_Gaussian_Threads(double *const *rows, const int *n, const int *d, const int *K,
                                                int *back, double *cost, const double *h, double *diag, const int *w,
                                                const int *threads);
TAVRIK_API void KernDynProg_dD_CNBAF_Threads(double *const *rows, const int *n, const int *d, const int *K,
                                             int *back, double *cost, const double *h, double *diag, const int *w,
                                             const int *threads);
TAVRIK_API void KernDynProg_dD_DivMatt_op0_Threads(double *const *rows, const int *n, const int *d, const int *K,
                                                   int *back, double *cost, const double *alpha, double *diag,
                                                   const int *w, const int *threads);
TAVRIK_API void KernDynProg_dD_L2_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                                  int *back, double *cost, const double *unused, double *diag,
                                                  const int *w, const int *threads);
TAVRIK_API void KernDynProg_dD_Gaussian_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                                        int *back, double *cost, const double *h, double *diag,
                                                        const int *w, const int *threads);
TAVRIK_API void KernDynProg_dD_CNBAF_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                                     int *back, double *cost, const double *h, double *diag,
                                                     const int *w, const int *threads);
TAVRIK_API void KernDynProg_dD_DivMatt_Raccess_Threads(const double *X, const int *n, const int *d, const int *K,
                                                       int *back, double *cost, const double *alpha, double *diag,
                                                       const int *w, const int *option, const int *threads);
/* Call_RestrictedDP with a thread count after its arguments: the columns
 * taken in blocks of four per thread (one thread per four candidates at
 * most), the same cells with the same bits. Scratch grows by about m + 16
 * threads + 4 K doubles per thread; when it cannot be had nothing is
 * written and errno is ENOMEM. A thread that cannot be started leaves its
 * share to the others. */
TAVRIK_API void Call_RestrictedDP_Threads(const double *S, const double *Q, const double *W, const int *n,
                                          const int *d, const int *cand, const int *m, const int *K, int *back,
                                          double *cost, const int *threads);
/* sumsBlock_Gaussian with a thread count after its arguments: its rows of
 * cells shared among up to that many threads (one per four values at most),
 * the calling one included; the same cells with the same bits. Needs no
 * scratch, and a thread that cannot be started leaves its rows to the others. */
TAVRIK_API void sumsBlock_Gaussian_Threads(const double *x, const int *n, double *out, const double *h,
                                           const int *threads);

/* *threads = the thread count hosts use by default for a kernel programme on
 * *n observations of *d columns with *K rows, *cores cores available; kernel
 * 0 linear, 1 Gaussian, 2 Gaussian sum, 3 energy (as Call_PenalisedKernel).
 * As many threads as get each a fixed least share of the work between two
 * meetings of the threads (a thread left waiting for a core then delays
 * little), up to *cores; 1 where fewer would gain at all. *K of 0: rows
 * unknown, counted as none. 0 for a kernel code outside 0-3. */
TAVRIK_API void KernDynProg_dD_DefaultThreads(const int *kernel, const int *n, const int *d, const int *K,
                                              const int *cores, int *threads);

/* ---- Penalised segmentation (beyond the fixed interface) --------------- */

/* Each finds the segmentation minimising its total cost + *pen x (number of
 * change points), exactly up to rounding; among equal ones the fewest, then
 * the earliest change points. Segments end only at ends[0..m-1] (strictly
 * increasing, the last n - 1; NULL with m = n: everywhere) and hold at least
 * *min_size observations. X is
 * row-major n x d. Outputs: points[m-1] (first observations of segments 2, 3,
 * ...; cells past *count untouched), *count, *cost (without penalties) and
 * *penalised (*cost + *pen x *count). Invalid arguments (n, d, m or min_size
 * below 1, min_size above n, bad ends, a value of X or pen not finite, pen
 * negative, a weight not positive and finite, an unknown kernel, h not
 * positive and finite, alpha outside (0, 2]): nothing written, errno EINVAL.
 * Scratch is O(m d) and no n x n matrix. */

/* Weighted least squares (w[n], or NULL for unit weights): functional
 * pruning for d = 1, inequality pruning otherwise. */
TAVRIK_API void Call_PenalisedLeastSquares(const double *X, const double *w, const int *n, const int *d,
                                           const int *ends, const int *m, const int *min_size, const double *pen,
                                           int *points, int *count, double *cost, double *penalised);
/* Kernel scatter; *kernel: 0 linear (param unused), 1 Gaussian (&h), 2
 * Gaussian sum (h[d]), 3 energy (&alpha); the kernel formulas above. */
TAVRIK_API void Call_PenalisedKernel(const double *X, const int *n, const int *d, const int *kernel,
                                     const double *param, const int *ends, const int *m, const int *min_size,
                                     const double *pen, int *points, int *count, double *cost, double *penalised);
/* Least-squares residuals around each segment's own line in time, every column. */
TAVRIK_API void Call_PenalisedTrend(const double *X, const int *n, const int *d, const int *ends, const int *m,
                                    const int *min_size, const double *pen, int *points, int *count, double *cost,
                                    double *penalised);

/* ---- Segment costs (beyond the fixed interface) ------------------------ */

/* The price of segments [start, end) of a row-major n x d matrix X under a
 * cost *model, read from prefix tables the caller allocates and keeps:
 * 0 l2 (squared deviations from the segment's mean), 1 l1 (absolute
 * deviations from the column medians), 2 normal (length x log det of the
 * segment's covariance, param[0] added to its diagonal; -inf when that
 * determinant is not positive), 3 ar (residual squares of each column's
 * autoregression of order param[0] with intercept, lags before the start
 * read as the column's mean, summed over the columns), 4 linear (residual
 * squares of the first column regressed on the others, no intercept; d of 2
 * or more), 5 clinear (squared deviations of each column from the line
 * joining the segment's first and last values), 6 rank (minus length x the
 * norm of the segment's mean centred rank in the pseudo-inverse of the ranks'
 * covariance; ranks per column, ties sharing their mean), 7 mahalanobis
 * (squared deviations from the segment's mean in a metric: param[0] 0, the
 * pseudo-inverse of the signal's covariance; 1, the d x d metric
 * param[1 .. d x d], its symmetric part with negative eigenvalues set to
 * zero), 8 rbf (length less the mean over the segment's pairs of
 * exp(-|x - y|^2 / param[0]); param[1] 0: from the kernel itself, no table,
 * in the segment's length squared (a run of segments of one start or one end
 * in each one's length), the kernel's values summed exactly in units of
 * 2^-62 so that a price has the same bits in any call; 1: from the prefix
 * table of the whole Gram matrix, (n + 1)^2 doubles, in O(1)). */

/* *size: the doubles of the tables for n x d under *model (0 for l1), or -1
 * when the model, n, d or param is invalid. */
TAVRIK_API void Call_CostTableSize(const int *model, const int *n, const int *d, const double *param,
                                   long long *size);
/* Fills tables[*size] from X. A value of X not finite, or what
 * Call_CostTableSize refuses: nothing written, errno EINVAL. */
TAVRIK_API void Call_CostTables(const double *X, const int *n, const int *d, const int *model, const double *param,
                                double *tables);
/* out[i] = the cost of [starts[i], ends[i]) for i < *m, from X and the
 * tables of Call_CostTables. A segment outside 0..n or shorter than its
 * model needs (normal 2, ar param[0] + 1, else 1): nothing written, errno
 * EINVAL. l1 takes scratch of d x the longest segment's length; when it
 * cannot be had nothing is written and errno is ENOMEM. */
TAVRIK_API void Call_SegmentCosts(const double *X, const double *tables, const int *n, const int *d,
                                  const int *model, const double *param, const int *starts, const int *ends,
                                  const int *m, double *out);

/* Bottom-up segmentation under *model: the fine partition bounds[*m]
 * (0 = bounds[0] < ... < bounds[*m - 1] = n) merged greedily, the merge that
 * raises the total cost least first (the earliest on equal losses; one whose
 * loss is not a number never), until the rule holds: *rule 0, at *value change
 * points or fewer; 1, before a merge whose loss is above *value (a penalty);
 * 2, before a merge once the total cost is above *value (so the last merge
 * may pass it). points[0 .. *kept - 1]: the bounds left after the first,
 * ascending, the last n (points holds *m - 1). X and tables as for
 * Call_SegmentCosts. A value of X not finite, bounds that are no such partition, a segment shorter
 * than the model needs, an unknown rule or a *value not a number: nothing
 * written, errno EINVAL. Scratch O(*m + the longest segment for l1). */
TAVRIK_API void Call_BottomUp(const double *X, const double *tables, const int *n, const int *d, const int *model,
                              const double *param, const int *bounds, const int *m, const int *rule,
                              const double *value, int *points, int *kept);

/* ---- Penalised search over a segment cost (beyond the fixed interface) -- */

/* The change points on the grid grid[*m] (0 = grid[0] < ... < grid[*m - 1] =
 * n), segments of at least *min_size observations, that minimise the total
 * cost under *model + *pen x their number, exactly (the earliest start on
 * equal totals; a total not a number never wins). Models 0, 1, 3, 4, 7 and 8
 * drop starts that can no longer win, the others try every start. Outputs:
 * points[0 .. *kept - 1], the change points ascending and then n (points
 * holds *m - 1), and *penalised, the least total. X and tables as for
 * Call_SegmentCosts. A value of X not finite, a grid that is no such
 * sequence, *min_size below 1 or above n, *pen negative or not finite, a
 * segment the model cannot price: nothing written, errno EINVAL. Scratch
 * O(*m). */
TAVRIK_API void Call_PenalisedCost(const double *X, const double *tables, const int *n, const int *d,
                                   const int *model, const double *param, const int *grid, const int *m,
                                   const int *min_size, const double *pen, int *points, int *kept,
                                   double *penalised);

/* ---- Long signals: candidates, exact search, refinement (beyond the fixed
 * interface) ------------------------------------------------------------ */

/* Least-squares segmentations of a row-major n x d matrix X for every number
 * of change points k = 0..*found - 1, in O(n d) memory and near-linear time:
 * (1) up to *max_candidates cuts of greedy binary segmentation (segments of
 * at least *min_size observations, only cuts that lower the cost); (2) the
 * exact best segmentation among those cuts for every k below
 * min(*max_segments, cuts + 1) = *found; (3) each of its change points moved
 * to its best place within *radius observations, its neighbours held and
 * *min_size kept, pass after pass until none moves (8 passes at most).
 * *model: 0 a mean per column and segment, 1 a least-squares line in time.
 * Outputs: costs[k] (the total cost of row k) and points[k * (*max_segments
 * - 1) + j], j < k: the first observations of segments 2..k+1, ascending;
 * cells of rows >= *found untouched.
 * progress (may be NULL): a cell the call raises from 0 to 1000000 as it
 * works, which another thread may read. cancel (may be NULL): a cell read
 * between steps; when another thread makes it nonzero the call stops,
 * writes no output and sets errno ECANCELED.
 * Invalid arguments (n, d, min_size or max_segments below 1, max_candidates
 * or radius negative, model not 0 or 1, a value of X not finite): nothing
 * written, errno EINVAL. Scratch O(n d + max_segments x cuts). */
TAVRIK_API void Call_CandidateSegmentation(const double *X, const int *n, const int *d, const int *model,
                                           const int *min_size, const int *max_candidates, const int *radius,
                                           const int *max_segments, int *points, double *costs, int *found,
                                           long long *progress, const int *cancel);

/* ---- The default pipeline: a raw signal in, its change points out (beyond
 * the fixed interface) --------------------------------------------------- */

/* The kernels by code, as every entry point that takes *kernel numbers them
 * (KernDynProg_dD_DefaultThreads too): X(NAME, name); TAVRIK_KERNEL_<NAME> is
 * the code. */
#define TAVRIK_KERNEL_LIST(X)                              \
    X(LINEAR, linear)             /* kernel_dD_L2 */       \
    X(GAUSSIAN, gaussian)         /* kernel_dD_Gaussian */ \
    X(GAUSSIAN_SUM, gaussian_sum) /* kernel_dD_CNandBAF */ \
    X(ENERGY, energy)             /* kernel_dD_DivMatt */

/* The noise estimates by code, as Call_NoiseVariance and Call_SchwarzChoice
 * number *estimate and Call_Detect its noise option: X(NAME, name);
 * TAVRIK_NOISE_<NAME> is the code. */
#define TAVRIK_NOISE_ESTIMATE_LIST(X)                                    \
    X(LONG_RUN, long_run)       /* long-run variance of the residuals */ \
    X(DIFFERENCES, differences) /* median of consecutive differences */

/* The residuals a long-run noise estimate is measured on, by code, as
 * Call_NoiseVariance, Call_LeastSquaresVariance and Call_SchwarzChoice number
 * *around: X(NAME, name); TAVRIK_AROUND_<NAME> is the code. */
#define TAVRIK_AROUND_LIST(X)                        \
    X(MEANS, means) /* around each segment's mean */ \
    X(LINES, lines) /* around each segment's least-squares line in time */

/* The options array of Call_Detect, one cell per line in its order:
 * X(NAME, default, codes); TAVRIK_DETECT_<NAME> is the cell's position and
 * codes names each code from 0 up, separated by spaces ("" for a count or a
 * flag). An option or a code is added here and nowhere else. */
#define TAVRIK_DETECT_OPTION_LIST(X)                                                                              \
    X(METHOD, 0, "kernel binseg restricted") /* binary segmentation; least squares on a grid */                   \
    X(SCALE, 1, "")                          /* nonzero: standardise each column first */                         \
    X(KERNEL, TAVRIK_KERNEL_GAUSSIAN, TAVRIK_KERNEL_NAMES)                                                        \
    X(MIN_SIZE, 0, "") /* least observations per segment; 0: the default rule */                                  \
    X(REPRESENTATION, 0, "auto levels trends differences spread seasonal covariance")                             \
    /* spread: means and variances; seasonal: a profile, then levels; covariance: means and covariances */        \
    X(ROUTE, 0, "auto exact long")                               /* long: the long-signal route */                \
    X(RULE, 0, "bic slope")                                      /* Schwarz criterion, slope heuristic */         \
    X(NOISE, TAVRIK_NOISE_LONG_RUN, TAVRIK_NOISE_ESTIMATE_NAMES) /* long-run variance, consecutive differences */ \
    X(REFINE, TAVRIK_UNTIL_SETTLED, "")                          /* rounds of measuring the noise again, >= 0 */  \
    X(THREADS, 1, "")                                            /* threads for the kernel programme, >= 1 */     \
    X(CALIBRATION, 0, "fit jump")                                /* slope rule: least-squares fit, largest jump */

/* The chosen array of Call_Detect, one cell per line in its order: X(NAME);
 * TAVRIK_CHOSEN_<NAME> is the cell's position. */
#define TAVRIK_CHOSEN_FIELD_LIST(X)                                                                \
    X(COUNT)          /* the number of change points chosen, k */                                  \
    X(REPRESENTATION) /* the option's codes: 1 levels ... 4 spread, 5 seasonal, 6 covariance */    \
    X(ROWS)           /* rows of the table written */                                              \
    X(CRITERION)      /* cells of criterion written */                                             \
    X(ROUTE)          /* the option's codes: 1 exact, 2 long signals */                            \
    X(COMPLETE)       /* 1: no segmentation of the signal has more change points than the table */ \
    X(MIN_SIZE)       /* the least observations per segment of the table (of the differences, for them) */

/* The models array of Call_Detect, one cell per model weighed, in this order:
 * X(NAME); TAVRIK_MODEL_<NAME> is the cell's position. Each cell holds the
 * model's Gaussian Schwarz criterion (-2 log likelihood of the second to the
 * last observation plus log(n - 1) per parameter, times v / (v - p - 1) for p
 * parameters and v values weighed, infinite where v <= p + 1; the least of its
 * segmentations for a table), NaN when the signal was not weighed for it. */
#define TAVRIK_MODEL_LIST(X)                                                                        \
    X(CHOSEN)       /* the levels-or-trends choice, before the others are weighed against it */     \
    X(LEVELS)       /* the least over the levels table's rows that are weighed, AR(1) noise */      \
    X(TRENDS)       /* the least over the trends table's rows that are weighed, AR(1) noise */      \
    X(QUADRATIC)    /* a quadratic in time per column, AR(1) noise */                               \
    X(CUBIC)        /* a cubic in time per column, AR(1) noise */                                   \
    X(WALK)         /* a random walk: steps independent around one mean per column */               \
    X(WALK_CHANGES) /* a random walk whose steps' mean changes where their own answer says */       \
    X(SPREAD)       /* segments each with its own mean and variance, AR(1) noise, its price */      \
    X(WALK_SPREAD)  /* a random walk whose steps change in mean and variance (no price factor) */   \
    X(SEASONAL)     /* a periodic profile, its period found, and levels in what it leaves, AR(1) */ \
    X(COVARIANCE)   /* segments each with its own mean vector and covariance, AR(1), its price */

/* The refinement's default: rounds until the choice settles (a number chosen
 * twice), which always comes before this bound. */
#define TAVRIK_UNTIL_SETTLED 2147483647

/* The defaults and limits of the pipeline and of its routes. */
#define TAVRIK_SLOPE_C1 5.0        /* c1, c2 of the slope rule's penalty when shape is NULL: */
#define TAVRIK_SLOPE_C2 2.0        /* Lebarbier's, for the Gaussian mean model */
#define TAVRIK_LONG_SIGNAL 5000    /* from this length the automatic route is the long one */
#define TAVRIK_LONG_CANDIDATES 400 /* cuts binary segmentation proposes on the long route */
#define TAVRIK_LONG_RADIUS 50      /* how far the long route's refinement moves a change point */
#define TAVRIK_TREND_ENDS 2000     /* segment ends of the trend programme's default grid, at most */
#define TAVRIK_DETECT_ROWS 1025    /* the rows of the table the hosts ask Call_Detect for */
#define TAVRIK_COVARIANCE_WIDEST 8 /* the most columns the covariance model takes (O(d^3) a segment) */
/* The constants above, as Call_Interface writes them out: X(NAME). */
#define TAVRIK_CONSTANT_LIST(X) \
    X(SLOPE_C1)                 \
    X(SLOPE_C2) X(LONG_SIGNAL) X(LONG_CANDIDATES) X(LONG_RADIUS) X(TREND_ENDS) X(DETECT_ROWS) X(COVARIANCE_WIDEST)

#define TAVRIK_KERNEL_NAME_(NAME, name) " " #name
/* The kernels' names in code order, each after a space. */
#define TAVRIK_KERNEL_NAMES TAVRIK_KERNEL_LIST(TAVRIK_KERNEL_NAME_)
#define TAVRIK_KERNEL_CODE_(NAME, name) TAVRIK_KERNEL_##NAME,
/* The noise estimates' names in code order, each after a space. */
#define TAVRIK_NOISE_ESTIMATE_NAMES TAVRIK_NOISE_ESTIMATE_LIST(TAVRIK_KERNEL_NAME_)
#define TAVRIK_NOISE_CODE_(NAME, name) TAVRIK_NOISE_##NAME,
#define TAVRIK_AROUND_CODE_(NAME, name) TAVRIK_AROUND_##NAME,
#define TAVRIK_DETECT_POSITION_(NAME, value, codes) TAVRIK_DETECT_##NAME,
#define TAVRIK_CHOSEN_POSITION_(NAME) TAVRIK_CHOSEN_##NAME,
#define TAVRIK_MODEL_POSITION_(NAME) TAVRIK_MODEL_##NAME,
enum { TAVRIK_KERNEL_LIST(TAVRIK_KERNEL_CODE_) TAVRIK_KERNELS };
enum { TAVRIK_NOISE_ESTIMATE_LIST(TAVRIK_NOISE_CODE_) TAVRIK_NOISE_ESTIMATES };
enum { TAVRIK_AROUND_LIST(TAVRIK_AROUND_CODE_) TAVRIK_AROUNDS };
enum { TAVRIK_DETECT_OPTION_LIST(TAVRIK_DETECT_POSITION_) TAVRIK_DETECT_OPTIONS };
enum { TAVRIK_CHOSEN_FIELD_LIST(TAVRIK_CHOSEN_POSITION_) TAVRIK_CHOSEN_FIELDS };
enum { TAVRIK_MODEL_LIST(TAVRIK_MODEL_POSITION_) TAVRIK_MODELS };

/* Segments a row-major n x d matrix X (finite; missing values filled by the
 * caller) and chooses the number of change points, as tavrik's documentation
 * describes the default pipeline: each column standardised (when asked), gross
 * outliers replaced by their running medians, the levels segmented by the
 * method and kernel of options, the trends by a line in time per segment, a
 * test for any change calibrated on noise without one, the number chosen by
 * the Schwarz criterion at the long-run noise (or the slope heuristic), and the
 * levels or the trends kept, whichever is cheaper; then segments each with its
 * own mean and variance, smooth trends, dependent noise and a random walk
 * weighed by one Gaussian Schwarz criterion. From TAVRIK_LONG_SIGNAL observations on
 * (or when options ask) the long route: least squares over candidates from
 * binary segmentation, near-linear in n.
 * param: the kernel's parameter (&h, h[d] or &alpha), or NULL for the median
 * heuristic (alpha 1). shape: c1, c2 of the slope rule's penalty
 * C (D / n) (c1 + c2 log(n / D)), or NULL for TAVRIK_SLOPE_C1, TAVRIK_SLOPE_C2.
 * Outputs: chosen[TAVRIK_CHOSEN_FIELDS]; *penalty (per change point, or the
 * slope rule's C); change_points[k] (for differences the signal's, one more
 * than the table's); of the table the choice was read from, costs[rows],
 * criterion[cells] (the penalised cost minimised) and table[r * (*max_rows - 1)
 * + j], j < r, the r change points of row r; parameter[d] (the kernel
 * parameter used; 0 for least squares); models[TAVRIK_MODELS] (the criterion
 * of each model weighed, NaN for one not weighed). Rows and cells beyond
 * *max_rows are not written.
 * progress and cancel (either may be NULL) as Call_CandidateSegmentation:
 * cancelled, nothing is written and errno is ECANCELED. Invalid arguments (n, d
 * or max_rows below 1, an option out of range, min_size above n, a value of X
 * or of param not finite, values (or, for differences, differences) that are
 * not scaled and whose squares or squared column sums overflow, a long route
 * asked for a method, kernel or parameter it does not stand in for — it takes
 * the default method with the Gaussian or linear kernel and no parameter, or
 * differences —, differences of fewer than 2 observations or shorter than
 * min_size): nothing written, errno EINVAL. A slope rule whose table has
 * fewer than 4 rows: nothing written, errno EDOM. */
/* *size = the default least observations per segment for n observations:
 * 5, enough that one outlier is never a segment; n / 4 but at least 3 below
 * 20 observations; never above n, at least 1. */
TAVRIK_API void Call_DefaultMinSize(const int *n, int *size);
TAVRIK_API void Call_Detect(const double *X, const int *n, const int *d, const int *options, const double *param,
                            const double *shape, const int *max_rows, int *chosen, double *penalty,
                            int *change_points, double *costs, double *criterion, int *table, double *parameter,
                            double *models, long long *progress, const int *cancel);

/* ---- The declared interface as text (beyond the fixed interface) ------ */

/* The lists and constants of this header for hosts that do not read it, one
 * per line, fields separated by one space:
 *   "kernel <name> <code>"                    TAVRIK_KERNEL_LIST, in code order;
 *   "estimate <name> <code>"                  TAVRIK_NOISE_ESTIMATE_LIST, in code order;
 *   "around <name> <code>"                    TAVRIK_AROUND_LIST, in code order;
 *   "option <name> <default> <code names...>" TAVRIK_DETECT_OPTION_LIST, in
 *       position order, the name in lower case, the codes' names from 0 up
 *       (none for a count or a flag);
 *   "chosen <name>"                           TAVRIK_CHOSEN_FIELD_LIST, in order;
 *   "model <name>"                            TAVRIK_MODEL_LIST, in order, the
 *       name in lower case;
 *   "constant <name> <value>"                 TAVRIK_CONSTANT_LIST, the name in
 *       lower case, the value exactly (it reads back to the same double).
 * Later versions may add lines of other kinds, which a reader skips.
 * *needed is always written: the bytes of the text with its final NUL. When
 * *size is at least that, text[*needed] receives it; otherwise nothing else
 * is written. */
TAVRIK_API void Call_Interface(const int *size, int *needed, char *text);

/* ---- Choosing the number of change points of a table (beyond the fixed
 * interface) ------------------------------------------------------------ */

/* The slope heuristic over a caller's table of best costs, costs[rows] (row
 * k: the least total cost with k change points) of a signal of *n
 * observations: the penalty C (D / n) (c1 + c2 log(n / D)) for D = k + 1
 * segments, shape = (c1, c2) or NULL for TAVRIK_SLOPE_C1, TAVRIK_SLOPE_C2,
 * with C twice the minimal constant, which *calibration 0 takes from the
 * least-squares slope of costs / n against the shape over the table's
 * largest 40 % of rows (at least 3), 1 from the largest jump of the number
 * chosen as C grows. Outputs: *k (the least criterion's, ties to fewer),
 * *constant (C) and criterion[rows] (each row's cost plus its penalty).
 * Invalid arguments (rows or n below 1, calibration not 0 or 1, c1 or c2
 * not finite): nothing written, errno EINVAL; calibration 0 on fewer than 4
 * rows: nothing written, errno EDOM. Scratch O(rows). */
TAVRIK_API void Call_SlopeHeuristic(const double *costs, const int *rows, const int *n, const double *shape,
                                    const int *calibration, int *k, double *constant, double *criterion);
/* The number of change points a caller's table of the row-major n x d signal
 * X takes by the Schwarz criterion at the noise measured around its own
 * choice: the penalty *penalty from the noise around no change point
 * (Call_NoiseVariance's with *kernel, param, *estimate and *around), the
 * number *k that minimises costs[k] + *penalty k (ties to fewer); then, for
 * the long-run noise (*estimate 0), the noise measured again around that
 * number's change points and the number chosen again, up to *refine times,
 * until a number comes back that was chosen before. costs[rows]: row k the
 * least total cost with k change points; *complete nonzero when no
 * segmentation of the signal has more change points than the table. The
 * table's change points, by *layout:
 *   0  cells[rows * columns], cells[r * columns + c] the column of the end
 *      before the last segment of row r's best segmentation up to column c,
 *      ends[columns] each column's last observation (NULL: c itself); row r
 *      read back from column columns - 1;
 *   1  cells[rows * columns], row r's change points in its first r cells;
 *   2  cells[rows - 1], greedy splits in the order taken, and gains[rows - 1],
 *      how much each lowered the cost: row r holds the first r, and a penalty
 *      takes the splits before the first whose gain is not above it.
 * Outputs: *k, *penalty and criterion[rows] (costs[k] + *penalty k). When the
 * table cannot tell the number (a larger table could hold a better one), *k
 * is -1 and *penalty the penalty it could not tell at; criterion untouched.
 * Invalid arguments (those Call_NoiseVariance refuses, rows below 1, layout
 * not 0, 1 or 2, columns below 1 (layouts 0 and 1) or below rows - 1 (layout
 * 1), refine negative, a row read whose change points are not ascending in
 * 1..n-1): nothing written, errno EINVAL. */
TAVRIK_API void Call_SchwarzChoice(const double *X, const int *n, const int *d, const int *kernel,
                                   const double *param, const int *estimate, const int *around, const int *refine,
                                   const double *costs, const int *rows, const int *complete, const int *layout,
                                   const int *cells, const int *columns, const int *ends, const double *gains,
                                   int *k, double *penalty, double *criterion);
/* *penalty = (d + 1) (*variance / d) log(max(n, 2)): the Schwarz criterion's
 * price of a change point, d levels and a position, at the noise variance
 * summed over the d dimensions. d below 1: nothing written, errno EINVAL. */
TAVRIK_API void Call_SchwarzPenalty(const double *variance, const int *n, const int *d, double *penalty);

/* ---- Preparing a signal (beyond the fixed interface) ------------------- */

/* X is row-major n x d. Invalid arguments (n or d below 1, a value of X not
 * finite): nothing written, errno EINVAL. */

/* out[n*d] (X and out may be the same array): X with each column, when *scale
 * != 0, first divided by the power of two at its largest magnitude, centred and
 * divided by its population standard deviation (unless 0); then every value
 * more than 5 robust noise units from the running median of the 5 observations
 * around it (fewer at the ends) replaced by that median. A robust noise unit is
 * 1.4826 times the median absolute deviation of the column's values from their
 * running medians; a column where it is 0 is left as it is. Values large
 * enough for their differences to overflow give infinities (scale them).
 * Scratch O(n d). */
TAVRIK_API void Call_PrepareSignal(const double *X, const int *n, const int *d, const int *scale, double *out);
/* out[n*d] (X and out may be the same array): the first step of
 * Call_PrepareSignal alone, each column scaled, centred and divided by its
 * standard deviation. Scratch O(n d). */
TAVRIK_API void Call_Standardise(const double *X, const int *n, const int *d, double *out);
/* The median heuristic's Gaussian bandwidth: the median squared distance
 * between observations, over all columns (out[0]) or, when *per_dimension !=
 * 0, one per column (out[0..d-1]); 1.0 where it is 0. A signal longer than
 * 1000 observations is read at 1000 evenly spaced rows (round((n - 1) i /
 * 999), halves to even). Scratch O(min(n, 1000)^2). */
TAVRIK_API void Call_MedianHeuristic(const double *X, const int *n, const int *d, const int *per_dimension,
                                     double *out);

/* ---- Piecewise-linear segmentation (beyond the fixed interface) -------- */

/* (X[n*d] row-major, n, d, ends[m], m, min_size, K, back[K*m], cost[K*m]):
 * the best segmentations into 1..K segments, each segment costing the
 * least-squares residual around its own line in time, summed over the
 * columns, and ending at one of ends[0..m-1] (strictly increasing, the last
 * n - 1; NULL with m = n: everywhere). cost[r*m + i] is the least total of
 * observations 0..ends[i] in r + 1 segments of at least *min_size
 * observations; back[r*m + i] the index into ends of the end before the last
 * segment. Cells no such segmentation reaches hold +inf and -1, as does all
 * of row 0 of back. Among equal totals the earliest end wins. Invalid
 * arguments (n, d, m, min_size or K below 1, K above m, min_size above n, bad
 * ends, a value of X not finite): nothing written, errno EINVAL. Scratch
 * O(m d) doubles beside the caller's tables; time O(m^2 (d + K)).
 * Values whose squares overflow give +inf or NaN costs. */
TAVRIK_API void Call_TrendSegmentation(const double *X, const int *n, const int *d, const int *ends, const int *m,
                                       const int *min_size, const int *K, int *back, double *cost);
/* *jump = the grid step of the ends the hosts give the trend programme by
 * default for n observations: 1 up to TAVRIK_TREND_ENDS, beyond the least
 * that keeps at most that many ends. */
TAVRIK_API void Call_DefaultJump(const int *n, int *jump);

/* ---- Noise of a signal (beyond the fixed interface) --------------------- */

/* The noise variance of a row-major n x d matrix X per observation, in the
 * units of a segmentation cost, summed over the dimensions, into *variance.
 * The segments lie between the *count change points change_points[] (first
 * observations of segments 2, 3, ...; strictly ascending in 1..n-1; may be
 * NULL when *count is 0, the signal then one segment).
 * *estimate 0: the long-run variance of the residuals around the segments,
 * sum over lags h <= L = floor(4 (n / 100)^(2/9)) of their autocovariance
 * with Bartlett weights 1 - h / (L + 1), over what that sum is for
 * independent unit noise around the same segments. *around 0: residuals in
 * the kernel's feature space around each segment's mean embedding (under
 * any kernel but the linear one, each segment's mean kernel value with an
 * observation runs over at most 2000 / segments of its observations, evenly
 * spaced); *around 1: around each segment's least-squares line in time
 * (the linear kernel only).
 * *estimate 1: the median of |phi(x_t+1) - phi(x_t)|^2 / 2 over consecutive
 * observations, times d over the median of a chi-square with d degrees of
 * freedom (the change points and *around unused but checked).
 * *kernel: 0 linear (param unused, may be NULL), 1 Gaussian (&h), 2
 * Gaussian sum (h[d]), 3 energy (&alpha); the kernel formulas above.
 * 0 for n = 1. Time O(n d L) for the linear kernel, O(n d (L + 2000)) for
 * the others; scratch O(n L) and no n x n matrix.
 * Invalid arguments (n or d below 1, estimate or around not 0 or 1, an
 * unknown kernel or a bad parameter, lines with a kernel other than the
 * linear one, bad change points, a value of X not finite): nothing written,
 * errno EINVAL. */
TAVRIK_API void Call_NoiseVariance(const double *X, const int *n, const int *d, const int *kernel,
                                   const double *param, const int *estimate, const int *around,
                                   const int *change_points, const int *count, double *variance);
/* The long-run variance of Call_NoiseVariance under the linear kernel
 * (*around 0: means, 1: lines), computed from the residuals themselves in
 * O(n d L) time and O(n d) scratch: for the lines the same value, for the
 * means the same up to rounding (summed in another order). */
TAVRIK_API void Call_LeastSquaresVariance(const double *X, const int *n, const int *d, const int *around,
                                          const int *change_points, const int *count, double *variance);

/* ---- Regimes: states that differ in shape, period or spectrum (beyond the
 * fixed interface) ------------------------------------------------------ */

/* X is row-major n x d, every value finite; the columns are standardised
 * first, so the answers do not depend on their units. */

/* *window = the dominant period of X: the lag of the highest peak of the
 * autocorrelation (summed over the columns) after its first fall below zero,
 * between 10 and min(n / 20, 1000); 10 when it has no such peak, n / 20 (at
 * least 2) when that is 10 or less. Invalid arguments (n or d below 1, a value
 * of X not finite): nothing written, errno EINVAL. Time O(n d log n), scratch
 * O(n d). */
TAVRIK_API void Call_RegimeWindow(const double *X, const int *n, const int *d, int *window);

/* Positions in the found array of Call_RegimeSegmentation. */
#define TAVRIK_REGIMES_WINDOW 0  /* observations per window */
#define TAVRIK_REGIMES_SPACING 1 /* observations between consecutive descriptions */
#define TAVRIK_REGIMES_POINTS 2  /* descriptions segmented, m */
#define TAVRIK_REGIMES_ROWS 3    /* rows of the tables written */
#define TAVRIK_REGIMES_COUNT 4   /* the number of change points chosen, k */
#define TAVRIK_REGIMES_FIELDS 5

/* Regimes of X. Each window of w observations (*window, or the dominant
 * period of Call_RegimeWindow when *window is 0), taken every max(1, w / 2)
 * observations, is described per column by its mean, its spread and the
 * logarithms log(1 + |c_k|) of its discrete Fourier coefficients c_1..c_{w/2}
 * (of the values less their mean); beyond 1000 windows consecutive ones are averaged in blocks,
 * so that at most 1000 descriptions, m, remain. Over the descriptions, each
 * column's mean and spread are standardised, and its magnitudes centred and
 * divided together by the root of their mean variance; they are then
 * segmented exactly under the Gaussian
 * kernel with the median heuristic's bandwidth (*bandwidth), at least 4
 * descriptions per segment, for every number of change points r below
 * min(*max_rows, m / 4) (at least 1) = the rows. Row r's total within-segment
 * kernel scatter C(r) goes to costs[r], its criterion L(r) + r P to
 * criterion[r], with L(r) = m log(C(r) / m) and P (*penalty) the larger of
 * 1.75 times the median of L(r - 1) - L(r) over the upper half of the first R =
 * min(16, m / 4) rows (computed whatever *max_rows is; from R = 3 on) and
 * 4 n^-0.227 log m, and its change points, each placed midway
 * between the windows on either side of it, to table[r * (*max_rows - 1) + j],
 * j < r. The number chosen, k, minimises the criterion (the fewest among
 * equal ones); change_points[0..k-1] repeats row k. found[] as the positions
 * above say. Cells beyond the rows are left untouched.
 * *threads (>= 1) as the kernel programmes' _Threads forms: the same bits on
 * any count. Invalid arguments (n, d, max_rows or threads below 1, *window
 * not 0 and outside 2..n, a value of X not finite): nothing written, errno
 * EINVAL. Time O(n d w + m^2 (d w + rows)), scratch O(n d + m d w). */
TAVRIK_API void Call_RegimeSegmentation(const double *X, const int *n, const int *d, const int *window,
                                        const int *max_rows, const int *threads, int *found, int *change_points,
                                        double *costs, double *criterion, int *table, double *penalty,
                                        double *bandwidth);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#include <list>

/* ---- Segment costs from prefix rows (C++ linkage) ---------------------- */

/* Weighted cost of observations s+1..t: (Q[t+1] - Q[s+1]) - D / (W[t+1] - W[s+1]),
 * D = |P[t+1] - P[s+1]|^2; P has n+1 prefix rows, row 0 the empty prefix. */
TAVRIK_API double cost_RestrictedDP(double *const *P, const double *Q, const double *W, int t, int s, int d);
/* As cost_RestrictedDP with the segment length t - s as its weight. */
TAVRIK_API double costSegment(double *const *P, const double *Q, int t, int s, int d);

/* ---- Binary segmentation building blocks (C++ linkage) ----------------- */

/* A candidate split: the segment [segStart, segEnd) cut before `position`,
 * changing the total cost by `delta` (smaller is better). */
class TAVRIK_API Node {
public:
    int position;
    double delta;
    int segStart;
    int segEnd;

    Node();
    Node(int position, double delta, int segStart, int segEnd);
    Node(const Node &other) = default;
    /* Compare by delta; false when either delta is NaN. */
    bool operator<(const Node &other) const;
    bool operator<=(const Node &other) const;
    /* Copies the four fields and returns a copy of this record. */
    Node operator=(const Node &other);
};

/* Exchanges all four fields of a and b. */
TAVRIK_API void Swap(Node &a, Node &b);

/* Binary min-heap of records ordered by delta, on a growable array it owns. */
class TAVRIK_API Heap {
public:
    Node *records;
    int size;
    int maxSize;

    Heap();                      /* capacity 100 */
    explicit Heap(int capacity); /* capacity max(capacity, 100) */
    ~Heap();
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;

    /* Doubles the capacity (0 grows to 1); on failure nothing changes. */
    void ReAllocate();
    void AddNode(Node record);
    /* Removes the record in slot 0; does nothing on an empty heap. */
    void RemoveHead();
};

/* Greedy binary segmentation of n weighted rows of dimension d. Borrows
 * data and weights for its whole life. */
class TAVRIK_API BinSeg_MultiDim {
public:
    Heap candidates;
    double *const *data;
    const double *weights;
    int n;
    int d;
    std::list<int> positions;
    std::list<double> deltas;

    BinSeg_MultiDim(double *const *data, const double *weights, int n, int d, int unused);
    BinSeg_MultiDim(const BinSeg_MultiDim &) = delete;
    BinSeg_MultiDim &operator=(const BinSeg_MultiDim &) = delete;

    /* Best split of [s, e); the no-split record (s, cost + 1.0) when none. */
    Node Best(int s, int e);
    /* Takes up to K splits, stopping early when no open segment remains. */
    void Initialize(int K);
};
#endif /* __cplusplus */

#endif /* TAVRIK_H */
