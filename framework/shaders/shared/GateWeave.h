#ifndef VORANTEL_SHADERS_SHARED_GATE_WEAVE_H
#define VORANTEL_SHADERS_SHARED_GATE_WEAVE_H

// Gate weave: the frame scaled, rotated (in a square coordinate system, so that a rotation keeps
// its shape) and shifted, read with the linear filter at normalised coordinates. A pixel whose
// position leaves the frame is transparent black, so nothing of the destination's earlier content
// shows through.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_gate_weave(texture2d_read_t source, texture2d_write_t destination, float scale, float x,
                                   float y, float angle)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float w = (float)tex.size.x;
  float h = (float)tex.size.y;
  float a = w / h;
  float2 uv = make_float2((float)tex.gid.x / w - 0.5f, (float)tex.gid.y / h - 0.5f);
  uv = make_float2(uv.x, uv.y / a) * scale;
  float c = cos(angle);
  float s = sin(angle);
  uv = mat2x2_mul_vec2(make_float4(c, s, -s, c), uv);
  float2 position = make_float2(uv.x + x + 0.5f, uv.y * a + y + 0.5f);
  bool inside = position.x >= 0.0f && position.x <= 1.0f && position.y >= 0.0f && position.y <= 1.0f;
  float4 out = to_float4(0.0f);
  if (inside) out = read_image(source, position);
  write_image(destination, out, tex.gid);
}

#endif

#endif
