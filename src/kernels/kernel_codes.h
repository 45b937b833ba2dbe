// The kernels by the codes every entry point takes, one enumerator per line of
// TAVRIK_KERNEL_LIST: a kernel is added there and nowhere else.
#ifndef TAVRIK_KERNELS_KERNEL_CODES_H
#define TAVRIK_KERNELS_KERNEL_CODES_H

#include <tavrik.h>

namespace tavrik {

#define TAVRIK_KERNEL_ENUMERATOR_(NAME, name) name = TAVRIK_KERNEL_##NAME,
enum class Kernel { TAVRIK_KERNEL_LIST(TAVRIK_KERNEL_ENUMERATOR_) };
#undef TAVRIK_KERNEL_ENUMERATOR_

}  // namespace tavrik

#endif
