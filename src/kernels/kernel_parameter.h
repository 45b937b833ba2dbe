// Which parameters each kernel accepts, by the kernel codes of the entry
// points (0 linear, 1 Gaussian, 2 Gaussian sum, 3 energy): one check for
// every entry point that takes a kernel.
#ifndef TAVRIK_KERNELS_KERNEL_PARAMETER_H
#define TAVRIK_KERNELS_KERNEL_PARAMETER_H

#include <cmath>
#include <cstdint>

namespace tavrik {

// A known code with its parameter: none for the linear kernel, &h or h[d]
// positive and finite, &alpha in (0, 2].
inline bool valid_kernel_parameter(int kernel, const double *param, std::int64_t d) {
    switch (kernel) {
        case 0: return true;
        case 1: return std::isfinite(param[0]) && param[0] > 0.0;
        case 2:
            for (std::int64_t k = 0; k < d; ++k)
                if (!std::isfinite(param[k]) || !(param[k] > 0.0)) return false;
            return true;
        case 3: return param[0] > 0.0 && param[0] <= 2.0;
        default: return false;
    }
}

}  // namespace tavrik

#endif
