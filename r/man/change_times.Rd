\name{change_times}
\alias{change_times}
\title{The times of the change points}
\description{
The times of the k change points of a result whose signal had a time axis: a
\code{Date} or \code{POSIXct} column of a data frame (or a first column of
increasing numbers named as a time, such as \code{year}), the times of a
\code{ts} object, or the index of a zoo or xts series.
}
\usage{
change_times(result, k = NULL)
}
\arguments{
  \item{result}{a segmentation result.}
  \item{k}{the number of change points; \code{NULL}: the number the result
    chose (\code{\link{detect}}'s choice, a penalised search's), or else the
    most it holds.}
}
\value{The times of the first observations of the new segments, of the
class the signal's times had.}
\examples{
signal <- data.frame(day = as.Date("2024-01-01") + 0:59,
                     value = c(rep(0, 30), rep(3, 30)) + sin(1:60) / 10)
change_times(kernel_segmentation(signal, 2, kernel = "linear"), 1)
change_times(binary_segmentation(ts(signal$value, start = 2000, frequency = 12), 1), 1)
}
