// The kernel-side library compiled as host C++: shared record layouts and the pure maths that the
// device builds run (hash/random, curves, reflection, resampling weights and coordinates).

#include "vorantel/gpu/kernels/common.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace vorantel::kernels;

namespace {

// Host record sizes and field offsets must equal those the kernels see, so both sides agree on
// where each field lies; the flag type is one byte in the CUDA build and four bytes otherwise.
TEST(KernelRecords, LayoutsMatchTheKernels)
{
#if defined(VORANTEL_CUDA_BUILD)
  EXPECT_EQ(sizeof(VRTL_Flag), 1u);
#else
  EXPECT_EQ(sizeof(VRTL_Flag), 4u);
#endif
  EXPECT_EQ(sizeof(VRTL_GammaParameters), 28u);
  EXPECT_EQ(sizeof(VRTL_LogParameters), 44u);
  EXPECT_EQ(sizeof(VRTL_LutParameters), 12u);
  EXPECT_EQ(offsetof(VRTL_GammaParameters, base), 4u);
  EXPECT_EQ(offsetof(VRTL_GammaParameters, gamma_side_break), 24u);
  EXPECT_EQ(offsetof(VRTL_LogParameters, log2_base), 40u);
  EXPECT_EQ(offsetof(VRTL_LutParameters, channels), 8u);
  EXPECT_EQ(sizeof(VRTL_BlendingMode), 4u);
  EXPECT_EQ(sizeof(VRTL_StreamSpace_Type), 4u);
}

// Pins enumerator values that kernel code shares, so renumbering any of them fails here.
TEST(KernelRecords, EnumerationValues)
{
  EXPECT_EQ(VRTL_ADDRESS_WRAP, 2);
  EXPECT_EQ(VRTL_Subtract, 8);
  EXPECT_EQ(VRTL_BoxAverage, 2);
  EXPECT_EQ(VRTL_None, 2);
  EXPECT_EQ(VRTL_pow_linear, 1);
  EXPECT_EQ(VRTL_Pass, -1);
  EXPECT_EQ(VRTL_Camera, 30);
}

// The hash of 0 is 0; a vector hash xors the first component with the hashes of the rest, then
// hashes that: (5, 9) gives hash(5 ^ hash(9)).
TEST(KernelHash, KnownValues)
{
  EXPECT_EQ(hash(0u), 0u);
  EXPECT_EQ(hash(1u), 307143837u);
  EXPECT_EQ(hash(make_uint2(5u, 9u)), hash(5u ^ hash(9u)));
  EXPECT_EQ(hash(make_uint3(5u, 9u, 11u)), hash(5u ^ hash(9u) ^ hash(11u)));
  EXPECT_EQ(hash(make_uint4(5u, 9u, 11u, 2u)), hash(5u ^ hash(9u) ^ hash(11u) ^ hash(2u)));
}

// float_construct must land in [0, 1) for every listed 32-bit input, including 0 and 0xFFFFFFFF;
// random is deterministic and changes when any component changes.
TEST(KernelHash, RandomIsDeterministicInUnitInterval)
{
  EXPECT_EQ(random(0.0f), 0.0f);
  EXPECT_NEAR(random(uint_as_float(1u)), 0.6143986f, 1e-6f);
  for (uint m : {0u, 1u, 0x007FFFFFu, 0x00800000u, 0x3F800000u, 0xFFFFFFFFu, 123456789u}) {
    float v = float_construct(m);
    EXPECT_GE(v, 0.0f) << m;
    EXPECT_LT(v, 1.0f) << m;
  }
  EXPECT_EQ(random(make_float2(0.25f, 3.0f)), random(make_float2(0.25f, 3.0f)));
  EXPECT_NE(random(make_float3(0.25f, 3.0f, 1.0f)), random(make_float3(0.25f, 3.0f, 2.0f)));
  EXPECT_EQ(float_as_uint(1.0f), 0x3F800000u);
}

// Base 0 or mode None passes the value through; Inverse undoes Forward (with base 2, Forward takes
// 1 to 2 and Inverse takes 2 back to 1), and linear_pow raises to gamma or its reciprocal, so 4
// gives 16 or 2.
TEST(KernelMath, LinearLogAndPow)
{
  EXPECT_EQ(linear_log(0.3f, 0.0f, 1.0f, VRTL_Forward), 0.3f);
  EXPECT_EQ(linear_log(0.3f, 2.0f, 1.0f, VRTL_None), 0.3f);
  EXPECT_FLOAT_EQ(linear_log(1.0f, 2.0f, 1.0f, VRTL_Forward), 2.0f);
  EXPECT_FLOAT_EQ(linear_log(2.0f, 2.0f, 1.0f, VRTL_Inverse), 1.0f);
  float4 v = linear_log(make_float4(1.0f, 0.5f, 0.0f, 2.0f), 2.0f, 1.0f, VRTL_Forward);
  EXPECT_FLOAT_EQ(v.x, 2.0f);
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  EXPECT_FLOAT_EQ(v.z, 0.5f);
  EXPECT_FLOAT_EQ(v.w, 8.0f);
  EXPECT_FLOAT_EQ(linear_pow(4.0f, 2.0f, 7.0f, VRTL_Forward), 16.0f);
  EXPECT_FLOAT_EQ(linear_pow(4.0f, 2.0f, 7.0f, VRTL_Inverse), 2.0f);
  EXPECT_EQ(linear_pow(4.0f, 0.0f, 7.0f, VRTL_None), 4.0f);
  // The opacity forms blend through smoothstep(0, 1, opacity).
  EXPECT_FLOAT_EQ(linear_log(1.0f, 2.0f, 1.0f, VRTL_Forward, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(linear_log(1.0f, 2.0f, 1.0f, VRTL_Forward, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(linear_log(1.0f, 2.0f, 1.0f, VRTL_Forward, 0.5f), 1.5f);
  // Opacity 0.5 gives smoothstep 0.5, so the input 4 and the result 16 blend to 4 + 12 * 0.5 = 10.
  EXPECT_FLOAT_EQ(linear_pow(4.0f, 2.0f, 0.0f, VRTL_Forward, 0.5f), 10.0f);
}

TEST(KernelMath, ConversionsAndMatrices)
{
  // to_int2 truncates toward zero (-1.7 to -1, 2.9 to 2), and a scalar argument fills every
  // component.
  int2 i = to_int2(make_float2(-1.7f, 2.9f));
  EXPECT_EQ(i.x, -1);
  EXPECT_EQ(i.y, 2);
  EXPECT_EQ(to_int3(-2.5f).z, -2);
  float4 f = to_float4(make_float3(1.0f, 2.0f, 3.0f), 4.0f);
  EXPECT_EQ(f.w, 4.0f);
  EXPECT_EQ(to_float3(f).z, 3.0f);
  static_assert(sizeof(float16) == 64);
  float16 m16 = make_float16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // float16 names element 10 sa and element 15 sf.
  EXPECT_EQ(m16.sa, 10.0f);
  EXPECT_EQ(m16.sf, 15.0f);
  EXPECT_EQ(to_uint4(make_int4(1, 2, 3, 4)).w, 4u);
  // fracf is x minus its floor, so -0.25 gives 0.75.
  EXPECT_FLOAT_EQ(fracf(-0.25f), 0.75f);
  EXPECT_FLOAT_EQ(lum(make_float3(1.0f, 1.0f, 1.0f)), 1.0f);
  float3x3 m = make_float3x3(make_float3(1, 2, 3), make_float3(0, 1, 0), make_float3(-1, 0, 2));
  float3 r = matrix_mul(m, make_float3(1.0f, 2.0f, 3.0f));
  // make_float3x3 takes rows: row (-1, 0, 2) times (1, 2, 3) gives z = 5, and row (1, 2, 3) gives
  // x = 14.
  EXPECT_FLOAT_EQ(r.x, 14.0f);
  EXPECT_FLOAT_EQ(r.y, 2.0f);
  EXPECT_FLOAT_EQ(r.z, 5.0f);
}

TEST(KernelTexel, BoundaryAndCoordinates)
{
  // get_texel_boundary is true for positions inside the size and false on or past it: (4, 2) in 5
  // x 3 is inside, (5, 2) and (0, 3) are not.
  EXPECT_TRUE(get_texel_boundary(make_texel2d(make_int2(4, 2), make_int2(5, 3))));
  EXPECT_FALSE(get_texel_boundary(make_texel2d(make_int2(5, 2), make_int2(5, 3))));
  EXPECT_FALSE(get_texel_boundary(make_texel2d(make_int2(0, 3), make_int2(5, 3))));
  EXPECT_FALSE(get_texel_boundary(make_texel1d(7, 7)));
  EXPECT_FALSE(get_texel_boundary(make_texel3d(make_int3(0, 0, 2), make_int3(1, 1, 2))));
  EXPECT_TRUE(get_texel_boundary(make_texel3d(make_int3(0, 0, 1), make_int3(1, 1, 2))));
  // get_texel_coords maps position p to p / (size - 1), so the first texel gives 0 and the last
  // gives 1, e.g. z = 3 of 4.
  float2 first = get_texel_coords(make_texel2d(make_int2(0, 0), make_int2(9, 4)));
  float2 last = get_texel_coords(make_texel2d(make_int2(8, 3), make_int2(9, 4)));
  EXPECT_EQ(first.x, 0.0f);
  EXPECT_EQ(first.y, 0.0f);
  EXPECT_EQ(last.x, 1.0f);
  EXPECT_EQ(last.y, 1.0f);
  EXPECT_FLOAT_EQ(get_texel_coords(make_texel3d(make_int3(1, 2, 3), make_int3(3, 5, 4))).z, 1.0f);
}

TEST(KernelTexel, ReflectedIntegerReads)
{
  struct Case {
    int c, n, expected;
  } cases[] = {
      {-1, 8, 1}, {8, 8, 7}, {9, 8, 6}, {-8 - 3, 8, 4}, {-4 - 3, 4, 0}, {0, 8, 0},
      {7, 8, 7},  {-2, 8, 2}, {100, 8, 0}, {-100, 8, 0}, {-1, 1, 0}, {1, 1, 0}, {3, 2, 0},
  };
  // -(8 + 3) becomes 11, then 2 * 8 - 11 - 1 = 4; 100 and -100 go past a single reflection and
  // clamp to 0, and a one-texel axis always reads 0.
  for (const Case& k : cases) EXPECT_EQ(reflect_texel_coord(k.c, k.n), k.expected) << k.c << " of " << k.n;
  int2 p = reflect_texel(make_int2(-1, 5), make_int2(4, 5));
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 4);
}

TEST(KernelResample, BsplineWeights)
{
  // The four weights sum to 1 for every listed t in [0, 1), so cubicFilter of four equal values
  // returns that value, per component as well.
  for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.999f}) {
    EXPECT_NEAR(w0(t) + w1(t) + w2(t) + w3(t), 1.0f, 1e-6f) << t;
    EXPECT_NEAR(cubicFilter(t, 0.7f, 0.7f, 0.7f, 0.7f), 0.7f, 1e-6f) << t;
  }
  EXPECT_FLOAT_EQ(w0(0.0f), 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(w1(0.0f), 4.0f / 6.0f);
  EXPECT_FLOAT_EQ(w2(0.0f), 1.0f / 6.0f);
  EXPECT_EQ(w3(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(w0(0.5f), w3(0.5f));
  EXPECT_FLOAT_EQ(w1(0.5f), w2(0.5f));
  float4 c = cubicFilter(0.3f, make_float4(1, 2, 3, 4), make_float4(1, 2, 3, 4), make_float4(1, 2, 3, 4),
                         make_float4(1, 2, 3, 4));
  EXPECT_NEAR(c.w, 4.0f, 1e-6f);
}

TEST(KernelResample, CornersMapOntoCorners)
{
  struct Case {
    int gid, destination, source;
    float expected;
  } cases[] = {
      {3, 7, 4, 1.5f}, {0, 7, 4, 0.0f}, {6, 7, 4, 3.0f}, {1, 3, 2, 0.5f},
      {2, 3, 2, 1.0f}, {0, 1, 9, 0.0f}, {4, 5, 5, 4.0f},
  };
  // gid 1 of 3 onto a 2-wide source gives 1 / 2 * 1 = 0.5; a one-texel destination gives 0, and
  // resample_coords applies the same rule per axis.
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(resample_coord(k.gid, k.destination, k.source), k.expected) << k.gid << " " << k.destination;
  float2 c = resample_coords(make_int2(3, 0), make_int2(7, 1), make_int2(4, 6));
  EXPECT_FLOAT_EQ(c.x, 1.5f);
  EXPECT_EQ(c.y, 0.0f);
}

TEST(KernelResample, ChannelReads)
{
  std::vector<float> plane(16);
  for (int i = 0; i < 16; ++i) plane[i] = float(i);
  int2 size = make_int2(4, 4);
  // read_channel indexes y * width + x with no per-axis clamp, so (-1, 1) reads index 3 and (4, 0)
  // reads index 4; indices outside the plane read 0.
  EXPECT_EQ(read_channel(plane.data(), size, make_int2(-1, 1)), 3.0f);
  EXPECT_EQ(read_channel(plane.data(), size, make_int2(4, 0)), 4.0f);
  EXPECT_EQ(read_channel(plane.data(), size, make_int2(-1, 0)), 0.0f);
  EXPECT_EQ(read_channel(plane.data(), size, make_int2(0, 4)), 0.0f);
  EXPECT_EQ(read_channel(plane.data(), size, make_int2(2, 3)), 14.0f);

  // A B-spline reproduces linear functions: interior samples of a ramp come back exactly.
  std::vector<float> ramp(8 * 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ramp[y * 8 + x] = 2.0f * x + 0.5f * y;
  // At (3.25, 2.5) the ramp is 6.5 + 1.25 = 7.75, and all 4 x 4 taps (x 2 to 5, y 1 to 4) stay
  // inside the 8 x 6 plane.
  EXPECT_NEAR(channel_bicubic(ramp.data(), make_int2(8, 6), 3.25f, 2.5f), 2.0f * 3.25f + 0.5f * 2.5f, 1e-5f);
  std::vector<float> flat(5 * 5, 0.4f);
  EXPECT_NEAR(channel_bicubic(flat.data(), make_int2(5, 5), 2.0f, 2.7f), 0.4f, 1e-6f);
}

}  // namespace
