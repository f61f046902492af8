#ifndef VORANTEL_SHADERS_SHARED_PRINT_CONTRAST_H
#define VORANTEL_SHADERS_SHARED_PRINT_CONTRAST_H

// Print contrast: a tonal contrast around mid grey shaped by the print density (its reciprocal is
// the exponent of the shaping), and the print's colour density. Both clamp to [0, 1].

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

typedef struct VRTL_PrintContrastSolver {
  float contrast;
  float print_density;
} VRTL_PrintContrastSolver;

VRTL_NAMESPACE_BEGIN

// A positive contrast counts double.
VRTL_FUNC VRTL_PrintContrastSolver make_print_contrast_solver(float contrast, float print_density)
{
  VRTL_PrintContrastSolver s;
  s.contrast = contrast > 0.0f ? 2.0f * contrast : contrast;
  s.print_density = print_density;
  return s;
}

VRTL_FUNC float solve_print_contrast_value(VRTL_PrintContrastSolver s, float v)
{
  float k = 1.0f / s.print_density;
  float contrast = s.contrast;
  float out;
  if (contrast >= 0.0f) {
    out = (v - 0.5f) * (contrast + 1.0f) + 0.5f;
    out = v + (out - v) * safe_powf(out < 0.5f ? v : 1.0f - v, k);
  } else {
    float r = safe_powf(v, k);
    r = (r - contrast) / ((1.0f - contrast) - contrast);
    out = v + (r - v) * fabs(contrast);
  }
  return clamp(out, 0.0f, 1.0f);
}

VRTL_FUNC float3 solve_print_contrast(VRTL_PrintContrastSolver s, float3 rgb)
{
  return make_float3(solve_print_contrast_value(s, rgb.x), solve_print_contrast_value(s, rgb.y),
                     solve_print_contrast_value(s, rgb.z));
}

// Pulls the colour away from (negative density: towards) its largest component by its distance
// from the luma.
VRTL_FUNC float3 print_color_density(float3 rgb, float color_density)
{
  float l = lum(rgb);
  float mx = fmax(fmax(rgb.x, rgb.y), rgb.z);
  float amount = (mx - l) * (-color_density);
  return clamp(mix(rgb, to_float3(mx), amount), 0.0f, 1.0f);
}

VRTL_NAMESPACE_END

#endif
