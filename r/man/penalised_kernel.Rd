\name{penalised_kernel}
\alias{penalised_kernel}
\title{Kernel segmentation with a price per change point}
\description{
Finds the one segmentation whose kernel scatter plus \code{pen} times its
number of change points is least, over every position, without tables per
number of segments.
}
\usage{
penalised_kernel(signal, pen, kernel = "gaussian", bandwidth = NULL, alpha = 1,
                 min_size = 1)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{pen}{the price of a change point: one finite number, at least 0.}
  \item{kernel, bandwidth, alpha, min_size}{as for
    \code{\link{kernel_segmentation}}; the bandwidth by the median
    heuristic when not given.}
}
\value{
An object of class \code{c("tavrik_penalised", "tavrik_segmentation")}
holding that one segmentation: \code{change_points(result)} lists its change
points, \code{costs} its cost without penalties (in the last cell; the
others are \code{NaN}), \code{penalised_cost} the cost with them and
\code{penalty} the price.
}
\details{
The search is exact up to rounding: among segmentations equally good it
takes the fewest change points, then the earliest. It drops the starts that
can no longer win (inequality pruning) and evaluates kernel rows as it goes,
so it needs no n x n matrix and runs near-linearly where segments are short
next to the signal. For the linear kernel the cost is the least-squares cost
of \code{\link{penalised_restricted}} with every position a candidate.
}
\seealso{\code{\link{kernel_segmentation}} for every number of segments at
once, \code{\link{penalised_restricted}}, \code{\link{penalised_trend}}.}
\examples{
set.seed(6)
x <- c(rnorm(60), rnorm(60, 3), rnorm(60, 1))
result <- penalised_kernel(x, pen = 2 * log(180), kernel = "linear")
result
change_points(result)
}
