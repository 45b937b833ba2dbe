# detect(): the library's default pipeline through R's inputs, its answer as
# a segmentation result with the choice beside it, missing values, and the
# errors of bad arguments.

set.seed(20261225)
steps <- rep(c(0, 3, 1), each = 100) + rnorm(300, sd = 0.3)

# The answer's shape: types, 1-based change points, the table the choice was
# read from and the criterion it minimised.
result <- detect(steps)
chosen <- result$selection
expect_true(inherits(result, "tavrik_detect") && inherits(result, "tavrik_segmentation"))
expect_identical(result$method, "kernel")
# "auto", the default's name in Python and on the command line, is the default.
expect_identical(formals(detect)$method, "auto")
expect_identical(unclass(detect(steps, method = "auto")), unclass(result))
expect_identical(unclass(detect(steps, method = "kernel")), unclass(result))
expect_identical(chosen$n_change_points, 2L)
expect_identical(chosen$n_segments, 3L)
expect_identical(chosen$change_points, c(101L, 201L))
expect_identical(chosen$representation, "levels")
expect_identical(chosen$method, "bic")
expect_true(is.double(chosen$penalty) && chosen$penalty > 0)
expect_identical(change_points(result), chosen$change_points)
expect_identical(change_points(result, 0L), integer(0))
expect_identical(segment_table(result)$end, c(100L, 200L, 300L))
expect_identical(result$params$min_size, 5L)
# Levels by the Schwarz criterion: costs + penalty x k, least at the choice.
ks <- seq_along(result$costs) - 1L
expect_identical(chosen$criterion, unname(result$costs) + chosen$penalty * ks)
# The criterion of each model weighed, by the library's names; the choice's least but
# for no other of its kind, and NaN for every model where none is weighed.
expect_identical(names(chosen$models), tavrik:::declared()$models)
expect_true(is.finite(chosen$models[["chosen"]]) && is.finite(chosen$models[["walk"]]))
expect_true(chosen$models[["chosen"]] < chosen$models[["walk"]])
expect_true(all(is.nan(detect(steps, representation = "levels")$selection$models)))
expect_true(any(grepl("^Models weighed", capture.output(print(result)))))
expect_identical(which.min(chosen$criterion) - 1L, chosen$n_change_points)
for (k in c(1L, 3L, result$max_change_points)) {
  points <- change_points(result, k)
  expect_true(length(points) == k && all(diff(c(1L, points, 301L)) >= 5L), info = k)
}
expect_error(change_points(result, result$max_change_points + 1L), "at most")

# Every kind of input gives the same answer, with times where it has them.
days <- as.Date("2025-01-01") + seq_len(300) - 1L
inputs <- list(integer = as.integer(round(steps * 100)), matrix = cbind(steps, rev(steps)),
               frame = data.frame(a = steps, b = rev(steps)),
               dated = data.frame(day = days, a = steps, b = rev(steps)),
               timed = data.frame(at = as.POSIXct(days), a = steps, b = rev(steps)),
               ts = ts(cbind(a = steps, b = rev(steps)), start = c(2000, 1), frequency = 12))
base <- detect(inputs$matrix)$selection$change_points
for (name in names(inputs)[-1L]) {
  found <- detect(inputs[[name]])$selection
  if (name != "integer") expect_identical(found$change_points, base, info = name)
}
expect_identical(detect(inputs$integer)$selection$change_points,
                 detect(as.double(inputs$integer))$selection$change_points)
expect_identical(detect(inputs$dated)$selection$times, days[base])
expect_true(inherits(detect(inputs$timed)$selection$times, "POSIXct"))
expect_identical(detect(inputs$ts)$selection$times, as.numeric(time(inputs$ts))[base])
expect_identical(detect(inputs$dated)$columns, c("a", "b"))
expect_identical(change_times(detect(inputs$dated)), days[base])
# Standardised, the unit of the signal does not matter; threads change no bit.
expect_identical(detect(steps * 1e6)$selection$change_points, chosen$change_points)
long <- rep(c(0, 2), each = 1250) + rnorm(2500)
expect_identical(unclass(detect(long, n_jobs = 1)), unclass(detect(long, n_jobs = 3)))

# Options reach the library: each picks its table and its choice.
trend <- c(seq(0, 6, length.out = 150), seq(6, 0, length.out = 150)) + rnorm(300, sd = 0.3)
for (case in list(
    list(args = list(method = "binseg"), table = "binseg", representation = "levels"),
    list(args = list(method = "restricted", min_size = 10), table = "restricted",
         representation = "levels"),
    list(args = list(kernel = "linear", scale = FALSE), table = "kernel",
         representation = "levels"),
    list(args = list(kernel = "gaussian_sum", bandwidth = 0.5), table = "kernel",
         representation = "levels"),
    list(args = list(kernel = "energy"), table = "kernel", representation = "levels"),
    list(args = list(selection = "slope", calibration = "jump"), table = "kernel",
         representation = "levels"),
    list(args = list(noise = "differences", refine = 0), table = "kernel",
         representation = "levels"),
    list(args = list(representation = "trends"), table = "trend", representation = "trends"),
    list(args = list(route = "long"), table = "long_signal", representation = "levels"))) {
  found <- do.call(detect, c(list(steps), case$args))
  info <- paste(names(case$args), case$args, collapse = " ")
  expect_identical(found$method, case$table, info = info)
  expect_identical(found$selection$representation, case$representation, info = info)
  expect_true(all(abs(found$selection$change_points - rep(c(101L, 201L),
                      length.out = found$selection$n_change_points)) <= 3L) ||
              case$representation == "trends", info = info)
}
expect_identical(detect(steps, kernel = "gaussian", bandwidth = 2)$params$bandwidth, 2)
found <- detect(trend)
expect_identical(found$method, "trend")
expect_identical(found$selection$representation, "trends")
expect_true(abs(found$selection$change_points - 151L) <= 3L)
# Differences: a table of n - 1 observations; the choice is still the signal's.
found <- detect(cumsum(steps), representation = "differences")
expect_identical(found$n_samples, 299L)
expect_identical(found$selection$representation, "differences")
expect_identical(found$selection$change_points, change_points(found) + 1L)
expect_identical(detect(data.frame(day = days, v = cumsum(steps)),
                        representation = "differences")$selection$times,
                 days[found$selection$change_points])
# A random walk under the default: left whole, as its differences' answer (a table of
# n - 1 observations, the times those of the signal).
set.seed(2)
walk <- cumsum(rnorm(300))
found <- detect(data.frame(day = days, v = walk))
expect_identical(found$selection$representation, "differences")
expect_identical(found$selection$n_change_points, 0L)
expect_identical(found$n_samples, 299L)
expect_identical(found$params$kernel, "linear")
expect_identical(detect(walk, refine = 1)$selection$n_change_points, 0L)
expect_error(detect(walk, refine = -1), "refine must be at least 0")
for (case in list(c(1, 1), c(2, 2), c(3, 3), c(12, 3), c(16, 4), c(19, 4), c(20, 5),
                  c(5000, 5))) {
  expect_identical(tavrik:::default_min_size(as.integer(case[1L])), as.integer(case[2L]),
                   info = case[1L])
}
expect_identical(detect(1)$selection$n_change_points, 0L)
expect_identical(detect(c(0, 0, 0, 9, 9, 9), min_size = 3)$n_samples, 6L)

# The long route from 5,000 observations on: near-linear, the same steps.
truth <- c(1501L, 3001L, 4501L)
x <- rep(c(0, 1.5, -0.5, 1), each = 1500) + rnorm(6000)
found <- detect(cbind(x, x + rnorm(6000)))
expect_identical(found$method, "long_signal")
expect_identical(found$selection$n_change_points, 3L)
expect_true(all(abs(found$selection$change_points - truth) <= 10L))
expect_identical(found$params$representation, "levels")
expect_identical(detect(x, route = "exact", method = "binseg")$method, "binseg")

# Missing values: refused by default, naming the first; filled linearly in
# time within each column on request, the ends taking the nearest value.
gappy <- cbind(a = steps, b = rev(steps))
gappy[c(7, 40), 2] <- NA
gappy[9, 1] <- NaN
before <- gappy
expect_error(detect(gappy), paste0("missing value \\(NA\\) at observation 7, column 2 \\(b\\)",
                                   " \\(3 in all\\); pass missing = \"interpolate\""))
filled <- detect(gappy, missing = "interpolate")$signal
expect_identical(gappy, before)  # nothing modified in place
expect_equal(filled[, 2], approx(seq_len(300), gappy[, 2], seq_len(300))$y)
expect_equal(filled[9, 1], (steps[8] + steps[10]) / 2)
expect_identical(filled[-c(7, 9, 40), ], unname(gappy[-c(7, 9, 40), ]))
ends <- c(NA, NA, 2, 4, NA)
expect_identical(detect(ends, missing = "interpolate", min_size = 1)$signal[, 1],
                 c(2, 2, 2, 4, 4))
# In time: a gap spanning more days takes more of the step.
uneven <- data.frame(day = as.Date("2025-01-01") + c(0, 1, 4, 5, 6, 7), v = c(0, NA, 4, 5, 6, 7))
expect_equal(detect(uneven, missing = "interpolate", min_size = 1)$signal[2, 1], 1)
yearly <- ts(c(0, NA, NA, 3, 4, 5), start = 2000)
expect_equal(detect(yearly, missing = "interpolate", min_size = 1)$signal[2:3, 1], c(1, 2))
expect_error(detect(cbind(1:10, NA_real_), missing = "interpolate"),
             "column 2 \\(x2\\) of signal has no observed value to interpolate from")
expect_error(detect(c(1, Inf, NA), missing = "interpolate"),
             "signal holds Inf at observation 2, column 1; only finite values")
expect_error(detect(data.frame(v = c(1, -Inf))), "-Inf at observation 2")

# Bad arguments: each named in its message.
for (case in list(
    list(list(method = "pelt"),
         'method must be one of "auto", "kernel", "binseg", "restricted", got "pelt"'),
    list(list(kernel = "rbf"), "kernel must be one of"),
    list(list(representation = "steps"), "representation must be one of"),
    list(list(route = 2), "route must be one of"),
    list(list(selection = "aic"), "selection must be one of"),
    list(list(missing = "drop"), "missing must be one of"),
    list(list(noise = "mad"), "noise must be one of"),
    list(list(calibration = "best"), "calibration must be one of"),
    list(list(scale = NA), "scale must be TRUE or FALSE"),
    list(list(refine = -1), "refine must be at least 0"),
    list(list(c1 = Inf), "c1 must be one finite number"),
    list(list(c2 = "2"), "c2 must be one finite number"),
    list(list(min_size = 0), "min_size must be at least 1"),
    list(list(min_size = 301), "min_size must be at most 300 \\(the signal has 300"),
    list(list(min_size = 300, representation = "differences"),
         "min_size must be at most 299 \\(the signal's differences have 299"),
    list(list(n_jobs = 0), "n_jobs must be at least 1"),
    list(list(n_jobs = 1.5), "n_jobs must be a whole number"),
    list(list(bandwidth = -1), "bandwidth must be positive"),
    list(list(kernel = "linear", bandwidth = 1), "bandwidth is used only by"),
    list(list(method = "binseg", bandwidth = 1), "bandwidth is used only by"),
    list(list(route = "long", method = "binseg"), "route = \"long\" segments by least squares"),
    list(list(route = "long", kernel = "energy"), "route = \"long\" segments by least squares"))) {
  expect_error(do.call(detect, c(list(steps), case[[1L]])), case[[2L]],
               info = paste(names(case[[1L]]), case[[1L]], collapse = " "))
}
expect_error(detect(steps[1:8], selection = "slope"),
             "the slope heuristic needs a table of at least 4 numbers of segments")
expect_error(detect(7, representation = "differences"),
             "differences need a signal of at least 2 observations")
expect_error(detect(steps * 1e-170, scale = FALSE),
             "signal is too small in magnitude \\(column 1 varies by about")
expect_identical(detect(steps * 1e-170)$selection$change_points, chosen$change_points)
expect_error(detect(steps * 1e300, scale = FALSE), "too large in magnitude")
expect_identical(detect(steps * 1e300)$selection$change_points, chosen$change_points)
expect_identical(detect(c(rep(1e-170, 10), rep(0, 10)) + 5, scale = FALSE)$n_samples, 20L)
# A tiny column that never varies, or only by its last bit, costs nothing, as in Python.
for (tiny in list(rep(1e-170, 300), rep(c(1e-170, 1e-170 * (1 + 2^-52)), 150))) {
  expect_identical(detect(cbind(steps, tiny), scale = FALSE)$selection$change_points,
                   detect(cbind(steps, 0), scale = FALSE)$selection$change_points)
}
expect_error(detect(data.frame(a = steps, b = "x")), "column b is not numeric")
expect_error(detect(list(1, 2)), "signal must be a numeric vector, matrix, data frame or ts")

# Printing, summaries and plots of the answer.
expect_stdout(print(result), "Change points chosen: 2 \\(levels; Schwarz criterion")
expect_stdout(print(detect(inputs$dated)), "at times 2025-04-11 2025-07-20")
table <- summary(result)$table
expect_identical(table$chosen[table$k == 2L], "*")
expect_identical(table$criterion, chosen$criterion[seq_len(nrow(table))])
grDevices::pdf(NULL)
expect_identical(plot(result)$start, c(1L, 101L, 201L))
expect_identical(nrow(plot(found, k = 1)), 2L)
grDevices::dev.off()

# The default thread count is the library's for the kernel named: one thread
# on short signals, every core on long ones, the linear kernel (a dot product
# per pair) later than the Gaussian (an exp per pair).
cores <- tavrik:::available_cores()
for (kernel in c("linear", "gaussian", "gaussian_sum", "energy")) {
  expect_identical(tavrik:::default_threads(kernel, 10L, 1L), 1L)
  expect_identical(tavrik:::default_threads(kernel, 10000000L, 3L),
                   if (kernel == "linear" && cores < 4L) 1L else cores)
}
if (cores >= 4L) {
  expect_identical(tavrik:::default_threads("linear", 5000L, 3L), 1L)
  expect_true(tavrik:::default_threads("gaussian", 5000L, 3L) > 1L)
}
