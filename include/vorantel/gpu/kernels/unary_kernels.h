#ifndef VORANTEL_GPU_KERNELS_UNARY_KERNELS_H
#define VORANTEL_GPU_KERNELS_UNARY_KERNELS_H

// Separable convolution of one-channel float planes, one axis per launch.
//
// A row of `size` weights is read in pairs: for i < size / 2 the sample at offset i takes
// weights[i + half] and the sample at offset i - half takes weights[i]; an odd row adds its last
// weight at offset +half, so every weight k lands at offset k - half. Edge addressing
// (VRTL_EdgeMode): clamp repeats the edge sample; border drops both terms of a pair when either
// falls outside (and the last tap when it does); wrap mirrors (-1 reads 1, n reads n - 1). Rows
// wider than the plane are kept inside it (reflected once more, then clamped); samples that would
// fall outside the buffer are skipped.

#include "vorantel/gpu/kernels/common.h"

#if VRTL_DEVICE_CODE

// Mirrored position on a line of n samples: -1 reads 1, n reads n - 1. A second reflection and a
// final clamp keep rows longer than the line inside it.
VRTL_FUNC int convolve_mirror(int p, int n)
{
  if (p < 0) p = -p;
  if (p >= n) p = n - 1 - (p - n);
  if (p < 0) p = -p;
  return clamp(p, 0, n - 1);
}

// Element k of the line is src[base + k * stride]; `total` is the buffer's length.
VRTL_FUNC float convolve_line(VRTL_GLOBAL const float* src, int pos, int n, int base, int stride, int total,
                              VRTL_GLOBAL const float* weights, int size, int address)
{
  int half_size = size / 2;
  float sum = 0.0f;
  for (int i = 0; i < half_size; ++i) {
    int j = pos + i;
    int j2 = j - half_size;
    float f = 1.0f;
    if (address == VRTL_ADDRESS_CLAMP) {
      if (j2 < 0) j2 = 0;
      if (j >= n) j = n - 1;
    } else if (address == VRTL_ADDRESS_BORDER) {
      if (j2 < 0) {
        j2 = 0;
        f = 0.0f;
      }
      if (j >= n) {
        j = n - 1;
        f = 0.0f;
      }
    } else if (address == VRTL_ADDRESS_WRAP) {
      j = convolve_mirror(j, n);
      j2 = convolve_mirror(j2, n);
    }
    int k = base + j * stride;
    int k2 = base + j2 * stride;
    if (k < 0 || k >= total || k2 < 0 || k2 >= total) continue;
    sum += src[k] * weights[i + half_size] * f + src[k2] * weights[i] * f;
  }
  if (size % 2 == 1) {
    int jl = pos + half_size;
    int keep = 1;
    if (address == VRTL_ADDRESS_CLAMP) {
      if (jl >= n) jl = n - 1;
    } else if (address == VRTL_ADDRESS_BORDER) {
      if (jl >= n) keep = 0;
    } else if (address == VRTL_ADDRESS_WRAP) {
      jl = convolve_mirror(jl, n);
    }
    int kl = base + jl * stride;
    if (keep && kl >= 0 && kl < total) sum += src[kl] * weights[size - 1];
  }
  return sum;
}

VRTL_KERNEL void kernel_convolve_horizontal(VRTL_GLOBAL const float* scl, VRTL_GLOBAL float* tcl, int w, int h,
                                            VRTL_GLOBAL const float* weights, int size, int address,
                                            int channel_index)
{
  (void)channel_index;
  int2 gid = get_gid2d();
  if (gid.x >= w || gid.y >= h) return;
  int index = gid.y * w + gid.x;
  if (size == 0) {
    tcl[index] = scl[index];
    return;
  }
  tcl[index] = convolve_line(scl, gid.x, w, gid.y * w, 1, w * h, weights, size, address);
}

VRTL_KERNEL void kernel_convolve_vertical(VRTL_GLOBAL const float* scl, VRTL_GLOBAL float* tcl, int w, int h,
                                          VRTL_GLOBAL const float* weights, int size, int address, int channel_index)
{
  (void)channel_index;
  int2 gid = get_gid2d();
  if (gid.x >= w || gid.y >= h) return;
  int index = gid.y * w + gid.x;
  if (size == 0) {
    tcl[index] = scl[index];
    return;
  }
  tcl[index] = convolve_line(scl, gid.y, h, gid.x, w, w * h, weights, size, address);
}

#endif

#endif
