/*
 * Each overload runs one gamma channel function on every component with the same parameters;
 * kernel_gamma passes float3 and restores alpha itself, while transform_extended uses the float4
 * forms.
 */
#ifndef VORANTEL_GPU_KERNELS_STREAM_GAMMA_H
#define VORANTEL_GPU_KERNELS_STREAM_GAMMA_H

// The gamma stage over colours: the channel functions of gamma.h on every component given.

#include "vorantel/gpu/kernels/gamma.h"

VRTL_NAMESPACE_BEGIN

VRTL_FUNC float3 apply_gamma_forward(float3 c, VRTL_GammaParameters p)
{
  return make_float3(gamma_forward_channel(c.x, p), gamma_forward_channel(c.y, p), gamma_forward_channel(c.z, p));
}

// Alpha goes through the same curve as rgb, so callers that must keep alpha use the float3 form.
VRTL_FUNC float4 apply_gamma_forward(float4 c, VRTL_GammaParameters p)
{
  return make_float4(gamma_forward_channel(c.x, p), gamma_forward_channel(c.y, p), gamma_forward_channel(c.z, p),
                     gamma_forward_channel(c.w, p));
}

VRTL_FUNC float3 apply_gamma_inverse(float3 c, VRTL_GammaParameters p)
{
  return make_float3(gamma_inverse_channel(c.x, p), gamma_inverse_channel(c.y, p), gamma_inverse_channel(c.z, p));
}

// As in the forward float4 form, alpha is inverted too.
VRTL_FUNC float4 apply_gamma_inverse(float4 c, VRTL_GammaParameters p)
{
  return make_float4(gamma_inverse_channel(c.x, p), gamma_inverse_channel(c.y, p), gamma_inverse_channel(c.z, p),
                     gamma_inverse_channel(c.w, p));
}

VRTL_NAMESPACE_END

#endif
