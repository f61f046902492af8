#ifndef VORANTEL_SHADERS_SHARED_EDGES_DETECTOR_H
#define VORANTEL_SHADERS_SHARED_EDGES_DETECTOR_H

// "kernel_derivative_edges": squared luma gradients of a 3 x 3 neighbourhood `radius` texels
// apart, attenuated above luma 1. Red is the horizontal energy, green the vertical, alpha their
// product and blue the product thresholded to 1 above 0.02; all times 3, clamped to [0, 1].

#include "vorantel/gpu/kernels/common.h"
#include "shared/KernelUtils.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_derivative_edges(texture2d_read_t source, texture2d_write_t destination, float radius,
                                         float edgeStrength)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  int2 size = get_image_size2d(source);
  // A destination axis of one texel sits at coordinate 0.
  float2 coords = make_float2(tex.size.x > 1 ? (float)tex.gid.x / (float)(tex.size.x - 1) : 0.0f,
                              tex.size.y > 1 ? (float)tex.gid.y / (float)(tex.size.y - 1) : 0.0f);
  VRTL_Kernel3x3Colors k =
      read_kernel3x3_colors(source, coords, make_float2(radius / (float)size.x, radius / (float)size.y));

  float luma = lum(to_float3(sampled_color(source, tex.size, tex.gid)));
  float mask = clamp(exp(1.0f - luma * luma), 0.0f, 1.0f);

  float vd = lum(k.bottom.left) + lum(k.bottom.center) + lum(k.bottom.right) - lum(k.top.left) -
             lum(k.top.center) - lum(k.top.right);
  float hd = lum(k.mid.right) + lum(k.top.right) + lum(k.bottom.right) - lum(k.mid.left) - lum(k.top.left) -
             lum(k.bottom.left);

  float x = hd * hd * edgeStrength * mask;
  float y = vd * vd * edgeStrength * mask;
  float o = x * y;
  float z = o > 0.02f ? 1.0f : o;
  float4 e = clamp(make_float4(x, y, z, o), 0.0f, 1.0f);
  write_image(destination, clamp(3.0f * e, 0.0f, 1.0f), tex.gid);
}

#endif

#endif
