\name{kernel_segmentation}
\alias{kernel_segmentation}
\title{Exact kernel segmentation by dynamic programming}
\description{
Finds, for every number of change points from 0 to
\code{max_change_points}, the segmentation of the signal with the least within-segment kernel scatter,
segments of at least \code{min_size} observations.
}
\usage{
kernel_segmentation(signal, max_segments = NULL, kernel = "gaussian", bandwidth = NULL,
                    alpha = 1, min_size = 1, max_change_points = NULL)
}
\arguments{
  \item{signal}{a numeric vector, a numeric matrix (one observation per row),
    a data frame of numeric columns, a \code{ts} object (its times from
    \code{tsp}) or a zoo or xts series (its index). A data frame's time axis
    is its \code{Date} or \code{POSIXct} column, if any, else its first
    column when that holds numbers that strictly increase and its name says
    time (\code{t}, \code{time}, \code{year}, \code{date}, \code{day},
    \code{seconds}, \code{time (s)}, ... as on the command line); such a
    column that does not increase is segmented as data, with a warning. Times
    that go back are refused (sort the rows first). A column that varies by
    so little that its squares underflow (about 1e-154 and below) is refused:
    every cost would be rounding alone.}
  \item{max_change_points}{the most change points; tables are filled for 0
    to \code{max_change_points} change points (K = \code{max_change_points}
    + 1 segments).}
  \item{max_segments}{deprecated: K itself, \code{max_change_points} + 1
    (the second argument when given by position); warns.}
  \item{kernel}{\code{"linear"} (the inner product: least squares),
    \code{"gaussian"} \eqn{\exp(-|x - y|^2 / h)}{exp(-|x - y|^2 / h)},
    \code{"gaussian_sum"} (one Gaussian per column, each with its own
    bandwidth, summed) or \code{"energy"}
    \eqn{|x|^a + |y|^a - |x - y|^a}{|x|^a + |y|^a - |x - y|^a} with a = \code{alpha}.}
  \item{bandwidth}{the Gaussian bandwidth h, dividing the squared distance as
    it stands (no factor 2, not squared); for \code{"gaussian_sum"} one per
    column or one for all. By default the median heuristic
    (\code{\link{median_heuristic}}).}
  \item{alpha}{the exponent of the energy kernel, in (0, 2].}
  \item{min_size}{the least number of observations in a segment.}
}
\value{
An object of class \code{c("tavrik_kernel", "tavrik_segmentation")}: a list
with \code{costs} (element k + 1 the least cost with k change points),
\code{cost_table} and \code{back_table} (row r for r segments, one column per
observation; \code{back_table} holds the first observation of the last
segment, \code{NA} where none), \code{diagonal} (each observation's kernel
with itself), \code{params}, \code{complete} (whether the tables cover every
number of segments the signal allows), and the signal. Read it with
\code{\link{change_points}}, \code{\link{segment_table}},
\code{\link{change_times}}, \code{print}, \code{summary} and \code{plot}.
}
\details{
Time grows as \eqn{n^2 (d + K)}{n^2 (d + K)}, memory as K n for the tables.
With \code{kernel = "linear"} the cost is the least-squares cost of a
piecewise-constant mean.
}
\seealso{\code{\link{binary_segmentation}}, \code{\link{restricted_segmentation}}}
\examples{
set.seed(1)
x <- c(rnorm(60), rnorm(60, 4), rnorm(60, 1))
result <- kernel_segmentation(x, max_change_points = 3)
change_points(result, 2)
summary(result)
plot(result, k = 2)
# Least squares with segments of at least 10 observations
change_points(kernel_segmentation(x, max_change_points = 4, kernel = "linear", min_size = 10), 2)
}
