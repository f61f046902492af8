/*
 * Test program: the base library and its kernels, plus probes that expose library functions to
 * the tests. Built through the OpenCL back end from the test executable's own embedded text.
 */
#include "vorantel/gpu/kernels/lib.h"
#include "shared/RgbaStream.h"

/* destination(gid) = source read at gid + offset: integer reads past the borders. */
VRTL_KERNEL void probe_read_offset(texture2d_read_t source, texture2d_write_t destination, int2 offset)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  write_image(destination, read_image(source, tex.gid + offset), tex.gid);
}

/* Per item i, 12 floats: integer read at where[i].x, linear read at where[i].y, curve lookup at where[i]. */
VRTL_KERNEL void probe_read1d(texture1d_read_t curve, VRTL_GLOBAL const float* where, VRTL_GLOBAL float* out, int count)
{
  int i = get_gid1d();
  if (i >= count) return;
  float4 w = make_float4(where[4 * i], where[4 * i + 1], where[4 * i + 2], where[4 * i + 3]);
  float4 r[3];
  r[0] = read_image(curve, (int)floorf(w.x));
  r[1] = read_image(curve, w.y);
  r[2] = read_image(curve, w);
  for (int k = 0; k < 3; ++k) {
    out[12 * i + 4 * k] = r[k].x;
    out[12 * i + 4 * k + 1] = r[k].y;
    out[12 * i + 4 * k + 2] = r[k].z;
    out[12 * i + 4 * k + 3] = r[k].w;
  }
}

VRTL_KERNEL void probe_copy1d(texture1d_read_t source, texture1d_write_t destination)
{
  Texel1d tex = make_texel1d(get_gid1d(), get_image_size1d(destination));
  if (!get_texel_boundary(tex)) return;
  write_image(destination, read_image(source, tex.gid), tex.gid);
}

VRTL_KERNEL void probe_copy3d(texture3d_read_t source, texture3d_write_t destination)
{
  Texel3d tex = make_texel3d(get_gid3d(), get_image_size3d(destination));
  if (!get_texel_boundary(tex)) return;
  write_image(destination, read_image(source, tex.gid), tex.gid);
}

/* Per item i, 8 floats: linear reads at the normalised where[i] as float3 and as float4. */
VRTL_KERNEL void probe_sample3d(texture3d_read_t volume, VRTL_GLOBAL const float* where, VRTL_GLOBAL float* out, int count)
{
  int i = get_gid1d();
  if (i >= count) return;
  float3 p = make_float3(where[3 * i], where[3 * i + 1], where[3 * i + 2]);
  float4 a = read_image(volume, p);
  float4 b = read_image(volume, to_float4(p, 7.0f));
  out[8 * i] = a.x;
  out[8 * i + 1] = a.y;
  out[8 * i + 2] = a.z;
  out[8 * i + 3] = a.w;
  out[8 * i + 4] = b.x;
  out[8 * i + 5] = b.y;
  out[8 * i + 6] = b.z;
  out[8 * i + 7] = b.w;
}

/* Per item i: hash(i), hash of the vectors (i, i+1, ...), and the bits of random() of floats. */
VRTL_KERNEL void probe_hash(VRTL_GLOBAL uint* out, int count)
{
  int i = get_gid1d();
  if (i >= count) return;
  uint u = (uint)i * 2654435761u;
  float f = uint_as_float(u);
  out[8 * i] = hash(u);
  out[8 * i + 1] = hash(make_uint2(u, u + 1u));
  out[8 * i + 2] = hash(make_uint3(u, u + 1u, u + 2u));
  out[8 * i + 3] = hash(make_uint4(u, u + 1u, u + 2u, u + 3u));
  out[8 * i + 4] = float_as_uint(random(f));
  out[8 * i + 5] = float_as_uint(random(make_float2(f, 1.0f)));
  out[8 * i + 6] = float_as_uint(random(make_float3(f, 1.0f, 2.0f)));
  out[8 * i + 7] = float_as_uint(random(make_float4(f, 1.0f, 2.0f, 3.0f)));
}

/* Per item i, 8 floats of maths on x = in[i]. */
VRTL_KERNEL void probe_maths(VRTL_GLOBAL const float* in, VRTL_GLOBAL float* out, int count)
{
  int i = get_gid1d();
  if (i >= count) return;
  float x = in[i];
  float3 c = make_float3(x, 0.5f * x, 1.0f - x);
  float3x3 m = make_float3x3(make_float3(1.0f, 2.0f, 3.0f), make_float3(0.0f, 1.0f, 0.0f), make_float3(-1.0f, 0.0f, 2.0f));
  float4 v = linear_log(make_float4(x, 2.0f * x, 0.25f, 1.0f), 2.0f, 1.0f, VRTL_Forward);
  out[8 * i] = linear_log(x + 0.1f, 3.0f, 0.5f, VRTL_Inverse);
  out[8 * i + 1] = linear_pow(x, 2.2f, 0.0f, VRTL_Inverse, 0.75f);
  out[8 * i + 2] = v.y;
  out[8 * i + 3] = fracf(4.5f * x - 2.0f);
  out[8 * i + 4] = lum(c);
  out[8 * i + 5] = matrix_mul(m, c).z;
  out[8 * i + 6] = (float)to_int2(make_float2(-4.0f * x, 4.0f * x)).x;
  out[8 * i + 7] = powf(make_float3(x, x, x), make_float3(1.0f, 2.0f, 0.5f)).z;
}
