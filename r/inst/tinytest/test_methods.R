# The methods against plain R references on seeded random signals.

# Least squares of a piecewise-constant mean by the textbook programme:
# best[k, t] = least cost of observations 1..t in k segments, segments ending
# only at `ends`, each at least min_size long.
reference_least_squares <- function(x, K, ends = seq_len(nrow(x)), min_size = 1L) {
  x <- as.matrix(x)
  n <- nrow(x)
  cost <- function(s, t) sum(scale(x[s:t, , drop = FALSE], scale = FALSE)^2)
  best <- matrix(Inf, K, n)
  from <- matrix(NA_integer_, K, n)
  for (t in ends) if (t >= min_size) best[1L, t] <- cost(1L, t)
  for (k in seq_len(K)[-1L]) for (t in ends) for (s in ends[ends < t]) {
    if (t - s < min_size || !is.finite(best[k - 1L, s])) next
    value <- best[k - 1L, s] + cost(s + 1L, t)
    if (value < best[k, t]) { best[k, t] <- value; from[k, t] <- s }
  }
  points <- function(k) {
    found <- integer(0)
    t <- n
    while (k > 1L) { t <- from[k, t]; found <- c(t + 1L, found); k <- k - 1L }
    found
  }
  list(costs = best[, n], points = lapply(seq_len(K), points))
}

set.seed(20261223)
for (case in 1:12) {
  n <- sample(12:30, 1L)
  d <- sample(1:3, 1L)
  x <- matrix(rnorm(n * d, sd = sample(c(0.1, 1, 10), 1L)), n) + rep(rnorm(3, sd = 3),
                                                                       c(4, 4, n - 8))
  min_size <- sample(1:3, 1L)
  K <- min(4L, n %/% min_size)
  reference <- reference_least_squares(x, K, min_size = min_size)
  kernel <- kernel_segmentation(x, max_change_points = K - 1, kernel = "linear", min_size = min_size)
  expect_equal(unname(kernel$costs), reference$costs, tolerance = 1e-9,
               info = paste("linear kernel case", case))
  for (k in seq_len(K)) expect_identical(change_points(kernel, k - 1L), reference$points[[k]],
                                         info = paste("linear kernel case", case, "k", k - 1L))

  ends <- sort(c(sample(seq_len(n - 1L), sample(3:8, 1L)), n))
  K <- min(4L, length(ends))
  reference <- reference_least_squares(x, K, ends)
  restricted <- restricted_segmentation(x, ends, max_change_points = K - 1)
  expect_equal(unname(restricted$costs), reference$costs, tolerance = 1e-9,
               info = paste("restricted case", case))
  for (k in seq_len(K)) expect_identical(change_points(restricted, k - 1L),
                                         reference$points[[k]],
                                         info = paste("restricted case", case, "k", k - 1L))
}

# The restricted programme's prefix sums against plain double running sums
# (Reduce, not cumsum, which accumulates in extended precision), a -0 first.
plain_sums <- function(x) Reduce(`+`, x, accumulate = TRUE)
for (case in 1:6) {
  n <- sample(c(1L, 2L, 9L, 300L), 1L)
  d <- 1L + case %% 3L
  x <- matrix(rnorm(n * d, sd = 10), n, d)
  x[1L, 1L] <- -0
  w <- if (case > 3L) runif(n, 0.5, 2)
  unit <- if (is.null(w)) rep(1, n) else w
  sums <- tavrik:::prefix_sums(x, w)
  row_squares <- vapply(seq_len(n), function(t) tavrik:::sum_doubles(x[t, ]^2), 0)
  expect_identical(sums$S, as.vector(apply(x * unit, 2L, plain_sums)), info = paste("S", case))
  expect_identical(sums$Q, c(0, plain_sums(unit * row_squares)), info = paste("Q", case))
  expect_identical(sums$W, c(0, plain_sums(unit)), info = paste("W", case))
  expect_identical(1 / sums$S[1L], -Inf, info = paste("-0 kept", case))
}

# Greedy binary segmentation: each split where the weighted cost falls most.
reference_binseg <- function(x, splits, w) {
  cost <- function(s, e) {
    rows <- x[s:e, , drop = FALSE]
    ws <- w[s:e]
    sum(ws * rowSums(rows^2)) - sum(colSums(rows * ws)^2) / sum(ws)
  }
  bounds <- c(0L, nrow(x))
  taken <- integer(0)
  for (i in seq_len(splits)) {
    best <- c(gain = 0, at = NA)
    for (j in seq_len(length(bounds) - 1L)) {
      s <- bounds[j] + 1L
      e <- bounds[j + 1L]
      if (e <= s) next
      whole <- cost(s, e)
      for (c in (s + 1L):e) {
        gain <- whole - cost(s, c - 1L) - cost(c, e)
        if (gain > best[["gain"]]) best <- c(gain = gain, at = c)
      }
    }
    taken <- c(taken, best[["at"]])
    bounds <- sort(c(bounds, best[["at"]] - 1L))
  }
  taken
}
for (case in 1:8) {
  n <- sample(15:40, 1L)
  x <- cbind(rnorm(n) + rep(c(0, 3, -2), c(5, 5, n - 10)), rnorm(n))
  w <- if (case %% 2L) runif(n, 0.5, 2) else rep(1, n)
  result <- binary_segmentation(x, 4, weights = if (case %% 2L) w)
  expect_identical(result$positions, as.integer(reference_binseg(x, 4, w)),
                   info = paste("binseg case", case))
  expect_equal(unname(diff(result$costs)), result$deltas)
}

# Block sums against the double loop; every kernel against its formula.
x <- rnorm(9)
sums <- as.matrix(gaussian_block_sums(x, 0.7))
for (i in 1:8) for (j in i:8) {
  block <- x[i:j]
  expect_equal(sums[i, j], sum(exp(-outer(block, block, "-")^2 / 0.7)), tolerance = 1e-12)
}
expect_true(all(is.na(sums[lower.tri(sums)])))
expect_equal(kernel_value(c(1, 2), c(3, 5), "linear"), 13)
expect_equal(kernel_value(c(1, 2), c(3, 5), "gaussian", 13), exp(-1))
expect_equal(kernel_value(c(1, 2), c(3, 5), "gaussian_sum", c(4, 9)), 2 * exp(-1))
expect_equal(kernel_value(c(1, 2), c(3, 5), "energy", alpha = 2), 26, tolerance = 1e-12)
expect_equal(kernel_value(rbind(c(1, 2), c(0, 0)), rbind(c(3, 5), c(0, 0)), "linear"), c(13, 0))
expect_equal(kernel_block(c(1, 3), c(2, 3), 1), c(exp(-1), 1))

# The median heuristic: the median squared distance, 1 for a constant signal.
y <- cbind(rnorm(30), runif(30))
expect_equal(median_heuristic(y), median(as.vector(dist(y))^2), tolerance = 1e-12)
expect_equal(median_heuristic(y, per_dimension = TRUE),
             apply(y, 2L, function(column) median(as.vector(dist(column))^2)),
             tolerance = 1e-12)
expect_identical(median_heuristic(rep(2, 10)), 1)
expect_identical(kernel_segmentation(y, max_change_points = 2)$params$bandwidth, median_heuristic(y))

# The old names of the counts still work, warn, and keep their meaning and
# place: max_segments counts segments (one more), n_splits is n_change_points.
z <- c(rep(0, 12), rep(4, 12), rep(1, 12)) + sin(seq_len(36))
renamed <- list(
  list(quote(kernel_segmentation(z, 4, "linear", NULL, 1, 2)),
       quote(kernel_segmentation(z, max_change_points = 3, kernel = "linear", min_size = 2))),
  list(quote(restricted_segmentation(z, seq(4, 36, 4), 5, rep(c(1, 2), 18))),
       quote(restricted_segmentation(z, seq(4, 36, 4), weights = rep(c(1, 2), 18),
                                     max_change_points = 4))),
  list(quote(binary_segmentation(z, n_splits = 3)), quote(binary_segmentation(z, 3))))
for (pair in renamed) {
  expect_warning(old <- eval(pair[[1L]]), "deprecated; give", info = deparse(pair[[1L]]))
  expect_silent(new <- eval(pair[[2L]]))
  expect_identical(old$costs, new$costs, info = deparse(pair[[1L]]))
}
expect_error(kernel_segmentation(z, 3, max_change_points = 2), "give max_change_points only")
expect_error(binary_segmentation(z), "n_change_points is required")
