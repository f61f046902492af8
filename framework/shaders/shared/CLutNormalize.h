#ifndef VORANTEL_SHADERS_SHARED_CLUT_NORMALIZE_H
#define VORANTEL_SHADERS_SHARED_CLUT_NORMALIZE_H

// Film normalize: re-encodes a frame between the Rec.709 and the sRGB transfer curves for film
// profiles made for the other encoding. Cleared direction: Rec.709 decoding, then sRGB encoding;
// set: Rec.709 encoding, then sRGB decoding (not the exact inverse of the cleared one). Negative
// values take the linear segments. Alpha is the source's.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float3 clut_normalize(float3 rgb, bool direction)
{
  if (direction) return ZVKsrgb2rgb(rec709_linear_to_rec709_gamma22(rgb));
  return ZVKrgb2srgb(rec709_gamma22_to_rec709_linear(rgb));
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_vorantel_clut_normalize(texture2d_read_t inTexture, texture2d_write_t outTexture,
                                                VRTL_Flag direction)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(outTexture));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(inTexture, tex.size, tex.gid);
  write_image(outTexture, to_float4(clut_normalize(to_float3(c), direction ? true : false), c.w), tex.gid);
}

#endif

#endif
