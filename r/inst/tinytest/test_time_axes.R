# Where a signal's times come from: a data frame's first column named as a
# time, dates that go back, zoo and xts series; and how each reaches the
# answer (change_times, interpolation in time).
flow <- as.numeric(Nile)

# A first column of numbers is the time axis by its name and increasing values
# only; otherwise it is data, with a warning when its name says time.
named <- list(
  list(data.frame(year = 1871:1970, flow = flow), 1871:1970, NA),
  list(data.frame(`time (s)` = seq(0, 9.9, 0.1), flow = flow, check.names = FALSE),
       seq(0, 9.9, 0.1), NA),
  list(data.frame(T = 1:100 * 2, flow = flow), 1:100 * 2, NA),
  list(data.frame(`Hour [UTC]` = 1:100, flow = flow, check.names = FALSE), 1:100, NA),
  list(data.frame(time_index = 1:100, flow = flow), NULL, NA),
  list(data.frame(value = 1:100, flow = flow), NULL, NA),
  list(data.frame(type = 1:100, flow = flow), NULL, NA),
  list(data.frame(year = 1871:1970), NULL, NA),
  list(data.frame(timestamp = 100:1, flow = flow), NULL,
       "observation 2 \\(99\\) follows 100\\), so it is segmented as data"),
  list(data.frame(years = rep(1871:1920, each = 2), flow = flow), NULL,
       "observation 2 \\(1871\\) follows 1871"),
  list(data.frame(t = replace(1:100, 7, NA), flow = flow), NULL, "holds NA at observation 7"))
for (case in named) {
  frame <- case[[1L]]
  label <- names(frame)[1L]
  run <- function() binary_segmentation(frame, 1)
  if (is.na(case[[3L]])) expect_silent(result <- run(), info = label)
  else expect_warning(result <- run(), case[[3L]], info = label)
  expect_identical(result$times, case[[2L]], info = label)
  expect_identical(ncol(result$signal), ncol(frame) - !is.null(case[[2L]]), info = label)
}

# The Nile's years as a column give the answer of the Nile as a ts.
by_year <- detect(data.frame(year = 1871:1970, flow = flow))
as_ts <- detect(Nile)
expect_identical(by_year$selection[c("change_points", "penalty", "criterion")],
                 as_ts$selection[c("change_points", "penalty", "criterion")])
expect_equal(change_times(by_year), change_times(as_ts))
expect_identical(segment_table(by_year)$start_time, c(1871L, 1899L))
expect_identical(names(segment_table(by_year))[6L], "mean_flow")

# Times that go back are refused before any work, with how to sort, for every
# method and with missing values filled in time; ties are kept.
days <- as.Date("2000-01-01") + c(0:49, 99:50)
stamps <- as.POSIXct("2000-01-01", tz = "UTC") + 3600 * c(0:9, 11, 10, 12:99)
shuffled <- list(
  list(data.frame(day = days, flow = flow), "time column day goes back at observation 52: 2000-04-08 follows 2000-04-09"),
  list(data.frame(flow = flow, at = stamps), "time column at goes back at observation 12"),
  list(data.frame(day = days, flow = replace(flow, 5, NA)), "sort the rows by it first: signal\\[order\\(signal\\$day\\), \\]"))
for (case in shuffled) {
  for (run in list(function(x) detect(x, missing = "interpolate"),
                   function(x) kernel_segmentation(x, max_change_points = 1), function(x) penalised_trend(x, 10))) {
    message <- tryCatch(run(case[[1L]]), error = conditionMessage)
    expect_true(grepl(case[[2L]], message), info = message)
  }
}
tied <- data.frame(day = as.Date("2000-01-01") + c(0:49, 49:98), flow = flow)
expect_identical(change_times(detect(tied)), tied$day[detect(tied)$selection$change_points])

# Interpolation in time uses a numeric time column as it uses dates: the
# gap at an uneven step is filled by its place in time.
uneven <- data.frame(year = c(1, 2, 5, 6, 7, 8), v = c(0, NA, 4, 5, 6, 7))
dated <- data.frame(day = as.Date("2025-01-01") + c(0, 1, 4, 5, 6, 7), v = uneven$v)
expect_identical(detect(uneven, missing = "interpolate")$signal,
                 detect(dated, missing = "interpolate")$signal)
expect_identical(detect(uneven, missing = "interpolate")$signal[2L, 1L], 1)

# zoo and xts series keep their index as the time axis (both optional).
if (requireNamespace("zoo", quietly = TRUE)) {
  indexes <- list(dates = as.Date("1871-07-01") + 365 * 0:99,
                  numbers = 1871:1970 + 0.5,
                  months = zoo::as.yearmon(1871 + 0:99 / 12))
  for (name in names(indexes)) {
    series <- zoo::zoo(flow, indexes[[name]])
    result <- detect(series)
    expect_identical(result$selection$change_points, as_ts$selection$change_points, info = name)
    expect_identical(change_times(result), indexes[[name]][result$selection$change_points],
                     info = name)
    expect_identical(result$label, "series", info = name)
  }
  # Missing values are filled in the index's time, as for a data frame's dates.
  gappy <- replace(flow, c(3, 40), NA)
  expect_identical(detect(zoo::zoo(gappy, indexes$dates), missing = "interpolate")$signal,
                   detect(data.frame(day = indexes$dates, flow = gappy),
                          missing = "interpolate")$signal)
  two <- zoo::zoo(cbind(a = flow, b = rev(flow)), indexes$dates)
  expect_identical(binary_segmentation(two, 2)$columns, c("a", "b"))
  expect_error(detect(zoo::zoo(letters, seq_along(letters))), "numeric zoo or xts")
}
if (requireNamespace("xts", quietly = TRUE)) {
  hours <- as.POSIXct("2024-01-01", tz = "UTC") + 3600 * 0:99
  series <- xts::xts(cbind(a = flow, b = flow / 2), hours)
  result <- kernel_segmentation(series, max_change_points = 2)
  plain <- kernel_segmentation(cbind(a = flow, b = flow / 2), max_change_points = 2)
  expect_identical(result$costs, plain$costs)
  expect_identical(change_times(result, 2), hours[change_points(plain, 2)])
  expect_identical(segment_table(result, 1)$start_time, hours[c(1L, change_points(plain, 1))])
}

# A column that varies by too little for its squares is refused by every
# method, as detect refuses it unscaled; constant and offset columns are fine.
tiny <- c(rep(0, 30), rep(1, 30)) * 1e-170
beside <- cbind(a = c(rep(0, 30), rep(3, 30)), b = tiny)
methods <- list(
  kernel = function(x) kernel_segmentation(x, max_change_points = 2, kernel = "linear"),
  gaussian = function(x) kernel_segmentation(x, max_change_points = 2),
  binseg = function(x) binary_segmentation(x, 2),
  restricted = function(x) restricted_segmentation(x, seq(5, 60, 5), max_change_points = 2),
  penalised_kernel = function(x) penalised_kernel(x, 1, kernel = "linear"),
  penalised_restricted = function(x) penalised_restricted(x, seq_len(60), 1),
  penalised_trend = function(x) penalised_trend(x, 1),
  long_signal = function(x) candidate_segmentation(x, 2),
  heuristic = function(x) median_heuristic(x),
  unscaled = function(x) detect(x, scale = FALSE))
for (name in names(methods)) {
  run <- methods[[name]]
  expect_error(run(tiny), "signal is too small in magnitude \\(column 1 varies by about 5e-171",
               info = name)
  expect_error(run(beside), "column 2 \\(b\\) varies by about", info = name)
  expect_silent(run(tiny + 1), info = name)
  expect_silent(run(cbind(a = beside[, "a"], b = rep(1e-170, 60))), info = name)
}
expect_identical(detect(tiny)$selection$change_points, 31L)
