# Regimes: states of one recording that differ in the shape, period or
# spectrum of a repeated pattern. The library (Call_RegimeSegmentation) finds
# the window, describes and segments the windows and chooses the number, as
# for every host; this file presents its answer as detect() does.

# The found array of Call_RegimeSegmentation (TAVRIK_REGIMES_*), in order.
REGIME_FIELDS <- c("window", "spacing", "points", "rows", "count")

# The regimes of a signal, as man/regime_segmentation.Rd describes.
regime_segmentation <- function(signal, window = NULL, max_regimes = 16L,
                                n_jobs = NULL) {
  regimes_of(as_signal(signal), window, max_regimes, n_jobs)
}

# The regimes of a signal from as_signal() (detect() fills its missing values first).
regimes_of <- function(s, window = NULL, max_regimes = 16L, n_jobs = NULL) {
  n <- nrow(s$x)
  d <- ncol(s$x)
  window <- if (is.null(window)) 0L else
    as_whole(window, "window", 2L, n, paste0(" (the signal has ", counted(n, "observation"), ")"))
  rows <- as_whole(max_regimes, "max_regimes", 1L, 32768L, "")
  threads <- as_jobs(n_jobs, 1L)
  width <- max(rows - 1L, 1L)
  out <- .C(C_regime_segmentation, row_major(s$x), n, d, window, rows, threads,
            found = integer(length(REGIME_FIELDS)), change_points = integer(width),
            costs = rep(NaN, rows), criterion = rep(NaN, rows),
            table = integer(rows * width), penalty = NaN, bandwidth = NaN, NAOK = TRUE)
  found <- stats::setNames(out$found, REGIME_FIELDS)
  held <- seq_len(found[["rows"]])
  point_table <- table_matrix(out$table[seq_len(length(held) * width)], length(held), width) + 1L
  point_table[col(point_table) >= row(point_table)] <- NA_integer_
  k <- found[["count"]]
  points <- out$change_points[seq_len(k)] + 1L
  choice <- list(n_change_points = k, n_segments = k + 1L, change_points = points,
                 times = if (!is.null(s$times)) s$times[points],
                 representation = "regimes", method = "regimes", penalty = out$penalty,
                 criterion = out$criterion[held])
  new_segmentation("regimes", s, costs = out$costs[held], complete = length(held) < rows,
                   params = list(window = found[["window"]], spacing = found[["spacing"]],
                                 points = found[["points"]], bandwidth = out$bandwidth),
                   kind = "detect", point_table = point_table, selection = choice)
}
