# Validation and conversion of what callers pass in. Every exported function
# funnels its arguments through these helpers, so bad input is refused with
# one consistent message before the library sees it. Nothing the caller
# passed is modified: R copies on write, and .C works on copies.

fail <- function(...) stop(paste0(...), call. = FALSE)

# A count in a message: "1 segment", "2 segments".
counted <- function(n, word) {
  paste(format(n, scientific = FALSE), if (n == 1) word else paste0(word, "s"))
}

describe <- function(value) {
  text <- paste(deparse(value, width.cutoff = 40L, nlines = 1L), collapse = " ")
  if (nchar(text) > 40L) paste0(substr(text, 1L, 37L), "...") else text
}

# A whole number within [minimum, maximum] as an integer; `why` explains the
# upper limit.
as_whole <- function(value, name, minimum = NULL, maximum = NULL, why = "") {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value != round(value))
    fail(name, " must be a whole number, got ", describe(value))
  if (!is.null(minimum) && value < minimum)
    fail(name, " must be at least ", minimum, ", got ", value)
  if (!is.null(maximum) && value > maximum)
    fail(name, " must be at most ", maximum, why, ", got ", value)
  as.integer(value)
}

# One of `choices`, named in the message when it is not.
as_choice <- function(value, name, choices) {
  if (!is.character(value) || length(value) != 1L || !value %in% choices)
    fail(name, " must be one of ", paste0('"', choices, '"', collapse = ", "), ", got ",
         describe(value))
  value
}

# One positive finite number.
as_positive <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L)
    fail(name, " must be one number, got ", describe(value))
  if (!is.finite(value) || value <= 0)
    fail(name, " must be positive and finite, got ", value)
  as.double(value)
}

# What a non-finite value is called in messages.
non_finite_name <- function(value) {
  if (is.nan(value)) "NaN" else if (is.na(value)) "NA" else as.character(value)
}

# Refuses NA, NaN and infinities in a numeric vector or matrix, naming the
# first in observation order (1-based) and, for matrices, its column; with
# `squares`, also values whose (weighted) squares overflow, which would make
# every cost Inf or NaN. One pass in compiled code (scan_values).
check_values <- function(x, name, columns = NULL, squares = FALSE, weights = NULL) {
  if (!is.double(x)) storage.mode(x) <- "double"
  found <- .Call(C_scan_values, x, weights)
  if (found[1L] == 2L && squares)
    fail(name, " is too large in magnitude (its sum of squares overflows double ",
         "precision); rescale it")
  if (found[1L] != 1L) return(invisible(x))
  row <- found[2L]
  col <- found[3L]
  if (is.matrix(x) && ncol(x) > 1L) {
    label <- if (is.null(columns)) col else paste0(col, " (", columns[col], ")")
    fail(name, " holds ", non_finite_name(x[row, col]), " at observation ", row,
         ", column ", label, "; only finite values can be segmented")
  }
  fail(name, " holds ", non_finite_name(x[row]), " at position ", row,
       "; only finite values can be segmented")
}

# A column in messages: its number, and its name beside others.
column_label <- function(columns, column) {
  if (length(columns) == 1L) column else paste0(column, " (", columns[column], ")")
}

# Mean square below which a column's deviations lose precision: the smallest
# normal double (their squares would be subnormal, rounding alone).
SMALLEST_MEAN_SQUARE <- .Machine$double.xmin
# Deviations no larger than this share of a column's largest magnitude are the
# rounding of a constant (a few thousand units in the last place), as Python
# judges them: the column costs nothing, whatever its scale.
ROUNDING_SHARE <- 2^-40

# Refuses a column that varies by too little for its squares: a constant one
# costs nothing anywhere, nor one that varies only by rounding (as the
# differences of an exact line do; its computed mean may differ from its
# values by rounding too), but one that varies more needs the mean square of
# its deviations to be a normal double, or every cost is rounding alone.
check_not_too_small <- function(x, name, columns, remedy = "") {
  for (column in seq_len(ncol(x))) {
    deviations <- x[, column] - sum_doubles(x[, column]) / nrow(x)
    if (max(abs(deviations)) <= ROUNDING_SHARE * max(abs(x[, column]))) next
    if (sum_doubles(deviations * deviations) / nrow(x) < SMALLEST_MEAN_SQUARE)
      fail(name, " is too small in magnitude (column ",
           column_label(columns, column),
           " varies by about ", format(max(abs(deviations)), digits = 3L),
           ", whose squares underflow double precision); rescale it", remedy)
  }
}

# A numeric vector of finite values, of the given length if set.
as_vector <- function(values, name, length = NULL) {
  if (!is.numeric(values) || sum(dim(values) > 1L) > 1L)
    fail(name, " must be a numeric vector, got ", describe(values))
  values <- as.double(values)
  if (!length(values)) fail(name, " is empty")
  if (!is.null(length) && length(values) != length)
    fail(name, " must hold ", counted(length, "value"), ", got ", length(values))
  check_values(values, name)
  values
}

# Observation weights: n positive finite values, all ones when NULL. A zero
# weight is refused with the negative ones: a segment of zero-weight
# observations has no defined cost (0/0).
as_weights <- function(weights, n) {
  if (is.null(weights)) return(rep(1, n))
  weights <- as_vector(weights, "weights", n)
  bad <- which(weights <= 0)[1L]
  if (!is.na(bad)) {
    if (all(weights == 0)) fail("weights sum to zero; at least one must be positive")
    fail("weights must be positive, got ", weights[bad], " at position ", bad)
  }
  weights
}

# Why n_change_points can be at most n - 1.
places_to_cut <- function(n) {
  paste0(" (a signal of ", counted(n, "observation"), " has ", counted(n - 1L, "place"),
         " to cut)")
}

# The library's tables travel through .C, which takes no long vectors.
# Whether a caller gave old_name, a deprecated name of name (warning that it
# is, instead saying how the two relate), rather than name: one of them, not both.
uses_old_name <- function(value, name, old_value, old_name, instead = "") {
  if (is.null(old_value)) {
    if (is.null(value)) fail(name, " is required")
    return(FALSE)
  }
  if (!is.null(value)) fail("give ", name, " only; ", old_name, " is its deprecated name")
  .Deprecated(msg = paste0(old_name, " is deprecated; give ", name, instead, " instead"))
  TRUE
}

# The number of segments K a programme's tables cover, at most limit:
# max_change_points + 1, or the deprecated max_segments (K itself).
as_segments <- function(max_change_points, max_segments, limit, why) {
  if (uses_old_name(max_change_points, "max_change_points", max_segments, "max_segments", " (one less)"))
    return(as_whole(max_segments, "max_segments", 1L, limit, why))
  as_whole(max_change_points, "max_change_points", 0L, limit - 1L, why) + 1L
}

check_cells <- function(rows, columns, what) {
  if (as.double(rows) * columns > .Machine$integer.max)
    fail("tables of ", rows, " x ", columns, " cells are more than R can pass to ",
         "compiled code (", .Machine$integer.max, "); lower ", what)
}
