// Frames between float RGBA buffers and textures on the OpenCL device, and the read-back errors.

#include "PoclQueue.h"

#include "vorantel/Log.h"
#include "vorantel/gpu/RgbaTransfer.h"

#include <gmock/gmock.h>

#include <fstream>

namespace {

using gpu_test::PoclQueue;
using vorantel::MemoryHolder;
using vorantel::TextureDesc;
using vorantel::TextureHolder;

// A 16-bit float keeps 11 significant bits.
void expect_half_rounded(const std::vector<float>& actual, const std::vector<float>& exact) {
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
  std::shared_ptr<MemoryHolder> device_buffer(const std::vector<float>& pixels) {
    return MemoryHolder::Make(queue, pixels.data(), pixels.size() * sizeof(float), 1);
  }
  std::vector<float> read(const MemoryHolder& buffer) {
    std::vector<float> out(buffer.get_length() / sizeof(float));
    const auto error = buffer.get_bytes(out.data(), buffer.get_length());
    EXPECT_FALSE(error) << error.message();
    return out;
  }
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

    std::vector<float> out(W * H * 4, -7.0f);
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
  vorantel::RgbaFromTexture(const_cast<void*>(queue), out.data(), upload.get_texture(), false, false);
  expect_half_rounded(out, pixels);
}

TEST_F(TransferOnDevice, DeviceBufferRoundTripsInBothPrecisions) {
  const auto pixels = gpu_test::test_pixels(W, H, 2.0f);
  auto in = device_buffer(pixels);
  for (const bool half : {false, true}) {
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
  EXPECT_FALSE(texture->get_bytes(host.data(), host.size()));
}

TEST_F(TransferOnDevice, FailedTextureCreationIsAMemoryExceptionAndALogLine) {
  try {
    TextureHolder::Make(queue, desc(0, 4));
    FAIL() << "a texture without texels was made";
  } catch (const vorantel::texture::memory_exception& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("Unable to create texture: "));
    std::ifstream in(vorantel::log::log_path());
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    EXPECT_THAT(last, ::testing::EndsWith(std::string("ERROR : TextureHolder::Make: ") + e.what()));
  }
}

}  // namespace
