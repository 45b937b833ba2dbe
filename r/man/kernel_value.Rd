\name{kernel_value}
\alias{kernel_value}
\title{The kernels between pairs of observations}
\description{
The values of the kernels that \code{\link{kernel_segmentation}} uses, for
pairs of observations: row i of \code{x} with row i of \code{y}.
}
\usage{
kernel_value(x, y, kernel = "gaussian", bandwidth = NULL, alpha = 1)
}
\arguments{
  \item{x, y}{numeric vectors (one observation each) or matrices of the same
    shape (one observation per row).}
  \item{kernel}{\code{"linear"}, \code{"gaussian"}, \code{"gaussian_sum"} or
    \code{"energy"}, as in \code{\link{kernel_segmentation}}.}
  \item{bandwidth}{the bandwidth of the Gaussian kernels (required for them);
    for \code{"gaussian_sum"} one per column or one for all.}
  \item{alpha}{the exponent of the energy kernel, in (0, 2].}
}
\value{A numeric vector, one value per row.}
\examples{
kernel_value(c(1, 2), c(3, 5), "linear")              # 13
kernel_value(c(1, 2), c(3, 5), "gaussian", bandwidth = 13)   # exp(-1)
kernel_value(c(1, 2), c(3, 5), "energy", alpha = 2)  # 26
}
