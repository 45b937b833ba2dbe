\name{restricted_segmentation}
\alias{restricted_segmentation}
\title{Exact least-squares segmentation over candidate segment ends}
\description{
Finds, for every number of change points from 0 to
\code{max_change_points}, the segmentation with the least weighted within-segment sum of squares whose
segments end only at \code{candidates}.
}
\usage{
restricted_segmentation(signal, candidates, max_segments = NULL, weights = NULL,
                        max_change_points = NULL)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{candidates}{strictly increasing observation numbers (1-based) at
    which a segment may end; the last must be the last observation. A change
    point is therefore a candidate plus one.}
  \item{max_change_points}{the most change points, 0 to the number of
    candidates less one.}
  \item{max_segments}{deprecated: the largest number of segments,
    \code{max_change_points} + 1 (the third argument when given by
    position); warns.}
  \item{weights}{one positive weight per observation (default: all ones).}
}
\value{
An object of class \code{c("tavrik_restricted", "tavrik_segmentation")}
with \code{costs}, \code{candidates}, \code{cost_table} and
\code{back_table} (one column per candidate; \code{back_table} holds the
number of the candidate that ends the previous segment, \code{NA} where none).
}
\details{
Prefix sums make each segment's cost O(d); the time grows as
\eqn{m^2 (d + K)}{m^2 (d + K)} for m candidates.
}
\examples{
set.seed(3)
x <- c(rnorm(50), rnorm(50, 2), rnorm(50))
result <- restricted_segmentation(x, candidates = seq(10, 150, by = 10), max_change_points = 2)
change_points(result, 2)
}
