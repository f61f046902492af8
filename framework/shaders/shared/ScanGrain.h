#ifndef VORANTEL_SHADERS_SHARED_SCAN_GRAIN_H
#define VORANTEL_SHADERS_SHARED_SCAN_GRAIN_H

// Scan grain: the grain noise evaluated per pixel of the frame, its animation time moved per pixel
// by the pixel's colour, overlaid per tone range half over the ungrained colour; alpha 1.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "shared/GrainUtils.h"

#if VRTL_DEVICE_CODE

// Reads the frame (the pre-blurred destination itself) and writes the grained frame.
VRTL_KERNEL void kernel_scan_grain(texture2d_read_t inTexture, texture2d_write_t outTexture, float scale,
                                   float amount, float shadows, float midtones, float highlights,
                                   float cluster_size, uint colored, float color, float rotation, float _timer)
{
  (void)rotation;  // part of the signature; the rotation follows the timer
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  float4 sn = snoise(_timer, c);
  float timer = 0.01f * _timer + 0.99f * 0.25f * (sn.x + sn.y + sn.z + sn.w);

  float w = (float)tex.size.x;
  float h = (float)tex.size.y;
  float2 tc = make_float2(grain_texel_coord(tex.gid.x, tex.size.x), grain_texel_coord(tex.gid.y, tex.size.y));
  float unit = cluster_size / 256.0f;
  float2 lattice = make_float2(w / scale, h / scale);
  float2 pr = coord_rot(tc, timer + 1.425f, w, h) * lattice;
  float3 noise = to_float3(pnoise3D(make_float3(pr.x, pr.y, 0.0f), timer, unit));
  if (colored) {
    float2 pg = coord_rot(tc, timer + 3.892f, w, h) * lattice;
    float2 pb = coord_rot(tc, timer + 5.835f, w, h) * lattice;
    noise.y = mix(noise.x, pnoise3D(make_float3(pg.x, pg.y, 1.0f), timer, unit), color);
    noise.z = mix(noise.x, pnoise3D(make_float3(pb.x, pb.y, 2.0f), timer, unit), color);
  }
  float3 rgb = apply_grain(to_float3(c), noise + 0.5f, amount, shadows, midtones, highlights);
  float4 out = blend_normal(c, to_float4(rgb, 0.5f));
  out.w = 1.0f;
  write_image(outTexture, out, tex.gid);
}

#endif

#endif
