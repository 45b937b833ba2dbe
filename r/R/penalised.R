# Penalised segmentation: the one segmentation that minimises its total cost
# + pen x (number of change points), found by the library's pruned search
# without tables (exact up to rounding; among equal ones the fewest, then the
# earliest change points). A result holds that segmentation only.

as_penalty <- function(pen) {
  if (!is.numeric(pen) || length(pen) != 1L)
    fail("pen must be one number, got ", describe(pen))
  if (!is.finite(pen) || pen < 0) fail("pen must be finite and not negative, got ", pen)
  as.double(pen)
}

# Runs the penalised routine `routine` on the signal `s` (from as_signal()).
# `ends` are 0-based segment ends, NULL for every position (the routines
# then take none). search(x, n, d, ends, m, points) makes the routine's .C
# call on the row-major signal x, n x d, and its m ends, with `points` to
# fill; the routine's last outputs are points, count, cost and penalised.
penalised_search <- function(routine, s, ends, search) {
  n <- nrow(s$x)
  m <- if (is.null(ends)) n else length(ends)
  if (m == n) ends <- 0L  # a placeholder: every position
  out <- search(signal_row_major(s), n, ncol(s$x), ends, m, integer(max(m - 1L, 1L)))
  if (out$count < 0L) fail("the library refused the arguments of ", routine)
  list(points = out$points[seq_len(out$count)] + 1L, cost = out$cost,
       penalised = out$penalised)
}

new_penalised <- function(method, s, found, pen, params) {
  k <- length(found$points)
  new_segmentation(method, s, costs = c(rep(NaN, k), found$cost), complete = FALSE,
                   params = params, kind = "penalised", held = k, penalty = pen,
                   points = found$points, penalised_cost = found$penalised)
}

penalised_kernel <- function(signal, pen, kernel = "gaussian", bandwidth = NULL, alpha = 1,
                             min_size = 1) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  pen <- as_penalty(pen)
  min_size <- as_whole(min_size, "min_size", 1L, n,
                       paste0(" (the signal has ", counted(n, "observation"), ")"))
  entry <- kernel_entry(kernel)
  parameter <- kernel_parameter(kernel, s$x, bandwidth, alpha)
  found <- penalised_search("penalised_kernel", s, NULL, function(x, n, d, ends, m, points)
    .C(C_penalised_kernel, x, n, d, entry$code, parameter, ends, m, min_size, pen, points = points,
       count = -1L, cost = NaN, penalised = NaN, NAOK = TRUE))
  params <- list(kernel = kernel, min_size = min_size)
  if (!is.null(entry$parameter)) params[[entry$parameter]] <- parameter
  new_penalised("kernel", s, found, pen, params)
}

penalised_restricted <- function(signal, candidates, pen, weights = NULL) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  candidates <- as_candidates(candidates, n)
  pen <- as_penalty(pen)
  w <- as_weights(weights, n)
  if (!is.null(weights)) check_values(s$x, "signal times weights", squares = TRUE, weights = w)
  # Checked candidates as many as the observations are every position.
  ends <- if (length(candidates) < n) candidates - 1L
  found <- penalised_search("penalised_least_squares", s, ends, function(x, n, d, ends, m, points)
    .C(C_penalised_least_squares, x, w, n, d, ends, m, 1L, pen, points = points, count = -1L,
       cost = NaN, penalised = NaN, NAOK = TRUE))
  new_penalised("restricted", s, found, pen, list())
}

# Change points on the multiples of `jump` that leave min_size observations
# on either side; as 0-based segment ends, with the last observation.
ends_on_grid <- function(n, jump, min_size) {
  points <- if (jump < n) seq(jump, n - 1L, by = jump) else integer(0)
  points <- points[points >= min_size & points <= n - min_size]
  as.integer(c(points - 1L, n - 1L))
}

penalised_trend <- function(signal, pen, min_size = 3, jump = NULL) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  pen <- as_penalty(pen)
  min_size <- as_whole(min_size, "min_size", 1L, n,
                       paste0(" (the signal has ", counted(n, "observation"), ")"))
  # The library's default grid: every end up to a number of them, beyond which
  # the search's time, growing with their square, would tell.
  jump <- if (is.null(jump)) .C(C_default_jump, n, jump = 0L)$jump
          else as_whole(jump, "jump", 1L, .Machine$integer.max, " (R's largest integer)")
  ends <- if (jump > 1L) ends_on_grid(n, jump, min_size)
  found <- penalised_search("penalised_trend", s, ends, function(x, n, d, ends, m, points)
    .C(C_penalised_trend, x, n, d, ends, m, min_size, pen, points = points, count = -1L,
       cost = NaN, penalised = NaN, NAOK = TRUE))
  new_penalised("trend", s, found, pen, list(min_size = min_size, jump = jump))
}
