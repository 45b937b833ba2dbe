# A signal as the methods see it: `x` an n x d double matrix, one
# observation per row in time order, `values` x's values as .C is handed
# them column-major, `times` the time of each observation (or NULL),
# `columns` the column names. `check` FALSE leaves the values unchecked, for
# a caller that handles missing ones itself.
as_signal <- function(signal, name = "signal", check = TRUE) {
  times <- values <- NULL
  if (is.data.frame(signal)) {
    is_time <- vapply(signal, function(column) inherits(column, c("Date", "POSIXct")), NA)
    if (sum(is_time) > 1L)
      fail(name, " has more than one time column (", paste(names(signal)[is_time],
           collapse = ", "), "); keep one as the time axis")
    if (any(is_time)) {
      times <- signal[[which(is_time)]]
      missing <- which(is.na(times))[1L]
      if (!is.na(missing))
        fail(name, " has NA in its time column ", names(signal)[is_time],
             " at observation ", missing)
      signal <- signal[!is_time]
    }
    numeric <- vapply(signal, is.numeric, NA)
    if (!all(numeric))
      fail(name, " column ", names(signal)[!numeric][1L], " is not numeric (",
           class(signal[[which(!numeric)[1L]]])[1L], "); only numeric columns can be segmented")
    columns <- names(signal)
    x <- matrix(as.double(unlist(signal, use.names = FALSE)), nrow = nrow(signal))
  } else if (stats::is.ts(signal)) {
    times <- as.numeric(stats::time(signal))
    columns <- colnames(signal)
    x <- unclass(signal)
    attr(x, "tsp") <- NULL
    if (!is.numeric(x)) fail(name, " must be a numeric time series")
    x <- matrix(as.double(x), nrow = length(times))
  } else if (is.numeric(signal) && (is.null(dim(signal)) || length(dim(signal)) <= 2L)) {
    columns <- if (is.matrix(signal)) colnames(signal)
    # A double vector with no attributes becomes a column uncopied (dim<- on
    # the argument itself wraps the caller's vector), and a double matrix
    # with none but dim is used as it stands. .C would copy the wrapped
    # values before taking its own copy, so `values` keeps such a vector.
    x <- if (is.double(signal) && is.null(attributes(signal))) {
           values <- signal
           dim(signal) <- c(length(signal), 1L)
           signal
         } else if (is.double(signal) && identical(names(attributes(signal)), "dim")) signal
         else if (is.matrix(signal)) matrix(as.double(signal), nrow = nrow(signal))
         else matrix(as.double(signal), ncol = 1L)
  } else {
    fail(name, " must be a numeric vector, matrix, data frame or ts object, got ",
         class(signal)[1L])
  }
  if (!nrow(x)) fail(name, " is empty: it has no observations")
  if (!ncol(x)) fail(name, " is empty: its observations have no columns")
  if (check) check_values(x, name, columns, squares = TRUE)
  if (is.null(columns)) columns <- if (ncol(x) == 1L) "x" else paste0("x", seq_len(ncol(x)))
  list(x = x, values = if (is.null(values)) x else values, times = times, columns = columns)
}

# The signal row-major, as the kernel programmes read it (.C passes a
# matrix's values as they lie: one column needs no transposing).
row_major <- function(x) {
  if (ncol(x) > 1L) x <- t(x)
  if (is.double(x)) x else as.double(x)
}

# The same of a signal from as_signal(): one column as its `values`, which
# spare .C the copy of a wrapped vector.
signal_row_major <- function(s) if (ncol(s$x) > 1L) t(s$x) else s$values
