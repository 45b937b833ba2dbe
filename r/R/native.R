# The compiled code is called as .C(C_<routine>, <its arguments>, NAOK = TRUE)
# where it is used. Each routine is registered with its argument types, so
# .C refuses a double where the library reads an int; NAOK lets the
# sentinels (NaN, Inf) that prefill output tables through. A routine that
# cannot get its working memory stops with "out of memory".

# The sum in the Python package's order, so derived costs agree bit for bit.
sum_doubles <- function(x) .Call(C_sum_doubles, as.double(x))

# The library's row-major table of `rows` x `columns` cells as an R matrix,
# in one compiled pass.
table_matrix <- function(cells, rows, columns) .Call(C_table_matrix, cells, rows, columns, FALSE)

# A table of back pointers (0-based, -1 for none) made 1-based with NA for none.
back_table <- function(cells, rows, columns) .Call(C_table_matrix, cells, rows, columns, TRUE)

# The library's declared interface (Call_Interface), read once:
# list(kernels = list(code) by name, options = list(default,
# codes) by name in the order of Call_Detect's options array (codes: the names
# of codes 0, 1, ...), chosen = the fields of its chosen array in order,
# models = the models of its models array in order, constants = the defaults and limits by name).
declared_cache <- new.env(parent = emptyenv())
declared <- function() {
  if (is.null(declared_cache$interface)) {
    lines <- strsplit(strsplit(.Call(C_interface_text), "\n", fixed = TRUE)[[1L]], " ",
                      fixed = TRUE)
    kinds <- vapply(lines, `[`, "", 1L)
    named <- function(kind, value) {
      rows <- lines[kinds == kind]
      stats::setNames(lapply(rows, value), vapply(rows, `[`, "", 2L))
    }
    declared_cache$interface <- list(
      kernels = named("kernel", function(row) list(code = as.integer(row[3L]))),
      options = named("option", function(row) list(default = as.integer(row[3L]),
                                                   codes = row[-(1:3)])),
      chosen = vapply(lines[kinds == "chosen"], `[`, "", 2L),
      models = vapply(lines[kinds == "model"], `[`, "", 2L),
      constants = unlist(named("constant", function(row) as.double(row[3L]))))
  }
  declared_cache$interface
}
