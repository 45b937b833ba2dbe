# Calls into the compiled code, by the routine's name. Each routine is
# registered with its argument types, so .C refuses a double where the
# library reads an int; NAOK lets the sentinels (NaN, Inf) that prefill
# output tables through. A routine that cannot get its working memory stops
# with "out of memory". Every call names its registered symbol as it stands,
# which is how R's check sees that each is registered.
native <- function(routine, ...) {
  switch(routine,
    kernel_l2 = .C(C_kernel_l2, ..., NAOK = TRUE),
    kernel_gaussian = .C(C_kernel_gaussian, ..., NAOK = TRUE),
    kernel_gaussian_sum = .C(C_kernel_gaussian_sum, ..., NAOK = TRUE),
    kernel_energy = .C(C_kernel_energy, ..., NAOK = TRUE),
    binseg = .C(C_binseg, ..., NAOK = TRUE),
    restricted = .C(C_restricted, ..., NAOK = TRUE),
    block_sums = .C(C_block_sums, ..., NAOK = TRUE),
    penalised_least_squares = .C(C_penalised_least_squares, ..., NAOK = TRUE),
    penalised_kernel = .C(C_penalised_kernel, ..., NAOK = TRUE),
    penalised_trend = .C(C_penalised_trend, ..., NAOK = TRUE),
    candidate_segmentation = .C(C_candidate_segmentation, ..., NAOK = TRUE),
    detect = .C(C_detect, ..., NAOK = TRUE),
    default_min_size = .C(C_default_min_size, ..., NAOK = TRUE),
    kernel_values = .C(C_kernel_values, ..., NAOK = TRUE),
    block_kernel_values = .C(C_block_kernel_values, ..., NAOK = TRUE),
    median_heuristic = .C(C_median_heuristic, ..., NAOK = TRUE),
    stop("no compiled routine ", routine))
}

# The sum in the Python package's order, so derived costs agree bit for bit.
sum_doubles <- function(x) .Call(C_sum_doubles, as.double(x))

# The library's row-major table of `rows` x `columns` cells as an R matrix,
# in one compiled pass.
table_matrix <- function(cells, rows, columns) .Call(C_table_matrix, cells, rows, columns, FALSE)

# A table of back pointers (0-based, -1 for none) made 1-based with NA for none.
back_table <- function(cells, rows, columns) .Call(C_table_matrix, cells, rows, columns, TRUE)
