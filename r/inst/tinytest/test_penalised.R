# The penalised searches against plain optimal partitioning, against the
# tables they replace, and their results' R side.

# Least cost + pen x (number of change points) over segments ending at
# `ends` (1-based, the last n) of at least min_size observations, by the
# textbook programme; the change points found and the cost without penalties.
reference_penalised <- function(n, pen, cost, ends = seq_len(n), min_size = 1L) {
  previous <- c(0L, ends)
  best <- c(0, rep(Inf, length(ends)))
  from <- rep(NA_integer_, length(ends))
  for (j in seq_along(ends)) for (i in seq_len(j)) {
    if (ends[j] - previous[i] < min_size || !is.finite(best[i])) next
    value <- best[i] + cost(previous[i] + 1L, ends[j]) + pen
    if (value < best[j + 1L]) { best[j + 1L] <- value; from[j] <- i }
  }
  points <- integer(0)
  j <- length(ends)
  while (from[j] > 1L) { j <- from[j] - 1L; points <- c(previous[j + 1L] + 1L, points) }
  list(points = points, cost = best[length(best)] - pen * (length(points) + 1L))
}
squares_about_mean <- function(x, w) function(s, t) {
  rows <- x[s:t, , drop = FALSE]
  ws <- w[s:t]
  sum(ws * rowSums(rows^2)) - sum(colSums(rows * ws)^2) / sum(ws)
}
squares_about_line <- function(x) function(s, t) {
  if (t - s < 2L) return(0)
  sum(lm.fit(cbind(1, s:t), x[s:t, , drop = FALSE])$residuals^2)
}

set.seed(20261224)
for (case in 1:10) {
  n <- sample(25:60, 1L)
  d <- sample(1:3, 1L)
  x <- matrix(rnorm(n * d), n) + rep(rnorm(4, sd = 3), c(8, 7, 10, n - 25))
  pen <- runif(1L, 0.5, 8)
  min_size <- sample(1:4, 1L)
  info <- paste("case", case)

  kernel <- penalised_kernel(x, pen, kernel = "linear", min_size = min_size)
  reference <- reference_penalised(n, pen, squares_about_mean(x, rep(1, n)),
                                   min_size = min_size)
  expect_identical(change_points(kernel), reference$points, info = info)
  expect_equal(kernel$costs[[length(kernel$costs)]], reference$cost, tolerance = 1e-9,
               info = info)
  expect_equal(kernel$penalised_cost, reference$cost + pen * length(reference$points),
               tolerance = 1e-9, info = info)
  # The tables' answer: the least costs[k + 1] + pen x k, the fewest k among equals.
  tables <- kernel_segmentation(x, max_change_points = (n %/% min_size) - 1, kernel = "linear", min_size = min_size)
  k <- which.min(tables$costs + pen * (seq_along(tables$costs) - 1L)) - 1L
  expect_identical(change_points(kernel), change_points(tables, k), info = info)

  ends <- sort(c(sample(seq_len(n - 1L), sample(4:12, 1L)), n))
  w <- runif(n, 0.3, 3)
  restricted <- penalised_restricted(x, ends, pen, weights = w)
  reference <- reference_penalised(n, pen, squares_about_mean(x, w), ends)
  expect_identical(change_points(restricted), reference$points, info = info)
  expect_equal(restricted$costs[[length(restricted$costs)]], reference$cost, tolerance = 1e-9,
               info = info)

  jump <- sample(1:3, 1L)
  trend <- penalised_trend(x, pen, min_size = max(min_size, 2L), jump = jump)
  grid <- tavrik:::ends_on_grid(n, jump, max(min_size, 2L)) + 1L
  reference <- reference_penalised(n, pen, squares_about_line(x), grid, max(min_size, 2L))
  expect_identical(change_points(trend), reference$points, info = info)
  expect_equal(trend$costs[[length(trend$costs)]], reference$cost, tolerance = 1e-9, info = info)
}

# The trend's grid: change points on multiples of jump, min_size from either end.
expect_identical(tavrik:::ends_on_grid(20L, 5L, 3L), c(4L, 9L, 14L, 19L))
expect_identical(tavrik:::ends_on_grid(20L, 5L, 6L), c(9L, 19L))
expect_identical(tavrik:::ends_on_grid(4L, 5L, 1L), 3L)
expect_identical(penalised_trend(rnorm(4500), 10)$params$jump, 3L)
expect_identical(penalised_trend(rnorm(200), 10)$params$jump, 1L)

# The R side: one number of change points, times, print, summary, plot.
steps <- c(rep(0, 20), rep(5, 20), rep(1, 20)) + rep(c(0.1, -0.1), 30)
dated <- data.frame(when = as.Date("2024-03-01") + 0:59, value = steps)
result <- penalised_kernel(dated, 5, kernel = "linear")
expect_inherits(result, "tavrik_penalised")
expect_identical(change_points(result), c(21L, 41L))
expect_identical(change_points(result, 2), c(21L, 41L))
expect_error(change_points(result, 1), "holds only the segmentation with 2 change points")
expect_identical(change_times(result, 2), as.Date("2024-03-01") + c(20, 40))
expect_identical(segment_table(result, 2)$start, c(1L, 21L, 41L))
expect_stdout(print(result), "Penalised kernel segmentation \\(kernel linear")
expect_stdout(print(result), "change points with 2: 21 41")
expect_identical(summary(result)$table$k, 2L)
expect_stdout(print(summary(penalised_restricted(steps, seq(5, 60, 5), 5))), "21 41")
grDevices::pdf(NULL)
expect_identical(plot(result), segment_table(result, 2))
grDevices::dev.off()
expect_identical(change_points(penalised_kernel(steps, 1e6, kernel = "linear")), integer(0))

# Nothing the caller passed changes.
signal <- steps
weights <- rep(2, 60)
invisible(penalised_restricted(signal, 1:60, 1, weights = weights))
expect_identical(list(signal, weights), list(steps, rep(2, 60)))

errors <- list(
  alist(penalised_kernel(steps, -1), "pen must be finite and not negative, got -1"),
  alist(penalised_kernel(steps, NA_real_), "pen must be finite"),
  alist(penalised_kernel(steps, "a"), "pen must be one number"),
  alist(penalised_kernel(steps, c(1, 2)), "pen must be one number"),
  alist(penalised_kernel(replace(steps, 12, NaN), 1), "signal holds NaN at position 12"),
  alist(penalised_kernel(steps, 1, min_size = 0), "min_size must be at least 1"),
  alist(penalised_kernel(steps, 1, kernel = "energy", alpha = 3), "alpha must lie in"),
  alist(penalised_restricted(steps, c(10, 60, 30), 1), "strictly increasing"),
  alist(penalised_restricted(steps, 1:60, 1, weights = replace(rep(1, 60), 3, -1)),
        "weights must be positive, got -1 at position 3"),
  alist(penalised_trend(steps, 1, jump = 0), "jump must be at least 1"),
  alist(penalised_trend(steps, 1, jump = 1.5), "jump must be a whole number"),
  alist(penalised_trend(steps, 1, min_size = 61), "min_size must be at most 60")
)
for (case in errors) expect_error(eval(case[[1L]]), case[[2L]], info = case[[2L]])
