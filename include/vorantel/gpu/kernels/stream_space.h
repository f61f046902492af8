#ifndef VORANTEL_GPU_KERNELS_STREAM_SPACE_H
#define VORANTEL_GPU_KERNELS_STREAM_SPACE_H

// Stream spaces on the kernel side: the identity records, the 4 x 4 matrix helpers and the
// transfer function. The transfer function is the log and gamma stages only: forward runs log
// forward, then gamma forward; any other direction (inverse, none) runs gamma inverse, then log
// inverse; each stage only when its record is enabled, on all four components. The matrices are
// carried and not applied.

#include "vorantel/gpu/kernels/stream_gamma.h"
#include "vorantel/gpu/kernels/stream_log.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float16 stream_matrix_transform_identity(void)
{
  return make_float16(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

// M v with M row-major.
VRTL_FUNC float4 float4_multiply_float4x4(float4 v, float16 m)
{
  return make_float4(m.s0 * v.x + m.s1 * v.y + m.s2 * v.z + m.s3 * v.w, m.s4 * v.x + m.s5 * v.y + m.s6 * v.z + m.s7 * v.w,
                     m.s8 * v.x + m.s9 * v.y + m.sa * v.z + m.sb * v.w, m.sc * v.x + m.sd * v.y + m.se * v.z + m.sf * v.w);
}

// The row-major product M N.
VRTL_FUNC float16 float4x4_multiply_float4x4(float16 m, float16 n)
{
  float a[16] = {m.s0, m.s1, m.s2, m.s3, m.s4, m.s5, m.s6, m.s7, m.s8, m.s9, m.sa, m.sb, m.sc, m.sd, m.se, m.sf};
  float b[16] = {n.s0, n.s1, n.s2, n.s3, n.s4, n.s5, n.s6, n.s7, n.s8, n.s9, n.sa, n.sb, n.sc, n.sd, n.se, n.sf};
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
  return make_float16(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14],
                      r[15]);
}

VRTL_FUNC VRTL_StreamSpace_TransformFunc stream_space_transform_func_identity(void)
{
  VRTL_StreamSpace_TransformFunc f;
  VRTL_GammaParameters gamma = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  VRTL_LogParameters log = {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  f.is_identity = 1;
  f.cs_forward_matrix = stream_matrix_transform_identity();
  f.cs_inverse_matrix = stream_matrix_transform_identity();
  f.cs_params.gamma = gamma;
  f.cs_params.log = log;
  return f;
}

VRTL_FUNC VRTL_StreamSpace_TransformLut stream_space_transform_lut_identity(void)
{
  VRTL_StreamSpace_TransformLut l;
  VRTL_LutParameters cube = {1, 4u, 0u};
  l.is_identity = 1;
  l.forward = cube;
  l.inverse = cube;
  return l;
}

VRTL_FUNC VRTL_StreamSpace stream_space_identity(void)
{
  VRTL_StreamSpace s;
  s.type = VRTL_ColorSpace;
  s.expandable = 0;
  s.transform_func = stream_space_transform_func_identity();
  s.transform_lut = stream_space_transform_lut_identity();
  return s;
}

VRTL_FUNC float4 transform_extended(float4 c, VRTL_GammaParameters gamma, VRTL_LogParameters log, float16 forward_matrix,
                                    float16 inverse_matrix, int direction)
{
  (void)forward_matrix;
  (void)inverse_matrix;
  if (direction == VRTL_Forward) {
    if (log.enabled) c = apply_log_forward(c, log);
    if (gamma.enabled) c = apply_gamma_forward(c, gamma);
  } else {
    if (gamma.enabled) c = apply_gamma_inverse(c, gamma);
    if (log.enabled) c = apply_log_inverse(c, log);
  }
  return c;
}

VRTL_FUNC float4 transform(float4 c, VRTL_StreamSpace space, int direction)
{
  return transform_extended(c, space.transform_func.cs_params.gamma, space.transform_func.cs_params.log,
                            space.transform_func.cs_forward_matrix, space.transform_func.cs_inverse_matrix, direction);
}

VRTL_NAMESPACE_END

#endif
