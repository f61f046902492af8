// The kernel-side VRTL_StreamSpace against the bytes the back end's encoder writes: a record
// packed from a host stream space whose every field differs, read back through the kernel struct.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "vorantel/StreamSpace.h"

#if defined(VORANTEL_OPENCL_BUILD)
#include "vorantel/opencl/Function.h"
namespace backend = vorantel::opencl;
// The OpenCL and CUDA builds each expect their own record size; the static_asserts stop the build
// if the kernel struct's layout differs from it.
constexpr std::size_t record_size = 240;
#else
#include "vorantel/cuda/Function.h"
namespace backend = vorantel::cuda;
constexpr std::size_t record_size = 236;
#endif

namespace vorantel {
namespace {

static_assert(sizeof(VRTL_StreamSpace) == record_size);
static_assert(sizeof(VRTL_StreamSpace_Params) == 72);

TEST(StreamSpaceRecord, KernelStructReadsThePackedBytes) {
  // Every field gets a distinct value, so a shifted or swapped field in the packed bytes shows up
  // as a wrong value.
  StreamSpace space;
  space.type = VRTL_Camera;
  space.expandable = true;
  space.transform_func.is_identity = true;
  for (unsigned i = 0; i < 16; ++i) {
    // Entries 1 to 16 in the forward matrix and 100 to 115 in the inverse, so the storage order
    // can be checked element by element.
    space.transform_func.cs_forward_matrix(i) = 1.0f + static_cast<float>(i);
    space.transform_func.cs_inverse_matrix(i) = 100.0f + static_cast<float>(i);
  }
  auto& gamma = space.transform_func.cs_params.gamma;
  gamma = {true, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  auto& log = space.transform_func.cs_params.log;
  log = {true, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f};
  space.transform_lut.is_identity = true;
  space.transform_lut.forward = {true, 65, 4, nullptr};
  // The inverse descriptor differs from the forward one in every field, so swapping the two
  // descriptors would be caught.
  space.transform_lut.inverse = {false, 33, 3, nullptr};

  const auto bytes = backend::pack_stream_space(space);
  // The packed buffer must be exactly the kernel struct's size, so the memcpy that follows reads
  // only bytes the packer wrote.
  ASSERT_EQ(bytes.size(), sizeof(VRTL_StreamSpace));
  VRTL_StreamSpace record;
  std::memcpy(&record, bytes.data(), sizeof(record));

  EXPECT_EQ(record.type, VRTL_Camera);
  EXPECT_TRUE(record.expandable);
  const VRTL_StreamSpace_TransformFunc func = record.transform_func;
  EXPECT_TRUE(func.is_identity);
  // The host matrix's storage order reaches the kernel's s0..sf unchanged.
  const kernels::float16 forward = func.cs_forward_matrix, inverse = func.cs_inverse_matrix;
  float f[16], v[16];
  std::memcpy(f, &forward, sizeof(f));
  std::memcpy(v, &inverse, sizeof(v));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f[i], 1.0f + static_cast<float>(i));
    EXPECT_EQ(v[i], 100.0f + static_cast<float>(i));
  }
  const VRTL_StreamSpace_Params params = func.cs_params;
  EXPECT_TRUE(params.gamma.enabled);
  EXPECT_EQ(params.gamma.base, 2.0f);
  EXPECT_EQ(params.gamma.gamma_side_break, 7.0f);
  EXPECT_TRUE(params.log.enabled);
  EXPECT_EQ(params.log.base, 11.0f);
  EXPECT_EQ(params.log.log2_base, 20.0f);
  EXPECT_TRUE(record.transform_lut.is_identity);
  EXPECT_TRUE(record.transform_lut.forward.enabled);
  EXPECT_EQ(record.transform_lut.forward.size, 65u);
  EXPECT_EQ(record.transform_lut.forward.channels, 4u);
  EXPECT_FALSE(record.transform_lut.inverse.enabled);
  EXPECT_EQ(record.transform_lut.inverse.size, 33u);
  EXPECT_EQ(record.transform_lut.inverse.channels, 3u);
}

}  // namespace
}  // namespace vorantel
