#ifndef VORANTEL_GPU_KERNELS_RESAMPLE_H
#define VORANTEL_GPU_KERNELS_RESAMPLE_H

// Resampling: bilinear, uniform cubic B-spline (smoothing, not interpolating) and 3 x 3 box
// filters over reflected integer reads, and the mapping of a destination texel onto the source with
// the corners aligned. The weights and the one-channel buffer forms compile on the host as well.

#include "vorantel/gpu/kernels/texel.h"

VRTL_NAMESPACE_BEGIN

// Cubic B-spline weights of the four taps around t in [0, 1); they sum to 1 for every t.
VRTL_FUNC float w0(float t) { return (1.0f / 6.0f) * (t * (t * (-t + 3.0f) - 3.0f) + 1.0f); }
VRTL_FUNC float w1(float t) { return (1.0f / 6.0f) * (t * t * (3.0f * t - 6.0f) + 4.0f); }
VRTL_FUNC float w2(float t) { return (1.0f / 6.0f) * (t * (t * (-3.0f * t + 3.0f) + 3.0f) + 1.0f); }
VRTL_FUNC float w3(float t) { return (1.0f / 6.0f) * (t * t * t); }

VRTL_FUNC float cubicFilter(float t, float a, float b, float c, float d)
{
  return a * w0(t) + b * w1(t) + c * w2(t) + d * w3(t);
}

VRTL_FUNC float4 cubicFilter(float t, float4 a, float4 b, float4 c, float4 d)
{
  return a * w0(t) + b * w1(t) + c * w2(t) + d * w3(t);
}

// Source position (in texels) sampled by destination texel gid: gid / (dst - 1) * (src - 1) per axis.
// A destination axis of one texel samples the source's first texel on that axis.
VRTL_FUNC float resample_coord(int gid, int destination, int source)
{
  if (destination <= 1) return 0.0f;
  return (float)gid / (float)(destination - 1) * (float)(source - 1);
}

VRTL_FUNC float2 resample_coords(int2 gid, int2 destination, int2 source)
{
  return make_float2(resample_coord(gid.x, destination.x, source.x), resample_coord(gid.y, destination.y, source.y));
}

// One-channel float plane of size.x by size.y: 0 beyond the buffer's ends; an x outside the row reads
// into the neighbouring row.
VRTL_FUNC float read_channel(VRTL_GLOBAL const float* buffer, int2 size, int2 gid)
{
  int index = gid.y * size.x + gid.x;
  if (index < 0 || index >= size.x * size.y) return 0.0f;
  return buffer[index];
}

VRTL_FUNC float channel_bicubic(VRTL_GLOBAL const float* buffer, int2 size, float x, float y)
{
  float px = floorf(x), py = floorf(y);
  float fx = x - px, fy = y - py;
  int ix = (int)px, iy = (int)py;
  float rows[4];
  for (int j = -1; j <= 2; ++j)
    rows[j + 1] = cubicFilter(fx, read_channel(buffer, size, make_int2(ix - 1, iy + j)),
                              read_channel(buffer, size, make_int2(ix, iy + j)),
                              read_channel(buffer, size, make_int2(ix + 1, iy + j)),
                              read_channel(buffer, size, make_int2(ix + 2, iy + j)));
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_FUNC float4 tex2D_bilinear(texture2d_read_t image, float x, float y)
{
  float u = floorf(x), v = floorf(y);
  float px = x - u, py = y - v;
  int iu = (int)u, iv = (int)v;
  float4 q11 = read_image(image, make_int2(iu, iv));
  float4 q21 = read_image(image, make_int2(iu + 1, iv));
  float4 q12 = read_image(image, make_int2(iu, iv + 1));
  float4 q22 = read_image(image, make_int2(iu + 1, iv + 1));
  return mix(mix(q11, q21, px), mix(q12, q22, px), py);
}

VRTL_FUNC float4 tex2D_bicubic(texture2d_read_t image, float x, float y)
{
  float px = floorf(x), py = floorf(y);
  float fx = x - px, fy = y - py;
  int ix = (int)px, iy = (int)py;
  float4 rows[4];
  for (int j = -1; j <= 2; ++j)
    rows[j + 1] = cubicFilter(fx, read_image(image, make_int2(ix - 1, iy + j)), read_image(image, make_int2(ix, iy + j)),
                              read_image(image, make_int2(ix + 1, iy + j)), read_image(image, make_int2(ix + 2, iy + j)));
  return cubicFilter(fy, rows[0], rows[1], rows[2], rows[3]);
}

// 3 x 3 texels around floor(x, y), whatever the scale; alpha is 1.
VRTL_FUNC float4 tex2D_box_average(texture2d_read_t image, float x, float y)
{
  int ix = (int)floorf(x), iy = (int)floorf(y);
  float4 sum = to_float4(0.0f);
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) sum += read_image(image, make_int2(ix + i, iy + j));
  sum *= 1.0f / 9.0f;
  return make_float4(sum.x, sum.y, sum.z, 1.0f);
}

// The source at destination texel gid: the texel itself when the sizes match, else filtered.
VRTL_FUNC float4 sampled_color(texture2d_read_t source, int2 destination_size, int2 gid)
{
  int2 size = get_image_size2d(source);
  if (size.x == destination_size.x && size.y == destination_size.y) return read_image(source, gid);
  float2 c = resample_coords(gid, destination_size, size);
  return tex2D_bilinear(source, c.x, c.y);
}

VRTL_FUNC float4 bicubic_sampled_color(texture2d_read_t source, int2 destination_size, int2 gid)
{
  int2 size = get_image_size2d(source);
  if (size.x == destination_size.x && size.y == destination_size.y) return read_image(source, gid);
  float2 c = resample_coords(gid, destination_size, size);
  return tex2D_bicubic(source, c.x, c.y);
}

VRTL_FUNC float4 box_average_sampled_color(texture2d_read_t source, int2 destination_size, int2 gid)
{
  int2 size = get_image_size2d(source);
  if (size.x == destination_size.x && size.y == destination_size.y) return read_image(source, gid);
  float2 c = resample_coords(gid, destination_size, size);
  return tex2D_box_average(source, c.x, c.y);
}

#endif

#endif
