\name{median_heuristic}
\alias{median_heuristic}
\title{The default Gaussian bandwidth}
\description{
The median squared distance between observations: the bandwidth that
\code{\link{kernel_segmentation}} uses when none is given.
}
\usage{
median_heuristic(signal, per_dimension = FALSE)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{per_dimension}{\code{TRUE} for one median per column (the default
    of the \code{"gaussian_sum"} kernel).}
}
\value{
One number, or one per column. On signals longer than 1000 observations it
uses 1000 of them, evenly spaced, so the answer is deterministic. Where every
distance is zero (a constant signal or column) it is 1.
}
\examples{
median_heuristic(c(0, 1, 3, 6))
median_heuristic(cbind(a = 1:10, b = (1:10)^2), per_dimension = TRUE)
}
