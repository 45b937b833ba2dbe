\name{gaussian_block_sums}
\alias{gaussian_block_sums}
\alias{as.matrix.tavrik_block_sums}
\alias{print.tavrik_block_sums}
\title{Block sums of the one-dimensional Gaussian kernel}
\description{
For every block of consecutive observations i..j (1 <= i <= j <= n - 1), the
sum of \eqn{\exp(-(x_k - x_l)^2 / h)}{exp(-(x_k - x_l)^2 / h)} over all
ordered pairs k, l in the block. The last observation enters no block.
}
\usage{
gaussian_block_sums(x, bandwidth)
\method{as.matrix}{tavrik_block_sums}(x, ...)
\method{print}{tavrik_block_sums}(x, ...)
}
\arguments{
  \item{x}{a numeric vector of n values (for the methods: the block sums).}
  \item{bandwidth}{the bandwidth h, positive.}
  \item{...}{ignored.}
}
\value{
An object of class \code{"tavrik_block_sums"}: a list with \code{n},
\code{bandwidth} and \code{packed}, the n(n - 1)/2 sums row by row (i
ascending, then j). \code{as.matrix} lays them out as an (n - 1) x (n - 1)
matrix with cell [i, j] the sum over i..j and \code{NA} below the diagonal.
}
\details{
The work grows as \eqn{n^4}{n^4}: meant for short signals.
}
\examples{
sums <- gaussian_block_sums(c(1, 2, 4, 7), bandwidth = 2)
as.matrix(sums)
}
