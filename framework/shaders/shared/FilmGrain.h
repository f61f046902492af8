/*
 * Renders a grain texture, then lays it over a frame. The generator takes two noise layers at
 * rotated coordinates scaled by scale and cluster_size and mixes them by the pixel's grain luma.
 * With colored, green and blue get their own layers, pulled towards red by color. The resampler
 * finds each output texel's grain texel through scale and averages a 3 x 3 block around it. It
 * then applies that grain with the tone weights and blends the result at alpha 0.5 over the input.
 */
#ifndef VORANTEL_SHADERS_SHARED_FILM_GRAIN_H
#define VORANTEL_SHADERS_SHARED_FILM_GRAIN_H

// Film grain: the generator renders a grain texture (grain centred on 0.5, alpha 1) at canvas
// resolution from two noise layers blended by the frame's luma; the resampler reads it back onto
// the frame with a 3 x 3 box and overlays it per tone range, half over the ungrained colour.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "shared/GrainUtils.h"

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_film_grain_generator(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                             uint is_clustered, float cluster_size, float scale, uint colored,
                                             float color, float rotation, float timer)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float point_lum = grain_luma(to_float3(sampled_color(inTexture, tex.size, tex.gid)));
  float width = (float)tex.size.x * scale;
  float height = (float)tex.size.y * scale;
  float2 pos = make_float2((float)tex.gid.x / width, (float)tex.gid.y / height);

  float3 rot_offset = make_float3(1.425f, 3.892f, 5.835f) * rotation * scale;
  // With clustering, the three rotation offsets come from simplex noise of position and timer
  // instead of fixed multiples of rotation, so the rotation varies across the frame.
  if (is_clustered) {
    float4 noise = snoise(timer, make_float4(pos.x, timer, pos.y, timer));
    rot_offset = make_float3(noise.x, noise.y, noise.z) * rotation;
  }
  // Before rotation, pos times mult is gid / (scale * cluster_size): with scale 1 and cluster_size
  // 2, one noise unit spans 2 texels.
  float2 mult = make_float2(width / cluster_size / scale, height / cluster_size / scale);
  float2 p = coord_rot(pos, rot_offset.x, width, height) * mult;
  float unit = 1.0f / 256.0f / cluster_size;

  float g1 = pnoise3D(make_float3(p.x, p.y, 0.0f), timer, unit);
  float g2 = pnoise3D(make_float3(p.x, p.y, 1.0f), timer / 2.0f, unit);
  // A point_lum of 0 takes g1 alone and 1 takes g2, the layer running at half the timer.
  float3 grain = to_float3(mix(g1, g2, point_lum));
  if (colored) {
    float2 pg = coord_rot(pos, rot_offset.y, width, height) * mult;
    float2 pb = coord_rot(pos, rot_offset.z, width, height) * mult;
    // A color of 0 keeps green and blue equal to red, which gives grey grain.
    grain.y = mix(grain.x, pnoise3D(make_float3(pg.x, pg.y, 1.0f), timer, unit), color);
    grain.z = mix(grain.x, pnoise3D(make_float3(pb.x, pb.y, 2.0f), timer, unit), color);
  }
  write_image(outTexture, to_float4(grain + 0.5f, 1.0f), tex.gid);
}

// Reads the frame (the pre-blurred destination itself) and writes the grained frame.
VRTL_KERNEL void kernel_film_grain_resampler(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                             texture2d_read_t grainTexture, float scale, float amount, float shadows,
                                             float midtones, float highlights)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  int2 grain_size = get_image_size2d(grainTexture);
  float2 u = make_float2(grain_texel_coord(tex.gid.x, tex.size.x), grain_texel_coord(tex.gid.y, tex.size.y));
  int2 base = make_int2((int)(u.x * ((float)grain_size.x / scale)), (int)(u.y * ((float)grain_size.y / scale)));
  float3 grain = to_float3(0.0f);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      // Clamping repeats the edge texels, so the box stays inside the grain texture at its
      // borders.
      int2 at = make_int2(clamp(base.x + dx, 0, grain_size.x - 1), clamp(base.y + dy, 0, grain_size.y - 1));
      grain += to_float3(read_image(grainTexture, at));
    }
  grain = grain / 9.0f;
  float3 rgb = apply_grain(to_float3(c), grain, amount, shadows, midtones, highlights);
  write_image(outTexture, blend_normal(c, to_float4(rgb, 0.5f)), tex.gid);
}

#endif

#endif
