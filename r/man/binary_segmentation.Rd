\name{binary_segmentation}
\alias{binary_segmentation}
\title{Greedy binary segmentation under weighted least squares}
\description{
Cuts the signal \code{n_change_points} times, each time where the total weighted
within-segment sum of squares falls most.
}
\usage{
binary_segmentation(signal, n_change_points = NULL, weights = NULL, n_splits = NULL)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{n_change_points}{the number of cuts, 0 to n - 1.}
  \item{weights}{one positive weight per observation (default: all ones).}
  \item{n_splits}{deprecated name of \code{n_change_points}; warns.}
}
\value{
An object of class \code{c("tavrik_binseg", "tavrik_segmentation")} with
\code{positions} (the change point each cut added, in the order taken,
1-based), \code{deltas} (the change of the total cost each brought) and
\code{costs} (element k + 1 the total cost after the first k cuts).
}
\details{
Every position is a possible cut; there is no minimum segment length.
}
\examples{
set.seed(2)
x <- cbind(c(rnorm(80), rnorm(80, 3)), rnorm(160))
result <- binary_segmentation(x, 3)
result$positions
change_points(result, 1)
}
