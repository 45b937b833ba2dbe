\name{detect}
\alias{detect}
\alias{change_points.tavrik_detect}
\title{Segment a raw signal and choose the number of change points}
\description{
The default pipeline, the same code as the Python package's
\code{tavrik.detect} (it runs in the compiled library): each column
standardised, gross outliers replaced by their running medians, the levels
segmented by a Gaussian kernel with the median heuristic's bandwidth, the
trends by a line in time per segment, a test for any change calibrated on
noise without one, the number of change points chosen by a Schwarz
criterion at the long-run noise level, and the levels or the trends kept,
whichever is cheaper. From 5,000 observations on, the long-signal route:
least squares over candidates from binary segmentation, near-linear in the
length.
}
\usage{
detect(signal, method = "auto", kernel = "gaussian", bandwidth = NULL,
       min_size = NULL, scale = TRUE, missing = "error", selection = "bic",
       representation = "auto", route = "auto", n_jobs = NULL, noise = "long_run",
       refine = NULL, c1 = NULL, c2 = NULL, calibration = "fit")
\method{change_points}{tavrik_detect}(result, k = result$selection$n_change_points)
}
\arguments{
  \item{signal}{a numeric vector, matrix (one observation per row), data
    frame (numeric columns; one \code{Date} or \code{POSIXct} column, or a
    first column of increasing numbers named as a time, is the time axis),
    \code{ts} object or zoo or xts series (see
    \code{\link{kernel_segmentation}}). \code{NA} and \code{NaN} are missing
    values (see \code{missing}); infinities are refused.}
  \item{method}{how the levels are segmented: \code{"auto"} (the name of
    Python's and the command line's default) or \code{"kernel"}, the same
    (with \code{kernel}, \code{bandwidth} and \code{min_size}), weighed
    against trends as \code{representation} says; \code{"binseg"}
    (binary segmentation) or \code{"restricted"} (least squares with change
    points on the multiples of \code{min_size}).}
  \item{kernel}{\code{"gaussian"}, \code{"linear"}, \code{"gaussian_sum"}
    or \code{"energy"} (exponent 1).}
  \item{bandwidth}{the Gaussian bandwidth (one, or one per column for
    \code{"gaussian_sum"}), on the standardised signal when \code{scale};
    \code{NULL}: the median heuristic. Only the two Gaussian kernels of
    \code{method = "kernel"} take one.}
  \item{min_size}{the fewest observations of a segment; \code{NULL}: 5, down
    to 3 on signals shorter than 20.}
  \item{scale}{standardise each column first. Unscaled, a signal whose
    squares overflow, or with a column that varies by too little for its
    squares, is refused.}
  \item{missing}{\code{"error"} refuses a missing value, naming the first;
    \code{"interpolate"} fills each column linearly in time (the times of
    the signal where it has them, else the observation numbers), the ends
    taking the nearest observed value.}
  \item{selection}{\code{"bic"} (the Schwarz criterion at the measured
    noise) or \code{"slope"} (a model-selection penalty
    \eqn{C (D/n)(c_1 + c_2 \log(n/D))} for \eqn{D} segments, \eqn{C}
    calibrated by the slope heuristic).}
  \item{representation}{\code{"auto"} keeps the levels or the trends,
    whichever has the lower criterion (the levels with
    \code{selection = "slope"}); \code{"levels"} or \code{"trends"} keeps
    that one; \code{"differences"} segments the first differences by least
    squares; \code{"spread"} segments by changes of mean and variance
    together. \code{"auto"} and \code{"trends"} report no change unless the
    test for any change finds one; from 100 to 100,000 observations
    \code{"auto"} also weighs segments each with its own mean and variance
    by the same Gaussian criterion as dependent noise and random walks, and
    reports them as \code{"spread"} when they fit best, then a seasonal
    profile (one mean per phase of a period found from the data) with
    changes of level in what it leaves, and, for 2 to 8 columns, segments
    each with their own mean vector and covariance, reported as
    \code{"seasonal"} and \code{"covariance"}; either can be asked for.
    \code{"regimes"} returns
    \code{\link{regime_segmentation}(signal)} (missing values filled as
    \code{missing} says), states that differ in shape, period or spectrum;
    the other options are then its own and must stay at their defaults.}
  \item{route}{\code{"auto"} takes the long-signal route from 5,000
    observations on, for the default method with the Gaussian or linear
    kernel and no bandwidth (or for differences); \code{"exact"} always
    the exact programmes; \code{"long"} always the long route.}
  \item{n_jobs}{threads of the kernel programme: a count, \code{-1} for
    every core, \code{NULL} for the library's default: as many as get
    each a fixed least share of the work between the threads' meetings, up
    to every core (one on short signals, more the longer the signal and the
    dearer the kernel). The answer does not
    depend on it.}
  \item{noise}{the noise estimate of \code{"bic"}: \code{"long_run"} or
    \code{"differences"}.}
  \item{refine}{with \code{"long_run"}, how many times the noise is
    measured again around the last choice and the number chosen again,
    stopping as soon as a number comes back; \code{NULL}: until it does, so
    that the choice is self-consistent (the noise measured around it picks
    it again).}
  \item{c1, c2}{the shape of \code{"slope"}'s penalty; \code{NULL} (the
    default) for the library's, 5 and 2.}
  \item{calibration}{how \code{"slope"} calibrates \eqn{C}: \code{"fit"}
    (a least-squares fit) or \code{"jump"} (the largest jump).}
  \item{result}{a result of \code{detect}.}
  \item{k}{a number of change points of the table; by default the one
    chosen.}
}
\value{
An object of class \code{c("tavrik_detect", "tavrik_segmentation")}: the
table of best segmentations the choice was read from, its \code{method}
naming it (\code{"kernel"}, \code{"binseg"}, \code{"restricted"},
\code{"trend"} or \code{"long_signal"}), with \code{costs},
\code{point_table} (row k + 1 holds the k change points, 1-based,
\code{NA} beyond them), \code{params}, and \code{selection}, the choice:
\code{n_change_points}, \code{n_segments}, \code{change_points} (1-based,
the first observation of each new segment), \code{times} (theirs, where the
signal has times), \code{representation} (\code{"levels"},
\code{"trends"}, \code{"differences"}, \code{"spread"}, \code{"seasonal"} or
\code{"covariance"}), \code{method} (\code{"bic"} or
\code{"slope"}), \code{penalty} (per change point, or the slope rule's
\eqn{C}) and \code{criterion} (the penalised cost the choice minimises,
\code{criterion[k + 1]} for k change points; where dependent noise around a
line or a constant fits better than any change, none is chosen and the
criterion is that of the changes alone) and \code{models} (each model the
library weighs, by name, with its Gaussian Schwarz criterion, lower fitting
better; \code{NaN} for a model not weighed on this signal).
\code{change_points},
\code{\link{segment_table}}, \code{\link{change_times}} and \code{plot}
show the number chosen by default. With \code{representation =
"differences"}, or where a random walk fits a signal best, the table, and the result's \code{signal}, are the first
differences (n - 1 observations), and \code{selection$change_points} are
the signal's, one more than the table's.
}
\details{
R and Python call the same library function on the same doubles (R fills
missing values in the order of arithmetic of Python's fill), so both give
the same change points, penalty, criterion and costs, bit for bit. The call
cannot be interrupted from R.
}
\seealso{\code{\link{penalised_kernel}} and its kin for a penalty set by
the caller; \code{\link{kernel_segmentation}} for every number of change
points.}
\examples{
set.seed(1)
x <- c(rnorm(100), rnorm(100, 3), rnorm(100, 1))
result <- detect(x)
result$selection$change_points   # near 101 and 201
segment_table(result)

days <- data.frame(day = as.Date("2024-01-01") + 0:299, value = x)
days$value[c(1, 150)] <- NA
change_times(detect(days, missing = "interpolate"))

trend <- c(seq(0, 5, length.out = 150), seq(5, 0, length.out = 150)) + rnorm(300, sd = 0.3)
detect(trend)$selection$representation   # "trends"
}
