#ifndef VORANTEL_SHADERS_SHARED_FILM_PRINT_H
#define VORANTEL_SHADERS_SHARED_FILM_PRINT_H

// Film print. "kernel_film_print_lut" renders the print's exposure, tonal contrast and colour
// density into a 3D LUT, one work item per texel of an identity LUT; "kernel_film_print" maps the
// frame through that LUT (normalised coordinates, linear filter, no half-texel correction) and mixes
// it with the frame by the opacity. Alpha is the frame's.

#include "vorantel/gpu/kernels/common.h"
#include "vorantel/gpu/kernels/blend.h"
#include "vorantel/framework/shaders/shared/PrintExposure.h"
#include "shared/PrintContrast.h"

VRTL_NAMESPACE_BEGIN

// One LUT texel: exposure (clamped to [0, 1] by the Normal blend, alpha 1), contrast, density.
VRTL_FUNC float4 film_print_texel(float4 in, float exposure, bool print_film_emulation, float contrast,
                                  float print_density, float color_density, int model)
{
  VRTL_PrintExposureSolver exposure_solver = make_print_exposure_solver(exposure, print_film_emulation, model);
  float4 exposed = to_float4(solve_print_exposure(exposure_solver, to_float3(in)), 1.0f);
  float4 c = blend(in, exposed, VRTL_Normal, 1.0f);
  float3 rgb = solve_print_contrast(make_print_contrast_solver(contrast, print_density), to_float3(c));
  rgb = print_color_density(rgb, color_density);
  return to_float4(rgb, c.w);
}

VRTL_NAMESPACE_END

#if VRTL_DEVICE_CODE

VRTL_KERNEL void kernel_film_print_lut(texture3d_read_t source, texture3d_write_t destination,
                                       float effective_exposure, VRTL_Flag print_film_emulation,
                                       float effective_contrast, float print_density, float color_density, int model)
{
  Texel3d tex = make_texel3d(get_gid3d(), get_image_size3d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = read_image(source, tex.gid);
  write_image(destination,
              film_print_texel(in, effective_exposure, print_film_emulation ? true : false, effective_contrast,
                               print_density, color_density, model),
              tex.gid);
}

VRTL_KERNEL void kernel_film_print(texture2d_read_t source, texture2d_write_t destination, texture3d_read_t lut,
                                   float opacity)
{
  Texel2d tex = make_texel2d(get_gid2d(), get_image_size2d(destination));
  if (!get_texel_boundary(tex)) return;
  float4 in = sampled_color(source, tex.size, tex.gid);
  float4 out = mix(in, read_image(lut, to_float3(in)), opacity);
  out.w = in.w;
  write_image(destination, out, tex.gid);
}

#endif

#endif
