# A signal as the methods see it: `x` an n x d double matrix, one
# observation per row in time order, `values` x's values as .C is handed
# them column-major, `times` the time of each observation (or NULL),
# `columns` the column names, `label` what to call a single unnamed column in
# a plot (the caller's variable name, or NULL). `check` FALSE leaves the
# values unchecked, for a caller that handles missing ones itself.
as_signal <- function(signal, name = "signal", check = TRUE) {
  times <- values <- time_name <- NULL
  passed <- do.call(substitute, list(substitute(signal), parent.frame()))
  label <- if (is.name(passed) && !identical(passed, quote(signal))) as.character(passed)
  if (inherits(signal, "zoo")) {
    # zoo and xts series (xts is a zoo): the index is the time axis, in order by construction.
    times <- zoo::index(signal)
    signal <- zoo::coredata(signal)
    if (!is.numeric(signal)) fail(name, " must be a numeric zoo or xts series")
    if (!is.null(dim(signal)) && ncol(signal) == 1L && is.null(colnames(signal)))
      dim(signal) <- NULL
    if (is.null(dim(signal))) attributes(signal) <- NULL
    check_time_order(times, name, "index")
  }
  if (is.data.frame(signal)) {
    is_time <- vapply(signal, function(column) inherits(column, c("Date", "POSIXct")), NA)
    if (sum(is_time) > 1L)
      fail(name, " has more than one time column (", paste(names(signal)[is_time],
           collapse = ", "), "); keep one as the time axis")
    if (!any(is_time)) is_time <- named_time_column(signal, name)
    if (any(is_time)) {
      times <- signal[[which(is_time)]]
      time_name <- column <- names(signal)[is_time]
      missing <- which(is.na(times))[1L]
      if (!is.na(missing))
        fail(name, " has NA in its time column ", column, " at observation ", missing)
      check_time_order(times, name, paste("time column", column),
                       paste0("sort the rows by it first: ", name, "[order(", name, "$", column,
                              "), ]"))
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
  if (is.null(columns)) columns <- if (ncol(x) == 1L) "x" else paste0("x", seq_len(ncol(x)))
  if (check) {
    check_values(x, name, columns, squares = TRUE)
    check_not_too_small(x, name, columns)
  }
  list(x = x, values = if (is.null(values)) x else values, times = times, time_name = time_name,
       columns = columns, label = if (ncol(x) == 1L && identical(columns, "x")) label)
}

# Names of a data frame's first column that make it the time axis when it
# holds numbers that strictly increase: the command line's rule and names
# (tests/r/cross_host.py holds the two lists equal).
TIME_NAMES <- c("t", "time", "times", "timestamp", "date", "datetime", "year", "years",
                "month", "day", "hour", "minute", "second", "seconds", "sec", "secs", "s",
                "ms", "epoch", "unix_time")
TIME_NAME_PATTERN <- paste0("^\\s*(", paste(TIME_NAMES, collapse = "|"), ")\\b\\s*([[(_ ].*)?$")

# Which column of a data frame (as a logical mask) is its time axis by name:
# the first, numeric, named as a time and strictly increasing, beside other
# columns. One named so that does not increase is data, with a warning: rows
# out of order would otherwise be segmented as they stand without a word.
named_time_column <- function(frame, name) {
  is_time <- logical(length(frame))
  first <- if (length(frame) > 1L) frame[[1L]]
  column <- names(frame)[1L]
  if (!is.numeric(first) || !grepl(TIME_NAME_PATTERN, column, ignore.case = TRUE, perl = TRUE))
    return(is_time)
  back <- which(!(diff(first) > 0))[1L]
  if (is.na(back) && !anyNA(first)) {
    is_time[1L] <- TRUE
  } else {
    where <- if (is.na(back)) paste0("it holds NA at observation ", which(is.na(first))[1L])
             else paste0("observation ", back + 1L, " (", first[back + 1L], ") follows ",
                         first[back])
    warning(name, "'s first column ", column, " is named as a time but does not increase (",
            where, "), so it is segmented as data; sort the rows by it to take it as the ",
            "time axis, or rename it", call. = FALSE)
  }
  is_time
}

# Refuses times that go back (ties are allowed), naming the first that does.
check_time_order <- function(times, name, what, hint = "sort the rows by time first") {
  back <- which(diff(time_numbers(times)) < 0)[1L]
  if (!is.na(back))
    fail(name, "'s ", what, " goes back at observation ", back + 1L, ": ",
         format(times[back + 1L]), " follows ", format(times[back]), "; ", hint)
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
