# The default pipeline: a raw signal in, its change points and their number
# out. The pipeline itself runs in the library (Call_Detect), as for every
# host, so that R and Python give the same answer; this file prepares the
# input (missing values, the checks of an unscaled signal) and presents the
# answer as a segmentation result with the choice beside it.

# Representations detect() hands to a function of their own: "regimes"
# (regime_segmentation()).
OWN_REPRESENTATIONS <- c("regimes")
DETECT_MISSING <- c("error", "interpolate")
# The default method's name where the whole pipeline is meant, as in Python and
# on the command line: the library's default method, weighed against trends.
DETECT_AUTO_METHOD <- "auto"
# Kernels the long route stands in for: it segments by least squares, which
# the Gaussian kernel's choice resembles on changes of level.
LONG_ROUTE_KERNELS <- c("gaussian", "linear")

# The names of an option's codes, code 0 first.
detect_choices <- function(option) declared()$options[[option]]$codes

# The options array of Call_Detect from a list of values by option name:
# names of codes become their codes, counts and flags stay as they are.
detect_codes <- function(values) {
  options <- declared()$options
  vapply(names(options), function(name) {
    codes <- options[[name]]$codes
    value <- values[[name]]
    if (length(codes)) match(value, codes) - 1L else as.integer(value)
  }, integer(1L), USE.NAMES = FALSE)
}

# Observations a segment needs by default: 5, down to 3 below 20 observations,
# never more than n (the library's rule, Call_DefaultMinSize).
default_min_size <- function(n) .C(C_default_min_size, n, size = 0L, NAOK = TRUE)$size

available_cores <- function() .Call(C_available_cores)

# The library's default thread count for a kernel's programme on n x d
# observations: enough work per thread between the threads' meetings, up to
# every core (KernDynProg_dD_DefaultThreads).
default_threads <- function(kernel, n, d)
  .C(C_default_threads, kernel_entry(kernel)$code, as.integer(n), as.integer(d), 0L,
     available_cores(), threads = 0L, NAOK = TRUE)$threads

# Threads for a call: a count, -1 for every core, or NULL for `default`
# (evaluated only then).
as_jobs <- function(n_jobs, default) {
  if (is.null(n_jobs)) return(default)
  if (is.numeric(n_jobs) && length(n_jobs) == 1L && identical(as.double(n_jobs), -1))
    return(available_cores())
  as_whole(n_jobs, "n_jobs", 1L, .Machine$integer.max,
           " (or -1 for every core, NULL for the default)")
}

# One finite number.
as_finite <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value))
    fail(name, " must be one finite number, got ", describe(value))
  as.double(value)
}

# Seconds since the first observation for dates, as the Python package
# interpolates them (whole microseconds, then seconds); a ts' times as they are.
time_numbers <- function(times) {
  # Months and quarters (zoo's yearmon, yearqtr) count from their first days.
  if (inherits(times, c("yearmon", "yearqtr"))) times <- zoo::as.Date(times)
  if (inherits(times, "Date")) times <- as.numeric(times) * 86400
  else if (inherits(times, "POSIXct")) times <- as.numeric(times)
  else return(as.double(times))
  microseconds <- round(times * 1e6)
  (microseconds - microseconds[1L]) / 1e6
}

# Linear interpolation of the holes of one column in time, in the order of
# numpy's interp (slope, then slope x offset + level): the ends take the
# nearest observed value.
fill_column <- function(values, time, holes) {
  known <- which(!holes)
  xp <- time[known]
  fp <- values[known]
  at <- time[holes]
  m <- length(known)
  j <- findInterval(at, xp)
  filled <- ifelse(j == 0L, fp[1L], fp[m])
  inside <- which(j > 0L & j < m)
  if (length(inside)) {
    i <- j[inside]
    x <- at[inside]
    slope <- (fp[i + 1L] - fp[i]) / (xp[i + 1L] - xp[i])
    value <- slope * (x - xp[i]) + fp[i]
    retry <- is.nan(value)
    value[retry] <- slope[retry] * (x[retry] - xp[i[retry] + 1L]) + fp[i[retry] + 1L]
    flat <- is.nan(value) & fp[i] == fp[i + 1L]
    value[flat] <- fp[i][flat]
    value[x == xp[i]] <- fp[i][x == xp[i]]
    filled[inside] <- value
  }
  values[holes] <- filled
  values
}

# The signal's values with NA and NaN handled as `missing` says; infinities
# are refused. `s` as as_signal() returns it, unchecked.
fill_missing <- function(s, missing) {
  x <- s$x
  found <- .Call(C_scan_values, x, NULL)
  if (found[1L] != 1L) return(x)
  # (row, column) of the first TRUE of a logical matrix in observation order.
  first_of <- function(cells) {
    at <- which(t(cells))[1L] - 1L
    c(at %/% ncol(x) + 1L, at %% ncol(x) + 1L)
  }
  if (any(is.infinite(x))) {
    at <- first_of(is.infinite(x))
    fail("signal holds ", x[at[1L], at[2L]], " at observation ", at[1L], ", column ",
         column_label(s$columns, at[2L]),
         "; only finite values, or missing ones (NA), can be segmented")
  }
  gaps <- is.na(x)
  if (missing == "error") {
    at <- first_of(gaps)
    fail("signal holds a missing value (", non_finite_name(x[at[1L], at[2L]]),
         ") at observation ", at[1L], ", column ", column_label(s$columns, at[2L]), " (",
         sum(gaps), " in all); pass missing = \"interpolate\" to fill them linearly in time")
  }
  time <- if (is.null(s$times)) seq_len(nrow(x)) - 1 else time_numbers(s$times)
  if (!is.double(x)) storage.mode(x) <- "double"
  for (column in seq_len(ncol(x))) {
    holes <- gaps[, column]
    if (all(holes))
      fail("column ", column_label(s$columns, column), " of signal has no observed value to ",
           "interpolate from")
    if (any(holes)) x[, column] <- fill_column(x[, column], time, holes)
  }
  x
}

# An unscaled signal: refused when its squares overflow or when a column
# varies by too little for its squares (every cost would be rounding alone).
check_unscaled <- function(x, s) {
  check_values(x, "signal", s$columns, squares = TRUE)
  check_not_too_small(x, "signal", s$columns, ", or let it be standardised (scale = TRUE)")
}

detect <- function(signal, method = "auto", kernel = "gaussian", bandwidth = NULL,
                   min_size = NULL, scale = TRUE, missing = "error", selection = "bic",
                   representation = "auto", route = "auto", n_jobs = NULL, noise = "long_run",
                   refine = NULL, c1 = NULL, c2 = NULL, calibration = "fit") {
  method <- as_choice(method, "method", c(DETECT_AUTO_METHOD, detect_choices("method")))
  if (method == DETECT_AUTO_METHOD)
    method <- detect_choices("method")[declared()$options$method$default + 1L]
  kernel_entry(kernel)
  representation <- as_choice(representation, "representation",
                              c(detect_choices("representation"), OWN_REPRESENTATIONS))
  if (representation == "regimes") {
    given <- c(method = method != "kernel", kernel = kernel != "gaussian" && kernel != "rbf",
               bandwidth = !is.null(bandwidth), min_size = !is.null(min_size),
               selection = selection != "bic", route = route != "auto",
               noise = noise != "long_run", refine = !is.null(refine), c1 = !is.null(c1),
               c2 = !is.null(c2), calibration = calibration != "fit")
    if (any(given))
      fail("representation = \"regimes\" chooses its own ", names(which(given))[1L],
           "; leave it at its default")
    missing <- as_choice(missing, "missing", DETECT_MISSING)
    s <- as_signal(signal, check = FALSE)
    s$x <- fill_missing(s, missing)
    return(regimes_of(s, n_jobs = n_jobs))
  }
  route <- as_choice(route, "route", detect_choices("route"))
  selection <- as_choice(selection, "selection", detect_choices("rule"))
  missing <- as_choice(missing, "missing", DETECT_MISSING)
  noise <- as_choice(noise, "noise", detect_choices("noise"))
  calibration <- as_choice(calibration, "calibration", detect_choices("calibration"))
  if (!is.logical(scale) || length(scale) != 1L || is.na(scale))
    fail("scale must be TRUE or FALSE, got ", describe(scale))
  # NULL, the default: the noise is measured again until the choice settles.
  refine <- if (is.null(refine)) declared()$options$refine$default else
    as_whole(refine, "refine", 0L, .Machine$integer.max, " (R's largest integer)")
  # NULL: the library's (Lebarbier's constants for the Gaussian mean model).
  constants <- declared()$constants
  shape <- c(as_finite(if (is.null(c1)) constants[["slope_c1"]] else c1, "c1"),
             as_finite(if (is.null(c2)) constants[["slope_c2"]] else c2, "c2"))
  differences <- representation == "differences"
  # Differences are segmented by least squares; only the kernel programme
  # on the levels and trends takes a bandwidth.
  takes_bandwidth <- method == "kernel" && !differences &&
    identical(KERNELS[[kernel]]$parameter, "bandwidth")
  if (!is.null(bandwidth) && !takes_bandwidth)
    fail('bandwidth is used only by method = "kernel" with kernel "gaussian" or ',
         '"gaussian_sum", and not for representation = "differences"; leave it NULL')
  fits <- differences || (method == "kernel" && kernel %in% LONG_ROUTE_KERNELS &&
                            is.null(bandwidth))
  if (route == "long" && !fits)
    fail('route = "long" segments by least squares: it takes the default method with ',
         'the gaussian or linear kernel and no bandwidth')

  s <- as_signal(signal, check = FALSE)
  x <- fill_missing(s, missing)
  if (!scale) check_unscaled(x, s)
  n <- nrow(x)
  d <- ncol(x)
  if (differences && n < 2L) fail("differences need a signal of at least 2 observations")
  widest <- as.integer(declared()$constants[["covariance_widest"]])
  if (identical(representation, "covariance") && d > widest)
    fail(paste0("representation = \"covariance\" takes at most ", widest,
                " columns; the signal has ", d))
  length <- if (differences) n - 1L else n
  if (!is.null(min_size))
    min_size <- as_whole(min_size, "min_size", 1L, length,
                         paste0(" (the signal", if (differences) "'s differences",
                                " ha", if (differences) "ve" else "s", " ",
                                counted(length, "observation"), ")"))
  parameter <- if (!is.null(bandwidth)) kernel_parameter(kernel, x, bandwidth, 1)
  used_kernel <- if (differences) "linear" else kernel
  threads <- if (method == "kernel") as_jobs(n_jobs, default_threads(used_kernel, length, d))
             else 1L
  # The most rows of the table the answer carries (the choice itself is never cut).
  rows <- min(length, as.integer(declared()$constants[["detect_rows"]]) - 1L) + 1L
  width <- rows - 1L
  codes <- detect_codes(list(method = method, scale = scale, kernel = used_kernel,
                             min_size = if (is.null(min_size)) 0L else min_size,
                             representation = representation, route = route, rule = selection,
                             noise = noise, refine = refine, threads = threads,
                             calibration = calibration))
  out <- .C(C_detect, row_major(x), n, d, codes,
            if (is.null(parameter)) 0 else parameter, as.integer(!is.null(parameter)),
            shape, rows, chosen = integer(length(declared()$chosen)), penalty = NaN,
            change_points = integer(max(length, 1L)), costs = rep(NaN, rows),
            criterion = rep(NaN, rows), table = integer(rows * width),
            parameter = double(d), models = rep(NaN, length(declared()$models)), outcome = -1L,
            NAOK = TRUE)
  if (out$outcome == 2L)
    fail("the slope heuristic needs a table of at least 4 numbers of segments, and this ",
         "signal allows fewer; pass a longer signal or a smaller min_size")
  if (out$outcome != 0L) fail("the library refused the arguments of detect")
  names(out$chosen) <- declared()$chosen
  # The differences' answer comes back for "auto" too, where a random walk fits best.
  walked <- detect_choices("representation")[out$chosen[["representation"]] + 1L] == "differences"
  if (walked) {
    s$x <- x[-1L, , drop = FALSE] - x[-n, , drop = FALSE]
    if (!is.null(s$times)) s$times <- s$times[-1L]
  } else {
    s$x <- x
  }
  presented(out, s, method, if (walked) "linear" else used_kernel, selection, rows, width)
}

# The segmentation result, of the table the choice was read from, with the
# choice as `selection`.
presented <- function(out, s, method, kernel, selection, rows, width) {
  chosen <- out$chosen
  kept <- detect_choices("representation")[chosen[["representation"]] + 1L]
  held <- seq_len(chosen[["rows"]])
  min_size <- chosen[["min_size"]]
  if (detect_choices("route")[chosen[["route"]] + 1L] == "long") {
    name <- "long_signal"
    params <- list(representation = if (kept == "trends") "trends" else "levels",
                   min_size = min_size)
  } else if (kept == "trends") {
    name <- "trend"
    params <- list(min_size = min_size)
  } else if (kept %in% c("spread", "covariance", "seasonal")) {
    # Changes of spread and of covariance come with the least-squares levels' table; a
    # seasonal answer with that of the signal less its profile.
    name <- "kernel"
    params <- list(kernel = "linear", min_size = min_size)
  } else if (method == "kernel") {
    name <- "kernel"
    params <- list(kernel = kernel, min_size = min_size)
    entry <- KERNELS[[kernel]]
    if (!is.null(entry$parameter))
      params[[entry$parameter]] <- out$parameter[seq_len(if (kernel == "gaussian_sum")
                                                           ncol(s$x) else 1L)]
  } else {
    name <- method
    params <- list(min_size = min_size)
  }
  point_table <- table_matrix(out$table[seq_len(length(held) * width)], length(held), width) + 1L
  point_table[col(point_table) >= row(point_table)] <- NA_integer_
  k <- chosen[["count"]]
  points <- out$change_points[seq_len(k)] + 1L
  choice <- list(n_change_points = k, n_segments = k + 1L, change_points = points,
                 times = if (!is.null(s$times)) s$times[points - (kept == "differences")],
                 representation = kept, method = selection, penalty = out$penalty,
                 criterion = out$criterion[seq_len(chosen[["criterion"]])],
                 models = stats::setNames(out$models, declared()$models))
  result <- new_segmentation(name, s, costs = out$costs[held], complete = chosen[["complete"]] == 1L,
                             params = params, kind = "detect", point_table = point_table,
                             selection = choice)
  result
}

change_points.tavrik_detect <- function(result, k = result$selection$n_change_points) {
  point_row(result, k)
}

SELECTION_NAMES <- c(bic = "Schwarz criterion", slope = "slope heuristic",
                     regimes = "regime penalty")

print.tavrik_detect <- function(x, ...) {
  chosen <- x$selection
  cat("Change points chosen: ", chosen$n_change_points, " (", chosen$representation, "; ",
      SELECTION_NAMES[[chosen$method]], ", penalty ", format(chosen$penalty), ")\n", sep = "")
  if (chosen$n_change_points > 0L) {
    cat("  at observations ", paste(chosen$change_points, collapse = " "), "\n", sep = "")
    if (!is.null(chosen$times))
      cat("  at times ", paste(format(chosen$times), collapse = " "), "\n", sep = "")
  }
  weighed <- chosen$models[!is.nan(chosen$models)]
  if (length(weighed) > 0L)
    cat("Models weighed (Schwarz criterion): ",
        paste(names(weighed), format(weighed, digits = 6L), sep = " ", collapse = ", "), "\n", sep = "")
  cat("Read from: ", title_of(x), "\n", sep = "")
  cat("  ", counted(x$n_samples, "observation"), " of ", counted(ncol(x$signal), "column"),
      "; costs for 0..", x$max_change_points, " change points",
      if (x$complete) " (every number the signal allows)", "\n", sep = "")
  invisible(x)
}

summary.tavrik_detect <- function(object, ...) {
  summary <- NextMethod()
  criterion <- object$selection$criterion
  summary$table$criterion <- criterion[seq_len(nrow(summary$table))]
  summary$table$chosen <- ifelse(summary$table$k == object$selection$n_change_points, "*", "")
  summary
}

plot.tavrik_detect <- function(x, k = x$selection$n_change_points, ...) {
  plot.tavrik_segmentation(x, k, ...)
}
