#ifndef VORANTEL_GPU_KERNELS_COMMON_H
#define VORANTEL_GPU_KERNELS_COMMON_H

// The kernel-side base library: types, constants, maths, bit casts, hashing, texel addressing,
// image access and resampling. Every kernel header includes this (or lib.h).

#include "vorantel/gpu/kernels/compat.h"
#include "vorantel/gpu/kernels/types.h"
#include "vorantel/gpu/kernels/constants.h"
#include "vorantel/gpu/kernels/cmath.h"
#include "vorantel/gpu/kernels/type_cast.h"
#include "vorantel/gpu/kernels/hash_utils.h"
#include "vorantel/gpu/kernels/texel.h"
#include "vorantel/gpu/kernels/resample.h"

#endif
