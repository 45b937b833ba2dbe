# The two methods under the weighted least-squares cost: greedy binary
# segmentation and the dynamic programme over candidate segment ends.

# Prefix sums of the weighted signal (weights NULL: all ones), in plain
# double precision: S (n x d, column-major) the running sums, Q and W
# (n + 1, first the empty prefix) those of the weighted squared norms and of
# the weights.
prefix_sums <- function(x, weights) {
  sums <- .Call(C_prefix_sums, x, weights)
  names(sums) <- c("S", "Q", "W")
  sums
}

binary_segmentation <- function(signal, n_change_points = NULL, weights = NULL, n_splits = NULL) {
  if (uses_old_name(n_change_points, "n_change_points", n_splits, "n_splits"))
    n_change_points <- n_splits
  s <- as_signal(signal)
  n <- nrow(s$x)
  d <- ncol(s$x)
  splits <- as_whole(n_change_points, "n_change_points", 0L, n - 1L,
                     places_to_cut(n))
  w <- as_weights(weights, n)
  if (!is.null(weights)) check_values(s$x, "signal times weights", squares = TRUE, weights = w)
  out <- .C(C_binseg, s$values, w, splits, n, d, positions = rep(-1L, splits),
            deltas = rep(NaN, splits), NAOK = TRUE)
  # The cost before any split, Q - |S|^2 / W, then the changes the splits made.
  costs <- .Call(C_split_costs, s$x, w, out$deltas)
  new_segmentation("binseg", s, costs = costs, complete = splits == n - 1L, params = list(),
                   positions = out$positions + 1L, deltas = out$deltas)
}

# Strictly increasing whole positions in 1..n ending at n, as integers;
# checked in one compiled pass (check_candidates), the first fault named.
as_candidates <- function(candidates, n) {
  if (!is.numeric(candidates) || !length(candidates) || sum(dim(candidates) > 1L) > 1L)
    fail("candidates must be a non-empty numeric vector of positions")
  found <- .Call(C_check_candidates, candidates, n)
  at <- found[2L]
  switch(found[1L] + 1L,
         return(as.integer(candidates)),
         fail("candidates holds ", non_finite_name(candidates[at]), " at position ", at,
              "; positions must be finite"),
         fail("candidates must be whole numbers (observation numbers), got ", candidates[at],
              " at position ", at),
         fail("candidates[", at, "] = ", candidates[at], " is out of range 1..", n),
         fail("candidates must be strictly increasing: candidates[", at, "] = ",
              candidates[at], " follows ", candidates[at - 1L]),
         fail("candidates must end at the last observation, ", n, "; the last is ",
              candidates[at]))
}

restricted_segmentation <- function(signal, candidates, max_segments = NULL, weights = NULL,
                                    max_change_points = NULL) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  d <- ncol(s$x)
  candidates <- as_candidates(candidates, n)
  m <- length(candidates)
  segments <- as_segments(max_change_points, max_segments, m,
                          paste0(" (candidates holds ", counted(m, "segment end"), ")"))
  w <- if (!is.null(weights)) as_weights(weights, n)
  if (!is.null(weights)) check_values(s$x, "signal times weights", squares = TRUE, weights = w)
  check_cells(segments, m, "max_change_points")
  sums <- prefix_sums(s$x, w)
  out <- .C(C_restricted, sums$S, sums$Q, sums$W, n, d, candidates - 1L, m, segments,
            back = rep(-1L, segments * m), cost = rep(NaN, segments * m), NAOK = TRUE)
  cost_table <- table_matrix(out$cost, segments, m)
  new_segmentation("restricted", s, costs = cost_table[, m], complete = segments == m,
                   params = list(), candidates = candidates, cost_table = cost_table,
                   back_table = back_table(out$back, segments, m))
}
