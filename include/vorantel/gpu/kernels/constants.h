#ifndef VORANTEL_GPU_KERNELS_CONSTANTS_H
#define VORANTEL_GPU_KERNELS_CONSTANTS_H

#include "vorantel/gpu/kernels/types.h"

VRTL_NAMESPACE_BEGIN

// Luma weights: Rec.709 (YUV) and Rec.601 (YCbCr).
VRTL_CONSTANT float3 kVUD_Y_YUV_factor = {0.2125f, 0.7154f, 0.0721f};
VRTL_CONSTANT float3 kVUD_Y_YCbCr_factor = {0.299f, 0.587f, 0.114f};

VRTL_CONSTANT float kVUD_RGB2SRGB_Gamma = 2.4f;

// CIE L*a*b* reference white (D65, 2 degrees).
VRTL_CONSTANT float kVUD_Cielab_X = 95.047f;
VRTL_CONSTANT float kVUD_Cielab_Y = 100.000f;
VRTL_CONSTANT float kVUD_Cielab_Z = 108.883f;

VRTL_NAMESPACE_END

#endif
