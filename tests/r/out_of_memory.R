# The R half of out_of_memory.py: with the library's scratch refused (by the
# preloaded fail_allocations.so, armed through .C), every method stops with
# the error "out of memory" and nothing else; disarmed, the same call works.
#   LD_PRELOAD=SHIM Rscript out_of_memory.R SHIM
shim <- commandArgs(trailingOnly = TRUE)[1L]
dyn.load(shim)
library(tavrik)
set.seed(1)
n <- 100000L
x <- matrix(rnorm(n * 30L), n)
short <- x[1:20000, 1:2]
# Each call's scratch exceeds the armed limit, 100 kB; R's own vectors come
# from malloc, which the shim leaves alone.
calls <- list(
  kernel_linear = quote(kernel_segmentation(short, max_change_points = 1, kernel = "linear")),
  kernel_gaussian = quote(kernel_segmentation(short, max_change_points = 1, bandwidth = 1)),
  binary = quote(binary_segmentation(x, 2)),
  restricted = quote(restricted_segmentation(x, c(n %/% 2L, n), max_change_points = 1)),
  penalised_kernel = quote(penalised_kernel(short, 1e6, kernel = "linear")),
  penalised_restricted = quote(penalised_restricted(x, seq_len(n), 1e6)),
  penalised_trend = quote(penalised_trend(x, 1e6, jump = 1)),
  long_signal = quote(candidate_segmentation(x, 3)),
  detect_long = quote(detect(short)),
  detect_exact = quote(detect(short[1:2000, 1L], route = "exact")),
  regimes = quote(regime_segmentation(short)))
failures <- 0L
for (name in names(calls)) {
  .C("fail_allocations_from", 1e5)
  refused <- tryCatch({ eval(calls[[name]]); "no error" }, error = conditionMessage)
  .C("fail_allocations_from", 0)
  if (!identical(refused, "out of memory")) {
    cat("  ", name, ": ", refused, "\n", sep = "")
    failures <- failures + 1L
  }
}
if (!inherits(eval(calls$restricted), "tavrik_segmentation")) failures <- failures + 1L
cat("out of memory: ", length(calls) - failures, " of ", length(calls),
    " methods stop with \"out of memory\"\n", sep = "")
quit(status = if (failures) 1L else 0L)
