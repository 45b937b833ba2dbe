\name{penalised_trend}
\alias{penalised_trend}
\title{Segmentation into lines with a price per change point}
\description{
Finds the one segmentation whose squared residuals about each segment's own
least-squares line in time (in every column) plus \code{pen} times its
number of change points is least.
}
\usage{
penalised_trend(signal, pen, min_size = 3, jump = NULL)
}
\arguments{
  \item{signal}{a signal, as for \code{\link{kernel_segmentation}}.}
  \item{pen}{the price of a change point: one finite number, at least 0.}
  \item{min_size}{the fewest observations of a segment, 1 to n.}
  \item{jump}{change points lie on multiples of \code{jump} (plus one, as
    observation numbers) that leave \code{min_size} observations on either
    side; by default 1 up to 2000 observations, beyond that the step that
    keeps about 2000 possible segment ends.}
}
\value{
An object of class \code{c("tavrik_penalised", "tavrik_segmentation")}, as
for \code{\link{penalised_kernel}}; \code{params} holds \code{min_size} and
the \code{jump} used.
}
\examples{
set.seed(8)
t <- 1:200
x <- ifelse(t <= 100, 0.05 * t, 5 - 0.03 * (t - 100)) + rnorm(200, sd = 0.2)
change_points(penalised_trend(x, pen = 10))
}
