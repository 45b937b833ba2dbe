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
\alias{coef.tavrik_segmentation}
\alias{fitted.tavrik_segmentation}
\alias{residuals.tavrik_segmentation}
\title{Printing, summarising, plotting and fitting segmentations}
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
\method{plot}{tavrik_segmentation}(x, k = x$max_change_points, xlab = NULL, ylab = NULL, ...)
\method{print}{tavrik_detect}(x, ...)
\method{summary}{tavrik_detect}(object, ...)
\method{plot}{tavrik_detect}(x, k = x$selection$n_change_points, ...)
\method{coef}{tavrik_segmentation}(object, k = NULL, ...)
\method{fitted}{tavrik_segmentation}(object, k = NULL, ...)
\method{residuals}{tavrik_segmentation}(object, k = NULL, ...)
}
\arguments{
  \item{x, object}{a segmentation result (or its summary).}
  \item{k}{the number of change points to draw or fit; \code{NULL} in
    \code{coef}, \code{fitted} and \code{residuals}: the number the result
    chose (\code{\link{detect}}'s choice, a penalised search's), or else the
    most it holds.}
  \item{xlab, ylab}{the axis labels; by default the x axis is
    \code{"observation"}, \code{"time"} or the name of a data frame's time
    column, and each panel's y label its column's name (for one unnamed
    column, the name of the variable passed, as \code{plot(Nile)} shows).
    \code{ylab} is recycled over the panels.}
  \item{...}{passed to \code{plot} for each panel; ignored elsewhere.}
}
\value{
\code{summary} returns a table of the cost and the change points for every
number of change points the result holds (a penalised result: the one its
penalty chose; for \code{detect}'s result also the \code{criterion} and a
\code{"*"} at the number chosen); \code{plot} draws one panel per
column (the data, the boundaries of the segments and each segment's mean) and
returns the \code{\link{segment_table}} invisibly.

\code{coef} returns one row per segment: each column's mean
(\code{mean_<column>}), or for the trend methods (\code{method} \code{"trend"},
or representation \code{"trends"}) each column's least-squares line in the
observation number, \code{intercept_<column>} + \code{slope_<column>} x i
for observation i. \code{fitted} gives that fit at every observation and
\code{residuals} the signal minus it: a vector for one column, else a matrix
with the column names. They describe the signal the result segmented, the
first differences for \code{detect}'s representation \code{"differences"}.
}
\examples{
set.seed(4)
result <- binary_segmentation(c(rnorm(40), rnorm(40, 2)), 2)
result
summary(result)
plot(result, k = 1, xlab = "day")
coef(result, 1)
summary(residuals(result, 1))
}
