\name{penalised_restricted}
\alias{penalised_restricted}
\title{Least-squares segmentation with a price per change point}
\description{
Finds the one segmentation whose weighted within-segment sum of squares plus
\code{pen} times its number of change points is least, with segments ending
only at \code{candidates}.
}
\usage{
penalised_restricted(signal, candidates, pen, weights = NULL)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{candidates}{strictly increasing observation numbers (1-based) at
    which a segment may end, the last observation last; \code{seq_len(n)}
    for every position.}
  \item{pen}{the price of a change point: one finite number, at least 0.}
  \item{weights}{one positive weight per observation (default: all ones).}
}
\value{
An object of class \code{c("tavrik_penalised", "tavrik_segmentation")}, as
for \code{\link{penalised_kernel}}.
}
\details{
Exact up to rounding, the fewest and then the earliest change points among
equals. One-dimensional signals are searched with functional pruning, which
keeps only the starts that can still win for some segment mean and grows
near-linearly on signals whose segments are long; signals of several columns
with inequality pruning.
}
\seealso{\code{\link{restricted_segmentation}} for every number of segments.}
\examples{
set.seed(7)
x <- c(rnorm(500), rnorm(500, 1), rnorm(1000, -0.5))
change_points(penalised_restricted(x, seq_along(x), pen = 2 * log(2000)))
}
