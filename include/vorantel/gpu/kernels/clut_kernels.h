#ifndef VORANTEL_GPU_KERNELS_CLUT_KERNELS_H
#define VORANTEL_GPU_KERNELS_CLUT_KERNELS_H

// Colour lookup tables (layouts in vorantel/gpu/CLut.h): the identity generators, the nine
// conversions between 1D, square-layout 2D and 3D tables, and a 3D table's copy into a buffer.
//
// A conversion runs one work item per entry of the target identity: it reads the entry's colour
// exactly from DLutIdentity, looks it up in the source table DLut and writes (result, 1) into
// DLutOut, which is the same texture, so each entry is read and overwritten by its own work item.
// Lookups read the source at normalised coordinates equal to the colour (linear filter, clamped
// to the edge), so sizes may differ and a conversion also resamples.

#include "vorantel/gpu/kernels/common.h"

VRTL_NAMESPACE_BEGIN

// Level (blocks per row) of a square-layout image of this width: the nearest integer cube root.
VRTL_FUNC int clut_square_level(int width) { return (int)round(powf((float)width, 1.0f / 3.0f)); }

// Divisor of an axis of n entries; a single entry holds colour 0.
VRTL_FUNC float clut_denominator(int n) { return (float)max(n - 1, 1); }

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_make3DLut(texture3d_write_t d3DLut, float2 compression)
{
  Texel3d tex = make_texel3d(get_gid3d(), get_image_size3d(d3DLut));
  if (!get_texel_boundary(tex)) return;
  float3 rgb = make_float3((float)tex.gid.x / clut_denominator(tex.size.x), (float)tex.gid.y / clut_denominator(tex.size.y),
                           (float)tex.gid.z / clut_denominator(tex.size.z));
  write_image(d3DLut, to_float4(compress(rgb, compression), 1.0f), tex.gid);
}

VRTL_KERNEL void kernel_make2DLut(texture2d_write_t d2DLut, float2 compression, uint clevel)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(d2DLut));
  if (!get_texel_boundary(tex)) return;
  int level = (int)clevel;
  int q = level * level;
  float denom = clut_denominator(q);
  int bx = tex.gid.x / q;
  int by = tex.gid.y / q;
  float3 rgb = make_float3((float)(tex.gid.x - bx * q) / denom, (float)(tex.gid.y - by * q) / denom,
                           (float)(bx + level * by) / denom);
  write_image(d2DLut, to_float4(compress(rgb, compression), 1.0f), tex.gid);
}

VRTL_KERNEL void kernel_make1DLut(texture1d_write_t d1DLut, float2 compression)
{
  Texel1d tex = make_texel1d(get_gid1d(), get_image_size1d(d1DLut));
  if (!get_texel_boundary(tex)) return;
  float v = (float)tex.gid / clut_denominator(tex.size);
  write_image(d1DLut, to_float4(compress(make_float3(v, v, v), compression), 1.0f), tex.gid);
}

// 1D source: three independent curves.
VRTL_FUNC float3 clut_sample(texture1d_read_t lut, float3 rgb) { return to_float3(read_image(lut, to_float4(rgb, 1.0f))); }

// Square-layout source. Red and green are read bilinearly inside one block (0 on the block's first
// texel centre, 1 on its last); blue mixes the two neighbouring blocks. The blue axis is scaled by
// N - 1.8 rather than N - 1.
VRTL_FUNC float3 sample2DLut(float3 rgb, texture2d_read_t image)
{
  int size = get_image_width(image);
  int clevel = clut_square_level(size);
  int cube_size = clevel * clevel;
  float blue = rgb.z * ((float)cube_size - 1.0f - 0.8f);
  float k1 = floor(blue);
  float k2 = ceil(blue);
  float row1 = floor(k1 / (float)clevel), column1 = k1 - row1 * (float)clevel;
  float row2 = floor(k2 / (float)clevel), column2 = k2 - row2 * (float)clevel;
  float inset = 0.5f / (float)size;
  float span = 1.0f / (float)clevel - 1.0f / (float)size;
  float2 p1 = make_float2(column1 / (float)clevel + inset + span * rgb.x, row1 / (float)clevel + inset + span * rgb.y);
  float2 p2 = make_float2(column2 / (float)clevel + inset + span * rgb.x, row2 / (float)clevel + inset + span * rgb.y);
  float4 c1 = read_image(image, p1);
  float4 c2 = read_image(image, p2);
  return to_float3(mix(c1, c2, blue - k1));
}

VRTL_FUNC float3 clut_sample(texture2d_read_t lut, float3 rgb) { return sample2DLut(rgb, lut); }

// 3D source: trilinear.
VRTL_FUNC float3 clut_sample(texture3d_read_t lut, float3 rgb) { return to_float3(read_image(lut, rgb)); }

#define VRTL_CLUT_TEXEL_1d(image) make_texel1d(get_gid1d(), get_image_size1d(image))
#define VRTL_CLUT_TEXEL_2d(image) make_texel2d(get_gid2d(), get_image_size2d(image))
#define VRTL_CLUT_TEXEL_3d(image) make_texel3d(get_gid3d(), get_image_size3d(image))

#define VRTL_CLUT_CONVERSION(name, target, source)                                                    \
  VRTL_KERNEL void name(texture##target##_read_t DLutIdentity, texture##target##_write_t DLutOut,    \
                        texture##source##_read_t DLut)                                                \
  {                                                                                                   \
    Texel##target tex = VRTL_CLUT_TEXEL_##target(DLutOut);                                            \
    if (!get_texel_boundary(tex)) return;                                                             \
    float3 rgb = to_float3(read_image(DLutIdentity, tex.gid));                                        \
    write_image(DLutOut, to_float4(clut_sample(DLut, rgb), 1.0f), tex.gid);                          \
  }

VRTL_CLUT_CONVERSION(kernel_resample1DLut_to_1DLut, 1d, 1d)
VRTL_CLUT_CONVERSION(kernel_convert1DLut_to_2DLut, 2d, 1d)
VRTL_CLUT_CONVERSION(kernel_convert1DLut_to_3DLut, 3d, 1d)
VRTL_CLUT_CONVERSION(kernel_convert2DLut_to_1DLut, 1d, 2d)
VRTL_CLUT_CONVERSION(kernel_resample2DLut_to_2DLut, 2d, 2d)
VRTL_CLUT_CONVERSION(kernel_convert2DLut_to_3DLut, 3d, 2d)
VRTL_CLUT_CONVERSION(kernel_convert3DLut_to_1DLut, 1d, 3d)
VRTL_CLUT_CONVERSION(kernel_convert3DLut_to_2DLut, 2d, 3d)
VRTL_CLUT_CONVERSION(kernel_resample3DLut_to_3DLut, 3d, 3d)

// Entry (x, y, z) of an N-wide table goes to buffer[(x + N y + N^2 z) * channels]: red, green, blue
// and 1, of which the first min(channels, 4) are written.
VRTL_KERNEL void kernel_copy_3DLut(texture3d_read_t d3DLut, VRTL_GLOBAL float* buffer, int channels)
{
  Texel3d tex = make_texel3d(get_gid3d(), get_image_size3d(d3DLut));
  if (!get_texel_boundary(tex)) return;
  float4 c = read_image(d3DLut, tex.gid);
  float values[4] = {c.x, c.y, c.z, 1.0f};
  int n = tex.size.x;
  int i = (tex.gid.x + n * tex.gid.y + n * n * tex.gid.z) * channels;
  int count = min(channels, 4);
  for (int k = 0; k < count; ++k) buffer[i + k] = values[k];
}

#endif

#endif
