\name{kernel_block}
\alias{kernel_block}
\title{The one-dimensional Gaussian kernel}
\description{
\eqn{\exp(-(a - b)^2 / h)}{exp(-(a - b)^2 / h)} for each pair of elements of
\code{a} and \code{b}: the terms of \code{\link{gaussian_block_sums}}.
}
\usage{
kernel_block(a, b, bandwidth)
}
\arguments{
  \item{a, b}{numeric vectors of the same length.}
  \item{bandwidth}{the bandwidth h, positive.}
}
\value{A numeric vector as long as \code{a}.}
\examples{
kernel_block(c(0, 1, 2), c(0, 0, 0), bandwidth = 1)
}
