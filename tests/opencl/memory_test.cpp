// Textures as OpenCL images and buffers as OpenCL buffers: round trips and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "OpenCLTestQueue.h"
#include "vorantel/opencl/Memory.h"
#include "vorantel/opencl/Texture.h"

namespace {

using vorantel::TextureDesc;
using vorantel::opencl::MemoryHolder;
using vorantel::opencl::TextureHolder;
using vorantel::opencl::testing::TestQueue;

// Returns the text of a thrown std::runtime_error, or a marker if nothing was thrown; other
// exception types propagate.
std::string thrown_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "<nothing thrown>";
}

// Every description has 4 channels and the label "test", which later tests compare. Access flags
// default to read_write.
TextureDesc desc_of(size_t w, size_t h, size_t d, TextureDesc::PixelFormat format, TextureDesc::Type type,
                    uint32_t flags = TextureDesc::read_write) {
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.depth = d;
  desc.channels = 4;
  desc.pixel_format = format;
  desc.type = type;
  desc.mem_flags = flags;
  desc.label = "test";
  return desc;
}

// The default case covers the 32-bit formats rgba32float and rgba32uint.
size_t channel_bytes(TextureDesc::PixelFormat format) {
  switch (format) {
    case TextureDesc::rgba8uint: return 1;
    case TextureDesc::rgba16float:
    case TextureDesc::rgba16uint: return 2;
    default: return 4;
  }
}

// Texel bytes in the texture's own format: distinct, and valid finite numbers for the float ones.
std::vector<uint8_t> pattern(const TextureDesc& desc) {
  // Counts channels, not texels: a 13x7 texture has 364 channels.
  const size_t channels = desc.width * desc.height * desc.depth * 4;
  std::vector<uint8_t> bytes(channels * channel_bytes(desc.pixel_format));
  for (size_t i = 0; i < channels; ++i) {
    switch (desc.pixel_format) {
      case TextureDesc::rgba16float: {
        const uint16_t half = static_cast<uint16_t>(0x3c00 + (i % 0x3ff));  // 1.0 .. 2.0
        std::memcpy(&bytes[i * 2], &half, 2);
        break;
      }
      case TextureDesc::rgba32float: {
        // Steps of 0.25 from -3.0, all exactly representable, so the round trip compares exactly.
        const float value = static_cast<float>(i) * 0.25f - 3.0f;
        std::memcpy(&bytes[i * 4], &value, 4);
        break;
      }
      // The byte wraps modulo 256, so values repeat after 256 channels.
      case TextureDesc::rgba8uint: bytes[i] = static_cast<uint8_t>(i * 7 + 1); break;
      case TextureDesc::rgba16uint: {
        const uint16_t value = static_cast<uint16_t>(i * 131 + 3);
        std::memcpy(&bytes[i * 2], &value, 2);
        break;
      }
      case TextureDesc::rgba32uint: {
        // The product wraps modulo 2^32 in the 32-bit value.
        const uint32_t value = static_cast<uint32_t>(i * 2654435761u);
        std::memcpy(&bytes[i * 4], &value, 4);
        break;
      }
    }
  }
  return bytes;
}

// A texture type with the dimensions used for it.
struct Shape {
  TextureDesc::Type type;
  size_t w, h, d;
};

class Textures : public ::testing::Test {
 protected:
  void SetUp() override { VORANTEL_REQUIRE_QUEUE(q_); }
  TestQueue q_;
};

// Each of the five formats is tested with a 1D, a 2D and a 3D shape.
TEST_F(Textures, EveryFormatRoundTripsIn1D2DAnd3D) {
  const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                              TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                              TextureDesc::rgba32uint};
  const Shape shapes[] = {{TextureDesc::texture_1d, 37, 1, 1},
                          {TextureDesc::texture_2d, 13, 7, 1},
                          {TextureDesc::texture_3d, 5, 3, 7}};
  for (auto format : formats) {
    for (const auto& shape : shapes) {
      // The trace names the format and type of any failing combination.
      SCOPED_TRACE(testing::Message() << "format " << format << " type " << shape.type);
      const TextureDesc desc = desc_of(shape.w, shape.h, shape.d, format, shape.type);
      const auto bytes = pattern(desc);

      // From host memory.
      TextureHolder from_host(q_.queue, desc, reinterpret_cast<const float*>(bytes.data()), false);
      // The length is texels*4*bytes per channel: 13*7*4*4 = 1456 for the 2D rgba32float case.
      EXPECT_EQ(from_host.get_length(), bytes.size());
      // Prefilled with 0xcd, so any byte the read skips shows up.
      std::vector<uint8_t> back(bytes.size(), 0xcd);
      auto error = from_host.get_bytes(back.data(), back.size());
      EXPECT_EQ(error.value(), 0) << error.message();
      EXPECT_EQ(back, bytes);

      // Through a device buffer in both directions.
      MemoryHolder staging(q_.queue, nullptr, bytes.size());
      // Copies the image into a plain buffer of the same byte count.
      EXPECT_EQ(from_host.copy_to_buffer(staging.get_memory()).value(), 0);
      std::vector<uint8_t> staged;
      EXPECT_EQ(staging.get_bytes(staged).value(), 0);
      EXPECT_EQ(staged, bytes);

      // true marks the source as a device buffer handle cast to a float pointer, not as host
      // memory.
      TextureHolder from_buffer(q_.queue, desc, static_cast<const float*>(staging.get_memory()), true);
      std::vector<uint8_t> again(bytes.size(), 0);
      EXPECT_EQ(from_buffer.get_bytes(again.data(), again.size()).value(), 0);
      EXPECT_EQ(again, bytes);

      cl_mem_object_type type = 0;
      clGetMemObjectInfo(static_cast<cl_mem>(from_host.get_memory()), CL_MEM_TYPE, sizeof(type), &type, nullptr);
      // The image's OpenCL type follows image_type for the shape.
      EXPECT_EQ(type, vorantel::opencl::image_type(shape.type));
      cl_image_format image_format{};
      clGetImageInfo(static_cast<cl_mem>(from_host.get_memory()), CL_IMAGE_FORMAT, sizeof(image_format),
                     &image_format, nullptr);
      // The channel order is CL_RGBA, since desc_of always sets 4 channels.
      EXPECT_EQ(image_format.image_channel_order, static_cast<cl_channel_order>(CL_RGBA));
      EXPECT_EQ(image_format.image_channel_data_type, vorantel::opencl::image_format(format).image_channel_data_type);
    }
  }
}

TEST_F(Textures, DescriptionLengthAndFloatVectorRead) {
  struct Case {
    TextureDesc desc;
    size_t length;
  } cases[] = {
      {desc_of(1920, 1080, 1, TextureDesc::rgba16float, TextureDesc::texture_2d), 16588800},
      {desc_of(65, 65, 65, TextureDesc::rgba32float, TextureDesc::texture_3d), 4394000},
      {desc_of(256, 1, 1, TextureDesc::rgba8uint, TextureDesc::texture_1d), 1024},
  };
  for (const auto& c : cases) {
    // With no data pointer, the image is created without initial contents.
    TextureHolder texture(q_.queue, c.desc, nullptr, false);
    EXPECT_EQ(texture.get_length(), c.length);
    EXPECT_EQ(texture.get_desc().label, "test");
    // The whole stored description must equal the one given, not only its label.
    EXPECT_TRUE(texture.get_desc() == c.desc);
  }

  const TextureDesc desc = desc_of(9, 5, 1, TextureDesc::rgba16float, TextureDesc::texture_2d);
  const auto bytes = pattern(desc);
  TextureHolder texture(q_.queue, desc, reinterpret_cast<const float*>(bytes.data()), false);
  // Reading a half-float texture into floats returns raw bytes, not converted values: 9*5*4*2 =
  // 360 bytes fill 90 floats.
  std::vector<float> floats;
  EXPECT_EQ(texture.get_bytes(floats).value(), 0);
  ASSERT_GE(floats.size() * sizeof(float), bytes.size());
  EXPECT_EQ(std::memcmp(floats.data(), bytes.data(), bytes.size()), 0);
}

TEST_F(Textures, OnlyTheAccessBitsReachTheImage) {
  struct Case {
    uint32_t mem_flags;
    cl_mem_flags expected;
  } cases[] = {{TextureDesc::read_write, CL_MEM_READ_WRITE},
               {TextureDesc::read_only, CL_MEM_READ_ONLY},
               {8, 0},
               {8 | TextureDesc::write_only, CL_MEM_WRITE_ONLY}};
  for (const auto& c : cases) {
    TextureHolder texture(q_.queue, desc_of(4, 4, 1, TextureDesc::rgba32float, TextureDesc::texture_2d, c.mem_flags),
                          nullptr, false);
    cl_mem_flags flags = 0;
    clGetMemObjectInfo(static_cast<cl_mem>(texture.get_memory()), CL_MEM_FLAGS, sizeof(flags), &flags, nullptr);
    // An image made without access bits reads as the OpenCL default, read-write.
    EXPECT_EQ(flags & 7, c.expected == 0 ? CL_MEM_READ_WRITE : c.expected) << c.mem_flags;
  }
}

TEST_F(Textures, ReadBackErrorsCarryTheirCodesAndTexts) {
  const TextureDesc desc = desc_of(6, 4, 1, TextureDesc::rgba32float, TextureDesc::texture_2d);
  const auto bytes = pattern(desc);
  TextureHolder texture(q_.queue, desc, reinterpret_cast<const float*>(bytes.data()), false);

  // One byte short of the 6*4*16 = 384-byte image.
  std::vector<uint8_t> short_buffer(bytes.size() - 1, 0xab);
  auto error = texture.get_bytes(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(error.value(), 503);
  EXPECT_EQ(error.message(), "Texture length greater then buffer length");
  // The read is refused before anything is copied, so the prefill is untouched.
  EXPECT_EQ(short_buffer, std::vector<uint8_t>(bytes.size() - 1, 0xab));  // nothing read

  error = texture.get_bytes(nullptr, bytes.size());
  EXPECT_EQ(error.value(), 400);
  EXPECT_EQ(error.message(), "Texture could not be read");

  error = texture.copy_to_buffer(nullptr);
  EXPECT_EQ(error.value(), 503);
  EXPECT_EQ(error.message(), "Target buffer is undefined");

  // 16 bytes cannot hold the 384-byte image.
  MemoryHolder too_small(q_.queue, nullptr, 16);
  error = texture.copy_to_buffer(too_small.get_memory());
  EXPECT_EQ(error.value(), 400);
  EXPECT_EQ(error.message(), "Texture could not be read");
}

TEST_F(Textures, CreationFailuresNameTheStatus) {
  const std::string text = thrown_text([&] {
    // 2^30 texels is too wide for the image. The status differs between devices, so only the
    // message prefix is checked.
    TextureHolder(q_.queue, desc_of(size_t{1} << 30, 1, 1, TextureDesc::rgba32float, TextureDesc::texture_1d),
                  nullptr, false);
  });
  EXPECT_EQ(text.rfind("Unable to create texture: -", 0), 0u) << text;

  EXPECT_EQ(thrown_text([] {
              TextureHolder(nullptr, desc_of(4, 4, 1, TextureDesc::rgba32float, TextureDesc::texture_2d), nullptr,
                            false);
            }),
            "Unable to get OpenCL the device");
}

class Buffers : public ::testing::Test {
 protected:
  void SetUp() override { VORANTEL_REQUIRE_QUEUE(q_); }
  TestQueue q_;
};

TEST_F(Buffers, NewBufferRoundTripsHostData) {
  std::vector<uint8_t> bytes(1024);
  // The i*13 values wrap modulo 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  MemoryHolder buffer(q_.queue, bytes.data(), bytes.size());
  EXPECT_EQ(buffer.get_length(), 1024u);
  EXPECT_TRUE(buffer.is_owner());
  // get_pointer points at the holder's cl_mem handle itself.
  EXPECT_EQ(*static_cast<cl_mem*>(buffer.get_pointer()), buffer.get_memory());

  cl_mem_flags flags = 0;
  clGetMemObjectInfo(static_cast<cl_mem>(buffer.get_memory()), CL_MEM_FLAGS, sizeof(flags), &flags, nullptr);
  // Creating from host data adds CL_MEM_COPY_HOST_PTR to read-write.
  EXPECT_EQ(flags, static_cast<cl_mem_flags>(CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR));

  std::vector<uint8_t> back;
  auto error = buffer.get_bytes(back);
  EXPECT_EQ(error.value(), 0);
  EXPECT_EQ(back, bytes);

  // Without host data, the buffer is only read-write.
  MemoryHolder empty(q_.queue, nullptr, 1024);
  clGetMemObjectInfo(static_cast<cl_mem>(empty.get_memory()), CL_MEM_FLAGS, sizeof(flags), &flags, nullptr);
  EXPECT_EQ(flags, static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));
}

TEST_F(Buffers, WrappedBufferIsNotOwned) {
  cl_int status = CL_SUCCESS;
  // The raw buffer starts with one reference, taken here by clCreateBuffer.
  cl_mem raw = clCreateBuffer(q_.context, CL_MEM_READ_WRITE, 4096, nullptr, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  {
    MemoryHolder wrapped(q_.queue, raw);
    // The length comes from the wrapped object's own size.
    EXPECT_EQ(wrapped.get_length(), 4096u);
    EXPECT_FALSE(wrapped.is_owner());
    EXPECT_EQ(wrapped.get_memory(), raw);
  }
  cl_uint references = 0;
  ASSERT_EQ(clGetMemObjectInfo(raw, CL_MEM_REFERENCE_COUNT, sizeof(references), &references, nullptr), CL_SUCCESS);
  // After the holder is gone, the count is still 1, so wrapping neither kept an extra reference
  // nor released the test's. The test then releases it itself.
  EXPECT_EQ(references, 1u);
  clReleaseMemObject(raw);
}

TEST_F(Buffers, FailuresThrowTheirTexts) {
  // A zero-byte request is rejected, and the size appears in the text.
  EXPECT_EQ(thrown_text([&] { MemoryHolder(q_.queue, nullptr, 0); }),
            "Device memory could not be allocated with size: 0");
  EXPECT_EQ(thrown_text([&] { MemoryHolder(q_.queue, static_cast<cl_mem>(nullptr)); }),
            "Device memory could not bind with device handler object");
  TextureHolder image(q_.queue, desc_of(4, 4, 1, TextureDesc::rgba32float, TextureDesc::texture_2d), nullptr, false);
  // An image handle is rejected because it is not a buffer object.
  EXPECT_EQ(thrown_text([&] { MemoryHolder(q_.queue, static_cast<cl_mem>(image.get_memory())); }),
            "Device memory is not a memory object");
  // Half of size_t's range cannot be allocated, and the message prints the exact requested size in
  // decimal.
  const std::string text = thrown_text([&] { MemoryHolder(q_.queue, nullptr, ~size_t{0} / 2); });
  EXPECT_EQ(text, "Device memory could not be allocated with size: " + std::to_string(~size_t{0} / 2));
}

TEST_F(Buffers, ReadBackErrorsCarryTheirCodesAndTexts) {
  std::vector<uint8_t> bytes(64, 7);
  MemoryHolder buffer(q_.queue, bytes.data(), bytes.size());
  std::vector<uint8_t> short_buffer(63, 0xab);
  // A 63-byte destination for 64 bytes is refused and left untouched.
  auto error = buffer.get_bytes(short_buffer.data(), short_buffer.size());
  EXPECT_EQ(error.value(), 503);
  EXPECT_EQ(error.message(), "Buffer length not enough to copy memory object");
  EXPECT_EQ(short_buffer, std::vector<uint8_t>(63, 0xab));

  // A null destination fails with a different code and text.
  error = buffer.get_bytes(nullptr, 64);
  EXPECT_EQ(error.value(), 400);
  EXPECT_EQ(error.message(), "Memory could not be read");
}

TEST_F(Buffers, FactoriesMakeOpenCLHolders) {
  std::vector<uint8_t> bytes(32, 1);
  auto made = vorantel::impl::make_memory_holder(q_.queue, bytes.data(), bytes.size(), 8);
  ASSERT_NE(dynamic_cast<MemoryHolder*>(made.get()), nullptr);
  // Wrapping made's buffer reports its 32-byte length.
  auto wrapped = vorantel::impl::make_memory_holder(q_.queue, made->get_memory());
  EXPECT_EQ(wrapped->get_length(), 32u);
  // The texture factory returns the OpenCL TextureHolder.
  auto texture = vorantel::impl::make_texture_holder(
      q_.queue, desc_of(3, 3, 1, TextureDesc::rgba32float, TextureDesc::texture_2d), nullptr, false);
  EXPECT_NE(dynamic_cast<TextureHolder*>(texture.get()), nullptr);
}

}  // namespace
