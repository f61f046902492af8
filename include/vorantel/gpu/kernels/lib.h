#ifndef VORANTEL_GPU_KERNELS_LIB_H
#define VORANTEL_GPU_KERNELS_LIB_H

// The base library and the generic kernels built on it; kernel files include this.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/std_kernels.h"
#include "vorantel/gpu/kernels/resample_kernels.h"

#endif
