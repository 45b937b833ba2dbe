\name{change_points}
\alias{change_points}
\alias{change_points.tavrik_kernel}
\alias{change_points.tavrik_binseg}
\alias{change_points.tavrik_restricted}
\alias{change_points.tavrik_penalised}
\alias{change_points.tavrik_long_signal}
\title{The change points of a segmentation}
\description{
The k change points of a result, ascending: the first observation (1-based)
of each new segment.
}
\usage{
change_points(result, k)
\method{change_points}{tavrik_penalised}(result, k = result$max_change_points)
}
\arguments{
  \item{result}{a result of \code{\link{kernel_segmentation}},
    \code{\link{binary_segmentation}}, \code{\link{restricted_segmentation}},
    \code{\link{candidate_segmentation}}, a penalised search (\code{\link{penalised_kernel}} and its kin)
    or \code{\link{detect}}.}
  \item{k}{the number of change points, 0 to \code{result$max_change_points};
    a penalised result holds only the number its penalty chose, its default;
    for \code{detect}'s result, the number chosen is the default.}
}
\value{An integer vector of k observation numbers in 2..n.}
\seealso{\code{\link{change_times}}, \code{\link{segment_table}}}
\examples{
x <- c(rep(0, 20), rep(5, 20), rep(1, 20))
change_points(kernel_segmentation(x, 3, kernel = "linear"), 2)   # 21 41
}
