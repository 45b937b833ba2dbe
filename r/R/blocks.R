gaussian_block_sums <- function(x, bandwidth) {
  if (!is.numeric(x) || sum(dim(x) > 1L) > 1L)
    fail("x must be a one-dimensional numeric vector, got ", describe(x))
  x <- as.double(x)
  if (!length(x)) fail("x is empty: it has no observations")
  check_values(x, "x", squares = TRUE)
  h <- as_positive(bandwidth, "bandwidth")
  n <- length(x)
  check_cells(n, (n - 1) / 2, "the length of x")
  packed <- .C(C_block_sums, x, n, packed = rep(NaN, n * (n - 1) / 2), h, NAOK = TRUE)$packed
  structure(list(n = n, bandwidth = h, packed = packed), class = "tavrik_block_sums")
}

# Cell [i, j] sums over the block of observations i..j (1-based, inclusive),
# i <= j <= n - 1; the rest is NA.
as.matrix.tavrik_block_sums <- function(x, ...) {
  size <- x$n - 1L
  cells <- matrix(NA_real_, size, size)
  cells[lower.tri(cells, diag = TRUE)] <- x$packed
  t(cells)
}

print.tavrik_block_sums <- function(x, ...) {
  cat("Gaussian block sums of ", counted(x$n, "value"), ", bandwidth ", format(x$bandwidth),
      ": ", counted(length(x$packed), "cell"), " (as.matrix() lays them out)\n", sep = "")
  invisible(x)
}

kernel_block <- function(a, b, bandwidth) {
  a <- as_vector(a, "a")
  b <- as_vector(b, "b")
  if (length(a) != length(b))
    fail("a and b must have the same length, got ", length(a), " and ", length(b))
  .C(C_block_kernel_values, a, b, length(a), as_positive(bandwidth, "bandwidth"),
     values = double(length(a)), NAOK = TRUE)$values
}
