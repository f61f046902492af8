#ifndef VORANTEL_SHADERS_SHARED_FILM_HALATION_H
#define VORANTEL_SHADERS_SHARED_FILM_HALATION_H

// Halation: the mask of the areas that may receive light, the contrast image of the light
// sources, and the full-resolution layer pass that adds the blurred light onto the frame.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

VRTL_NAMESPACE_BEGIN

// The layer pass's exponent of the added light: wider scattering flattens it.
VRTL_FUNC float halation_layer_exponent(float scattering)
{
  return (1.87f - scattering / 1.8f) / 1.2f;
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

// exp2 and log2 in the devices' fast forms (OpenCL's native functions, CUDA's approximate
// instructions): the layer pass takes thirteen of them per texel and stores its result at
// working precision, far coarser than their error.
VRTL_FUNC float halation_exp2(float x)
{
#if VRTL_OPENCL
  return native_exp2(x);
#else
  return exp2f(x);
#endif
}

VRTL_FUNC float halation_log2(float x)
{
#if VRTL_OPENCL
  return native_log2(x);
#else
  return __log2f(x);
#endif
}

// safe_powf in the fast forms.
VRTL_FUNC float halation_pow(float base, float exponent)
{
  float p = halation_exp2(exponent * halation_log2(fmax(base, 1.0e-30f)));
  return base > 0.0f ? p : (exponent == 0.0f ? 1.0f : 0.0f);
}

// 1 in the dark parts of the frame, falling to 0 over the light sources.
VRTL_KERNEL void kernel_halation_mask(texture2d_read_t source, texture2d_write_t destination, float low, float high)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 c = filtered_sampled_color(source, tex.size, tex.gid);
  float4 out = to_float4(1.0f) - safe_smoothstep(clamp(low, 0.0f, 1.0f), clamp(high, 0.0f, 1.0f), c);
  out.w = c.w;
  write_image(destination, out, tex.gid);
}

// The light sources: the colour stepped up from the lower edge.
VRTL_KERNEL void kernel_halation_contrast(texture2d_read_t source, texture2d_write_t destination, float low,
                                          float high)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 c = sampled_color(source, tex.size, tex.gid);
  float4 out = safe_smoothstep(low, 1.0f, c);
  out.w = c.w;
  write_image(destination, out, tex.gid);
}

// threshold, low, high and power are part of the signature but do not enter the result; the
// scattering strength comes from scattering and scattering_amp. Alpha is the source's, so only the
// colour channels are computed.
VRTL_KERNEL void kernel_halation_layer(texture2d_read_t source, texture2d_write_t destination,
                                       texture2d_read_t resampled, texture2d_read_t halation,
                                       texture2d_read_t halation_mask, VRTL_Flag mask_mode, float impact,
                                       float threshold, float low, float high, float scattering,
                                       float scattering_amp, float defringe, float power)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 source_color = sampled_color(source, tex.size, tex.gid);
  float3 in = to_float3(source_color);
  float3 ir = to_float3(filtered_sampled_color(resampled, tex.size, tex.gid));
  float3 h = to_float3(filtered_sampled_color(halation, tex.size, tex.gid));
  float mask = lum(to_float3(filtered_sampled_color(halation_mask, tex.size, tex.gid)));

  // The light added where the blurred sources outshine the frame, red leading green.
  float3 alpha = clamp(max(max(ir, h), in) - in, 0.0f, 1.0f);
  alpha.x = clamp(fmax(1.2f * alpha.x, alpha.y), 0.0f, 1.0f);
  alpha.y = fmin(0.892f * alpha.x, alpha.y);
  // Where the mask is 0 the light does not count (in + (in + alpha - in) * 0 is in): its powers
  // are skipped.
  float3 light = make_float3(0.0f, 0.0f, 0.0f);
  if (mask != 0.0f) {
    float e = halation_layer_exponent(scattering);
    light = clamp(make_float3(halation_pow(alpha.x, e), halation_pow(alpha.y, e), halation_pow(alpha.z, e)), 0.0f,
                  1.0f);
  }
  float3 result = mix(in, in + light, mask);

  // Scattering in the emulsion, strongest on bright red. Without scattering here, or with a red
  // of 0 or less (whose impact is 0), the mixes below return the result unchanged: skipped.
  float luminance = dot(in, make_float3(0.631f, 0.1845f, 0.1845f));
  float scattering_mask = mix(luminance, 0.0f, 1.0f - scattering);
  if (scattering_mask != 0.0f && result.x > 0.0f) {
    float3 tmp = result;
    // Both powers of red share one logarithm.
    float red_log = halation_log2(fmax(result.x, 1.0e-30f));
    float red_impact = halation_exp2(2.4f * red_log);
    float red_scattered = halation_exp2(0.20f * scattering_amp * red_log);
    result.x = mix(result.x, clamp(red_scattered, 0.0f, 1.0f), scattering_mask);
    result.y = mix(result.y, clamp(halation_pow(result.y, 0.95f), 0.0f, 1.0f), scattering_mask);
    result.z = mix(result.z, clamp(halation_pow(result.z, 1.1f), 0.0f, 1.0f), scattering_mask);
    result = mix(tmp, result, red_impact);
  }

  float3 added = clamp(result - in, 0.0f, 1.0f);
  added.y = mix(0.732f * fmin(added.x, added.y), added.y, added.x);
  result = in + added;
  if (defringe > 0.0f) result.z = mix(result.z, 0.0f, defringe * added.x);
  result = mix(in, result, impact);
  if (mask_mode) result = clamp(result - in, 0.0f, 1.0f);
  write_image(destination, to_float4(result, source_color.w), tex.gid);
}

#endif

#endif
