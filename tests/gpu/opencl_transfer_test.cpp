// Frames between float RGBA buffers and textures on the OpenCL device, and the read-back errors.

#include "PoclQueue.h"

#include "vorantel/Log.h"
#include "vorantel/gpu/RgbaTransfer.h"

#include <gmock/gmock.h>

// Must come before CL/cl.h so the header exposes the 1.2 API.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using gpu_test::PoclQueue;
using vorantel::MemoryHolder;
using vorantel::TextureDesc;
using vorantel::TextureHolder;

// A 16-bit float keeps 11 significant bits.
void expect_half_rounded(const std::vector<float>& actual, const std::vector<float>& exact) {
  // The tolerance of |exact| / 1024 is half precision's relative step, 2^-10; the 1e-7 lets zero
  // pass. For 3.0 it allows about ±0.003. At least one value must differ from the input, so a
  // texture that secretly stores 32-bit floats fails.
  ASSERT_EQ(actual.size(), exact.size());
  bool rounded = false;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    ASSERT_NEAR(actual[i], exact[i], std::abs(exact[i]) / 1024.0f + 1e-7f) << "float " << i;
    rounded = rounded || actual[i] != exact[i];
  }
  EXPECT_TRUE(rounded) << "values came back unrounded: not stored as half floats";
}

class TransferOnDevice : public PoclQueue {
 protected:
  // Holds the pixels' bytes on the device.
  std::shared_ptr<MemoryHolder> device_buffer(const std::vector<float>& pixels) {
    return MemoryHolder::Make(queue, pixels.data(), pixels.size() * sizeof(float), 1);
  }
  // The error is an EXPECT, not an ASSERT, so the buffer's contents are returned even after a
  // failed read.
  std::vector<float> read(const MemoryHolder& buffer) {
    std::vector<float> out(buffer.get_length() / sizeof(float));
    const auto error = buffer.get_bytes(out.data(), buffer.get_length());
    EXPECT_FALSE(error) << error.message();
    return out;
  }
  // Raw device handle; the tests cast it to a float pointer to pass device memory where the
  // transfers take float pointers.
  void* device(MemoryHolder& buffer) { return buffer.get_memory(); }
};

// Odd sizes, not a multiple of any work-group size.
constexpr std::size_t W = 19, H = 11;

TEST_F(TransferOnDevice, HostRoundTripsInBothPrecisions) {
  const auto pixels = gpu_test::test_pixels(W, H, 3.0f);
  for (const bool half : {false, true}) {
    vorantel::Rgba2Texture upload(queue, pixels.data(), W, H, false, half);
    ASSERT_TRUE(upload.get_texture());
    const auto desc = upload.get_texture()->get_desc();
    EXPECT_EQ(desc.pixel_format, half ? TextureDesc::rgba16float : TextureDesc::rgba32float);
    EXPECT_EQ(desc.type, TextureDesc::texture_2d);
    EXPECT_EQ(desc.width, W);
    EXPECT_EQ(desc.height, H);

    // The -7 fill makes any float the download skips show up as a mismatch.
    std::vector<float> out(W * H * 4, -7.0f);
    // RgbaFromTexture takes a non-const queue, hence the cast.
    vorantel::RgbaFromTexture(const_cast<void*>(queue), out.data(), upload.get_texture(), false, half);
    if (half)
      expect_half_rounded(out, pixels);
    else
      EXPECT_EQ(out, pixels);
  }
}

TEST_F(TransferOnDevice, HalfTextureDownloadsToHostAsFloatsWhateverTheFlag) {
  const auto pixels = gpu_test::test_pixels(W, H);
  vorantel::Rgba2Texture upload(queue, pixels.data(), W, H, false, true);
  std::vector<float> out(W * H * 4, -7.0f);
  // The half flag is false here, yet the values come back rounded: the precision follows the
  // texture's format, not the flag.
  vorantel::RgbaFromTexture(const_cast<void*>(queue), out.data(), upload.get_texture(), false, false);
  expect_half_rounded(out, pixels);
}

TEST_F(TransferOnDevice, DeviceBufferRoundTripsInBothPrecisions) {
  const auto pixels = gpu_test::test_pixels(W, H, 2.0f);
  auto in = device_buffer(pixels);
  for (const bool half : {false, true}) {
    // The last two flags mark the source as device memory and pick the texture precision.
    vorantel::Rgba2Texture upload(queue, static_cast<const float*>(device(*in)), W, H, true, half);
    ASSERT_TRUE(upload.get_texture());
    EXPECT_EQ(upload.get_texture()->get_pixel_format(), half ? TextureDesc::rgba16float : TextureDesc::rgba32float);

    auto out = device_buffer(std::vector<float>(W * H * 4, -7.0f));
    vorantel::RgbaFromTexture(const_cast<void*>(queue), static_cast<float*>(device(*out)), upload.get_texture(), true,
                              half);
    if (half)
      expect_half_rounded(read(*out), pixels);
    else
      EXPECT_EQ(read(*out), pixels);  // bit for bit: copies only
  }
}

// For (5, 2) in a 19-wide frame the index is (2 * 19 + 5) * 4 = 172; channels 0 and 3 mark it.
TEST_F(TransferOnDevice, BufferPixelLandsInTheTexelOfTheSamePositionWithoutFlip) {
  std::vector<float> pixels(W * H * 4, 0.0f);
  const std::size_t x = 5, y = 2, index = ((y * W) + x) * 4;
  pixels[index] = 1.0f;
  pixels[index + 3] = 0.5f;
  vorantel::Rgba2Texture upload(queue, pixels.data(), W, H, false, false);
  const auto texels = download(*upload.get_texture());
  EXPECT_EQ(texels[index], 1.0f);
  EXPECT_EQ(texels[index + 3], 0.5f);
  EXPECT_EQ(texels, pixels);
}

TEST_F(TransferOnDevice, SetUploadsIntoANewTextureAndKeepsTheOldOne) {
  const auto first = gpu_test::test_pixels(W, H);
  const auto second = gpu_test::test_pixels(W, H, 0.5f);
  vorantel::Rgba2Texture upload(queue, first.data(), W, H, false, false);
  const auto held = upload.get_texture();
  // set makes a new texture; the shared pointer in held keeps the old one alive with its contents
  // unchanged.
  upload.set(second.data(), W, H, false);
  EXPECT_NE(upload.get_texture(), held);
  EXPECT_EQ(download(*held), first);
  EXPECT_EQ(download(*upload.get_texture()), second);
}

TEST_F(TransferOnDevice, ReadBacksReportMissingAndShortBuffers) {
  auto texture = TextureHolder::Make(queue, desc(4, 2));
  std::vector<std::uint8_t> host(texture->get_length());
  auto tiny = MemoryHolder::Make(queue, nullptr, 16, 1);
  struct Case {
    const char* what;
    vorantel::Error error;
    int code;
    const char* message;
  };
  // Each call runs as the array is built, in listed order, and its error is kept for the loop
  // below.
  const Case cases[] = {
      {"texture one byte short", texture->get_bytes(host.data(), host.size() - 1), 503,
       "Texture length greater then buffer length"},
      {"texture to null buffer", texture->copy_to_buffer(nullptr), 503, "Target buffer is undefined"},
      {"texture into a too small buffer", texture->copy_to_buffer(tiny->get_memory()), 400,
       "Texture could not be read"},
      {"buffer one byte short", tiny->get_bytes(host.data(), 15), 503,
       "Buffer length not enough to copy memory object"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.value(), c.code) << c.what;
    EXPECT_EQ(c.error.message(), c.message) << c.what;
  }
  // The same read at the exact length succeeds, so the one-byte-short failure comes from the
  // length alone.
  EXPECT_FALSE(texture->get_bytes(host.data(), host.size()));
}

TEST_F(TransferOnDevice, FailedTextureCreationIsAMemoryExceptionAndALogLine) {
  try {
    // A zero width must throw rather than return a holder.
    TextureHolder::Make(queue, desc(0, 4));
    FAIL() << "a texture without texels was made";
  } catch (const vorantel::texture::memory_exception& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Unable to create texture: "));
    // Only the last non-empty line of the log is compared; it must end with the exception text
    // after the logged prefix.
    std::ifstream in(vorantel::log::log_path());
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    EXPECT_THAT(last, ::testing::EndsWith(std::string("ERROR : TextureHolder::Make: ") + e.what()));
  }
}

TEST_F(TransferOnDevice, ShortDeviceBufferFailsWithItsNeighboursUntouched) {
  // A host buffer one pixel short of the frame, carved out of a larger buffer: nothing around it,
  // and on a failed download nothing in it, may change.
  const auto cl_queue = static_cast<cl_command_queue>(const_cast<void*>(queue));
  cl_device_id device_id = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(cl_queue, CL_QUEUE_DEVICE, sizeof(device_id), &device_id, nullptr), CL_SUCCESS);
  cl_uint align_bits = 0;
  ASSERT_EQ(clGetDeviceInfo(device_id, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof(align_bits), &align_bits, nullptr),
            CL_SUCCESS);
  // The device reports its alignment in bits, and a sub-buffer origin must be a multiple of it.
  // The guard rounds 1024 up to that multiple: 128-byte alignment keeps 1024, 4096 gives 4096.
  const std::size_t align = std::max<std::size_t>(align_bits / 8, 1);
  const std::size_t guard = (1024 + align - 1) / align * align;
  // 19 * 11 texels of 16 bytes makes a 3344-byte frame; the sub-buffer gets 3328, one pixel short.
  const std::size_t frame = W * H * 16, short_length = frame - 16;
  std::vector<std::uint8_t> pattern(guard + short_length + guard);
  // Bytes vary with position, so any overwrite or shift of the parent's bytes changes the
  // comparison below.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 31 + 7);
  auto parent = MemoryHolder::Make(queue, pattern.data(), pattern.size(), 1);
  const cl_buffer_region region{guard, short_length};
  cl_int status = CL_SUCCESS;
  cl_mem inner = clCreateSubBuffer(static_cast<cl_mem>(parent->get_memory()), CL_MEM_READ_WRITE,
                                   CL_BUFFER_CREATE_TYPE_REGION, &region, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  const std::string holds = " GPU buffer holds " + std::to_string(short_length) + " bytes, the frame needs " +
                            std::to_string(frame);

  const auto pixels = gpu_test::test_pixels(W, H);
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "half" : "float");
    try {
      // The sub-buffer's handle is passed as a device pointer; its 3328 bytes must be refused
      // before any copy.
      vorantel::Rgba2Texture upload(queue, reinterpret_cast<const float*>(inner), W, H, true, half);
      ADD_FAILURE() << "a short source buffer was uploaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Source" + holds);
    }
    vorantel::Rgba2Texture upload(queue, pixels.data(), W, H, false, half);
    try {
      vorantel::RgbaFromTexture(const_cast<void*>(queue), reinterpret_cast<float*>(inner), upload.get_texture(), true,
                                half);
      ADD_FAILURE() << "a short output buffer was written";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Output" + holds);
    }
    // Waits for all queued work so that any late write would reach the parent before it is read.
    clFinish(cl_queue);
    std::vector<std::uint8_t> after;
    ASSERT_FALSE(parent->get_bytes(after));
    EXPECT_TRUE(after == pattern) << "bytes of the buffer changed";
  }
  // The sub-buffer was made by hand and is released by hand; the parent belongs to its holder.
  clReleaseMemObject(inner);
}

// Finite values beyond 65504, the largest half, saturate to ±65504; even 3.0e38 becomes 65504.
// Infinities stay infinite. Each case runs from host and device sources, and float textures must
// return the input unchanged.
TEST_F(TransferOnDevice, HalfUploadsSaturateFiniteValuesToTheHalfRange) {
  // One pixel in, one out; float textures keep every value.
  const float inf = INFINITY;
  const struct {
    float in, half_out;
  } cases[] = {{1e6f, 65504.0f}, {-1e6f, -65504.0f}, {70000.0f, 65504.0f}, {65504.0f, 65504.0f},
               {3.0e38f, 65504.0f}, {inf, inf}, {-inf, -inf}, {0.5f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::vector<float> pixel = {c.in, c.in, c.in, c.in};
    auto in = device_buffer(pixel);
    for (const bool on_device : {false, true}) {
      for (const bool half : {false, true}) {
        const float* source = on_device ? static_cast<const float*>(device(*in)) : pixel.data();
        vorantel::Rgba2Texture upload(queue, source, 1, 1, on_device, half);
        std::vector<float> out(4, -7.0f);
        vorantel::RgbaFromTexture(const_cast<void*>(queue), out.data(), upload.get_texture(), false, half);
        EXPECT_EQ(out, std::vector<float>(4, half ? c.half_out : c.in)) << "device " << on_device << " half " << half;
      }
    }
  }
  // NaN stays NaN.
  const std::vector<float> nan(4, NAN);
  vorantel::Rgba2Texture upload(queue, nan.data(), 1, 1, false, true);
  std::vector<float> out(4, 0.0f);
  vorantel::RgbaFromTexture(const_cast<void*>(queue), out.data(), upload.get_texture(), false, true);
  // Only the first channel is checked for NaN.
  EXPECT_TRUE(std::isnan(out[0]));
}

}  // namespace
