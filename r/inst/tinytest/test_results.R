# The S3 side of results: print, summary and plot work on every method.
set.seed(5)
x <- data.frame(day = as.Date("2020-01-01") + 0:89, a = rnorm(90) + rep(0:2, each = 30),
                b = rnorm(90))
results <- list(kernel = kernel_segmentation(x, 4),
                binseg = binary_segmentation(x, 3),
                restricted = restricted_segmentation(x, seq(5, 90, 5), 4))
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
