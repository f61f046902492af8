#ifndef VORANTEL_FRAMEWORK_SHADERS_SHARED_PRINT_EXPOSURE_H
#define VORANTEL_FRAMEWORK_SHADERS_SHARED_PRINT_EXPOSURE_H

// Print exposure: measured print curves v -> a * v^b + c, seven per table for the exposures -3..+3
// stops, interpolated between the two curves around the exposure. With film emulation the model's
// own table and the print range compression apply, without it the model's full-range table.
// Exposures beyond +-3 stops (film breath adds to the -3..3 parameter) take the +-3 curve: both
// table indices are kept inside 0..6.

#include "vorantel/gpu/kernels/common.h"
#include "shared/EffectUtils.h"

typedef enum VRTL_ENUM_BASE(VRTL_PrintExposureModel) {
  VRTL_ContrastPrintModel = 100,
  VRTL_NormalPrintModel = 200
} VRTL_PrintExposureModel;

typedef struct VRTL_PrintExposureWeightsType {
  float a;
  float b;
  float c;
} VRTL_PrintExposureWeightsType;

typedef struct VRTL_PrintExposureSolver {
  float exposure;
  bool print_film_emulation;
  int model;
} VRTL_PrintExposureSolver;

VRTL_NAMESPACE_BEGIN

// Print range compression of the emulation: result * (1 - x) + y.
VRTL_CONSTANT float2 VRTL_PrintExposureProofWeights = {0.11403f, 0.0516f};

VRTL_CONSTANT VRTL_PrintExposureWeightsType VRTL_PrintExposureContrastWeights[7] = {
    {0.6838f, 3.058f, 0.02276f},  {0.8579f, 2.281f, 0.02686f},  {0.9322f, 1.593f, 0.02472f},
    {0.9869f, 1.0f, 0.004725f},   {1.027f, 0.6384f, -0.03297f}, {1.066f, 0.4477f, -0.07084f},
    {1.22f, 0.2479f, -0.2258f}};

VRTL_CONSTANT VRTL_PrintExposureWeightsType VRTL_PrintExposureNormalWeights[7] = {
    {0.9647f, 2.609f, 0.02078f},   {0.9676f, 2.007f, 0.01665f}, {0.9751f, 1.532f, 0.01114f},
    {1.0f, 1.0f, 0.0f},            {0.9958f, 0.7448f, -0.002207f}, {1.024f, 0.485f, -0.03509f},
    {1.169f, 0.2702f, -0.174f}};

VRTL_CONSTANT VRTL_PrintExposureWeightsType VRTL_PrintExposureContrastFullRangeWeights[7] = {
    {0.6503f, 2.619f, 0.0f}, {0.8853f, 2.148f, 0.0f}, {0.9461f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.999f, 0.6845f, 0.0f}, {1.004f, 0.5129f, 0.0f}, {1.012f, 0.3574f, 0.0f}};

VRTL_CONSTANT VRTL_PrintExposureWeightsType VRTL_PrintExposureNormalFullRangeWeights[7] = {
    {0.9832f, 2.505f, 0.0f}, {0.9814f, 1.934f, 0.0f}, {0.9838f, 1.489f, 0.0f}, {1.0f, 1.0f, 0.0f},
    {0.9939f, 0.7486f, 0.0f}, {0.9923f, 0.5206f, 0.0f}, {1.008f, 0.365f, 0.0f}};

VRTL_FUNC VRTL_PrintExposureSolver make_print_exposure_solver(float exposure, bool print_film_emulation, int model)
{
  VRTL_PrintExposureSolver s;
  s.exposure = exposure;
  s.print_film_emulation = print_film_emulation;
  s.model = model;
  return s;
}

// Any model other than the contrast model reads the normal tables.
VRTL_FUNC VRTL_PrintExposureWeightsType get_print_exposure_coeff(VRTL_PrintExposureSolver s, int index)
{
  bool contrast = s.model == VRTL_ContrastPrintModel;
  if (s.print_film_emulation) {
    if (contrast) return VRTL_PrintExposureContrastWeights[index];
    return VRTL_PrintExposureNormalWeights[index];
  }
  if (contrast) return VRTL_PrintExposureContrastFullRangeWeights[index];
  return VRTL_PrintExposureNormalFullRangeWeights[index];
}

VRTL_FUNC float print_exposure_curve(VRTL_PrintExposureWeightsType w, float v)
{
  return w.a * safe_powf(v, w.b) + w.c;
}

VRTL_FUNC float solve_print_exposure_value(VRTL_PrintExposureSolver s, float v)
{
  float exposure = s.exposure;
  int index = (int)(exposure > 0.0f ? floor(exposure) : ceil(exposure)) + 3;
  int next_index = exposure >= 0.0f ? index + 1 : index - 1;
  index = clamp(index, 0, 6);
  next_index = clamp(next_index, 0, 6);
  float e = fabs(exposure);
  float ffra = 1.0f - fabs(e - trunc(e));
  float y_left = print_exposure_curve(get_print_exposure_coeff(s, index), v);
  float y_right = print_exposure_curve(get_print_exposure_coeff(s, next_index), v);
  float result = y_right + (y_left - y_right) * ffra;
  if (s.print_film_emulation)
    result = result * (1.0f - VRTL_PrintExposureProofWeights.x) + VRTL_PrintExposureProofWeights.y;
  return result;
}

VRTL_FUNC float3 solve_print_exposure(VRTL_PrintExposureSolver s, float3 rgb)
{
  return make_float3(solve_print_exposure_value(s, rgb.x), solve_print_exposure_value(s, rgb.y),
                     solve_print_exposure_value(s, rgb.z));
}

VRTL_NAMESPACE_END

#endif
