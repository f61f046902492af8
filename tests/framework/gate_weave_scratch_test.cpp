// The gate weave's scratch copy in each flavour: the CUDA build filters from a 32-bit float copy
// whatever the destination's format; the OpenCL build copies the destination's description.
#include <gtest/gtest.h>

#include "vorantel/framework/GateWeaveKernel.h"

namespace vorantel {
namespace {

TEST(GateWeaveScratch, PixelFormatFollowsTheBackEnd) {
  TextureDesc destination{64, 32, 1, 4, TextureDesc::rgba16float, TextureDesc::texture_2d, 9, "destination"};
  const TextureDesc scratch = GateWeaveKernel::scratch_description(destination);
#if defined(VORANTEL_CUDA_BUILD)
  EXPECT_EQ(scratch.pixel_format, TextureDesc::rgba32float);
#else
  EXPECT_EQ(scratch.pixel_format, TextureDesc::rgba16float);
#endif
  TextureDesc rest = scratch;
  rest.pixel_format = destination.pixel_format;
  EXPECT_EQ(rest, destination) << "everything else is the destination's";
}

}  // namespace
}  // namespace vorantel
