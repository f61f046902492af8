#ifndef VORANTEL_GPU_KERNELS_STREAM_KERNELS_H
#define VORANTEL_GPU_KERNELS_STREAM_KERNELS_H

// Stream transforms: a frame between a stream encoding and the working encoding.
//   kernel_stream_transform_ext  launched by vorantel::StreamTransform; the space's records and
//                                matrices arrive as separate arguments
//   kernel_stream_transform      the same with the whole VRTL_StreamSpace record; nothing launches it
// Per texel: c = the source sampled at the texel; the transfer function when
// transform_function_enabled; the LUT when transform_lut_enabled (forward only: first rescaled
// from [-0.01, 1.009] to [0, 1]; then the trilinear read at clamp(c.rgb, 0, 1)); finally
// c = clamp(in) + (c - clamp(in)) * impact, written with the source's alpha.

#include "vorantel/gpu/kernels/stream_space.h"

VRTL_NAMESPACE_BEGIN

VRTL_CONSTANT float kVRTL_LutRangeLow = -0.01f;
VRTL_CONSTANT float kVRTL_LutRangeHigh = 1.009f;

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_FUNC float4 stream_lut_and_impact(float4 in, float4 c, texture3d_read_t transform_lut, int direction,
                                       VRTL_Flag transform_lut_enabled, float impact)
{
  if (transform_lut_enabled) {
    if (direction == VRTL_Forward) c = (c - kVRTL_LutRangeLow) / (kVRTL_LutRangeHigh - kVRTL_LutRangeLow);
    float3 at = make_float3(clamp(c.x, 0.0f, 1.0f), clamp(c.y, 0.0f, 1.0f), clamp(c.z, 0.0f, 1.0f));
    c = read_image(transform_lut, at);
  }
  float4 clamped = make_float4(clamp(in.x, 0.0f, 1.0f), clamp(in.y, 0.0f, 1.0f), clamp(in.z, 0.0f, 1.0f),
                               clamp(in.w, 0.0f, 1.0f));
  c = clamped + (c - clamped) * impact;
  return make_float4(c.x, c.y, c.z, in.w);
}

VRTL_KERNEL void kernel_stream_transform_ext(texture2d_read_t source, texture2d_write_t destination,
                                             texture3d_read_t transform_lut, VRTL_GammaParameters gamma_params,
                                             VRTL_LogParameters log_params, float16 cs_forward_matrix,
                                             float16 cs_inverse_matrix, int direction, VRTL_Flag transform_lut_enabled,
                                             VRTL_Flag transform_function_enabled, float impact)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  float4 c = in;
  if (transform_function_enabled)
    c = transform_extended(c, gamma_params, log_params, cs_forward_matrix, cs_inverse_matrix, direction);
  write_image(destination, stream_lut_and_impact(in, c, transform_lut, direction, transform_lut_enabled, impact),
              tex.gid);
}

VRTL_KERNEL void kernel_stream_transform(texture2d_read_t source, texture2d_write_t destination,
                                         texture3d_read_t transform_lut, VRTL_StreamSpace space, int direction,
                                         VRTL_Flag transform_lut_enabled, VRTL_Flag transform_function_enabled,
                                         float impact)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  float4 c = in;
  if (transform_function_enabled) c = transform(c, space, direction);
  write_image(destination, stream_lut_and_impact(in, c, transform_lut, direction, transform_lut_enabled, impact),
              tex.gid);
}

#endif

#endif
