# Results of the segmentation methods. Every result is a list of class
# c("tavrik_<kind>", "tavrik_segmentation"), the kind its method's or
# "penalised": `costs[k + 1]` is the least total cost found with k change
# points, `held` the numbers k it knows, and change_points(result, k) lists
# them, 1-based (the first observation of each new segment). The signal
# travels along, for plots and fitted means.

METHOD_TITLES <- c(kernel = "Kernel segmentation", binseg = "Binary segmentation",
                   restricted = "Segmentation over candidate ends",
                   trend = "Trend segmentation", long_signal = "Long-signal segmentation",
                   regimes = "Regime segmentation")

new_segmentation <- function(method, signal, costs, complete, params, ..., kind = method,
                             held = seq_along(costs) - 1L) {
  names(costs) <- seq_along(costs) - 1L
  result <- c(list(method = method, n_samples = nrow(signal$x), costs = costs,
                   max_change_points = length(costs) - 1L, held = held, complete = complete,
                   params = params, signal = signal$x, times = signal$times,
                   time_name = signal$time_name, columns = signal$columns,
                   label = signal$label), list(...))
  class(result) <- c(paste0("tavrik_", kind), "tavrik_segmentation")
  result
}

title_of <- function(result) {
  title <- METHOD_TITLES[[result$method]]
  if (inherits(result, "tavrik_penalised"))
    title <- paste0("Penalised ", tolower(substr(title, 1L, 1L)), substring(title, 2L))
  paste0(title, describe_params(result$params))
}

checked_k <- function(result, k) {
  as_whole(k, "k", 0L, result$max_change_points,
           " (the largest number of change points this result holds)")
}

change_points <- function(result, k) UseMethod("change_points")

change_points.tavrik_kernel <- function(result, k) {
  k <- checked_k(result, k)
  points <- integer(k)
  end <- result$n_samples
  for (row in seq_len(k)) {
    points[row] <- result$back_table[k - row + 2L, end]
    end <- points[row] - 1L
  }
  rev(points)
}

change_points.tavrik_binseg <- function(result, k) {
  sort(result$positions[seq_len(checked_k(result, k))])
}

change_points.tavrik_penalised <- function(result, k = result$max_change_points) {
  k <- checked_k(result, k)
  if (k != result$max_change_points)
    fail("this result holds only the segmentation with ",
         counted(result$max_change_points, "change point"), " chosen by penalty ",
         result$penalty, "; run the method for ", k)
  result$points
}

# Row k + 1 of a point table holds the k change points of its segmentation with k.
point_row <- function(result, k) {
  k <- checked_k(result, k)
  result$point_table[k + 1L, seq_len(k)]
}

change_points.tavrik_long_signal <- function(result, k) point_row(result, k)

change_points.tavrik_restricted <- function(result, k) {
  k <- checked_k(result, k)
  points <- integer(k)
  column <- length(result$candidates)
  for (row in seq_len(k)) {
    column <- result$back_table[k - row + 2L, column]
    points[row] <- result$candidates[column] + 1L
  }
  rev(points)
}

# The number of change points a result reports by default: the one it chose
# (detect, a penalised search), or the most it holds.
shown_k <- function(result) {
  if (inherits(result, "tavrik_detect")) result$selection$n_change_points
  else result$max_change_points
}

# The times of the change points, where the signal had a time axis.
change_times <- function(result, k = NULL) {
  if (!inherits(result, "tavrik_segmentation"))
    fail("result must be a tavrik segmentation, got ", class(result)[1L])
  if (is.null(k)) k <- shown_k(result)
  if (is.null(result$times))
    fail("the signal had no time axis (a Date or POSIXct column, or a ts); ",
         "use change_points()")
  result$times[change_points(result, k)]
}

# One row per segment of the segmentation with k change points: its first
# and last observation, length, times where known, and each column's mean.
segment_table <- function(result, k = NULL) {
  if (!inherits(result, "tavrik_segmentation"))
    fail("result must be a tavrik segmentation, got ", class(result)[1L])
  if (is.null(k)) k <- shown_k(result)
  bounds <- segment_bounds(result, k)
  starts <- bounds$starts
  ends <- bounds$ends
  table <- data.frame(start = starts, end = ends, length = ends - starts + 1L)
  if (!is.null(result$times)) {
    table$start_time <- result$times[starts]
    table$end_time <- result$times[ends]
  }
  means <- t(vapply(seq_along(starts), function(i)
    colMeans(result$signal[starts[i]:ends[i], , drop = FALSE]), double(ncol(result$signal))))
  if (ncol(result$signal) == 1L) means <- t(means)
  colnames(means) <- paste0("mean_", result$columns)
  cbind(table, as.data.frame(means))
}

describe_params <- function(params) {
  if (!length(params)) return("")
  shown <- vapply(params, function(value)
    if (is.character(value)) value else paste(format(value, digits = 4L), collapse = " "), "")
  paste0(" (", paste(names(params), shown, sep = " ", collapse = ", "), ")")
}

print.tavrik_segmentation <- function(x, ...) {
  k <- x$max_change_points
  cat(title_of(x), "\n", sep = "")
  cat("  ", counted(x$n_samples, "observation"), " of ", counted(ncol(x$signal), "column"),
      "; costs for 0..", k, " change points",
      if (x$complete) " (every number the signal allows)", "\n", sep = "")
  cat("  change points with ", k, ": ", paste(change_points(x, k), collapse = " "), "\n",
      sep = "")
  invisible(x)
}

print.tavrik_penalised <- function(x, ...) {
  k <- x$max_change_points
  cat(title_of(x), "\n", sep = "")
  cat("  ", counted(x$n_samples, "observation"), " of ", counted(ncol(x$signal), "column"),
      "; penalty ", format(x$penalty), " per change point\n",
      sep = "")
  cat("  change points with ", k, ": ", paste(change_points(x, k), collapse = " "), "\n",
      "  cost ", format(x$costs[[k + 1L]]), ", penalised cost ", format(x$penalised_cost), "\n",
      sep = "")
  invisible(x)
}

summary.tavrik_segmentation <- function(object, ...) {
  ks <- object$held
  table <- data.frame(
    k = ks, cost = unname(object$costs[ks + 1L]),
    change_points = vapply(ks, function(k) paste(change_points(object, k), collapse = " "), ""))
  structure(list(title = title_of(object), n_samples = object$n_samples, table = table),
            class = "summary.tavrik_segmentation")
}

print.summary.tavrik_segmentation <- function(x, ...) {
  cat(x$title, " of ", counted(x$n_samples, "observation"), "\n", sep = "")
  print(x$table, row.names = FALSE, right = FALSE)
  invisible(x)
}

# Whether a result's segments are fitted by lines in time rather than means.
fits_lines <- function(result) {
  result$method == "trend" || identical(result$params$representation, "trends")
}

# The first and last observation of each segment with k change points (NULL:
# the number the result reports).
segment_bounds <- function(result, k) {
  if (is.null(k)) k <- shown_k(result)
  starts <- c(1L, change_points(result, k))
  list(starts = starts, ends = c(starts[-1L] - 1L, result$n_samples))
}

coef.tavrik_segmentation <- function(object, k = NULL, ...) {
  bounds <- segment_bounds(object, k)
  lines <- fits_lines(object)
  rows <- lapply(seq_along(bounds$starts), function(i) {
    at <- bounds$starts[i]:bounds$ends[i]
    y <- object$signal[at, , drop = FALSE]
    if (!lines) return(colMeans(y))
    if (length(at) == 1L) return(as.vector(rbind(y[1L, ], 0)))
    as.vector(stats::lm.fit(cbind(1, at), y)$coefficients)
  })
  table <- do.call(rbind, rows)
  colnames(table) <- if (lines) paste0(c("intercept_", "slope_"), rep(object$columns, each = 2L))
                     else paste0("mean_", object$columns)
  rownames(table) <- seq_len(nrow(table))
  table
}

fitted.tavrik_segmentation <- function(object, k = NULL, ...) {
  bounds <- segment_bounds(object, k)
  table <- coef(object, k)
  d <- ncol(object$signal)
  fit <- matrix(0, object$n_samples, d, dimnames = list(NULL, object$columns))
  for (i in seq_along(bounds$starts)) {
    at <- bounds$starts[i]:bounds$ends[i]
    fit[at, ] <- if (!fits_lines(object)) rep(table[i, ], each = length(at))
                 else outer(rep(1, length(at)), table[i, c(TRUE, FALSE)]) +
                   outer(at, table[i, c(FALSE, TRUE)])
  }
  if (d == 1L) fit[, 1L] else fit
}

residuals.tavrik_segmentation <- function(object, k = NULL, ...) {
  signal <- object$signal
  colnames(signal) <- object$columns
  if (ncol(signal) == 1L) signal[, 1L] - fitted(object, k) else signal - fitted(object, k)
}

# The data, one panel per column, with the segment boundaries and each
# segment's fit: its mean, or for the trend methods its line in time.
plot.tavrik_segmentation <- function(x, k = x$max_change_points, xlab = NULL, ylab = NULL,
                                     ...) {
  bounds <- segment_bounds(x, k)
  fit <- as.matrix(fitted(x, k))
  at <- if (is.null(x$times)) seq_len(x$n_samples) else x$times
  columns <- ncol(x$signal)
  if (is.null(xlab))
    xlab <- if (is.null(x$times)) "observation" else if (is.null(x$time_name)) "time"
            else x$time_name
  if (is.null(ylab)) ylab <- if (is.null(x$label)) x$columns else x$label
  ylab <- rep_len(as.character(ylab), columns)
  old <- par(mfrow = c(columns, 1L), mar = c(2, 4, 1, 1), oma = c(2, 0, 0, 0))
  on.exit(par(old))
  for (j in seq_len(columns)) {
    plot(at, x$signal[, j], type = "l", col = "grey40", xlab = "", ylab = ylab[j], ...)
    if (k > 0L) abline(v = at[bounds$starts[-1L]], col = "#dd8452", lty = 2)
    segments(at[bounds$starts], fit[bounds$starts, j], at[bounds$ends], fit[bounds$ends, j],
             col = "#4c72b0", lwd = 2)
  }
  mtext(xlab, side = 1L, line = 0.5, outer = TRUE)
  invisible(segment_table(x, k))
}
