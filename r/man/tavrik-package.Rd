\name{tavrik-package}
\alias{tavrik-package}
\alias{tavrik}
\docType{package}
\title{Exact change-point detection for multivariate signals}
\description{
The compiled Tavrik library from R, under the names its Python package uses,
with R's conventions: numeric vectors, matrices, data frames (one
\code{Date} or \code{POSIXct} column, or a first column such as \code{year},
as the time axis), \code{ts} objects and zoo or xts series in; results of
class \code{"tavrik_segmentation"} out, with \code{print}, \code{summary},
\code{plot}, \code{coef}, \code{fitted} and \code{residuals}; positions 1-based, a change point being the
first observation of a new segment. The package compiles the library from
its own sources with its exact arithmetic, and gives the same change points
and the same cost tables, bit for bit, as the Python package.
}
\section{Segmentations for every number of change points}{
\code{\link{kernel_segmentation}} (exact, four kernels),
\code{\link{binary_segmentation}} (greedy, weighted least squares),
\code{\link{restricted_segmentation}} (exact least squares over candidate
segment ends) and \code{\link{candidate_segmentation}} (least squares of
levels or of trends on long signals, near-linear in the length) return the
best segmentation for each number k of change points up to a limit:
\code{\link{change_points}(result, k)} lists them, \code{result$costs[k + 1]}
is their cost, \code{\link{segment_table}} and \code{\link{change_times}}
describe them.
}
\section{Choosing the number of change points}{
\code{\link{detect}} runs the default pipeline, the same library code as
the Python package's \code{tavrik.detect}, with the same answer bit for
bit: the columns standardised, gross outliers removed, the noise measured,
the number of change points chosen and levels weighed against trends; long
signals take the candidate route. Or a penalty the caller sets, per change
point and in the units of the cost: \code{\link{penalised_kernel}},
\code{\link{penalised_restricted}} and \code{\link{penalised_trend}} return
the one segmentation with the least cost plus \code{pen} times its number of
change points. Or the caller picks k from \code{result$costs} of a
segmentation for every number.
}
\section{Building blocks}{
\code{\link{median_heuristic}} (the default Gaussian bandwidth),
\code{\link{kernel_value}} and \code{\link{kernel_block}} (the kernels),
\code{\link{gaussian_block_sums}}.
}
\examples{
set.seed(1)
x <- c(rnorm(100), rnorm(100, 3), rnorm(100, 1))
# Every number of change points up to 4, then the one with 2
result <- kernel_segmentation(x, max_segments = 5, kernel = "linear", min_size = 5)
change_points(result, 2)
# The number chosen as the Python package's detect() chooses it
detect(x)$selection$change_points
# The number chosen by a penalty: about 2 log(n) noise variances per change point
change_points(penalised_kernel(x, pen = 2 * log(length(x)), kernel = "linear", min_size = 5))
}
\keyword{package}
