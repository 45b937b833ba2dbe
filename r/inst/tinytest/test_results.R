# The S3 side of results: print, summary and plot work on every method.
set.seed(5)
x <- data.frame(day = as.Date("2020-01-01") + 0:89, a = rnorm(90) + rep(0:2, each = 30),
                b = rnorm(90))
results <- list(kernel = kernel_segmentation(x, max_change_points = 3),
                binseg = binary_segmentation(x, 3),
                restricted = restricted_segmentation(x, seq(5, 90, 5), max_change_points = 3))
for (name in names(results)) {
  result <- results[[name]]
  expect_inherits(result, "tavrik_segmentation", info = name)
  expect_identical(result$max_change_points, 3L, info = name)
  expect_stdout(print(result), "change points with 3", info = name)
  overview <- summary(result)
  expect_identical(overview$table$k, 0:3, info = name)
  expect_identical(overview$table$change_points[3L],
                   paste(change_points(result, 2), collapse = " "), info = name)
  expect_stdout(print(overview), "change_points", info = name)
  grDevices::pdf(NULL)
  drawn <- plot(result, k = 2)
  grDevices::dev.off()
  expect_identical(drawn, segment_table(result, 2), info = name)
}
expect_stdout(print(gaussian_block_sums(1:4, 1)), "6 cells")

# coef, fitted and residuals against plain R: each segment's mean, or its
# least-squares line in the observation number, on seeded signals of every kind.
set.seed(8)
t <- 1:120
bends <- cbind(a = ifelse(t <= 60, 0.05 * t, 3 - 0.04 * (t - 60)), b = 0.01 * t) +
  rnorm(240, sd = 0.2)
steps <- cbind(a = rep(c(0, 2, -1), each = 40), b = rep(c(1, 0), each = 60)) + rnorm(240)
fits <- list(
  binseg = list(binary_segmentation(steps, 3), FALSE),
  kernel_dated = list(results$kernel, FALSE),
  one_column = list(kernel_segmentation(steps[, "a"], max_change_points = 2, kernel = "linear"), FALSE),
  penalised = list(penalised_restricted(steps, seq_len(120), 8), FALSE),
  detect_levels = list(detect(steps), FALSE),
  detect_trends = list(detect(bends, representation = "trends"), TRUE),
  trend = list(penalised_trend(bends, 2), TRUE),
  long_trends = list(candidate_segmentation(bends, 2, representation = "trends",
                                            min_size = 10), TRUE))
for (name in names(fits)) {
  result <- fits[[name]][[1L]]
  lines <- fits[[name]][[2L]]
  k <- if (inherits(result, c("tavrik_detect", "tavrik_penalised"))) NULL else 2L
  starts <- c(1L, change_points(result, if (is.null(k)) tavrik:::shown_k(result) else k))
  segment <- findInterval(seq_len(result$n_samples), starts)
  x <- result$signal
  reference <- vapply(seq_len(ncol(x)), function(j) {
    if (!lines) return(ave(x[, j], segment))
    unsplit(lapply(split(data.frame(y = x[, j], i = seq_along(segment)), segment),
                   function(part) fitted(lm(y ~ i, part))), segment)
  }, double(nrow(x)))
  fit <- fitted(result, k)
  expect_equal(unname(as.matrix(fit)), unname(reference), tolerance = 1e-10, info = name)
  expect_identical(residuals(result, k), if (ncol(x) == 1L) x[, 1L] - fit else
                   `colnames<-`(x, result$columns) - fit, info = name)
  table <- coef(result, k)
  expect_identical(nrow(table), length(starts), info = name)
  expect_identical(colnames(table)[1L],
                   paste0(if (lines) "intercept_" else "mean_", result$columns[1L]), info = name)
  means <- segment_table(result, k)[[paste0("mean_", result$columns[1L])]]
  if (!lines) expect_equal(unname(table[, 1L]), means, info = name)
}
expect_identical(dim(fitted(binary_segmentation(steps, 3), 2)), c(120L, 2L))
expect_identical(colnames(fitted(binary_segmentation(steps, 3), 2)), c("a", "b"))
expect_error(fitted(binary_segmentation(steps, 3), 4), "k must be at most 3")

# The plot's labels: the caller's, or the time column's and the variable's names.
labels_drawn <- function(draw) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file, compress = FALSE, useKerning = FALSE)
  draw()
  grDevices::dev.off()
  text <- readLines(file, warn = FALSE)
  unlink(file)
  sub(".*\\((.*)\\) Tj.*", "\\1", grep("\\) Tj", text, value = TRUE))
}
nile <- detect(Nile)
by_year <- detect(data.frame(year = 1871:1970, flow = as.numeric(Nile)))
labels <- list(
  list(function() plot(nile), c("Nile", "time")),
  list(function() plot(nile, xlab = "year", ylab = "flow"), c("flow", "year")),
  list(function() plot(by_year), c("flow", "year")),
  list(function() plot(binary_segmentation(steps, 2)), c("a", "b", "observation")),
  list(function() plot(binary_segmentation(steps, 2), ylab = "level", main = "two"),
       c("two", "level", "observation")))
for (case in labels) {
  drawn <- labels_drawn(case[[1L]])
  for (label in case[[2L]]) expect_true(label %in% drawn, info = label)
}
