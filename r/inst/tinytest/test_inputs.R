# What callers pass in: the forms of a signal, 1-based positions, times, and
# the errors that bad input gets.
steps <- c(rep(0, 20), rep(5, 20), rep(1, 20)) + rep(c(0.1, -0.1), 30)

# Every form of the same signal gives the same result.
reference <- kernel_segmentation(steps, max_change_points = 3, kernel = "linear")
expect_identical(change_points(reference, 2), c(21L, 41L))
forms <- list(matrix = matrix(steps), integer_steps = NULL,
              data_frame = data.frame(value = steps),
              dated = data.frame(when = as.Date("2024-03-01") + 0:59, value = steps),
              ts = ts(steps, start = c(2001, 1), frequency = 4))
for (name in names(forms)[names(forms) != "integer_steps"]) {
  result <- kernel_segmentation(forms[[name]], max_change_points = 3, kernel = "linear")
  expect_identical(result$costs, reference$costs, info = name)
  expect_identical(result$cost_table, reference$cost_table, info = name)
}
# No weights are unit weights, bit for bit.
expect_identical(restricted_segmentation(cbind(steps, rev(steps)), seq(3, 60, 3), max_change_points = 3)$cost_table,
                 restricted_segmentation(cbind(steps, rev(steps)), seq(3, 60, 3), max_change_points = 3,
                                         weights = rep(1, 60))$cost_table)
whole <- c(rep(0L, 20), rep(5L, 20), rep(1L, 20))
expect_identical(binary_segmentation(whole, 2)$costs, binary_segmentation(as.double(whole), 2)$costs)

# 1-based positions everywhere: change points, tables, segments.
expect_identical(sort(binary_segmentation(steps, 2)$positions), c(21L, 41L))
expect_identical(change_points(restricted_segmentation(steps, seq(10, 60, 10), max_change_points = 2), 2),
                 c(21L, 41L))
expect_identical(reference$back_table[3L, 60L], 41L)
expect_true(all(is.na(reference$back_table[1L, ])))
table <- segment_table(reference, 2)
expect_identical(table$start, c(1L, 21L, 41L))
expect_identical(table$end, c(20L, 40L, 60L))
expect_equal(table$mean_x, c(0, 5, 1))
expect_identical(change_points(reference, 0), integer(0))

# Times: Date and POSIXct columns, ts times.
dated <- kernel_segmentation(forms$dated, max_change_points = 2, kernel = "linear")
expect_identical(change_times(dated, 2), as.Date("2024-03-01") + c(20, 40))
expect_identical(segment_table(dated, 1)$start_time, as.Date("2024-03-01") + c(0, 20))
stamps <- as.POSIXct("2024-03-01 00:00", tz = "UTC") + 3600 * (0:59)
timed <- binary_segmentation(data.frame(value = steps, at = stamps), 2)
expect_identical(change_times(timed, 2), stamps[c(21, 41)])
expect_equal(change_times(binary_segmentation(forms$ts, 2), 2), c(2006, 2011))
expect_error(change_times(reference, 2), "no time axis")

# Several columns, with their names.
two <- data.frame(a = steps, b = rev(steps))
result <- kernel_segmentation(two, max_change_points = 2, kernel = "gaussian_sum", bandwidth = c(1, 2))
expect_identical(result$params$bandwidth, c(1, 2))
expect_true(all(c("mean_a", "mean_b") %in% names(segment_table(result, 2))))

# Nothing the caller passed changes.
signal <- steps
weights <- rep(2, 60)
kept <- list(signal, weights)
invisible(binary_segmentation(signal, 5, weights = weights))
invisible(restricted_segmentation(signal, 1:60, max_change_points = 2, weights = weights))
expect_identical(list(signal, weights), kept)
# A long plain vector too, which the methods use uncopied as a column.
long <- rep(steps, 200)
kept <- long
for (run in list(function(x) binary_segmentation(x, 3), function(x) penalised_restricted(x, seq_along(x), 10),
                 function(x) restricted_segmentation(x, seq(60, length(x), 60), max_change_points = 2))) {
  expect_identical(run(long)$signal, matrix(kept))
  expect_identical(long, kept)
  expect_null(attributes(long))
}

# Counts in messages: one in the singular.
counts <- list(
  list(tavrik:::counted(0L, "segment"), "0 segments"),
  list(tavrik:::counted(1L, "segment"), "1 segment"),
  list(tavrik:::counted(2, "segment end"), "2 segment ends"),
  list(tavrik:::counted(1e5, "observation"), "100000 observations"),
  list(tryCatch(binary_segmentation(5, 1), error = conditionMessage),
       "n_change_points must be at most 0 (a signal of 1 observation has 0 places to cut), got 1"),
  list(tryCatch(binary_segmentation(c(1, 2), 2), error = conditionMessage),
       "n_change_points must be at most 1 (a signal of 2 observations has 1 place to cut), got 2"),
  list(tryCatch(kernel_segmentation(c(1, 2, 3), max_change_points = 1, min_size = 2), error = conditionMessage),
       "max_change_points must be at most 0 (3 observations hold at most 1 segment of min_size 2), got 1"),
  list(tryCatch(kernel_segmentation(5, max_change_points = 0, min_size = 2), error = conditionMessage),
       "min_size must be at most 1 (the signal has 1 observation), got 2"),
  list(tryCatch(restricted_segmentation(steps, 60, max_change_points = 1), error = conditionMessage),
       "max_change_points must be at most 0 (candidates holds 1 segment end), got 1"),
  list(tryCatch(kernel_segmentation(steps, max_change_points = 1, kernel = "gaussian_sum", bandwidth = 1:2),
                error = conditionMessage),
       "bandwidth must hold 1 value, got 2"),
  list(capture.output(print(binary_segmentation(5, 0)))[2L],
       "  1 observation of 1 column; costs for 0..0 change points (every number the signal allows)"),
  list(capture.output(print(gaussian_block_sums(1:2, 1))),
       "Gaussian block sums of 2 values, bandwidth 1: 1 cell (as.matrix() lays them out)"))
for (case in counts) expect_identical(case[[1L]], case[[2L]])

# Bad input: stop() naming the argument, and the first bad position.
na_at_7 <- replace(steps, 7, NA)
errors <- list(
  alist(kernel_segmentation(na_at_7, max_change_points = 1), "signal holds NA at position 7"),
  alist(kernel_segmentation(replace(steps, 9, NaN), max_change_points = 1), "signal holds NaN at position 9"),
  alist(kernel_segmentation(cbind(steps, replace(steps, 3, -Inf)), max_change_points = 1),
       "signal holds -Inf at observation 3, column 2"),
  # The first in observation order, not column by column.
  alist(kernel_segmentation(cbind(replace(steps, 9, NA), replace(steps, 3, NaN)), max_change_points = 1),
       "signal holds NaN at observation 3, column 2"),
  alist(kernel_segmentation(cbind(steps, replace(steps, 3, 1e200)), max_change_points = 1), "too large in magnitude"),
  alist(kernel_segmentation(data.frame(a = steps, b = replace(steps, 5, Inf)), max_change_points = 1),
       "observation 5, column 2 \\(b\\)"),
  alist(kernel_segmentation(data.frame(a = steps, b = letters[1:20]), max_change_points = 1), "column b is not numeric"),
  alist(kernel_segmentation(data.frame(a = steps, t1 = forms$dated$when, t2 = forms$dated$when), max_change_points = 1),
       "more than one time column"),
  alist(kernel_segmentation("abc", max_change_points = 0), "signal must be a numeric"),
  alist(kernel_segmentation(numeric(0), max_change_points = 0), "signal is empty"),
  alist(kernel_segmentation(c(1e200, 1e200), max_change_points = 0), "too large in magnitude"),
  # Squares that fit, but not the square of a segment's sum.
  alist(binary_segmentation(rep(1e150, 1e5), 1), "too large in magnitude"),
  alist(kernel_segmentation(steps, max_change_points = 1.5), "max_change_points must be a whole number"),
  alist(kernel_segmentation(steps, max_change_points = -1), "max_change_points must be at least 0"),
  alist(kernel_segmentation(steps, max_change_points = 6, min_size = 10), "max_change_points must be at most 5"),
  alist(kernel_segmentation(steps, max_change_points = 1, min_size = 61), "min_size must be at most 60"),
  alist(kernel_segmentation(steps, max_change_points = 1, kernel = "cosine"), "kernel must be one of"),
  alist(kernel_segmentation(steps, max_change_points = 1, bandwidth = -1), "bandwidth must be positive"),
  alist(kernel_segmentation(steps, max_change_points = 1, kernel = "energy", alpha = 3), "alpha must lie in"),
  alist(kernel_segmentation(cbind(steps, steps), max_change_points = 1, kernel = "gaussian_sum", bandwidth = 1:3),
       "bandwidth must hold 2 values"),
  alist(binary_segmentation(steps, 60), "n_change_points must be at most 59"),
  alist(binary_segmentation(steps, 2, weights = replace(rep(1, 60), 4, 0)),
       "weights must be positive, got 0 at position 4"),
  alist(binary_segmentation(steps, 2, weights = rep(0, 60)), "weights sum to zero"),
  alist(binary_segmentation(steps, 2, weights = replace(rep(1, 60), 8, NA)),
       "weights holds NA at position 8"),
  alist(binary_segmentation(steps, 2, weights = rep(1, 59)), "weights must hold 60 values"),
  alist(restricted_segmentation(steps, c(10, 5, 60), max_change_points = 1), "strictly increasing: candidates\\[2\\]"),
  alist(restricted_segmentation(steps, c(10, 20), max_change_points = 1), "must end at the last observation, 60"),
  alist(restricted_segmentation(steps, c(0, 60), max_change_points = 1), "candidates\\[1\\] = 0 is out of range"),
  alist(restricted_segmentation(steps, c(10.5, 60), max_change_points = 1), "whole numbers"),
  alist(restricted_segmentation(steps, c(10L, NA, 60L), max_change_points = 1), "candidates holds NA at position 2"),
  alist(restricted_segmentation(steps, c(seq_len(30), 30L, 60L), max_change_points = 1),
       "strictly increasing: candidates\\[31\\] = 30 follows 30"),
  alist(penalised_restricted(steps, seq_len(59), 1), "must end at the last observation, 60"),
  alist(restricted_segmentation(steps, c(30, 60), max_change_points = 2), "max_change_points must be at most 1"),
  alist(gaussian_block_sums(cbind(1:3, 1:3), 1), "x must be a one-dimensional"),
  alist(gaussian_block_sums(1:5, 0), "bandwidth must be positive"),
  alist(kernel_value(1:2, 1:3, "linear"), "same shape"),
  alist(kernel_value(1:2, 3:4, "gaussian"), "bandwidth must be given"),
  alist(change_points(reference, 4), "k must be at most 3"),
  alist(change_points(reference, -1), "k must be at least 0")
)
for (case in errors) {
  expect_error(eval(case[[1L]]), case[[2L]], info = case[[2L]])
}

# Candidates read a block at a time, compact sequences too: faults past the
# first block, the same result as the same positions held as doubles.
long_steps <- rep(steps, 20)
candidate_faults <- list(
  list(seq_len(1201L), "candidates\\[1201\\] = 1201 is out of range 1..1200"),
  list(0:1200, "candidates\\[1\\] = 0 is out of range"),
  list(seq_len(1199L), "must end at the last observation, 1200; the last is 1199"),
  list(c(seq_len(700L), 700L, 1200L), "candidates\\[701\\] = 700 follows 700"),
  list(c(seq_len(600L), NA, 1200L), "candidates holds NA at position 601"),
  list(c(as.double(seq_len(513L)), 513.5, 1200), "got 513.5 at position 514"),
  list(c(2^53, 1200), "candidates\\[1\\] = 9007199254740992 is out of range"),
  list(c(-0.5, 1200), "whole numbers \\(observation numbers\\), got -0.5 at position 1"))
for (case in candidate_faults) {
  expect_error(restricted_segmentation(long_steps, case[[1L]], max_change_points = 1), case[[2L]], info = case[[2L]])
  expect_error(penalised_restricted(long_steps, case[[1L]], 1), case[[2L]], info = case[[2L]])
}
expect_identical(restricted_segmentation(long_steps, seq_len(1200L), max_change_points = 2),
                 restricted_segmentation(long_steps, as.double(seq_len(1200L)), max_change_points = 2))
expect_identical(penalised_restricted(long_steps, seq_len(1200L), 5),
                 penalised_restricted(long_steps, as.double(seq_len(1200L)), 5))

# The library's row-major tables as R lays them out: cells by row, back
# pointers 1-based with NA for none.
expect_identical(tavrik:::table_matrix(as.double(1:6), 2L, 3L),
                 matrix(as.double(1:6), 2L, 3L, byrow = TRUE))
expect_identical(tavrik:::table_matrix(1:6, 3L, 2L), matrix(1:6, 3L, 2L, byrow = TRUE))
expect_identical(tavrik:::back_table(c(-1L, 0L, 4L, -1L, 2L, 3L), 2L, 3L),
                 matrix(c(NA, 1L, 5L, NA, 3L, 4L), 2L, 3L, byrow = TRUE))

