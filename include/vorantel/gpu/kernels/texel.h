#ifndef VORANTEL_GPU_KERNELS_TEXEL_H
#define VORANTEL_GPU_KERNELS_TEXEL_H

// Texel addressing and image access.
//
// read_image(image, where) / write_image(image, colour, where):
//   1D: int (nearest), float (linear, normalised), float4 (per-channel curve: x from red at where.x,
//       y from green at where.y, z from blue at where.z, w passed through)
//   2D: int2 (nearest, reflected at the borders), float2 (linear, normalised)
//   3D: int3 (nearest), float3 or float4 (linear, normalised xyz)
// Integer positions outside an image are clamped to the edge texel, 2D ones reflected first:
// -c for c < 0, then 2n - c - 1 for c >= n, so neighbourhood kernels see mirrored borders.
// Normalised reads clamp to the edge; half-float images read and write as float4.
// write_image_saturated(image, colour, gid): the 2D write, keeping finite values finite in a
//   half-float image (beyond +-65504 they are kept at +-65504 instead of becoming infinities).

#include "vorantel/gpu/kernels/cmath.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC bool get_texel_boundary(Texel1d t) { return t.gid < t.size; }
VRTL_FUNC bool get_texel_boundary(Texel2d t) { return t.gid.x < t.size.x && t.gid.y < t.size.y; }
VRTL_FUNC bool get_texel_boundary(Texel3d t)
{
  return t.gid.x < t.size.x && t.gid.y < t.size.y && t.gid.z < t.size.z;
}

// 0 at the first texel, 1 at the last.
VRTL_FUNC float get_texel_coords(Texel1d t) { return (float)t.gid / (float)(t.size - 1); }
VRTL_FUNC float2 get_texel_coords(Texel2d t)
{
  return make_float2((float)t.gid.x / (float)(t.size.x - 1), (float)t.gid.y / (float)(t.size.y - 1));
}
VRTL_FUNC float3 get_texel_coords(Texel3d t)
{
  return make_float3((float)t.gid.x / (float)(t.size.x - 1), (float)t.gid.y / (float)(t.size.y - 1),
                     (float)t.gid.z / (float)(t.size.z - 1));
}

VRTL_FUNC float3 compress(float3 rgb, float2 compression) { return compression.x * rgb + compression.y; }

// The texel an integer 2D read lands on along one axis of n texels: reflected, then clamped.
VRTL_FUNC int reflect_texel_coord(int c, int n)
{
  if (c < 0) c = -c;
  if (c >= n) c = 2 * n - c - 1;
  return clamp(c, 0, n - 1);
}

VRTL_FUNC int2 reflect_texel(int2 gid, int2 size)
{
  return make_int2(reflect_texel_coord(gid.x, size.x), reflect_texel_coord(gid.y, size.y));
}

VRTL_NAMESPACE_END

#if VRTL_OPENCL

__constant sampler_t linear_normalized_sampler =
    CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;
__constant sampler_t nearest_sampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

VRTL_FUNC float4 read_image(texture1d_read_t image, int gid) { return read_imagef(image, nearest_sampler, gid); }
VRTL_FUNC float4 read_image(texture1d_read_t image, float coords)
{
  return read_imagef(image, linear_normalized_sampler, coords);
}
VRTL_FUNC float4 read_image(texture2d_read_t image, int2 gid)
{
  return read_imagef(image, nearest_sampler, reflect_texel(gid, get_image_dim(image)));
}
VRTL_FUNC float4 read_image(texture2d_read_t image, float2 coords)
{
  return read_imagef(image, linear_normalized_sampler, coords);
}
VRTL_FUNC float4 read_image(texture3d_read_t image, int3 gid)
{
  return read_imagef(image, nearest_sampler, (int4)(gid, 0));
}
VRTL_FUNC float4 read_image(texture3d_read_t image, float3 coords)
{
  return read_imagef(image, linear_normalized_sampler, (float4)(coords, 0.0f));
}
VRTL_FUNC float4 read_image(texture3d_read_t image, float4 coords)
{
  return read_imagef(image, linear_normalized_sampler, (float4)(coords.xyz, 0.0f));
}

// True when the image stores 16-bit floats (its writes round to half precision).
VRTL_FUNC bool is_half_image(texture2d_write_t image) { return get_image_channel_data_type(image) == CLK_HALF_FLOAT; }

VRTL_FUNC void write_image(texture1d_write_t image, float4 colour, int gid) { write_imagef(image, gid, colour); }
VRTL_FUNC void write_image(texture2d_write_t image, float4 colour, int2 gid) { write_imagef(image, gid, colour); }
VRTL_FUNC void write_image(texture3d_write_t image, float4 colour, int3 gid)
{
  write_imagef(image, (int4)(gid, 0), colour);
}

#elif VRTL_CUDA

// Integer reads go through the surface (exact texels, every format); normalised reads use the
// hardware filter where the texture object has one (2D float, 3D) and filter by hand otherwise.
__device__ inline float4 vrtl_half4_to_float4(ushort4 h)
{
  return make_float4(__half2float(__ushort_as_half(h.x)), __half2float(__ushort_as_half(h.y)),
                     __half2float(__ushort_as_half(h.z)), __half2float(__ushort_as_half(h.w)));
}

__device__ inline ushort4 vrtl_float4_to_half4(float4 c)
{
  return make_ushort4(__half_as_ushort(__float2half_rn(c.x)), __half_as_ushort(__float2half_rn(c.y)),
                      __half_as_ushort(__float2half_rn(c.z)), __half_as_ushort(__float2half_rn(c.w)));
}

__device__ inline float4 vrtl_texel(texture1d_read_t image, int x)
{
  x = clamp(x, 0, (int)image.data.width_ - 1);
  return surf1Dread<float4>(image.data.surface_, x * (int)sizeof(float4));
}

__device__ inline float4 vrtl_texel(texture2d_read_t image, int x, int y)
{
  x = clamp(x, 0, (int)image.data.width_ - 1);
  y = clamp(y, 0, (int)image.data.height_ - 1);
  if (image.data.is_half_)
    return vrtl_half4_to_float4(surf2Dread<ushort4>(image.data.surface_, x * (int)sizeof(ushort4), y));
  return surf2Dread<float4>(image.data.surface_, x * (int)sizeof(float4), y);
}

__device__ inline float4 vrtl_texel(texture3d_read_t image, int x, int y, int z)
{
  x = clamp(x, 0, (int)image.data.width_ - 1);
  y = clamp(y, 0, (int)image.data.height_ - 1);
  z = clamp(z, 0, (int)image.data.depth_ - 1);
  return surf3Dread<float4>(image.data.surface_, x * (int)sizeof(float4), y, z);
}

__device__ inline float4 read_image(texture1d_read_t image, int gid) { return vrtl_texel(image, gid); }

__device__ inline float4 read_image(texture1d_read_t image, float coords)
{
  float u = coords * (float)image.data.width_ - 0.5f;
  float i = floorf(u);
  return mix(vrtl_texel(image, (int)i), vrtl_texel(image, (int)i + 1), u - i);
}

__device__ inline float4 read_image(texture2d_read_t image, int2 gid)
{
  int2 p = reflect_texel(gid, get_image_size2d(image));
  return vrtl_texel(image, p.x, p.y);
}

__device__ inline float4 read_image(texture2d_read_t image, float2 coords)
{
  if (!image.data.is_half_) return tex2D<float4>(image.data.texture_normalized_, coords.x, coords.y);
  float u = coords.x * (float)image.data.width_ - 0.5f;
  float v = coords.y * (float)image.data.height_ - 0.5f;
  float i = floorf(u), j = floorf(v);
  int x = (int)i, y = (int)j;
  float4 top = mix(vrtl_texel(image, x, y), vrtl_texel(image, x + 1, y), u - i);
  float4 bottom = mix(vrtl_texel(image, x, y + 1), vrtl_texel(image, x + 1, y + 1), u - i);
  return mix(top, bottom, v - j);
}

__device__ inline float4 read_image(texture3d_read_t image, int3 gid)
{
  return vrtl_texel(image, gid.x, gid.y, gid.z);
}

__device__ inline float4 read_image(texture3d_read_t image, float3 coords)
{
  return tex3D<float4>(image.data.texture_, coords.x, coords.y, coords.z);
}

__device__ inline float4 read_image(texture3d_read_t image, float4 coords)
{
  return tex3D<float4>(image.data.texture_, coords.x, coords.y, coords.z);
}

__device__ inline bool is_half_image(texture2d_write_t image) { return image.data.is_half_; }

__device__ inline void write_image(texture1d_write_t image, float4 colour, int gid)
{
  surf1Dwrite(colour, image.data.surface_, gid * (int)sizeof(float4));
}

__device__ inline void write_image(texture2d_write_t image, float4 colour, int2 gid)
{
  if (image.data.is_half_)
    surf2Dwrite(vrtl_float4_to_half4(colour), image.data.surface_, gid.x * (int)sizeof(ushort4), gid.y);
  else
    surf2Dwrite(colour, image.data.surface_, gid.x * (int)sizeof(float4), gid.y);
}

__device__ inline void write_image(texture3d_write_t image, float4 colour, int3 gid)
{
  surf3Dwrite(colour, image.data.surface_, gid.x * (int)sizeof(float4), gid.y, gid.z);
}

#endif

#if VRTL_DEVICE_CODE
VRTL_FUNC float4 read_image(texture1d_read_t image, float4 coords)
{
  return make_float4(read_image(image, coords.x).x, read_image(image, coords.y).y,
                     read_image(image, coords.z).z, coords.w);
}

// Largest finite half float.
#define VRTL_HALF_MAX 65504.0f

// A finite value beyond the half range would be stored as an infinity, which the effect chain
// cannot work with (the next weighted sum turns it into NaN): it is kept at the largest half of its
// sign instead. Infinities and NaN pass.
VRTL_FUNC float saturate_to_half(float v) { return isfinite(v) ? clamp(v, -VRTL_HALF_MAX, VRTL_HALF_MAX) : v; }

// write_image that keeps finite colours finite in a half-float image; other images take the colour
// as it is.
VRTL_FUNC void write_image_saturated(texture2d_write_t image, float4 colour, int2 gid)
{
  if (is_half_image(image))
    colour = make_float4(saturate_to_half(colour.x), saturate_to_half(colour.y), saturate_to_half(colour.z),
                         saturate_to_half(colour.w));
  write_image(image, colour, gid);
}
#endif

#endif
