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
