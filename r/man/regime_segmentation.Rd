\name{regime_segmentation}
\alias{regime_segmentation}
\title{Regimes of a recording: segments that differ in shape, period or spectrum}
\description{
The same library call as the Python package's
\code{tavrik.regime_segmentation}. Each window of the signal's dominant
period (the highest peak of its autocorrelation, from 10 to 1000
observations and below n / 20) is described by its mean, its spread and the logarithms of
its Fourier magnitudes; on long signals consecutive windows are averaged in
blocks so that at most 1000 descriptions remain. The descriptions are
segmented exactly under the Gaussian kernel (the median heuristic's
bandwidth), and the number of regimes k minimises m log(C(k) / m) + k P over
the m descriptions, C(k) their within-segment kernel scatter, the penalty P
the larger of 1.75 times what a change point gains where the table fits only
noise (the slope heuristic) and what change-free recordings of that length
gain by chance. Change points are placed midway between the windows on
either side of them.
}
\usage{
regime_segmentation(signal, window = NULL, max_regimes = 16L, n_jobs = NULL)
}
\arguments{
\item{signal}{a numeric vector, matrix (one column per dimension), data
  frame or ts; its columns are standardised first.}
\item{window}{observations per window; \code{NULL} (the default) finds the
  dominant period.}
\item{max_regimes}{the most regimes weighed (default 16); fewer on short
  signals, at least 4 descriptions per regime.}
\item{n_jobs}{threads for the exact kernel programme (the same answer on any
  count); \code{NULL} one, -1 every core.}
}
\value{
A segmentation result as \code{\link{detect}} returns: \code{costs},
\code{change_points(result, k)}, and \code{selection} with the chosen
\code{n_change_points}, \code{change_points}, \code{criterion},
\code{penalty}, \code{representation = "regimes"}; \code{params} holds the
\code{window}, the \code{spacing} of the descriptions in observations,
their number \code{points} and the \code{bandwidth}.
\code{detect(signal, representation = "regimes")} returns the same.
}
\examples{
x <- c(sin(2 * pi * seq_len(3000) / 20), sin(2 * pi * seq_len(3000) / 60))
change_points(regime_segmentation(x))
}
