// Optimal segmentation restricted to caller-chosen candidate ends.
#ifndef TAVRIK_RESTRICTED_RESTRICTED_DP_H
#define TAVRIK_RESTRICTED_RESTRICTED_DP_H

namespace tavrik {

// From column-major prefix sums S (n x d), Q and W (n + 1 each): fills the
// K x m tables cost and back over the m candidate ends cand (see
// Call_RestrictedDP in tavrik.h). Throws std::bad_alloc, with nothing
// written, when its scratch cannot be had. With threads >= 2 the columns are
// shared among up to that many threads, the same cells with the same bits.
void restricted_programme(const double *S, const double *Q, const double *W, int n, int d, const int *cand, int m,
                          int K, int *back, double *cost, int threads = 1);

}  // namespace tavrik

#endif
