# The R package side by side with strucchange, and the R layer's overhead.
#   Rscript bench/r_bench.R [SIZES]     (make bench-r; SIZES default "1000 2000")
#
# 1. Least squares with a fixed number of breaks: strucchange's breakpoints()
#    (exact dynamic programming for mean shifts, h = 10, 4 breaks) against
#    kernel_segmentation(kernel = "linear", min_size = 10), which minimises
#    the same cost; the breaks must agree (strucchange reports the last
#    observation of a segment, tavrik the first of the next).
# 2. Overhead at n = 10,000: each R function against the bare call of its
#    compiled routine (the .C call of the library's entry point) on arguments
#    prepared beforehand (for detect, the options array and the outputs'
#    allocation are in the bare call too: Python allocates them alike).
# Medians of repeated runs (the overhead: of paired ratios); strucchange runs
# once per size (it takes minutes).
suppressPackageStartupMessages({
  library(tavrik)
  library(strucchange)
})
arguments <- commandArgs(trailingOnly = TRUE)
sizes <- as.integer(strsplit(if (length(arguments)) arguments[1L] else "1000 2000", " ")[[1L]])

# Timing loops of many calls (the clock ticks in milliseconds): enough
# calls of `expr` to take about `span` seconds, and the seconds of a loop.
calls_for <- function(expr, span = 0.1) {
  calls <- 1L
  while ((elapsed <- loop(expr, calls)) < span / 4) calls <- calls * 4L
  max(1L, ceiling(calls * span / max(elapsed, 1e-3)))
}
loop <- function(expr, calls) {
  system.time(for (j in seq_len(calls)) eval(expr, globalenv()))[["elapsed"]]
}
# Seconds per call of `repeats` loops, one row per expression; the loops of
# several expressions alternate, so that load on the machine falls on all
# alike.
loops <- function(..., repeats = 21L) {
  exprs <- list(...)
  calls <- calls_for(exprs[[length(exprs)]])
  matrix(vapply(seq_len(repeats), function(i) vapply(exprs, loop, 0, calls) / calls,
                double(length(exprs))), nrow = length(exprs))
}
# Their medians.
per_call <- function(...) apply(loops(...), 1L, median)

set.seed(42)
cat("Least squares, 4 breaks, minimum segment 10 observations\n")
cat(sprintf("%7s %14s %12s %10s  %s\n", "n", "strucchange s", "tavrik s", "ratio", "same breaks"))
for (n in sizes) {
  means <- rep(c(0, 2, -1, 1.5, 0.5), diff(round(c(0, 0.2, 0.35, 0.6, 0.8, 1) * n)))
  y <- means + rnorm(n)
  theirs <- NULL
  their_time <- system.time(theirs <- breakpoints(y ~ 1, h = 10, breaks = 4))[["elapsed"]]
  ours <- kernel_segmentation(y, max_change_points = 4, kernel = "linear", min_size = 10)
  our_time <- per_call(quote(kernel_segmentation(y, max_change_points = 4, kernel = "linear", min_size = 10)))
  same <- identical(as.integer(theirs$breakpoints) + 1L, change_points(ours, 4))
  cat(sprintf("%7d %14.2f %12.5f %10.0f  %s\n", n, their_time, our_time, their_time / our_time,
              same))
}

cat("\nOverhead of the R layer at n = 10,000 (median seconds per call)\n")
n <- 10000L
y <- rep(c(0, 2, -1, 1), each = n / 4) + rnorm(n)
ends <- seq(10L, n, by = 10L)
sums <- tavrik:::prefix_sums(matrix(y), rep(1, n))
every <- seq_len(n) - 1L
pen <- 2 * log(n)
# The bare call of detect: its options array with the library's defaults
# but those given, and the outputs R allocates.
detect_call <- function(method = "kernel", route = "auto") {
  options <- tavrik:::declared()$options
  values <- lapply(options, function(option) {
    if (length(option$codes)) option$codes[option$default + 1L] else option$default
  })
  values$method <- method
  values$route <- route
  values$refine <- 1L
  values$threads <- if (method == "kernel") tavrik:::available_cores() else 1L
  codes <- tavrik:::detect_codes(values)
  fields <- length(tavrik:::declared()$chosen)
  bquote(tavrik:::native("detect", y, n, 1L, .(codes), 0, 0L, c(5, 2), 1025L,
                         chosen = integer(.(fields)), penalty = NaN, change_points = integer(n),
                         costs = rep(NaN, 1025L), criterion = rep(NaN, 1025L),
                         table = integer(1025L * 1024L), parameter = double(1L),
                         outcome = -1L))
}
cases <- list(
  "kernel_segmentation (linear, 5 segments)" = list(
    layer = quote(kernel_segmentation(y, max_change_points = 4, kernel = "linear")),
    bare = quote(tavrik:::native("kernel_l2", y, n, 1L, 5L, back = rep(-1L, 5L * n),
                                 cost = rep(Inf, 5L * n), 0, diagonal = rep(NaN, n), 0L))),
  "binary_segmentation (20 splits)" = list(
    layer = quote(binary_segmentation(y, 20)),
    bare = quote(tavrik:::native("binseg", y, rep(1, n), 20L, n, 1L, positions = rep(-1L, 20L),
                                 deltas = rep(NaN, 20L)))),
  "restricted_segmentation (1,000 candidates, 5 segments)" = list(
    layer = quote(restricted_segmentation(y, ends, max_change_points = 4)),
    bare = quote(tavrik:::native("restricted", sums$S, sums$Q, sums$W, n, 1L, ends - 1L,
                                 length(ends), 5L, back = rep(-1L, 5L * length(ends)),
                                 cost = rep(NaN, 5L * length(ends))))),
  "penalised_restricted (every position, pen 2 log n)" = list(
    layer = quote(penalised_restricted(y, seq_len(n), pen)),
    bare = quote(tavrik:::native("penalised_least_squares", y, rep(1, n), n, 1L, every, n, 1L,
                                 pen, points = integer(n - 1L), count = -1L, cost = NaN,
                                 penalised = NaN))),
  "penalised_kernel (linear, pen 2 log n)" = list(
    layer = quote(penalised_kernel(y, pen, kernel = "linear")),
    bare = quote(tavrik:::native("penalised_kernel", y, n, 1L, 0L, 0, every, n, 1L, pen,
                                 points = integer(n - 1L), count = -1L, cost = NaN,
                                 penalised = NaN))),
  "detect (defaults: the long route)" = list(
    layer = quote(detect(y)),
    bare = detect_call(route = "auto")),
  "detect (binary segmentation, exact route)" = list(
    layer = quote(detect(y, method = "binseg")),
    bare = detect_call(method = "binseg")))
# The overhead is the median of the ratios of loops run one after the other,
# which the machine's load changes less than it changes the medians apart.
cat(sprintf("%-56s %12s %12s %9s\n", "function", "R layer", "bare call", "overhead"))
for (name in names(cases)) {
  times <- loops(cases[[name]]$layer, cases[[name]]$bare, repeats = 41L)
  cat(sprintf("%-56s %12.6f %12.6f %8.1f%%\n", name, median(times[1L, ]), median(times[2L, ]),
              100 * (median(times[1L, ] / times[2L, ]) - 1)))
}
