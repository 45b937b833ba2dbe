# The kernels and the name of their parameter. Their code in the library
# comes from the library (kernel_entry()).
KERNELS <- list(
  linear = list(parameter = NULL),
  gaussian = list(parameter = "bandwidth"),
  gaussian_sum = list(parameter = "bandwidth"),
  energy = list(parameter = "alpha")
)

# A kernel's entry of KERNELS with the library's code.
kernel_entry <- function(kernel) {
  name <- as_choice(kernel, "kernel", names(KERNELS))
  c(KERNELS[[name]], declared()$kernels[[name]])
}

# The library's median heuristic of the signal x: one bandwidth, or one per column.
heuristic_of <- function(x, per_dimension) {
  .C(C_median_heuristic, row_major(x), nrow(x), ncol(x), as.integer(per_dimension),
     out = double(if (per_dimension) ncol(x) else 1L), NAOK = TRUE)$out
}

# The default bandwidth: the median squared distance between observations.
median_heuristic <- function(signal, per_dimension = FALSE) {
  if (!is.logical(per_dimension) || length(per_dimension) != 1L || is.na(per_dimension))
    fail("per_dimension must be TRUE or FALSE")
  heuristic_of(as_signal(signal)$x, per_dimension)
}

# The double vector handed to the library as the kernel's parameter.
kernel_parameter <- function(kernel, x, bandwidth, alpha) {
  d <- ncol(x)
  if (kernel == "linear") return(0)
  if (kernel == "energy") {
    alpha <- as_positive(alpha, "alpha")
    if (alpha > 2) fail("alpha must lie in (0, 2] for the energy kernel, got ", alpha)
    return(alpha)
  }
  if (is.null(bandwidth)) return(heuristic_of(x, kernel == "gaussian_sum"))
  if (kernel == "gaussian") return(as_positive(bandwidth, "bandwidth"))
  values <- if (length(bandwidth) == 1L) rep(bandwidth, d) else bandwidth
  values <- as_vector(values, "bandwidth", d)
  for (value in values) as_positive(value, "every bandwidth")
  values
}

kernel_segmentation <- function(signal, max_segments = NULL, kernel = "gaussian", bandwidth = NULL,
                                alpha = 1, min_size = 1, max_change_points = NULL) {
  s <- as_signal(signal)
  n <- nrow(s$x)
  d <- ncol(s$x)
  min_size <- as_whole(min_size, "min_size", 1L, n,
                       paste0(" (the signal has ", counted(n, "observation"), ")"))
  limit <- n %/% min_size
  segments <- as_segments(max_change_points, max_segments, limit,
                          paste0(" (", counted(n, "observation"), " hold at most ",
                                 counted(limit, "segment"), " of min_size ", min_size, ")"))
  entry <- kernel_entry(kernel)
  parameter <- kernel_parameter(kernel, s$x, bandwidth, alpha)
  check_cells(segments, n, "max_change_points")
  x <- signal_row_major(s)
  back <- rep(-1L, segments * n)
  cost <- rep(Inf, segments * n)
  diagonal <- rep(NaN, n)
  w <- min_size - 1L
  out <- switch(kernel,
    linear = .C(C_kernel_l2, x, n, d, segments, back = back, cost = cost, parameter,
                diagonal = diagonal, w, NAOK = TRUE),
    gaussian = .C(C_kernel_gaussian, x, n, d, segments, back = back, cost = cost, parameter,
                  diagonal = diagonal, w, NAOK = TRUE),
    gaussian_sum = .C(C_kernel_gaussian_sum, x, n, d, segments, back = back, cost = cost,
                      parameter, diagonal = diagonal, w, NAOK = TRUE),
    energy = .C(C_kernel_energy, x, n, d, segments, back = back, cost = cost, parameter,
                diagonal = diagonal, w, option = 0L, NAOK = TRUE))
  cost_table <- table_matrix(out$cost, segments, n)
  params <- list(kernel = kernel, min_size = min_size)
  if (!is.null(entry$parameter)) params[[entry$parameter]] <- parameter
  new_segmentation(
    "kernel", s, costs = cost_table[, n] + sum_doubles(out$diagonal),
    complete = segments == limit, params = params, cost_table = cost_table,
    back_table = back_table(out$back, segments, n), diagonal = out$diagonal)
}

kernel_value <- function(x, y, kernel = "gaussian", bandwidth = NULL, alpha = 1) {
  entry <- kernel_entry(kernel)
  rows_of <- function(value, name) {
    value <- if (is.matrix(value)) value else matrix(value, nrow = 1L)
    if (!is.numeric(value)) fail(name, " must be numeric, got ", describe(value))
    if (!length(value)) fail(name, " is empty")
    check_values(value, name)
    value
  }
  x <- rows_of(x, "x")
  y <- rows_of(y, "y")
  if (!identical(dim(x), dim(y)))
    fail("x and y must have the same shape, got ", paste(dim(x), collapse = " x "), " and ",
         paste(dim(y), collapse = " x "))
  if (identical(entry$parameter, "bandwidth") && is.null(bandwidth)) fail("bandwidth must be given")
  parameter <- kernel_parameter(kernel, x, bandwidth, alpha)
  .C(C_kernel_values, row_major(x), row_major(y), nrow(x), ncol(x), entry$code, parameter,
     values = double(nrow(x)), NAOK = TRUE)$values
}
