# The candidate route for long signals: against the exact programme where
# its cuts hold the true change points, its costs against plain R, its errors.
set.seed(11)
steps <- rep(c(0, 3, -2, 1), c(300, 250, 350, 300))
x <- cbind(steps + rnorm(1200), rnorm(1200))
long <- candidate_segmentation(x, 5)
exact <- kernel_segmentation(x, max_change_points = 5, kernel = "linear", min_size = 5)
for (k in 0:3) expect_identical(change_points(long, k), change_points(exact, k), info = k)
expect_equal(unname(long$costs[1:4]), unname(exact$costs[1:4]), tolerance = 1e-9)
expect_identical(long$max_change_points, 5L)
expect_true(all(is.na(long$point_table[upper.tri(long$point_table, diag = TRUE)])))
expect_identical(long$point_table[4L, 1:3], change_points(long, 3))

# Trends: the cost is each segment's squared residual about its own line.
t <- 1:900
bends <- ifelse(t <= 400, 0.01 * t, 4 - 0.02 * (t - 400)) + rnorm(900, sd = 0.3)
trend <- candidate_segmentation(bends, 3, representation = "trends", min_size = 10)
points <- change_points(trend, 1)
expect_true(abs(points - 401L) <= 5L)
bounds <- c(1L, points, 901L)
residuals <- sum(vapply(1:2, function(i) {
  rows <- bounds[i]:(bounds[i + 1L] - 1L)
  sum(lm.fit(cbind(1, rows), bends[rows])$residuals^2)
}, 0))
expect_equal(trend$costs[[2L]], residuals, tolerance = 1e-9)

# Fewer rows when binary segmentation runs out of cuts that lower the cost.
flat <- candidate_segmentation(rep(c(0, 1), each = 50), 10, candidates = 1)
expect_true(flat$complete)
expect_identical(flat$max_change_points, 1L)
expect_identical(change_points(flat, 1), 51L)
expect_stdout(print(long), "Long-signal segmentation")
dated <- data.frame(day = as.Date("2020-01-01") + 0:1199, value = x[, 1])
expect_identical(change_times(candidate_segmentation(dated, 3), 1),
                 dated$day[change_points(long, 1)])

errors <- list(
  alist(candidate_segmentation(x, 2, representation = "slopes"), "representation must be"),
  alist(candidate_segmentation(x, -1), "n_change_points must be at least 0"),
  alist(candidate_segmentation(x, 2, radius = -1), "radius must be at least 0"),
  alist(candidate_segmentation(x, 2, candidates = 1.5), "candidates must be a whole number"),
  alist(candidate_segmentation(x, 2, min_size = 0), "min_size must be at least 1"),
  alist(candidate_segmentation(replace(x, 5, NA), 2), "signal holds NA at observation 5")
)
for (case in errors) expect_error(eval(case[[1L]]), case[[2L]], info = case[[2L]])

# Trend results draw each segment's line; the plot returns the segment table.
grDevices::pdf(NULL)
expect_identical(plot(trend, k = 1), segment_table(trend, 1))
expect_identical(plot(penalised_trend(bends, 20)), segment_table(penalised_trend(bends, 20)))
grDevices::dev.off()
