// Behaviour that needs a CUDA device; every test skips with a message where there is none.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "cuda_test_support.h"
#include "vorantel/cuda/Context.h"
#include "vorantel/cuda/DeviceCache.h"
#include "vorantel/cuda/HalfFloat.h"
#include "vorantel/cuda/Memory.h"
#include "vorantel/cuda/Texture.h"
#include "vorantel/gpu/Function.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/RgbaTransfer.h"
#include "vorantel/gpu/Texture.h"

using namespace vorantel;

namespace {

// Each test gets a fresh device cache and borrows its default stream; where there is no device the
// whole test is skipped.
class OnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // `GTEST_SKIP` in `SetUp` keeps the test body from running and leaves `cache_` null.
    VORANTEL_REQUIRE_CUDA_DEVICE();
    cache_ = std::make_unique<cuda::gpu_device_cache>();
    stream_ = cache_->get_default_command_queue();
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    // `TearDown` still runs after a skip, and the null check keeps it from returning a stream when
    // no cache was made.
    if (cache_) cache_->return_command_queue(stream_);
  }
  std::unique_ptr<cuda::gpu_device_cache> cache_;
  const void* stream_ = nullptr;
};

TEST_F(OnDevice, ContextOfAStreamIsLookedUpOnce) {
  cuda::Context first(stream_);
  // Count taken after the first lookup; building a second `Context` on the same stream must not
  // add an entry.
  const std::size_t cached = cuda::Context::cached_context_count();
  cuda::Context second(stream_);
  EXPECT_EQ(cuda::Context::cached_context_count(), cached);
  EXPECT_EQ(first.get_command_context(), second.get_command_context());
  EXPECT_EQ(first.get_device_ref().device_id, second.get_device_ref().device_id);
  EXPECT_GT(first.get_max_threads_per_block(), 0u);
}

// Seventeen borrowings from device 0 add exactly one item to this cache, and a stream that is
// returned is the next one lent.
TEST_F(OnDevice, PoolLendsInOrderAndGrowsWhenExhausted) {
  // A cache of its own, separate from the fixture's, so the item count starts from this cache's
  // state alone.
  cuda::gpu_device_cache cache;
  const std::size_t items = cache.item_count();
  std::vector<const void*> lent;
  for (int i = 0; i < 17; ++i) lent.push_back(cache.get_command_queue(0));
  EXPECT_EQ(cache.item_count(), items + 1);
  cache.return_command_queue(lent[0]);
  EXPECT_EQ(cache.get_command_queue(0), lent[0]);
  // `lent[0]` was lent twice and is returned twice, once above and once in this loop, so every
  // borrowing is balanced.
  for (const void* stream : lent) cache.return_command_queue(stream);
}

TEST_F(OnDevice, MemoryRoundTripAndWrappedLength) {
  std::vector<std::uint8_t> data(4096);
  std::iota(data.begin(), data.end(), 0);
  auto buffer = MemoryHolder::Make(stream_, data.data(), data.size(), 1);
  std::vector<std::uint8_t> back;
  // The vector overload fills `back`, which starts empty, to the buffer's full 4096 bytes; an
  // error value of 0 means success.
  EXPECT_EQ(buffer->get_bytes(back).value(), 0);
  EXPECT_EQ(back, data);
  // A raw destination one byte short is refused with this message instead of getting a partial
  // copy.
  EXPECT_EQ(buffer->get_bytes(back.data(), back.size() - 1).message(), "Buffer length not enough to copy memory object");

  auto* middle = static_cast<std::uint8_t*>(buffer->get_memory()) + 1000;
  // Given only a pointer, `Make` wraps memory that already exists; its length is what remains of
  // the allocation, here 4096 - 1000 = 3096.
  auto wrapped = MemoryHolder::Make(stream_, middle);
  EXPECT_EQ(wrapped->get_length(), 4096u - 1000u);
  wrapped.reset();  // must not free the memory it wraps
  EXPECT_EQ(buffer->get_bytes(back).value(), 0);
  EXPECT_EQ(back, data);

  // A zero-byte allocation throws `std::runtime_error` naming the size instead of returning an
  // empty holder.
  try {
    (void)MemoryHolder::Make(stream_, data.data(), 0, 1);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Device memory could not be allocated with size: 0");
  }
}

// Round-trips every pixel format through 1D, 2D and 3D shapes, comparing the bytes read back with
// the bytes written.
TEST_F(OnDevice, TexturesRoundTripEveryFormatAndSlice) {
  const TextureDesc::PixelFormat formats[] = {TextureDesc::rgba16float, TextureDesc::rgba32float,
                                              TextureDesc::rgba8uint, TextureDesc::rgba16uint,
                                              TextureDesc::rgba32uint};
  struct Shape {
    TextureDesc::Type type;
    std::size_t w, h, d;
  };
  const Shape shapes[] = {{TextureDesc::texture_1d, 37, 1, 1},
                          {TextureDesc::texture_2d, 13, 7, 1},
                          {TextureDesc::texture_3d, 5, 3, 7}};
  for (auto format : formats) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(testing::Message() << "format " << format << " type " << shape.type);
      TextureDesc desc;
      desc.width = shape.w;
      desc.height = shape.h;
      desc.depth = shape.d;
      desc.channels = 4;
      desc.pixel_format = format;
      desc.type = shape.type;
      auto texture = TextureHolder::Make(stream_, desc);
      // The byte length of an empty texture with this description sizes the host data.
      std::vector<std::uint8_t> bytes(texture->get_length());
      // The raw byte pattern is used as is only for the integer formats.
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
      if (format == TextureDesc::rgba16float || format == TextureDesc::rgba32float) {
        // Valid numbers in the texture's own format.
        const std::size_t channel = bytes.size() / (shape.w * shape.h * shape.d * 4);
        for (std::size_t i = 0; i < bytes.size() / channel; ++i) {
          // Values run from -3.0 to 21.0 in steps of 0.25. They are exact in half and float, so
          // the comparison can be byte for byte.
          const float value = static_cast<float>(i % 97) * 0.25f - 3.0f;
          if (channel == 2) {
            const std::uint16_t half = cuda::float_to_half(value);
            std::memcpy(&bytes[i * 2], &half, 2);
          } else {
            std::memcpy(&bytes[i * 4], &value, 4);
          }
        }
      }
      // The data is passed as `const float*` whatever the format; the description decides how the
      // bytes are read.
      auto filled = TextureHolder::Make(stream_, desc, reinterpret_cast<const float*>(bytes.data()));
      // Sixteen guard bytes of 0xcd after the expected length catch a read-back that writes too
      // far.
      std::vector<std::uint8_t> back(bytes.size() + 16, 0xcd);
      EXPECT_EQ(filled->get_bytes(back.data(), bytes.size()).value(), 0);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
      EXPECT_EQ(back[bytes.size()], 0xcd) << "read-back wrote past the buffer";
      // A destination one byte short returns error value 503 instead of 0.
      EXPECT_EQ(filled->get_bytes(back.data(), bytes.size() - 1).value(), 503);
      // A null target is reported as an error.
      EXPECT_EQ(filled->copy_to_buffer(nullptr).message(), "Target buffer undefined");
    }
  }
}

TEST_F(OnDevice, ModuleAndKernelFailuresNameWhatIsMissing) {
  try {
    Function function(stream_, "kernel_vorantel_pass", false, "/nonexistent/default.fatbin");
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // Compares the last 36 characters, exactly the length of " module:
    // /nonexistent/default.fatbin".
    EXPECT_EQ(text.substr(text.size() - 36), " module: /nonexistent/default.fatbin") << text;
  }
  try {
    // A kernel name one letter short, with the real module, fails with an error that names the
    // kernel.
    Function function(stream_, "kernel_vorantel_pas", false, VORANTEL_TEST_CUDA_MODULE);
    FAIL();
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.substr(text.size() - 28), " kernel: kernel_vorantel_pas") << text;
  }
}

TEST_F(OnDevice, FramesRoundTripThroughTheModuleKernels) {
  const std::size_t w = 19, h = 11;
  std::vector<float> frame(w * h * 4);
  // Values run from 0 to 0.98 in steps of 0.02.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 50) * 0.02f;
  for (bool half : {false, true}) {
    SCOPED_TRACE(half ? "half" : "float");
    Rgba2Texture upload(stream_, frame.data(), w, h, false, half, true, VORANTEL_TEST_CUDA_MODULE);
    std::vector<float> back(frame.size(), -1.0f);
    // The download takes a non-const stream, which is why `const_cast` is used here.
    RgbaFromTexture download(const_cast<void*>(stream_), back.data(), upload.get_texture(), false, half, true,
                             VORANTEL_TEST_CUDA_MODULE);
    // The float path must be exact; the half path may differ by up to 1e-3, about the
    // half-precision spacing just below 1.
    for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_NEAR(back[i], frame[i], half ? 1e-3f : 0.0f) << i;
  }
}

TEST_F(OnDevice, LaunchWithAnUnboundArgumentThrows) {
  Function function(stream_, "kernel_vorantel_pass", true, VORANTEL_TEST_CUDA_MODULE);
  TextureDesc desc;
  desc.width = 8;
  desc.height = 8;
  desc.depth = 1;
  desc.channels = 4;
  auto texture = TextureHolder::Make(stream_, desc);
  // With only index 1 bound, slot 0 stays unbound and the launch throws.
  EXPECT_THROW(function.execute([&](CommandEncoder& encoder) {
    encoder.set(texture, 1);
    return CommandEncoder::Size{8, 8, 1};
  }),
               std::runtime_error);
  EXPECT_THROW(function.execute([&](CommandEncoder& encoder) {
    encoder.set(texture, 0);
    return CommandEncoder::Size{8, 8, 1};
  }),
               std::runtime_error);
  // An empty grid launches nothing, bound or not.
  EXPECT_NO_THROW(function.execute([](CommandEncoder&) { return CommandEncoder::Size{0, 8, 1}; }));
}

}  // namespace
