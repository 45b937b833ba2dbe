\name{segment_table}
\alias{segment_table}
\title{The segments of a segmentation}
\description{
One row per segment of the segmentation with k change points.
}
\usage{
segment_table(result, k = NULL)
}
\arguments{
  \item{result}{a segmentation result.}
  \item{k}{the number of change points; \code{NULL}: the number the result
    chose (\code{\link{detect}}'s choice, a penalised search's), or else the
    most it holds.}
}
\value{
A data frame with \code{start} and \code{end} (first and last observation,
1-based), \code{length}, \code{start_time} and \code{end_time} where the
signal had times, and the mean of each column in the segment
(\code{mean_<column>}).
}
\examples{
x <- c(rep(0, 20), rep(5, 20), rep(1, 20))
segment_table(kernel_segmentation(x, 3, kernel = "linear"), 2)
}
