#ifndef VORANTEL_GPU_KERNELS_GAMMA_H
#define VORANTEL_GPU_KERNELS_GAMMA_H

// The gamma stage of a stream space, one channel (VRTL_GammaParameters in types.h):
//   forward  x < lin_side_break:   x * lin_side_coeff
//            otherwise             lin_side_slope * x^base - lin_side_offset
//   inverse  x < gamma_side_break: x / lin_side_coeff
//            otherwise             ((x + lin_side_offset) / lin_side_slope)^(1 / base)
// A negative power base is taken as 0, so no parameters turn a finite input into NaN.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float gamma_forward_channel(float x, VRTL_GammaParameters p)
{
  if (x < p.lin_side_break) return x * p.lin_side_coeff;
  return p.lin_side_slope * pow(fmax(x, 0.0f), p.base) - p.lin_side_offset;
}

VRTL_FUNC float gamma_inverse_channel(float x, VRTL_GammaParameters p)
{
  if (x < p.gamma_side_break) return x / p.lin_side_coeff;
  return pow(fmax((x + p.lin_side_offset) / p.lin_side_slope, 0.0f), 1.0f / p.base);
}

VRTL_NAMESPACE_END

#endif
