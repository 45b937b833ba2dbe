// Regimes: segmenting a recording whose states differ in the shape, period or
// spectrum of a repeated pattern rather than in level. Each stretch of w
// observations (w the dominant period, from the autocorrelation) is described
// by its mean, spread and the magnitudes of its discrete Fourier transform;
// the descriptions, averaged in blocks on long signals, are segmented exactly
// under the Gaussian kernel, and the number of regimes is the one minimising
// a penalised criterion of the within-segment kernel scatter, whose penalty
// the table itself and a calibration on change-free signals bound.
#ifndef TAVRIK_REGIMES_REGIMES_H
#define TAVRIK_REGIMES_REGIMES_H

#include <cstdint>
#include <vector>

namespace tavrik {
namespace regimes {

using Index = std::int64_t;

// The autocorrelation's peaks are looked for between these lags, and below
// n / kWindowsAtLeast: shorter windows hold too few values for a spectrum,
// longer ones too few windows for a segmentation. At a hop of half a window,
// n / 20 leaves about 40 descriptions, room for several regimes of
// kLeastPoints each (n / 10 left 20, too few on the benchmark's shortest
// recordings, whose highest peak then lay at two patterns' length).
constexpr Index kShortestWindow = 10;
constexpr Index kLongestWindow = 1000;
constexpr Index kWindowsAtLeast = 20;
// Descriptions segmented at most: beyond, consecutive windows are averaged in
// blocks, so that the exact search costs the same at any length.
constexpr Index kMostPoints = 1000;
// Least descriptions per regime (about two periods at a hop of half a window).
constexpr Index kLeastPoints = 4;
// The penalty per change point is the larger of two bounds. The slope
// heuristic's: a multiple of the noise's gain per change point, read as the
// median gain over the upper half of the table, where the segmentations fit
// only noise. The heuristic's factor is 2; 1.75 was chosen on the 25 annotated
// recordings of the benchmark (bench/regimes.py scores it leave-one-out), and
// leaves the change-free recordings whole as often.
constexpr double kSlopeFactor = 1.75;
// The table the noise's gain is read from: this many rows (fewer when the
// recording holds fewer regimes), whatever number the caller asks for, so
// that the penalty does not depend on it.
constexpr Index kNoiseRows = 16;
// And the gain a stationary signal of n observations reaches by chance:
// kChanceScale n^kChanceExponent log m. On simulated change-free recordings
// (repeated patterns with jitter, sines and AR(1) noise at 150..50,000
// observations) the 98th percentile of the largest gain per change point,
// over log m, follows 3.5 n^-0.227; the scale 4 leaves a margin.
constexpr double kChanceScale = 4.0;
constexpr double kChanceExponent = -0.227;

// The window length of a row-major n x d signal (n, d >= 1, values finite):
// the lag of the highest peak of the autocorrelation summed over the
// standardised columns, after its first fall below zero, between
// kShortestWindow and min(n / 20, kLongestWindow); kShortestWindow (or n / 20
// when smaller, at least 2) when it has no such peak.
Index dominant_period(const double *x, Index n, Index d);

struct RegimeTables {
    Index window = 0;   // observations per window
    Index spacing = 0;  // observations between consecutive descriptions
    Index points = 0;   // descriptions segmented
    Index rows = 0;     // rows of the tables: change points 0..rows-1
    Index chosen = 0;   // change points chosen
    double bandwidth = 0;
    double penalty = 0;             // per change point, in units of the criterion
    std::vector<double> costs;      // rows: within-segment kernel scatter
    std::vector<double> criterion;  // rows: m log(cost / m) + penalty x row
    std::vector<Index> table;       // row r at r * max(1, rows - 1): r observation positions
};

// The regimes of a row-major n x d signal (arguments checked by the caller:
// n, d >= 1, finite values, window 0 (from the data) or in 2..n, max_rows
// >= 1, threads >= 1). Throws std::bad_alloc when scratch cannot be had.
RegimeTables segment_regimes(const double *x, Index n, Index d, Index window, Index max_rows, int threads);

}  // namespace regimes
}  // namespace tavrik

#endif
