\name{tavrik_segmentation}
\alias{tavrik_segmentation}
\alias{print.tavrik_segmentation}
\alias{print.tavrik_penalised}
\alias{summary.tavrik_segmentation}
\alias{print.summary.tavrik_segmentation}
\alias{plot.tavrik_segmentation}
\alias{print.tavrik_detect}
\alias{summary.tavrik_detect}
\alias{plot.tavrik_detect}
\title{Printing, summarising and plotting segmentations}
\description{
Methods for the results of \code{\link{kernel_segmentation}},
\code{\link{binary_segmentation}}, \code{\link{restricted_segmentation}}
the penalised searches (\code{\link{penalised_kernel}} and its kin) and
\code{\link{detect}}.
}
\usage{
\method{print}{tavrik_segmentation}(x, ...)
\method{print}{tavrik_penalised}(x, ...)
\method{summary}{tavrik_segmentation}(object, ...)
\method{print}{summary.tavrik_segmentation}(x, ...)
\method{plot}{tavrik_segmentation}(x, k = x$max_change_points, ...)
\method{print}{tavrik_detect}(x, ...)
\method{summary}{tavrik_detect}(object, ...)
\method{plot}{tavrik_detect}(x, k = x$selection$n_change_points, ...)
}
\arguments{
  \item{x, object}{a segmentation result (or its summary).}
  \item{k}{the number of change points to draw.}
  \item{...}{passed to \code{plot} for each panel; ignored elsewhere.}
}
\value{
\code{summary} returns a table of the cost and the change points for every
number of change points the result holds (a penalised result: the one its
penalty chose; for \code{detect}'s result also the \code{criterion} and a
\code{"*"} at the number chosen); \code{plot} draws one panel per
column (the data, the boundaries of the segments and each segment's mean) and
returns the \code{\link{segment_table}} invisibly.
}
\examples{
set.seed(4)
result <- binary_segmentation(c(rnorm(40), rnorm(40, 2)), 2)
result
summary(result)
plot(result, k = 1)
}
