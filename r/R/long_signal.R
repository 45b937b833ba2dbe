# Least-squares segmentation of long signals by the library's candidate
# route, near-linear in the length: greedy binary segmentation proposes up
# to `candidates` cuts, the exact programme over them finds the best
# segmentation for every number of change points, and each change point is
# then moved to its best place within `radius` observations, its neighbours
# held, until none moves. Exact whenever the true change points are among
# the cuts or within `radius` of one.

# The library's codes of the two segment costs: a mean, or a line in time.
LONG_SIGNAL_MODELS <- c(levels = 0L, trends = 1L)

candidate_segmentation <- function(signal, n_change_points, representation = "levels",
                                   min_size = 5, candidates = NULL, radius = NULL) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  if (!is.character(representation) || length(representation) != 1L ||
      !representation %in% names(LONG_SIGNAL_MODELS))
    fail('representation must be "levels" or "trends", got ', describe(representation))
  min_size <- as_whole(min_size, "min_size", 1L, n,
                       paste0(" (the signal has ", counted(n, "observation"), ")"))
  rows <- as_whole(n_change_points, "n_change_points", 0L, n - 1L,
                   places_to_cut(n)) + 1L
  # NULL: the library's defaults.
  if (is.null(candidates)) candidates <- declared()$constants[["long_candidates"]]
  if (is.null(radius)) radius <- declared()$constants[["long_radius"]]
  candidates <- as_whole(candidates, "candidates", 0L, .Machine$integer.max,
                         " (R's largest integer)")
  radius <- as_whole(radius, "radius", 0L, .Machine$integer.max, " (R's largest integer)")
  width <- max(rows - 1L, 1L)
  check_cells(rows, width, "n_change_points")
  out <- .C(C_candidate_segmentation, signal_row_major(s), n, ncol(s$x),
            LONG_SIGNAL_MODELS[[representation]], min_size, candidates, radius, rows,
            points = integer(rows * width), costs = rep(NaN, rows), found = -1L, NAOK = TRUE)
  if (out$found < 1L) fail("the library refused the arguments of candidate_segmentation")
  kept <- seq_len(out$found)
  point_table <- table_matrix(out$points, rows, width)[kept, , drop = FALSE] + 1L
  point_table[col(point_table) >= row(point_table)] <- NA_integer_
  new_segmentation("long_signal", s, costs = out$costs[kept], complete = out$found < rows,
                   params = list(representation = representation, min_size = min_size,
                                 candidates = candidates, radius = radius),
                   point_table = point_table)
}
