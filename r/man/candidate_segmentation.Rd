\name{candidate_segmentation}
\alias{candidate_segmentation}
\title{Least-squares segmentation of long signals, near-linear in the length}
\description{
Best segmentations for 0 to \code{n_change_points} change points by the
library's candidate route: greedy binary segmentation proposes up to
\code{candidates} cuts, the exact programme over those cuts finds the best
segmentation for every number of change points, and each change point is
then moved to its best place within \code{radius} observations, its
neighbours held, until none moves.
}
\usage{
candidate_segmentation(signal, n_change_points, representation = "levels",
                       min_size = 5, candidates = NULL, radius = NULL)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{n_change_points}{the largest number of change points (the result
    holds fewer when binary segmentation proposes fewer cuts).}
  \item{representation}{\code{"levels"} (a mean per segment and column) or
    \code{"trends"} (a least-squares line in time).}
  \item{min_size}{the fewest observations of a segment.}
  \item{candidates}{the most cuts binary segmentation proposes; \code{NULL}
    (the default) for the library's, 400.}
  \item{radius}{how far the refinement moves a change point at most;
    \code{NULL} (the default) for the library's, 50.}
}
\value{
An object of class \code{c("tavrik_long_signal", "tavrik_segmentation")}
with \code{costs} and \code{point_table} (row k + 1 holds the k change
points of the best segmentation with k, 1-based, \code{NA} beyond them);
\code{complete} is \code{TRUE} when binary segmentation ran out of cuts that
lower the cost before \code{n_change_points}.
}
\details{
The answer is exact whenever the true change points are among the cuts
proposed, or within \code{radius} of one; a cut binary segmentation never
proposes (a small change hidden between two large ones of opposite sign,
say) is missed where \code{\link{kernel_segmentation}} with the linear
kernel, quadratic in the length, would find it.
}
\examples{
set.seed(9)
x <- rep(c(0, 1.5, -1, 0.5), each = 25000) + rnorm(1e5)
result <- candidate_segmentation(x, 6)
change_points(result, 3)
}
