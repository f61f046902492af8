// Pure logic of the CUDA back end: no driver call is made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "vorantel/cuda/Context.h"
#include "vorantel/cuda/DeviceCache.h"
#include "vorantel/cuda/Function.h"
#include "vorantel/cuda/HalfFloat.h"
#include "vorantel/cuda/Texture.h"

using namespace vorantel;
using vorantel::cuda::LaunchShape;

namespace {

// One launch case: the extent along x, y and z, the device's thread maximum per block, and the
// block and grid the shape must come out as.
struct ShapeCase {
  std::size_t x, y, z;
  std::uint64_t max_threads;
  std::array<std::uint32_t, 3> block;
  std::array<std::uint32_t, 3> grid;
};

// Per the rows, each grid axis is the extent divided by the block axis, rounded up: 1080 / 16 =
// 67.5 gives 68, 5000 / 1024 gives 5, and 65 / 8 gives 9. The 1920x1080 rows show the block
// growing with the maximum, from 8x8 at 256 to 32x32 at 2048, while 64^3 takes 4x4x4 at both 256
// and 512.
TEST(CudaLaunchShape, BlocksAndGridsForDeviceLimits) {
  const ShapeCase cases[] = {
      {1920, 1080, 1, 1024, {16, 16, 1}, {120, 68, 1}},
      {100, 1, 1, 1024, {100, 1, 1}, {1, 1, 1}},
      {5000, 1, 1, 1024, {1024, 1, 1}, {5, 1, 1}},
      {65, 65, 65, 1024, {8, 8, 8}, {9, 9, 9}},
      {10, 10, 1, 1024, {10, 10, 1}, {1, 1, 1}},
      {1920, 1080, 1, 512, {16, 16, 1}, {120, 68, 1}},
      {64, 64, 64, 512, {4, 4, 4}, {16, 16, 16}},
      {1920, 1080, 1, 256, {8, 8, 1}, {240, 135, 1}},
      {64, 64, 64, 256, {4, 4, 4}, {16, 16, 16}},
      {1920, 1080, 1, 2048, {32, 32, 1}, {60, 34, 1}},
      {65, 65, 65, 2048, {8, 8, 8}, {9, 9, 9}},
      // One row with depth: the row takes the whole block width, depth what the device allows.
      {3000, 1, 3, 1024, {1024, 1, 1}, {3, 1, 3}},
      {33, 1, 1000, 1024, {33, 1, 31}, {1, 1, 33}},
      {4, 1, 1000, 1024, {4, 1, 64}, {1, 1, 16}},
      // A failed device query leaves a maximum of 0: still a valid one-thread block.
      {4, 4, 1, 0, {1, 1, 1}, {4, 4, 1}},
      {7, 1, 1, 0, {1, 1, 1}, {7, 1, 1}},
      // An empty axis gives an empty grid, which the launch skips.
      {0, 16, 1, 1024, {0, 16, 1}, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    // The loop shares one test, so each failure is labelled with its case.
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << "x" << c.z << " M=" << c.max_threads);
    // The third argument gives per-axis block limits. The {4, 1, 1000} row stops at a block depth
    // of 64, equal to the z limit passed here, so its grid depth is 1000 / 64 rounded up, 16. The
    // {33, 1, 1000} row stops at depth 31 because 33 x 31 = 1023 threads fit 1024 and 33 x 32 do
    // not; 1000 / 31 rounded up gives 33.
    const LaunchShape shape = cuda::launch_shape({c.x, c.y, c.z}, c.max_threads, {1024, 1024, 64});
    EXPECT_EQ(shape.block, c.block);
    EXPECT_EQ(shape.grid, c.grid);
  }
}

// Without a limits argument, these two shapes come out the same as with the {1024, 1024, 64}
// limits above.
TEST(CudaLaunchShape, UnknownDeviceLimitsLeaveTheShape) {
  const LaunchShape shape = cuda::launch_shape({65, 65, 65}, 1024);
  EXPECT_EQ(shape.block, (std::array<std::uint32_t, 3>{8, 8, 8}));
  const LaunchShape row = cuda::launch_shape({33, 1, 1000}, 1024);
  EXPECT_EQ(row.block, (std::array<std::uint32_t, 3>{33, 1, 31}));
}

// The expected text is "CUDA error at FILE:LINE RESULT(NAME), kernel: KERNEL; : CALL", with the
// kernel part left empty when none is given. check_call must throw a runtime_error carrying
// exactly the text that error_message builds.
TEST(CudaErrorReport, MessageForm) {
  struct Case {
    long result;
    const char* kernel;
    std::string expected;
  };
  const Case cases[] = {
      {34, "", "CUDA error at dir/Context.cpp:42 34(cudaErrorStubLibrary), kernel: ; : cuCtxPushCurrent(get_command_context())"},
      {2, "kernel_vorantel_pass",
       "CUDA error at dir/Context.cpp:42 2(cudaErrorMemoryAllocation), kernel: kernel_vorantel_pass; : "
       "cuCtxPushCurrent(get_command_context())"},
      {100, "", "CUDA error at dir/Context.cpp:42 100(cudaErrorNoDevice), kernel: ; : cuCtxPushCurrent(get_command_context())"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cuda::error_message(c.result, "cuCtxPushCurrent(get_command_context())", "dir/Context.cpp", 42, c.kernel),
              c.expected);
    try {
      cuda::check_call(c.result, "cuCtxPushCurrent(get_command_context())", "dir/Context.cpp", 42, c.kernel);
      ADD_FAILURE() << "no exception for " << c.result;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
  // A result of 0 is success and throws nothing, whatever the other arguments are.
  EXPECT_NO_THROW(cuda::check_call(0, "anything", "file", 1, "kernel"));
}

// The macro fills in the file and line of its use and the source text of its argument, here the
// enum name itself, whose code is 1.
TEST(CudaErrorReport, CheckMacroNamesThisFileAndTheCallText) {
  try {
    VORANTEL_CUDA_CHECK(cudaErrorInvalidValue);
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // rfind at position 0 is a prefix test: it returns 0 only when the text starts with the
    // string.
    EXPECT_EQ(text.rfind("CUDA error at ", 0), 0u) << text;
    EXPECT_NE(text.find("logic_test.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find(" 1(cudaErrorInvalidValue), kernel: ; : cudaErrorInvalidValue"), std::string::npos) << text;
  }
}

// Per the cases, half textures are allowed from major version 5 up: 3 and 4 are not, 5, 8 and 12
// are, and a zeroed major of 0 is not. The thread maximum, the id and the per-axis thread limits
// are copied from what is given.
TEST(CudaDeviceFacts, HalfTexturesFromComputeCapabilityFive) {
  struct Case {
    int major;
    int max_threads;
    bool half;
  };
  const Case cases[] = {{3, 1024, false}, {4, 1024, false}, {5, 1024, true}, {8, 1024, true}, {12, 2048, true}, {0, 0, false}};
  for (const auto& c : cases) {
    cudaDeviceProp props;
    // The whole property block is zeroed so that fields the test does not set hold known values.
    std::memset(&props, 0, sizeof(props));
    props.major = c.major;
    props.maxThreadsPerBlock = c.max_threads;
    props.maxThreadsDim[0] = 1024;
    props.maxThreadsDim[1] = 512;
    props.maxThreadsDim[2] = 64;
    // A null context is passed; only the id and the copied properties are checked.
    const cuda::device_ref ref = cuda::device_facts(nullptr, 3, props);
    EXPECT_EQ(ref.half_texture_allowed, c.half) << c.major;
    EXPECT_EQ(ref.max_threads_per_block, static_cast<std::uint64_t>(c.max_threads));
    EXPECT_EQ(ref.device_id, 3);
    EXPECT_EQ(ref.max_threads_dim[0], 1024);
    EXPECT_EQ(ref.max_threads_dim[1], 512);
    EXPECT_EQ(ref.max_threads_dim[2], 64);
  }
  const cuda::device_ref before;  // what a Context holds before its lookup
  EXPECT_EQ(before.max_threads_per_block, 16u);
  EXPECT_FALSE(before.half_texture_allowed);
  EXPECT_EQ(before.max_threads_dim[0], 1);
}

// The index of the largest multiprocessor count wins. On a tie the lower index stays, so {10, 40,
// 40, 30} gives 1, and an empty list or all zeros gives 0.
TEST(CudaDeviceCache, DefaultDeviceHasMostMultiprocessorsFirstOnTie) {
  EXPECT_EQ(cuda::choose_default_device({20, 40}), 1);
  EXPECT_EQ(cuda::choose_default_device({40, 40}), 0);
  EXPECT_EQ(cuda::choose_default_device({10, 40, 40, 30}), 1);
  EXPECT_EQ(cuda::choose_default_device({0, 0}), 0);
  EXPECT_EQ(cuda::choose_default_device({}), 0);
}

// Only a library at NAME.ofx.bundle/Contents/Linux-x86-64/FILE maps to the sibling
// Contents/Resources/default.fatbin. A Win64 folder, a missing Contents level, a plain executable
// or an empty path all fall back to the standard path. Spaces in the path pass through unchanged.
TEST(CudaModulePath, BundleOfTheLoadedLibrary) {
  const std::string standard = cuda::kStandardModulePath;
  struct Case {
    std::string library;
    std::string module;
  };
  const Case cases[] = {
      {"/opt/ofx/VorantelHalationCuda_x86_64_v5.ofx.bundle/Contents/Linux-x86-64/VorantelHalationCuda_x86_64_v5.ofx",
       "/opt/ofx/VorantelHalationCuda_x86_64_v5.ofx.bundle/Contents/Resources/default.fatbin"},
      {"/home/u/My Plugins/X.ofx.bundle/Contents/Linux-x86-64/X.ofx",
       "/home/u/My Plugins/X.ofx.bundle/Contents/Resources/default.fatbin"},
      {"/usr/bin/test_cuda_backend_cuda", standard},
      {"/a/Contents/Win64/X.ofx", standard},
      {"/a/Resources/Linux-x86-64/X.ofx", standard},
      {"", standard},
  };
  for (const auto& c : cases) EXPECT_EQ(cuda::module_path_for_library(c.library), c.module) << c.library;
  EXPECT_EQ(standard, "/usr/OFX/Plugins/VorantelHalationCuda_x86_64_v5.ofx.bundle/Contents/Resources/default.fatbin");
  // A test executable is no bundle.
  EXPECT_EQ(cuda::get_default_library_path(), standard);
}

// With half allowed, a 2D rgba16float texture keeps 2-byte channels on both host and device, 8
// bytes a texel. 1D and 3D ones widen to a 16-byte float4 on the device while the host still sees
// 8. Without half, every float format uses 4 bytes a channel, and the integer formats keep 1, 2 or
// 4.
TEST(CudaTextures, LayoutAndByteLengthOfEveryFormat) {
  using L = cuda::TextureLayout;
  struct Case {
    TextureDesc::PixelFormat format;
    TextureDesc::Type type;
    bool half_allowed;
    L::Element element;
    bool half_storage;
    std::size_t host_bytes, device_bytes, channel_bytes;
  };
  const Case cases[] = {
      {TextureDesc::rgba16float, TextureDesc::texture_2d, true, L::float4_element, true, 8, 8, 2},
      {TextureDesc::rgba16float, TextureDesc::texture_1d, true, L::float4_element, false, 8, 16, 2},
      {TextureDesc::rgba16float, TextureDesc::texture_3d, true, L::float4_element, false, 8, 16, 2},
      {TextureDesc::rgba16float, TextureDesc::texture_2d, false, L::float4_element, false, 16, 16, 4},
      {TextureDesc::rgba16float, TextureDesc::texture_3d, false, L::float4_element, false, 16, 16, 4},
      {TextureDesc::rgba32float, TextureDesc::texture_2d, true, L::float4_element, false, 16, 16, 4},
      {TextureDesc::rgba32float, TextureDesc::texture_1d, false, L::float4_element, false, 16, 16, 4},
      {TextureDesc::rgba8uint, TextureDesc::texture_2d, true, L::uchar4_element, false, 4, 4, 1},
      {TextureDesc::rgba16uint, TextureDesc::texture_3d, true, L::ushort4_element, false, 8, 8, 2},
      {TextureDesc::rgba32uint, TextureDesc::texture_1d, true, L::uint4_element, false, 16, 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " type " << c.type << " half " << c.half_allowed);
    const L layout = cuda::texture_layout(c.format, c.type, c.half_allowed);
    EXPECT_EQ(layout.element, c.element);
    EXPECT_EQ(layout.half_storage, c.half_storage);
    EXPECT_EQ(layout.host_pixel_bytes, c.host_bytes);
    EXPECT_EQ(layout.device_pixel_bytes, c.device_bytes);
    EXPECT_EQ(cuda::texture_channel_bytes(c.format, c.half_allowed), c.channel_bytes);
    // What get_length() reports is what get_bytes delivers.
    EXPECT_EQ(layout.host_pixel_bytes, 4 * c.channel_bytes);
  }
  // 1920 x 1080 texels x 4 channels x 4 bytes = 33177600. Half storage halves this to 16588800,
  // and disallowing half restores the full size.
  EXPECT_EQ(1920u * 1080u * 4u * cuda::texture_channel_bytes(TextureDesc::rgba32float, true), 33177600u);
  EXPECT_EQ(1920u * 1080u * 4u * cuda::texture_channel_bytes(TextureDesc::rgba16float, true), 16588800u);
  EXPECT_EQ(1920u * 1080u * 4u * cuda::texture_channel_bytes(TextureDesc::rgba16float, false), 33177600u);
}

// Only 2D and 3D textures with float elements not stored as half get linear filtering; 1D, integer
// and half textures use point filtering. With the last argument set to true, every case clamps at
// the edges and uses normalized coordinates.
TEST(CudaTextures, SamplingFollowsTheOpenCLImages) {
  struct Case {
    TextureDesc::Type type;
    bool float_elements, half;
    cudaTextureFilterMode filter;
  };
  const Case cases[] = {
      {TextureDesc::texture_1d, true, false, cudaFilterModePoint},
      {TextureDesc::texture_2d, true, false, cudaFilterModeLinear},
      {TextureDesc::texture_2d, true, true, cudaFilterModePoint},
      {TextureDesc::texture_2d, false, false, cudaFilterModePoint},
      {TextureDesc::texture_3d, true, false, cudaFilterModeLinear},
      {TextureDesc::texture_3d, false, false, cudaFilterModePoint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " float " << c.float_elements << " half " << c.half);
    const cuda::TextureSampling s = cuda::texture_sampling(c.type, c.float_elements, c.half, true);
    EXPECT_EQ(s.filter_mode, c.filter);
    EXPECT_EQ(s.address_mode, cudaAddressModeClamp);
    EXPECT_TRUE(s.normalized_coords);
  }
}

// The driver text is wrapped, then total and free memory follow in whole megabytes: 8 << 30 bytes
// is 8192 MB, and (3 << 20) + 12345 bytes rounds down to 3 MB. The parts are joined by ". \r\n".
TEST(CudaTextures, MemoryErrorMessage) {
  EXPECT_EQ(cuda::memory_error_message("CUDA error at x:1 2(cudaErrorMemoryAllocation), kernel: ; : call",
                                       "Card 9000", std::size_t{8} << 30, (std::size_t{3} << 20) + 12345),
            "GPU runtime error: CUDA error at x:1 2(cudaErrorMemoryAllocation), kernel: ; : call. \r\nCard 9000 has "
            "total dedicated memory 8192 MB and 3 MB is free. \r\nPlease lower Project resolution, turn on Proxy Mode "
            "or upgrade your hardware");
}

// The exact cases cover both signs of zero, one unit above 1 (0x3c01) and the largest finite half
// (65504). They also cover the smallest normal (2^-14) and subnormals down to 2^-24 (0x0001).
TEST(CudaHalfFloat, ConversionsBothWays) {
  struct Case {
    float value;
    std::uint16_t half;
  };
  const Case exact[] = {{0.0f, 0x0000},      {-0.0f, 0x8000},        {1.0f, 0x3c00},     {-2.0f, 0xc000},
                        {0.5f, 0x3800},      {65504.0f, 0x7bff},     {6.103515625e-05f, 0x0400},
                        {5.9604645e-08f, 0x0001}, {3.0517578e-05f, 0x0200}, {1.0009765625f, 0x3c01}};
  for (const auto& c : exact) {
    EXPECT_EQ(cuda::float_to_half(c.value), c.half) << c.value;
    EXPECT_EQ(cuda::half_to_float(c.half), c.value) << c.half;
  }
  // Rounding to nearest, ties to even; overflow to infinity; tiny values to zero.
  EXPECT_EQ(cuda::float_to_half(1.00048828125f), 0x3c00);   // tie, even stays
  // 1.00146484375 is 1 + 3 * 2^-11, halfway between 0x3c01 and 0x3c02, since a step at 1 is 2^-10;
  // the even one of the two is the larger.
  EXPECT_EQ(cuda::float_to_half(1.00146484375f), 0x3c02);   // tie, odd rounds up
  // 1.0006 lies above the 1 + 2^-11 midpoint, so it rounds up.
  EXPECT_EQ(cuda::float_to_half(1.0006f), 0x3c01);
  // 65520 lies halfway between 65504 and the next step, 65536, which has no finite half, so
  // rounding to even gives infinity.
  EXPECT_EQ(cuda::float_to_half(65520.0f), 0x7c00);
  EXPECT_EQ(cuda::float_to_half(1e10f), 0x7c00);
  EXPECT_EQ(cuda::float_to_half(-1e10f), 0xfc00);
  // 1e-10 is below half of the smallest subnormal, so it rounds to +0.
  EXPECT_EQ(cuda::float_to_half(1e-10f), 0x0000);
  EXPECT_EQ(cuda::float_to_half(std::numeric_limits<float>::infinity()), 0x7c00);
  // Only that the result is some NaN is checked; its bit pattern is not.
  EXPECT_TRUE(std::isnan(cuda::half_to_float(cuda::float_to_half(std::numeric_limits<float>::quiet_NaN()))));
  EXPECT_TRUE(std::isinf(cuda::half_to_float(0xfc00)));
  // Every finite half survives the round trip.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    // Patterns with all exponent bits set are infinities and NaNs and are skipped, since NaN bits
    // need not round-trip. Every other one of the 65536 patterns, including -0 and the subnormals,
    // must come back as its own bits.
    if ((h & 0x7c00) == 0x7c00) continue;
    ASSERT_EQ(cuda::float_to_half(cuda::half_to_float(static_cast<std::uint16_t>(h))), h);
  }
}

}  // namespace
