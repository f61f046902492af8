// Argument encoding, NDRange launches and the program and kernel caches, driven through small
// probe kernels that echo what they received.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "OpenCLTestQueue.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/opencl/Function.h"
#include "vorantel/opencl/Memory.h"
#include "vorantel/opencl/Program.h"
#include "vorantel/opencl/Texture.h"

// Test programs, found by their library path like any named source.
extern "C" {
// Each probe copies its value argument into out word for word, so the host can compare the bytes
// the encoder packed with what the kernel parameter received. probe_grid and probe_value return
// early for ids outside w/h/d or at or beyond n, which lets padded global sizes run without
// writing past out.
__attribute__((used)) extern const char encoder_probe_cl[] = R"CL(
typedef struct { uint w[60]; } Words240;
typedef struct { float f[9]; } Floats9;
__kernel void probe_u4(uint4 v, __global uint* out) { out[0] = v.x; out[1] = v.y; out[2] = v.z; out[3] = v.w; }
__kernel void probe_u2(uint2 v, __global uint* out) { out[0] = v.x; out[1] = v.y; }
__kernel void probe_u1(uint v, __global uint* out) { out[0] = v; }
__kernel void probe_us(ushort v, __global uint* out) { out[0] = v; }
__kernel void probe_uc(uchar v, __global uint* out) { out[0] = v; }
__kernel void probe_f16(float16 m, __global float* out) {
  const float v[16] = {m.s0, m.s1, m.s2, m.s3, m.s4, m.s5, m.s6, m.s7, m.s8, m.s9, m.sa, m.sb, m.sc, m.sd, m.se, m.sf};
  for (int i = 0; i < 16; ++i) out[i] = v[i];
}
__kernel void probe_f9(Floats9 m, __global float* out) { for (int i = 0; i < 9; ++i) out[i] = m.f[i]; }
__kernel void probe_f4(float4 v, __global float* out) { out[0] = v.x; out[1] = v.y; out[2] = v.z; out[3] = v.w; }
__kernel void probe_f3(float3 v, __global float* out) { out[0] = v.x; out[1] = v.y; out[2] = v.z; }
__kernel void probe_f2(float2 v, __global float* out) { out[0] = v.x; out[1] = v.y; }
__kernel void probe_i3(int3 v, __global int* out) { out[0] = v.x; out[1] = v.y; out[2] = v.z; }
__kernel void probe_stream(Words240 s, __global uint* out) { for (int i = 0; i < 60; ++i) out[i] = s.w[i]; }
__kernel void probe_image(read_only image2d_t image, __global float4* out) {
  const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
  out[0] = read_imagef(image, nearest, (int2)(1, 0));
}
__kernel void probe_grid(__global uint* out, int w, int h, int d) {
  const int x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
  if (x >= w || y >= h || z >= d) return;
  out[(z * h + y) * w + x] += 1;
}
__kernel void probe_value(uint v, __global uint* out, uint n) {
  const uint i = get_global_id(0);
  if (i < n) out[i] = v;
}
)CL";
// sizeof counts the raw string's terminating NUL, so one is subtracted to give the source length.
// textonly_cl below has no matching _len symbol, and a test expects a size error for it.
__attribute__((used)) extern const uint32_t encoder_probe_cl_len = sizeof(encoder_probe_cl) - 1;

// A text whose length symbol is missing.
__attribute__((used)) extern const char textonly_cl[] = "__kernel void k(void) {}";
}

namespace {

using vorantel::opencl::Command;
using vorantel::opencl::CommandEncoder;
using vorantel::opencl::Function;
using vorantel::opencl::MemoryHolder;
using vorantel::opencl::testing::TestQueue;
using Size = vorantel::CommandEncoder::Size;

// Library path that Function resolves to the embedded encoder_probe_cl text above.
constexpr const char* kProbe = "encoder_probe.cl";

// Returns what() of a std::runtime_error thrown by call, or a marker if nothing was thrown. Any
// other exception type, such as std::bad_function_call, passes through, so callers check those
// with EXPECT_THROW.
std::string thrown_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "<nothing thrown>";
}

// Each test gets its own TestQueue and one Command over that queue, shared by every Function the
// test builds.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    VORANTEL_REQUIRE_QUEUE(q_);
    // The true flag is what get_wait_completed reports, as the factory test at the end reads back.
    command_ = std::make_shared<Command>(q_.queue, true);
  }

  // Creates a device buffer from a host vector filled with fill, so every new buffer starts with
  // known contents. The memory tests show a holder made from host data gets CL_MEM_COPY_HOST_PTR,
  // so the temporary vector may die when this returns.
  std::shared_ptr<vorantel::MemoryHolder> buffer(size_t bytes, uint8_t fill = 0) {
    std::vector<uint8_t> data(bytes, fill);
    return std::make_shared<MemoryHolder>(q_.queue, data.data(), bytes);
  }

  template <class T>
  std::vector<T> read(const std::shared_ptr<vorantel::MemoryHolder>& memory) {
    std::vector<uint8_t> bytes;
    // A failed read is recorded as a test failure, but the bytes gathered so far are still
    // converted.
    EXPECT_EQ(memory->get_bytes(bytes).value(), 0);
    // Trailing bytes that do not fill a whole T are dropped: a 10-byte buffer read as uint32_t
    // gives 2 values.
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  // Runs a probe with one value argument and reads back what it echoed.
  template <class T, class V>
  std::vector<T> echo(const char* kernel, const V& value, size_t words = 64) {
    Function function(command_, kernel, kProbe);
    auto out = buffer(words * 4);
    // execute hands the block an encoder for the kernel; the block sets the arguments and returns
    // the grid to launch.
    function.execute([&](vorantel::CommandEncoder& encoder) {
      encoder.set(value, 0);
      encoder.set(out, 1);
      return Size{1, 1, 1};
    });
    auto values = read<T>(out);
    return values;
  }

  // Queue, context and device for this test; the Command and every buffer use this queue.
  TestQueue q_;
  std::shared_ptr<Command> command_;
};

TEST_F(Launch, VectorsAndScalarsArriveInTheirOpenCLLayout) {
  using U = std::vector<uint32_t>;
  // Keeps the first n echoed words, dropping the untouched zero slots after them.
  auto first = [](std::vector<uint32_t> v, size_t n) { return U(v.begin(), v.begin() + n); };
  // Compares floats by bit pattern, so each lane is checked as an exact word.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };

  // Any nonzero bool lane arrives as 1: {0, 5, 0, 1} becomes {0, 1, 0, 1}.
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::bool4{0, 5, 0, 1}), 4), (U{0, 1, 0, 1}));
  // bool3 fills four lanes. The fourth is padding and reads 0, so {7, 0, 1} becomes {1, 0, 1, 0}.
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::bool3{7, 0, 1}), 4), (U{1, 0, 1, 0}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u2", vorantel::bool2{0, 9}), 2), (U{0, 1}));
  // Negative lanes arrive in two's complement: -1 is 0xffffffff and -3 is 0xfffffffd.
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::int4{-1, 2, -3, 4}), 4),
            (U{0xffffffffu, 2, 0xfffffffdu, 4}));
  // Read through a uint4 parameter, the padding lane of int3 shows as 0.
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::int3{-1, 2, 3}), 4), (U{0xffffffffu, 2, 3, 0}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u2", vorantel::int2{5, -6}), 2), (U{5, 0xfffffffau}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::uint4{1, 2, 3, 4}), 4), (U{1, 2, 3, 4}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::uint3{9, 8, 7}), 4), (U{9, 8, 7, 0}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u2", vorantel::uint2{11, 12}), 2), (U{11, 12}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::float4{1, 2, 3, 4}), 4),
            (U{bits(1), bits(2), bits(3), bits(4)}));
  // A 3-vector occupies 16 bytes with a zero fourth lane...
  EXPECT_EQ(first(echo<uint32_t>("probe_u4", vorantel::float3{1, 2, 3}), 4), (U{bits(1), bits(2), bits(3), 0}));
  // ...and reads as the same vector in an OpenCL float3 / int3 parameter.
  EXPECT_EQ(first(echo<uint32_t>("probe_f3", vorantel::float3{1, 2, 3}), 3), (U{bits(1), bits(2), bits(3)}));
  EXPECT_EQ(first(echo<uint32_t>("probe_i3", vorantel::int3{-4, 5, -6}), 3), (U{0xfffffffcu, 5, 0xfffffffau}));
  EXPECT_EQ(first(echo<uint32_t>("probe_u2", vorantel::float2{0.5f, -2}), 2), (U{bits(0.5f), bits(-2)}));

  // Scalars are read through a uint parameter, so a float arrives as its raw bit pattern, not as a
  // converted value.
  EXPECT_EQ(echo<uint32_t>("probe_u1", 1.5f)[0], bits(1.5f));
  EXPECT_EQ(echo<uint32_t>("probe_u1", uint32_t{0xdeadbeef})[0], 0xdeadbeefu);
  EXPECT_EQ(echo<uint32_t>("probe_u1", -7)[0], static_cast<uint32_t>(-7));
  EXPECT_EQ(echo<uint32_t>("probe_us", uint16_t{0xbeef})[0], 0xbeefu);
  // The value keeps its 16-bit width: int16 -2 arrives as 0xfffe. The ushort parameter is widened
  // to uint by zero-extension, not sign extension.
  EXPECT_EQ(echo<uint32_t>("probe_us", int16_t{-2})[0], 0xfffeu);
  EXPECT_EQ(echo<uint32_t>("probe_uc", uint8_t{0xab})[0], 0xabu);
  // Likewise int8 -1 arrives as 0xff, not 0xffffffff.
  EXPECT_EQ(echo<uint32_t>("probe_uc", int8_t{-1})[0], 0xffu);
  EXPECT_EQ(echo<uint32_t>("probe_uc", char{'A'})[0], 0x41u);
  // bool is a 32-bit 0/1, the kernels' uint flags.
  EXPECT_EQ(echo<uint32_t>("probe_u1", true)[0], 1u);
  // A one-slot buffer is enough here because probe_u1 writes only out[0].
  EXPECT_EQ(echo<uint32_t>("probe_u1", false, 1)[0], 0u);
}

TEST_F(Launch, MatricesArriveInStorageOrder) {
  vorantel::float4x4 m4;
  vorantel::float3x3 m3;
  vorantel::float2x2 m2;
  // Each element holds 10*row+col, so its value shows where it was stored. The +0.5 and -0.25
  // offsets keep the three matrices' values apart.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m4(r, c) = static_cast<float>(10 * r + c);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m3(r, c) = static_cast<float>(10 * r + c) + 0.5f;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) m2(r, c) = static_cast<float>(10 * r + c) - 0.25f;

  // float4x4 travels as float16, float3x3 as a struct of 9 floats with no padding, and float2x2 as
  // float4.
  auto f16 = echo<float>("probe_f16", m4);
  auto f9 = echo<float>("probe_f9", m3);
  auto f4 = echo<float>("probe_f4", m2);
  // Expected order is the host matrix's memptr order, not row-major order.
  EXPECT_EQ(std::vector<float>(f16.begin(), f16.begin() + 16), std::vector<float>(m4.memptr(), m4.memptr() + 16));
  EXPECT_EQ(std::vector<float>(f9.begin(), f9.begin() + 9), std::vector<float>(m3.memptr(), m3.memptr() + 9));
  EXPECT_EQ(std::vector<float>(f4.begin(), f4.begin() + 4), std::vector<float>(m2.memptr(), m2.memptr() + 4));
  // Column after column: the second stored float is row 1 of column 0.
  EXPECT_EQ(f16[1], 10.0f);
}

TEST_F(Launch, StreamSpaceArrivesAsThe240ByteKernelRecord) {
  vorantel::StreamSpace space;
  space.type = VRTL_Camera;
  // Any nonzero expandable value is sent as 1, so 3 arrives as 1.
  space.expandable = 3;
  space.transform_func.is_identity = 0;
  for (int i = 0; i < 16; ++i) {
    // Forward entries are i+0.5 and inverse entries are -i, so each matrix word is unique and a
    // shifted offset fails.
    space.transform_func.cs_forward_matrix.memptr()[i] = static_cast<float>(i) + 0.5f;
    space.transform_func.cs_inverse_matrix.memptr()[i] = -static_cast<float>(i);
  }
  auto& gamma = space.transform_func.cs_params.gamma;
  // The leading 1 is the flag word. The six floats 2..7 follow at byte offsets 144..164.
  gamma = {1, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  auto& log = space.transform_func.cs_params.log;
  // The flag 5 arrives as 1, followed by ten floats 11..20.
  log = {5, 11.f, 12.f, 13.f, 14.f, 15.f, 16.f, 17.f, 18.f, 19.f, 20.f};
  space.transform_lut.is_identity = 1;
  // Only the first three fields of each LUT are checked. The records end at 236+4 = 240 bytes, so
  // the pointer field is not part of the 240 bytes.
  space.transform_lut.forward = {1, 65, 4, nullptr};
  space.transform_lut.inverse = {0, 33, 3, nullptr};

  // probe_stream copies all 60 words, which is the 240 bytes of Words240.
  const auto words = echo<uint32_t>("probe_stream", space);
  // Reads the float stored at a byte offset in the echoed record.
  auto f = [&](size_t offset) {
    float value;
    std::memcpy(&value, &words[offset / 4], 4);
    return value;
  };
  // 30 is the value the test expects for VRTL_Camera.
  EXPECT_EQ(words[0], 30u);  // type at 0
  EXPECT_EQ(words[1], 1u);   // expandable at 4, as 0/1
  EXPECT_EQ(words[2], 0u);   // is_identity at 8
  // 12 + 16*4 = 76, where the inverse matrix starts, and 76 + 64 = 140, where gamma starts.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f(12 + 4 * i), static_cast<float>(i) + 0.5f);  // forward matrix at 12
    EXPECT_EQ(f(76 + 4 * i), -static_cast<float>(i));        // inverse matrix at 76
  }
  // Gamma uses 140..167. Log starts at 168, its ten floats occupy 172..211, and the LUT part
  // starts at 212.
  EXPECT_EQ(words[140 / 4], 1u);  // gamma at 140
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f(144 + 4 * i), 2.0f + static_cast<float>(i));
  EXPECT_EQ(words[168 / 4], 1u);  // log at 168, its flag as 0/1
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f(172 + 4 * i), 11.0f + static_cast<float>(i));
  EXPECT_EQ(words[212 / 4], 1u);  // LUT is_identity at 212
  EXPECT_EQ(words[216 / 4], 1u);  // forward LUT at 216
  EXPECT_EQ(words[220 / 4], 65u);
  EXPECT_EQ(words[224 / 4], 4u);
  EXPECT_EQ(words[228 / 4], 0u);  // inverse LUT at 228
  EXPECT_EQ(words[232 / 4], 33u);
  EXPECT_EQ(words[236 / 4], 3u);
  // The host packer's output has exactly the size of the kernel-side Words240 record.
  EXPECT_EQ(vorantel::opencl::pack_stream_space(space).size(), 240u);
}

TEST_F(Launch, BuffersAndTexturesBindTheirMemoryObjects) {
  vorantel::TextureDesc desc;
  desc.width = 3;
  desc.height = 1;
  desc.depth = 1;
  desc.channels = 4;
  desc.pixel_format = vorantel::TextureDesc::rgba32float;
  desc.type = vorantel::TextureDesc::texture_2d;
  // Three RGBA texels: 0s, then 1.5..4.5, then 9s. Any read from a neighbouring texel gives a
  // different result.
  const float texels[12] = {0, 0, 0, 0, 1.5f, 2.5f, 3.5f, 4.5f, 9, 9, 9, 9};
  // false marks texels as host memory. The memory tests pass true with a device buffer handle
  // instead.
  std::shared_ptr<vorantel::TextureHolder> texture =
      std::make_shared<vorantel::opencl::TextureHolder>(q_.queue, desc, texels, false);
  // probe_image reads texel (1, 0) with nearest filtering and unnormalized coordinates, so only
  // the middle texel is returned.
  EXPECT_EQ(echo<float>("probe_image", texture, 4), (std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}));
}

TEST_F(Launch, EncoderFailuresNameKernelIndexAndStatus) {
  Function function(command_, "probe_u1", kProbe);
  auto memory = buffer(16);
  std::shared_ptr<vorantel::TextureHolder> no_texture;
  std::shared_ptr<vorantel::MemoryHolder> no_memory;

  // With a null kernel, every set throws a message naming the kind of argument (bytes, memory or
  // texture) and the kernel. Even a null texture holder gets the null-kernel message, so the
  // kernel check comes first.
  CommandEncoder null_encoder(nullptr, &function);
  EXPECT_EQ(thrown_text([&] { null_encoder.set(1.0f, 0); }), "Unable to pass bytes to null kernel probe_u1");
  EXPECT_EQ(thrown_text([&] { null_encoder.set(vorantel::float3{}, 0); }),
            "Unable to pass bytes to null kernel probe_u1");
  EXPECT_EQ(thrown_text([&] { null_encoder.set(memory, 1); }), "Unable to pass memory to null kernel probe_u1");
  EXPECT_EQ(thrown_text([&] { null_encoder.set(no_texture, 1); }), "Unable to pass texture to null kernel probe_u1");

  // With a real kernel, a bad index reports the OpenCL status for byte arguments. The memory and
  // texture messages give only the index.
  CommandEncoder encoder(function.get_kernel(), &function);
  EXPECT_EQ(thrown_text([&] { encoder.set(uint32_t{1}, 7); }),
            "Unable to pass to kernel probe_u1 bytes at index: 7, error code: -49");
  EXPECT_EQ(thrown_text([&] { encoder.set(memory, 9); }),
            "Unable to pass to kernel probe_u1 the memory object at index: 9");
  // A null memory holder fails at the valid index 1 with the same message as an out-of-range
  // index.
  EXPECT_EQ(thrown_text([&] { encoder.set(no_memory, 1); }),
            "Unable to pass to kernel probe_u1 the memory object at index: 1");
  EXPECT_EQ(thrown_text([&] { encoder.set(no_texture, 1); }),
            "Unable to pass to kernel probe_u1 the texture buffer at index: 1");
}

// The expected values show each global dimension rounded up to a power of two: 1920 and 1080
// become 2048, 65 becomes 128 and 3x7 becomes 4x8. A 0 stays 0 and a 1 stays 1. work_dim is 3 only
// when depth exceeds 1. Only local x ever exceeds 1.
TEST(LaunchGeometry, RoundsToPowersOfTwoWithADividingLocalSize) {
  struct Case {
    size_t w, h, d, multiple;
    cl_uint work_dim;
    // In these cases, local x is the largest power-of-two factor of the multiple when the rounded
    // width exceeds the multiple (2048 with 32 gives 32, 128 with 48 gives 16). Otherwise it is 1
    // (8 with 8, 16 with 32).
    std::array<size_t, 3> global, local;
  } cases[] = {
      {1920, 1080, 1, 32, 2, {2048, 2048, 1}, {32, 1, 1}},
      {16, 1, 1, 32, 2, {16, 1, 1}, {1, 1, 1}},
      {65, 65, 65, 64, 3, {128, 128, 128}, {64, 1, 1}},
      {1024, 512, 1, 8, 2, {1024, 512, 1}, {8, 1, 1}},
      {3, 7, 1, 8, 2, {4, 8, 1}, {1, 1, 1}},
      {8, 8, 1, 8, 2, {8, 8, 1}, {1, 1, 1}},
      {9, 1, 1, 8, 2, {16, 1, 1}, {8, 1, 1}},
      {0, 5, 1, 8, 2, {0, 8, 1}, {1, 1, 1}},
      {100, 3, 2, 48, 3, {128, 4, 2}, {16, 1, 1}},  // a multiple that is no power of two
  };
  for (const auto& c : cases) {
    const auto g = vorantel::opencl::launch_geometry(c.w, c.h, c.d, c.multiple);
    // The failing case is identified by its dimensions in the message.
    EXPECT_EQ(g.work_dim, c.work_dim) << c.w << "x" << c.h << "x" << c.d;
    EXPECT_EQ(g.global, c.global) << c.w << "x" << c.h << "x" << c.d;
    EXPECT_EQ(g.local, c.local) << c.w << "x" << c.h << "x" << c.d;
  }
}

// The grids are chosen so the rounded global size exceeds them. probe_grid discards the padding
// items, and every cell ending at exactly 1 shows that no cell was skipped or incremented twice.
TEST_F(Launch, OddGridsRunEveryWorkItemOnce) {
  const Size grids[] = {{37, 5, 3}, {1, 1, 1}, {129, 1, 1}, {3, 3, 1}, {1, 17, 1}, {33, 2, 2}};
  Function function(command_, "probe_grid", kProbe);
  for (const auto& grid : grids) {
    // count is the cell total, for example 37*5*3 = 555 for the first grid.
    const size_t count = grid.width * grid.height * grid.depth;
    auto out = buffer(count * 4);
    function.execute([&](vorantel::CommandEncoder& encoder) {
      encoder.set(out, 0);
      // Dimensions are cast to int to match the kernel's 4-byte int parameters.
      encoder.set(static_cast<int>(grid.width), 1);
      encoder.set(static_cast<int>(grid.height), 2);
      encoder.set(static_cast<int>(grid.depth), 3);
      // The grid itself is returned as the launch size, so execute must handle the padding.
      return grid;
    });
    EXPECT_EQ(read<uint32_t>(out), std::vector<uint32_t>(count, 1u))
        << grid.width << "x" << grid.height << "x" << grid.depth;
  }
}

TEST_F(Launch, EmptyGridEnqueuesNothing) {
  Function function(command_, "probe_value", kProbe);
  // Prefilled with 0x11, so any launch would replace words with 7.
  auto out = buffer(16, 0x11);
  // Each grid has a zero in a different dimension.
  for (const Size& grid : {Size{0, 1, 1}, Size{4, 0, 1}, Size{4, 1, 0}}) {
    function.execute([&](vorantel::CommandEncoder& encoder) {
      encoder.set(uint32_t{7}, 0);
      encoder.set(out, 1);
      encoder.set(uint32_t{4}, 2);
      return grid;
    });
  }
  // clFinish drains the queue first, so a launch that had been enqueued would have finished before
  // the read.
  clFinish(q_.queue);
  EXPECT_EQ(read<uint32_t>(out), std::vector<uint32_t>(4, 0x11111111u));
}

TEST_F(Launch, FailedBlockReleasesTheLock) {
  Function function(command_, "probe_value", kProbe);
  // Calling an empty LaunchBlock throws std::bad_function_call, which is not a runtime_error, so
  // thrown_text cannot catch it here.
  EXPECT_THROW(function.execute(vorantel::LaunchBlock{}), std::bad_function_call);
  EXPECT_EQ(thrown_text([&] {
              // This block throws from inside the encoder, partway through argument setup.
              function.execute([](vorantel::CommandEncoder& encoder) -> Size {
                encoder.set(uint32_t{1}, 12);
                return {1, 1, 1};
              });
            }),
            "Unable to pass to kernel probe_value bytes at index: 12, error code: -49");
  // After the two throwing blocks, the same Function must still launch and write 5. If either
  // throw had left it stuck, this execute would fail or hang.
  auto out = buffer(4);
  function.execute([&](vorantel::CommandEncoder& encoder) {
    encoder.set(uint32_t{5}, 0);
    encoder.set(out, 1);
    encoder.set(uint32_t{1}, 2);
    return Size{1, 1, 1};
  });
  EXPECT_EQ(read<uint32_t>(out)[0], 5u);
}

TEST_F(Launch, ProgramsAndKernelsAreSharedByTheQueuesOfTheirContext) {
  Function first(command_, "probe_u2", kProbe);
  // The counters are read after the probe's first build, so the later Functions must add nothing.
  const size_t programs = vorantel::opencl::program_cache_size();
  const size_t kernels = vorantel::opencl::kernel_cache_size();
  const size_t builds = vorantel::opencl::program_build_count();
  Function second(command_, "probe_u2", kProbe);
  // Both Functions get the same cl_kernel handle from the cache.
  EXPECT_EQ(second.get_kernel(), first.get_kernel());

  // A second queue of the same context and device uses the same build and kernel.
  cl_int status = CL_SUCCESS;
  // The sibling queue is created with raw OpenCL on the fixture's context and device, so the test
  // releases it itself at the end.
  cl_command_queue sibling = clCreateCommandQueue(q_.context, q_.device, 0, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  Function on_sibling(std::make_shared<Command>(sibling, true), "probe_u2", kProbe);
  EXPECT_EQ(on_sibling.get_kernel(), first.get_kernel());
  EXPECT_EQ(vorantel::opencl::program_cache_size(), programs);
  EXPECT_EQ(vorantel::opencl::kernel_cache_size(), kernels);
  EXPECT_EQ(vorantel::opencl::program_build_count(), builds);
  auto out = buffer(8);
  on_sibling.execute([&](vorantel::CommandEncoder& encoder) {
    encoder.set(vorantel::uint2{7, 9}, 0);
    encoder.set(out, 1);
    return Size{1, 1, 1};
  });
  // The shared kernel, launched through the sibling queue, echoes 7 and 9.
  EXPECT_EQ(read<uint32_t>(out), (std::vector<uint32_t>{7, 9}));

  // A queue of another context never gets a kernel of this one.
  TestQueue other;
  Function on_other(std::make_shared<Command>(other.queue, true), "probe_u2", kProbe);
  cl_context kernel_context = nullptr;
  // Asks OpenCL which context the returned kernel belongs to.
  clGetKernelInfo(on_other.get_kernel(), CL_KERNEL_CONTEXT, sizeof(kernel_context), &kernel_context, nullptr);
  EXPECT_EQ(kernel_context, other.context);
  EXPECT_NE(on_other.get_kernel(), first.get_kernel());
  // Created with no host data, so the second lane can only hold what the probe wrote.
  auto other_out = std::make_shared<MemoryHolder>(other.queue, nullptr, 8);
  on_other.execute([&](vorantel::CommandEncoder& encoder) {
    encoder.set(vorantel::uint2{3, 4}, 0);
    encoder.set(std::shared_ptr<vorantel::MemoryHolder>(other_out), 1);
    return Size{1, 1, 1};
  });
  std::vector<uint8_t> bytes;
  ASSERT_EQ(other_out->get_bytes(bytes).value(), 0);
  // Byte 4 is the first byte of the second echoed word, which was set to 4.
  EXPECT_EQ(bytes[4], 4);
  clReleaseCommandQueue(sibling);
}

TEST_F(Launch, CachesStayBoundedAsContextsComeAndGo) {
  // A Function keeps its kernel working after the cache let go of its program.
  Function oldest(command_, "probe_u1", kProbe);
  // Each iteration builds the probe in a new context. kMaxCachedPrograms+2 contexts push the cache
  // past its bound, and the size is checked after every build.
  for (size_t i = 0; i < vorantel::opencl::kMaxCachedPrograms + 2; ++i) {
    TestQueue fresh;
    Function function(std::make_shared<Command>(fresh.queue, true), "probe_u1", kProbe);
    EXPECT_LE(vorantel::opencl::program_cache_size(), vorantel::opencl::kMaxCachedPrograms);
  }
  auto out = buffer(4);
  oldest.execute([&](vorantel::CommandEncoder& encoder) {
    encoder.set(uint32_t{11}, 0);
    encoder.set(out, 1);
    return Size{1, 1, 1};
  });
  // oldest was built before all of these contexts, so its launch shows it works regardless of
  // cache eviction.
  EXPECT_EQ(read<uint32_t>(out)[0], 11u);
}

TEST_F(Launch, MissingKernelsAndSourcesFailEveryTime) {
  // The probe program is built first: the counts below then see only the failures.
  Function built(command_, "probe_u1", kProbe);
  const size_t kernels = vorantel::opencl::kernel_cache_size();
  // The lookup fails twice with the same text, and the kernel cache does not grow, so a failed
  // lookup leaves no entry behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(thrown_text([&] { Function(command_, "kernel_nope", kProbe); }),
              "Unable to create kernel for: kernel_nope");
  }
  EXPECT_EQ(vorantel::opencl::kernel_cache_size(), kernels);

  // A path with no embedded text and a text with no length symbol produce different error endings.
  EXPECT_EQ(thrown_text([&] { Function(command_, "k", "missing/probe.cl"); }),
            "could not find embedded opencl code for 'missing/probe.cl' error: kernel source is not found");
  EXPECT_EQ(thrown_text([&] { Function(command_, "k", "textonly.cl"); }),
            "could not find embedded opencl code for 'textonly.cl' error: kernel source size is wrong");
  // The 20000-character path appears in full in the message.
  EXPECT_EQ(thrown_text([&] { Function(command_, "k", std::string(20000, 'x')); }),
            "could not find embedded opencl code for '" + std::string(20000, 'x') +
                "' error: kernel source is not found");
}

TEST_F(Launch, ConcurrentLaunchesOfOneKernelKeepTheirArguments) {
  constexpr int kThreads = 4;
  constexpr int kLaunches = 25;
  std::vector<std::shared_ptr<vorantel::MemoryHolder>> outs;
  // One 64-word buffer per launch: slot t*25+i, giving 100 buffers in total.
  for (int t = 0; t < kThreads * kLaunches; ++t) outs.push_back(buffer(64 * 4));
  // All threads share one Command with the flag set to false.
  auto quiet = std::make_shared<Command>(q_.queue, false);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread builds its own Function, but the cache can hand them the same kernel. A value
      // set by one thread that leaked into another launch would show as a wrong word.
      Function function(quiet, "probe_value", kProbe);
      for (int i = 0; i < kLaunches; ++i) {
        const int slot = t * kLaunches + i;
        function.execute([&](vorantel::CommandEncoder& encoder) {
          // Each slot is filled with slot+1, so no correct result is all zeros.
          encoder.set(static_cast<uint32_t>(slot + 1), 0);
          encoder.set(outs[slot], 1);
          encoder.set(uint32_t{64}, 2);
          return Size{64, 1, 1};
        });
      }
    });
  }
  // Results are read only after every thread has joined.
  for (auto& thread : threads) thread.join();
  for (int slot = 0; slot < kThreads * kLaunches; ++slot) {
    EXPECT_EQ(read<uint32_t>(outs[slot]), std::vector<uint32_t>(64, static_cast<uint32_t>(slot + 1))) << slot;
  }
}

TEST_F(Launch, FunctionFactoryAndCommandFactoryMakeOpenCLHalves) {
  // The factory's flag reads back through get_wait_completed.
  auto command = vorantel::impl::Command::Make(q_.queue, true);
  EXPECT_EQ(command->get_command_queue(), q_.queue);
  EXPECT_TRUE(command->get_wait_completed());
  auto function = vorantel::impl::Function::Make(command, "probe_u1", kProbe);
  // The factory's result is the OpenCL Function, and it keeps the kernel name and library path it
  // was given.
  EXPECT_NE(dynamic_cast<Function*>(function.get()), nullptr);
  EXPECT_EQ(function->get_kernel_name(), "probe_u1");
  EXPECT_EQ(function->get_library_path(), kProbe);
  // A null queue fails with the same text as a TextureHolder built on a null queue.
  EXPECT_EQ(thrown_text([] { vorantel::impl::Command::Make(nullptr, false); }), "Unable to get OpenCL the device");
}

}  // namespace
