#ifndef VORANTEL_GPU_KERNELS_CHANNEL_UTILS_H
#define VORANTEL_GPU_KERNELS_CHANNEL_UTILS_H

// Split of a texture into one-channel float planes (at the plane's own size) and the merge of a
// plane back into one component of a texture, each with an optional log-linear or pow-linear
// transfer on the way.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

VRTL_FUNC float channel_component(float4 c, int index)
{
  if (index == 0) return c.x;
  if (index == 1) return c.y;
  if (index == 2) return c.z;
  return c.w;
}

VRTL_FUNC float4 channel_replace(float4 c, int index, float v)
{
  if (index == 0) c.x = v;
  else if (index == 1) c.y = v;
  else if (index == 2) c.z = v;
  else c.w = v;
  return c;
}

// trtype is a VRTL_TransformType, direction a VRTL_TransformDirection; applied in full.
VRTL_FUNC float channel_transfer(float v, float slope, float offset, int direction, int trtype)
{
  if (trtype == VRTL_log_linear) return linear_log(v, slope, offset, direction);
  if (trtype == VRTL_pow_linear) return linear_pow(v, slope, offset, direction);
  return v;
}

VRTL_KERNEL void image_to_one_channel(texture2d_read_t source, VRTL_GLOBAL float* channel, int channel_w,
                                      int channel_h, int channel_index, float slope, float offset,
                                      VRTL_Flag transform, int direction, int trtype)
{
  int2 gid = get_gid2d();
  if (gid.x >= channel_w || gid.y >= channel_h || channel_index < 0 || channel_index >= 4) return;
  float v = channel_component(sampled_color(source, make_int2(channel_w, channel_h), gid), channel_index);
  if (transform) v = channel_transfer(v, slope, offset, direction, trtype);
  channel[gid.y * channel_w + gid.x] = v;
}

// Replaces one component of each texel; the source is the destination itself, read texel by texel.
VRTL_KERNEL void one_channel_to_image(texture2d_read_t source, texture2d_write_t destination,
                                      VRTL_GLOBAL const float* channel, int channel_w, int channel_h,
                                      int channel_index, float slope, float offset, VRTL_Flag transform,
                                      int direction, int trtype)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex) || channel_index < 0 || channel_index >= 4) return;
  float4 colour = sampled_color(source, tex.size, tex.gid);
  float v;
  if (channel_w == tex.size.x && channel_h == tex.size.y) {
    v = channel[tex.gid.y * channel_w + tex.gid.x];
  } else {
    v = channel_bicubic(channel, make_int2(channel_w, channel_h),
                        (float)tex.gid.x * (float)channel_w / (float)tex.size.x,
                        (float)tex.gid.y * (float)channel_h / (float)tex.size.y);
  }
  if (transform) v = channel_transfer(v, slope, offset, direction, trtype);
  write_image(destination, channel_replace(colour, channel_index, v), tex.gid);
}

VRTL_KERNEL void swap_channels_kernel(VRTL_GLOBAL const float* scl, VRTL_GLOBAL float* tcl, int w, int h)
{
  int2 gid = get_gid2d();
  if (gid.x >= w || gid.y >= h) return;
  tcl[gid.y * w + gid.x] = scl[gid.y * w + gid.x];
}

#endif

#endif
