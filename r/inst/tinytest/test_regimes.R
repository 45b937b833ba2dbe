# regime_segmentation(): the library's regimes through R's inputs, the same
# answer through detect(representation = "regimes"), and the errors of bad
# arguments.

set.seed(20270103)
# Two regimes of one level: a sine of period 20, then one of period 60.
x <- c(sin(2 * pi * seq_len(3000) / 20), sin(2 * pi * seq_len(3000) / 60)) + rnorm(6000, sd = 0.1)
result <- regime_segmentation(x)
chosen <- result$selection
expect_true(inherits(result, "tavrik_detect"))
expect_identical(result$method, "regimes")
expect_identical(chosen$representation, "regimes")
expect_identical(chosen$n_change_points, 1L)
expect_true(abs(chosen$change_points - 3001L) <= result$params$window)
expect_identical(change_points(result), chosen$change_points)
expect_identical(which.min(chosen$criterion) - 1L, chosen$n_change_points)
# The window is the period both regimes repeat at: 60 = 3 x 20.
expect_identical(result$params$window, 60L)

# detect() hands "regimes" over unchanged, and refuses options that are not its own.
expect_identical(detect(x, representation = "regimes")$selection, chosen)
expect_error(detect(x, representation = "regimes", min_size = 10), "chooses its own min_size")

# A stationary periodic signal stays whole.
expect_identical(regime_segmentation(sin(2 * pi * seq_len(4000) / 30) + rnorm(4000, sd = 0.3))
                 $selection$n_change_points, 0L)

# A window given is used; bad arguments are refused in R's terms.
expect_identical(regime_segmentation(x, window = 40)$params$window, 40L)
expect_error(regime_segmentation(x, window = 1), "window")
expect_error(regime_segmentation(x, max_regimes = 0), "max_regimes")
