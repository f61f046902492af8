#ifndef VORANTEL_GPU_KERNELS_STREAM_LOG_H
#define VORANTEL_GPU_KERNELS_STREAM_LOG_H

// The log stage of a stream space (VRTL_LogParameters in types.h; `base` is carried, not read):
//   forward (log to linear)  x < log_side_break: (x - linear_offset) / linear_slope
//                            otherwise: y = 2^((x - log_side_offset) * log2_base / log_side_slope),
//                                       (y - lin_side_offset) / lin_side_slope
//   inverse (linear to log)  x < lin_side_break: linear_slope * x + linear_offset
//                            otherwise: z = max(FLT_MIN, x * lin_side_slope + lin_side_offset),
//                                       log2(z) * log_side_slope / log2_base + log_side_offset
// The record is first folded into the reciprocal and negated constants the evaluation uses.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

#define VRTL_STREAM_FLT_MIN 1.17549435e-38f

typedef struct VRTL_LogForward {
  float log_side_break;
  float exponent_scale; /* log2_base / log_side_slope */
  float neg_log_side_offset;
  float neg_lin_side_offset;
  float inv_lin_side_slope;
  float inv_linear_slope;
  float neg_linear_offset;
} VRTL_LogForward;

typedef struct VRTL_LogInverse {
  float lin_side_break;
  float linear_slope;
  float linear_offset;
  float lin_side_slope;
  float lin_side_offset;
  float log_scale; /* log_side_slope / log2_base */
  float log_side_offset;
} VRTL_LogInverse;

VRTL_FUNC VRTL_LogForward make_log_forward(VRTL_LogParameters p)
{
  VRTL_LogForward f;
  f.log_side_break = p.log_side_break;
  f.exponent_scale = p.log2_base / p.log_side_slope;
  f.neg_log_side_offset = -p.log_side_offset;
  f.neg_lin_side_offset = -p.lin_side_offset;
  f.inv_lin_side_slope = 1.0f / p.lin_side_slope;
  f.inv_linear_slope = 1.0f / p.linear_slope;
  f.neg_linear_offset = -p.linear_offset;
  return f;
}

VRTL_FUNC VRTL_LogInverse make_log_inverse(VRTL_LogParameters p)
{
  VRTL_LogInverse r;
  r.lin_side_break = p.lin_side_break;
  r.linear_slope = p.linear_slope;
  r.linear_offset = p.linear_offset;
  r.lin_side_slope = p.lin_side_slope;
  r.lin_side_offset = p.lin_side_offset;
  r.log_scale = p.log_side_slope / p.log2_base;
  r.log_side_offset = p.log_side_offset;
  return r;
}

VRTL_FUNC float apply_log_forward_x(float x, VRTL_LogForward f)
{
  if (x < f.log_side_break) return (x + f.neg_linear_offset) * f.inv_linear_slope;
  float y = exp2((x + f.neg_log_side_offset) * f.exponent_scale);
  return (y + f.neg_lin_side_offset) * f.inv_lin_side_slope;
}

VRTL_FUNC float apply_log_inverse_x(float x, VRTL_LogInverse r)
{
  if (x < r.lin_side_break) return r.linear_slope * x + r.linear_offset;
  float z = fmax(VRTL_STREAM_FLT_MIN, x * r.lin_side_slope + r.lin_side_offset);
  return log2(z) * r.log_scale + r.log_side_offset;
}

VRTL_FUNC float4 apply_log_forward(float4 c, VRTL_LogParameters p)
{
  VRTL_LogForward f = make_log_forward(p);
  return make_float4(apply_log_forward_x(c.x, f), apply_log_forward_x(c.y, f), apply_log_forward_x(c.z, f),
                     apply_log_forward_x(c.w, f));
}

VRTL_FUNC float4 apply_log_inverse(float4 c, VRTL_LogParameters p)
{
  VRTL_LogInverse r = make_log_inverse(p);
  return make_float4(apply_log_inverse_x(c.x, r), apply_log_inverse_x(c.y, r), apply_log_inverse_x(c.z, r),
                     apply_log_inverse_x(c.w, r));
}

VRTL_NAMESPACE_END

#endif
