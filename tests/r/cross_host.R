# The R half of the cross-host check (driven by cross_host.py): reads each
# case's signal from DIR, runs it through the R package, and writes what it
# found as raw little-endian files beside it.
#   Rscript cross_host.R DIR
library(tavrik)
dir <- commandArgs(trailingOnly = TRUE)[1L]

read_doubles <- function(name, count) readBin(file.path(dir, name), "double", count, 8L, endian = "little")
write_values <- function(values, name) {
  path <- file.path(dir, name)
  if (is.integer(values)) writeBin(values, path, 4L, endian = "little")
  else writeBin(as.double(values), path, 8L, endian = "little")
}
zero_based <- function(table) {
  table <- t(table) - 1L
  table[is.na(table)] <- -1L
  as.vector(table)
}
option <- function(options, key, convert = as.numeric) {
  value <- options[[key]]
  if (is.null(value) || value == "none") NULL else convert(value)
}

kernel_parameter <- function(r) {
  switch(r$params$kernel, linear = 0, energy = r$params$alpha, r$params$bandwidth)
}
# What detect reports, by the codes both sides write.
DETECT_TABLES <- c("kernel", "binseg", "restricted", "trend", "long_signal", "regimes")
DETECT_REPRESENTATIONS <- c("levels", "trends", "differences", "regimes")
# detect's options as the case line spells them (numbers exact, in hexadecimal).
detect_options <- function(options) {
  convert <- list(bandwidth = as.numeric, min_size = as.integer, scale = as.logical,
                  refine = as.integer, c1 = as.numeric, c2 = as.numeric,
                  n_jobs = as.integer)
  found <- list()
  for (key in setdiff(names(options), "days")) {
    found[[key]] <- if (is.null(convert[[key]])) options[[key]] else convert[[key]](options[[key]])
  }
  found
}

read_candidates <- function(id, options) {
  as.integer(read_doubles(paste0(id, ".candidates"), as.integer(options$m))) + 1L
}

for (line in readLines(file.path(dir, "cases.txt"))) {
  fields <- strsplit(line, " ", fixed = TRUE)[[1L]]
  id <- fields[1L]
  method <- fields[2L]
  n <- as.integer(fields[3L])
  d <- as.integer(fields[4L])
  options <- list()
  for (pair in fields[-(1:4)]) {
    kv <- strsplit(pair, "=", fixed = TRUE)[[1L]]
    options[[kv[1L]]] <- kv[2L]
  }
  x <- matrix(read_doubles(paste0(id, ".signal"), n * d), n, d, byrow = TRUE)
  weights <- if (!is.null(options$weights)) read_doubles(paste0(id, ".weights"), n)
  out <- paste0(id, ".r.")
  if (method == "kernel") {
    r <- kernel_segmentation(x, max_change_points = as.integer(options$segments) - 1L, kernel = options$kernel,
                             bandwidth = option(options, "bandwidth"),
                             alpha = as.numeric(options$alpha),
                             min_size = as.integer(options$min_size))
    write_values(as.vector(t(r$cost_table)), paste0(out, "cost_table"))
    write_values(zero_based(r$back_table), paste0(out, "back_table"))
    write_values(r$diagonal, paste0(out, "diagonal"))
    write_values(kernel_parameter(r), paste0(out, "parameter"))
  } else if (method == "binseg") {
    r <- binary_segmentation(x, as.integer(options$splits), weights = weights)
    write_values(r$positions - 1L, paste0(out, "positions"))
    write_values(r$deltas, paste0(out, "deltas"))
  } else if (method == "restricted") {
    r <- restricted_segmentation(x, read_candidates(id, options), max_change_points = as.integer(options$segments) - 1L,
                                 weights = weights)
    write_values(as.vector(t(r$cost_table)), paste0(out, "cost_table"))
    write_values(zero_based(r$back_table), paste0(out, "back_table"))
  } else if (method == "long_signal") {
    r <- candidate_segmentation(x, as.integer(options$n_change_points),
                                representation = options$representation,
                                min_size = as.integer(options$min_size),
                                candidates = as.integer(options$cuts),
                                radius = as.integer(options$radius))
  } else if (startsWith(method, "penalised_")) {
    pen <- as.numeric(options$pen)
    if (method == "penalised_kernel") {
      r <- penalised_kernel(x, pen, kernel = options$kernel,
                            bandwidth = option(options, "bandwidth"),
                            alpha = as.numeric(options$alpha),
                            min_size = as.integer(options$min_size))
      write_values(kernel_parameter(r), paste0(out, "parameter"))
    } else if (method == "penalised_restricted") {
      r <- penalised_restricted(x, read_candidates(id, options), pen, weights = weights)
    } else {
      r <- penalised_trend(x, pen, min_size = as.integer(options$min_size),
                           jump = option(options, "jump", as.integer))
      write_values(r$params$jump, paste0(out, "jump"))
    }
    write_values(change_points(r) - 1L, paste0(out, "change_points"))
    write_values(r$costs[[length(r$costs)]], paste0(out, "cost"))
    next
  } else if (method == "blocks") {
    r <- gaussian_block_sums(x[, 1L], as.numeric(options$bandwidth))
    write_values(r$packed, paste0(out, "packed"))
    next
  } else if (method == "detect") {
    signal <- x
    if (!is.null(options$days)) {
      signal <- as.data.frame(x)
      signal$day <- as.Date(read_doubles(paste0(id, ".days"), n), origin = "1970-01-01")
    }
    r <- do.call(detect, c(list(signal), detect_options(options)))
    chosen <- r$selection
    write_values(as.integer(c(chosen$n_change_points,
                              match(chosen$representation, DETECT_REPRESENTATIONS) - 1L,
                              match(r$method, DETECT_TABLES) - 1L, r$complete,
                              chosen$change_points - 1L)), paste0(out, "chosen"))
    if (identical(options$missing, "interpolate")) write_values(t(r$signal), paste0(out, "filled"))
    write_values(chosen$penalty, paste0(out, "penalty"))
    write_values(chosen$criterion, paste0(out, "criterion"))
    write_values(unname(chosen$models), paste0(out, "models"))
    parameter <- if (identical(r$method, "kernel")) kernel_parameter(r) else
      if (identical(r$method, "regimes")) r$params$bandwidth
    write_values(if (is.null(parameter)) 0 else parameter, paste0(out, "parameter"))
  } else if (method == "values") {
    y <- matrix(read_doubles(paste0(id, ".other"), n * d), n, d, byrow = TRUE)
    write_values(kernel_value(x, y, options$kernel, bandwidth = option(options, "bandwidth"),
                              alpha = as.numeric(options$alpha)), paste0(out, "values"))
    if (d == 1L && !is.null(option(options, "bandwidth")))
      write_values(kernel_block(x[, 1L], y[, 1L], as.numeric(options$bandwidth)),
                   paste0(out, "block_values"))
    next
  }
  write_values(r$costs, paste0(out, "costs"))
  points <- unlist(lapply(0:r$max_change_points, function(k) c(k, change_points(r, k) - 1L)))
  write_values(as.integer(points), paste0(out, "change_points"))
}
