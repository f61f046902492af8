// Host-side logic of the GPU library, checked against the recording back end.

#include "FakeBackend.h"

#include "vorantel/Log.h"
#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/ResampleKernel.h"
#include "vorantel/gpu/RgbaTransfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using vorantel::CommandEncoder;
using vorantel::Kernel;
using vorantel::TextureDesc;
using vorantel::TextureHolder;

namespace {

// Fills a complete description with four channels and read-write memory; the type comes from
// type_from_size, so callers choose 1D, 2D or 3D by the sizes alone.
TextureDesc desc_of(std::size_t w, std::size_t h, std::size_t d = 1,
                    TextureDesc::PixelFormat format = TextureDesc::rgba32float, std::string label = "") {
  TextureDesc desc;
  desc.width = w;
  desc.height = h;
  desc.depth = d;
  desc.channels = 4;
  desc.pixel_format = format;
  desc.type = TextureDesc::type_from_size(w, h, d);
  desc.mem_flags = TextureDesc::read_write;
  desc.label = std::move(label);
  return desc;
}

// Each test gets a new FakeQueue whose address serves as the command-queue handle, so ids restart
// at 1 and texture numbers in expected log lines count creations within the test.
class GpuFront : public ::testing::Test {
 protected:
  std::shared_ptr<TextureHolder> texture(std::size_t w, std::size_t h, std::size_t d = 1,
                                         TextureDesc::PixelFormat format = TextureDesc::rgba32float) {
    return TextureHolder::Make(&queue, desc_of(w, h, d, format));
  }
  fake::FakeQueue queue;
};

// A kernel that binds one argument of its own and may supply its own grid.
class ProbeKernel : public Kernel {
 public:
  ProbeKernel(const void* q, const std::shared_ptr<TextureHolder>& s, const std::shared_ptr<TextureHolder>& d,
              std::optional<CommandEncoder::Size> own_size = std::nullopt)
      : Kernel(q, "kernel_probe", s, d, false, ""), own_size_(own_size) {}
  void setup(CommandEncoder& encoder) override {
    // Textures take the first indices, so this argument lands right after them: index 2 with both,
    // 1 with one, 0 with none.
    const int index = (get_source() ? 1 : 0) + (get_destination() ? 1 : 0);
    encoder.set(0.5f, index);
  }
  // Falls back to the base rule unless a grid was given.
  CommandEncoder::Size get_encoder_size() override { return own_size_ ? *own_size_ : Kernel::get_encoder_size(); }

 private:
  std::optional<CommandEncoder::Size> own_size_;
};

// The grid follows the destination when there is one and the source otherwise, as the third case's
// 5x3x1 shows; the probe's own size is exercised only when neither texture exists.
TEST_F(GpuFront, KernelBindsSourceThenDestinationAndLaunchesOverTheDestination) {
  auto source = texture(5, 3);       // texture#1
  auto destination = texture(7, 4);  // texture#2
  struct Case {
    bool with_source, with_destination;
    std::optional<CommandEncoder::Size> own_size;
    std::string launch;
  };
  const Case cases[] = {
      {true, true, {}, "launch kernel_probe [0:texture#1 1:texture#2 2:float 0.5 ] 7x4x1"},
      {false, true, {}, "launch kernel_probe [0:texture#2 1:float 0.5 ] 7x4x1"},
      {true, false, {}, "launch kernel_probe [0:texture#1 1:float 0.5 ] 5x3x1"},
      {false, false, CommandEncoder::Size{9, 8, 2}, "launch kernel_probe [0:float 0.5 ] 9x8x2"},
  };
  for (const auto& c : cases) {
    // Cleared per case so the single expected launch line is the whole log.
    queue.log.clear();
    ProbeKernel kernel(&queue, c.with_source ? source : nullptr, c.with_destination ? destination : nullptr,
                       c.own_size);
    kernel.process();
    EXPECT_THAT(queue.log, ElementsAre(c.launch));
  }
}

// With no texture and no grid override, process throws before anything is logged.
TEST_F(GpuFront, KernelWithoutTexturesOrGridThrowsBeforeLaunching) {
  Kernel kernel(&queue, "kernel_lonely", nullptr, nullptr, false, "");
  try {
    kernel.process();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "get_encoder_size must be defined for kernel: kernel_lonely");
  }
  EXPECT_THAT(queue.log, IsEmpty());
}

// The handler's arguments are bound after the textures, but its returned 100x100x100 grid is
// ignored in favour of the destination's 2x2x1.
TEST_F(GpuFront, SetupHandlerBindsExtraArgumentsButNeverChoosesTheGrid) {
  auto source = texture(4, 4);
  auto destination = texture(2, 2);
  Kernel kernel(&queue, "kernel_sub_pass", source, destination, false, "");
  kernel.setup_handler = [](CommandEncoder& encoder) {
    encoder.set(3, 2);
    encoder.set(true, 3);
    return CommandEncoder::Size{100, 100, 100};
  };
  queue.log.clear();
  kernel.process();
  EXPECT_THAT(queue.log, ElementsAre("launch kernel_sub_pass [0:texture#1 1:texture#2 2:int 3 3:bool 1 ] 2x2x1"));
}

// process(a, b) stores a and b as the kernel's textures, so the argument-less process that follows
// launches on them again.
TEST_F(GpuFront, ProcessWithTexturesReplacesThemForLaterLaunches) {
  auto a = texture(3, 3);
  auto b = texture(6, 5);
  Kernel kernel(&queue, "kernel_vorantel_pass", nullptr, nullptr, false, "");
  queue.log.clear();
  kernel.process(a, b);
  kernel.process();
  EXPECT_EQ(kernel.get_source(), a);
  EXPECT_EQ(kernel.get_destination(), b);
  EXPECT_THAT(queue.log, ElementsAre("launch kernel_vorantel_pass [0:texture#1 1:texture#2 ] 6x5x1",
                                     "launch kernel_vorantel_pass [0:texture#1 1:texture#2 ] 6x5x1"));
}

// The kernel shares ownership of its textures: they survive the caller's reset, and
// set_source(nullptr) frees only the source.
TEST_F(GpuFront, KernelKeepsItsTexturesAlive) {
  auto source = texture(2, 2);
  auto destination = texture(2, 2);
  std::weak_ptr<TextureHolder> watched_source = source, watched_destination = destination;
  Kernel kernel(&queue, "kernel_vorantel_pass", source, destination, false, "");
  source.reset();
  destination.reset();
  EXPECT_FALSE(watched_source.expired());
  EXPECT_FALSE(watched_destination.expired());
  kernel.set_source(nullptr);
  EXPECT_TRUE(watched_source.expired());
  EXPECT_FALSE(watched_destination.expired());
}

// The flag is not fixed at construction: the second launch loses " wait" after it is cleared. One
// texture is bound as both source and destination, so both indices show texture#1.
TEST_F(GpuFront, WaitFlagIsReadAtEachLaunch) {
  auto t = texture(2, 2);
  vorantel::PassKernel kernel(&queue, t, t);
  EXPECT_FALSE(kernel.get_wait_completed());
  kernel.set_wait_completed(true);
  EXPECT_TRUE(kernel.get_wait_completed());
  queue.log.clear();
  kernel.process();
  kernel.set_wait_completed(false);
  kernel.process();
  EXPECT_THAT(queue.log, ElementsAre("launch kernel_vorantel_pass [0:texture#1 1:texture#1 ] 2x2x1 wait",
                                     "launch kernel_vorantel_pass [0:texture#1 1:texture#1 ] 2x2x1"));
}

// missing_kernels makes the back end's kernel lookup throw, and that exception reaches the caller;
// a Command on a null queue throws as well.
TEST_F(GpuFront, FunctionKeepsItsNamesAndPassesBackEndFailuresThrough) {
  vorantel::Function function(&queue, "kernel_x", true, "lib/path.cl");
  EXPECT_EQ(function.get_kernel_name(), "kernel_x");
  EXPECT_EQ(function.get_library_path(), "lib/path.cl");
  EXPECT_EQ(function.get_command_queue(), &queue);
  EXPECT_TRUE(function.get_wait_completed());

  queue.missing_kernels = {"kernel_gone"};
  EXPECT_THROW(vorantel::Function(&queue, "kernel_gone", false, ""), std::runtime_error);
  EXPECT_THROW(vorantel::Command(nullptr, false), std::runtime_error);
}

// Modes 0, 1 and 2 select the three resampling kernels in the order of names; -1 and 3 fall
// outside and throw invalid_argument.
TEST_F(GpuFront, ResampleKernelPicksTheKernelOfItsModeAndRejectsOthers) {
  auto t = texture(2, 2);
  const char* names[] = {"kernel_bilinear", "kernel_bicubic", "kernel_box_average"};
  for (int mode = 0; mode < 3; ++mode)
    EXPECT_EQ(vorantel::ResampleKernel(&queue, t, t, mode).get_kernel_name(), names[mode]);
  EXPECT_EQ(vorantel::PassKernel(&queue, t, t).get_kernel_name(), "kernel_vorantel_pass");
  for (int mode : {-1, 3})
    EXPECT_THROW(vorantel::ResampleKernel(&queue, t, t, mode), std::invalid_argument) << mode;
}

TEST(TextureDescTest, TypeFollowsTheSizes) {
  struct Case {
    std::size_t w, h, d;
    TextureDesc::Type type;
  };
  // A depth above 1 gives 3D even with height 1, and height 0 counts as 2D, not 1D.
  const Case cases[] = {{16, 1, 1, TextureDesc::texture_1d}, {16, 8, 1, TextureDesc::texture_2d},
                        {16, 8, 2, TextureDesc::texture_3d}, {16, 0, 1, TextureDesc::texture_2d},
                        {16, 1, 2, TextureDesc::texture_3d}, {1, 1, 1, TextureDesc::texture_1d}};
  for (const auto& c : cases)
    EXPECT_EQ(TextureDesc::type_from_size(c.w, c.h, c.d), c.type) << c.w << "x" << c.h << "x" << c.d;
}

// Only the label is left out of the comparison; each lambda below changes one other field and must
// break equality.
TEST(TextureDescTest, EqualityIgnoresOnlyTheLabel) {
  const TextureDesc a = desc_of(64, 32, 1, TextureDesc::rgba32float, "one");
  TextureDesc b = a;
  b.label = "other";
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // Adding a single flag bit is enough to make the descriptions differ.
  b.mem_flags = TextureDesc::read_write | 8u;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  for (auto change : {+[](TextureDesc& d) { d.width = 63; }, +[](TextureDesc& d) { d.height = 31; },
                      +[](TextureDesc& d) { d.depth = 2; }, +[](TextureDesc& d) { d.channels = 3; },
                      +[](TextureDesc& d) { d.pixel_format = TextureDesc::rgba16float; },
                      +[](TextureDesc& d) { d.type = TextureDesc::texture_3d; }}) {
    TextureDesc c = a;
    change(c);
    EXPECT_NE(a, c);
  }
  EXPECT_EQ(vorantel::intermediate_pixel_format, TextureDesc::rgba16float);
}

TEST_F(GpuFront, TextureLengthAndDescriptionComeFromTheDescription) {
  struct Case {
    TextureDesc::PixelFormat format;
    std::size_t length;
  };
  // 64x32 is 2048 pixels, so the lengths are 16, 8, 4, 8 and 16 bytes per pixel: four channels of
  // 32, 16, 8, 16 and 32 bits.
  const Case cases[] = {{TextureDesc::rgba32float, 32768}, {TextureDesc::rgba16float, 16384},
                        {TextureDesc::rgba8uint, 8192},    {TextureDesc::rgba16uint, 16384},
                        {TextureDesc::rgba32uint, 32768}};
  for (const auto& c : cases) {
    auto desc = desc_of(64, 32, 1, c.format, "frame");
    auto t = TextureHolder::Make(&queue, desc);
    EXPECT_EQ(t->get_length(), c.length);
    EXPECT_EQ(t->get_pixel_format(), c.format);
    EXPECT_EQ(t->get_desc().label, "frame");
    EXPECT_EQ(t->get_desc(), desc);
  }
  // Five textures were made earlier in this test, so this one is texture#6; 8x4 pixels at 16 bytes
  // give 512 bytes.
  auto t = texture(8, 4);
  std::vector<float> host;
  queue.log.clear();
  // The vector starts empty and the back end refuses a host buffer shorter than the texture, so
  // success shows get_bytes grew it to at least the texture length.
  EXPECT_FALSE(t->get_bytes(host));
  EXPECT_GE(host.size() * sizeof(float), t->get_length());
  EXPECT_THAT(queue.log, ElementsAre("read texture#6 to host 512"));
}

// make_texture gives four-channel float, read-write, unlabelled textures whose type follows the
// sizes.
TEST_F(GpuFront, MakeTextureUsesFloatRgbaAndTheSizeRule) {
  vorantel::Command command(&queue, false);
  struct Case {
    std::size_t w, h, d;
    TextureDesc::Type type;
  };
  for (const Case& c : {Case{5, 1, 1, TextureDesc::texture_1d}, Case{5, 3, 1, TextureDesc::texture_2d},
                        Case{5, 3, 4, TextureDesc::texture_3d}}) {
    const auto desc = command.make_texture(c.w, c.h, c.d)->get_desc();
    EXPECT_EQ(desc.type, c.type);
    EXPECT_EQ(desc.pixel_format, TextureDesc::rgba32float);
    EXPECT_EQ(desc.channels, 4u);
    EXPECT_EQ(desc.mem_flags, TextureDesc::read_write);
    EXPECT_EQ(desc.label, "");
  }
}

// Checks the log order of two texture makes and one buffer, which share one id counter; 2x2 pixels
// of four floats are 64 bytes, and flags 8 reach the back end unchanged. get_bytes on an empty
// vector resizes it to the buffer length.
TEST_F(GpuFront, FactoriesForwardTheirArguments) {
  const float pixels[2 * 2 * 4] = {};
  desc_of(2, 2).make(&queue, pixels);
  desc_of(2, 2).make(&queue);
  auto buffer = vorantel::MemoryHolder::Make(&queue, pixels, sizeof pixels, 8);
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(buffer->get_bytes(bytes));
  EXPECT_EQ(bytes.size(), sizeof pixels);
  EXPECT_THAT(queue.log, ElementsAre("make texture#1 2x2x1 rgba32float from host", "make texture#2 2x2x1 rgba32float",
                                     "make buffer#3 64 from host flags 8", "read buffer#3 64"));
}

// Returns the last non-empty line of the library's log file, where TextureHolder::Make reports a
// failure.
std::string last_log_line() {
  std::ifstream in(vorantel::log::log_path());
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// The back end throws a memory exception, a runtime_error and an int for the three labels; Make
// rethrows each as memory_exception, keeping the message of the first two and using a fixed
// message for the int, and logs an ERROR line every time.
TEST_F(GpuFront, EveryTextureCreationFailureBecomesAMemoryException) {
  struct Case {
    std::string label, what, log;
  };
  const Case cases[] = {
      {"throw-memory", "no memory left", "ERROR : TextureHolder::Make: memory error: no memory left"},
      {"throw-runtime", "Unable to create texture: -40", "ERROR : TextureHolder::Make: Unable to create texture: -40"},
      {"throw-other", "Texture GPU memory allocation error", "ERROR : TextureHolder::Make: unknown error"},
  };
  for (const auto& c : cases) {
    try {
      TextureHolder::Make(&queue, desc_of(4, 4, 1, TextureDesc::rgba32float, c.label));
      FAIL() << c.label;
    } catch (const vorantel::texture::memory_exception& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
    EXPECT_THAT(last_log_line(), ::testing::EndsWith(c.log)) << c.label;
  }
}

TEST_F(GpuFront, UploadChoosesCopyOrKernelByBufferKindAndPrecision) {
  const float pixels[4 * 3 * 4] = {};
  struct Case {
    bool device, half;
    std::vector<std::string> log;
  };
  // 4x3 pixels of four 4-byte floats are 192 bytes. Host data is copied into a flags-1 buffer and
  // converted by a kernel; float device data is wrapped and becomes the texture's contents with no
  // launch; half precision always goes through the conversion kernel.
  const Case cases[] = {
      {false, false,
       {"make texture#1 4x3x1 rgba32float", "make buffer#2 192 from host flags 1",
        "launch kernel_buffer_to_texture [0:buffer#2 1:texture#1 ] 4x3x1"}},
      {false, true,
       {"make texture#1 4x3x1 rgba16float", "make buffer#2 192 from host flags 1",
        "launch kernel_buffer_to_texture [0:buffer#2 1:texture#1 ] 4x3x1"}},
      {true, false, {"wrap buffer#1", "make texture#2 4x3x1 rgba32float from device"}},
      {true, true,
       {"wrap buffer#1", "make texture#2 4x3x1 rgba16float",
        "launch kernel_buffer_to_texture [0:buffer#1 1:texture#2 ] 4x3x1"}},
  };
  for (const auto& c : cases) {
    fake::FakeQueue q;
    vorantel::Rgba2Texture upload(&q, pixels, 4, 3, c.device, c.half);
    EXPECT_THAT(q.log, ElementsAreArray(c.log)) << c.device << c.half;
    ASSERT_TRUE(upload.get_texture());
    EXPECT_EQ(upload.get_texture()->get_pixel_format(), c.half ? TextureDesc::rgba16float : TextureDesc::rgba32float);
    EXPECT_EQ(upload.width, 4u);
    EXPECT_EQ(upload.height, 3u);
    EXPECT_EQ(upload.is_device_buffer, c.device);
  }
}

// A null buffer makes no texture and logs nothing; each set with device memory wraps and makes
// anew, so the texture changes; a later null set updates the stored width yet keeps the previous
// texture.
TEST_F(GpuFront, UploadOfANullBufferLeavesNoTextureAndSetMakesANewOne) {
  vorantel::Rgba2Texture upload(&queue, nullptr, 4, 3, false, false);
  EXPECT_FALSE(upload.get_texture());
  EXPECT_THAT(queue.log, IsEmpty());

  const float pixels[2 * 2 * 4] = {};
  upload.set(pixels, 2, 2, true);
  auto first = upload.get_texture();
  upload.set(pixels, 2, 2, true);
  ASSERT_TRUE(first);
  EXPECT_NE(upload.get_texture(), first);
  EXPECT_THAT(queue.log, ElementsAre("wrap buffer#1", "make texture#2 2x2x1 rgba32float from device", "wrap buffer#3",
                                     "make texture#4 2x2x1 rgba32float from device"));
  // Width becomes 8 while the kept texture is still 2 wide.
  upload.set(nullptr, 8, 8, false);
  EXPECT_EQ(upload.width, 8u);
  EXPECT_EQ(upload.get_texture()->get_width(), 2u);
}

// The texture's format, not the precision flag, decides whether a conversion kernel runs: float
// textures are read to the host or copied to the device, half ones are converted into a buffer,
// which for host memory is made with flags 1 and then read.
TEST_F(GpuFront, DownloadConvertsHalfTexturesAndCopiesFloatOnes) {
  float pixels[4 * 3 * 4] = {};
  struct Case {
    bool device, half_flag;
    TextureDesc::PixelFormat format;
    std::vector<std::string> log;
  };
  // The source is texture#1, made before the log is cleared, so the wrapped or staged buffer is
  // buffer#2.
  const std::string launch = "launch kernel_texture_to_buffer [0:texture#1 1:buffer#2 ] 4x3x1";
  const Case cases[] = {
      {false, false, TextureDesc::rgba32float, {"read texture#1 to host 192"}},
      {true, false, TextureDesc::rgba32float, {"wrap buffer#2", "copy texture#1 to device"}},
      {true, true, TextureDesc::rgba16float, {"wrap buffer#2", launch}},
      // Host memory: staged through a device buffer, then read.
      {false, true, TextureDesc::rgba16float, {"make buffer#2 192 flags 1", launch, "read buffer#2 192"}},
      // A half texture is converted whatever the flag says.
      {false, false, TextureDesc::rgba16float, {"make buffer#2 192 flags 1", launch, "read buffer#2 192"}},
      {true, false, TextureDesc::rgba16float, {"wrap buffer#2", launch}},
  };
  for (const auto& c : cases) {
    fake::FakeQueue q;
    auto source = TextureHolder::Make(&q, desc_of(4, 3, 1, c.format));
    q.log.clear();
    vorantel::RgbaFromTexture download(&q, pixels, source, c.device, c.half_flag);
    EXPECT_THAT(q.log, ElementsAreArray(c.log)) << c.device << c.half_flag << c.format;
    EXPECT_EQ(download.is_device_buffer, c.device);
    EXPECT_EQ(download.precision_half, c.half_flag);
  }
}

// A null source or a null pixel pointer returns before any wrap, make or launch.
TEST_F(GpuFront, DownloadWithoutSourceOrBufferDoesNothing) {
  float pixels[4] = {};
  auto source = texture(1, 1);
  queue.log.clear();
  vorantel::RgbaFromTexture(&queue, pixels, nullptr, false, true);
  vorantel::RgbaFromTexture(&queue, nullptr, source, false, false);
  vorantel::RgbaFromTexture(&queue, nullptr, source, true, true);
  EXPECT_THAT(queue.log, IsEmpty());
}

TEST_F(GpuFront, ShortDeviceBuffersFailBeforeAnyCopyOrLaunch) {
  // 4x3 pixels need 192 bytes; the device reports one byte less.
  float pixels[4 * 3 * 4] = {};
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half ? "half" : "float");
    fake::FakeQueue q;
    q.device_buffer_length = 191;
    try {
      vorantel::Rgba2Texture upload(&q, pixels, 4, 3, true, half);
      ADD_FAILURE() << "a short source buffer was uploaded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Source GPU buffer holds 191 bytes, the frame needs 192");
    }
    // The failed upload had already wrapped buffer#1 and this make takes texture#2, so the
    // download's only logged step is wrapping buffer#3.
    auto source = TextureHolder::Make(&q, desc_of(4, 3, 1, half ? TextureDesc::rgba16float : TextureDesc::rgba32float));
    q.log.clear();
    try {
      vorantel::RgbaFromTexture download(&q, pixels, source, true, half);
      ADD_FAILURE() << "a short output buffer was written";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Output GPU buffer holds 191 bytes, the frame needs 192");
    }
    EXPECT_THAT(q.log, ElementsAre("wrap buffer#3"));
  }
}

// Covers a host read, a device copy and a host read of a staged half conversion; in each, the back
// end's refusal text is carried into a runtime_error behind the same prefix.
TEST_F(GpuFront, RefusedDownloadsFailWithTheBackEndsMessage) {
  float pixels[4 * 3 * 4] = {};
  const struct {
    bool device, half;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " half " << c.half);
    fake::FakeQueue q;
    auto source = TextureHolder::Make(&q, desc_of(4, 3, 1, c.half ? TextureDesc::rgba16float : TextureDesc::rgba32float));
    q.refused_read = "Texture could not be read";
    try {
      vorantel::RgbaFromTexture download(&q, pixels, source, c.device, c.half);
      ADD_FAILURE() << "a refused download passed as success";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Output image could not be written: Texture could not be read");
    }
  }
}

// The front-end cache forwards to the two-entry back-end cache: the default mask lists both
// devices, the GPU mask only id 10, an unknown id gives nullptr, and a null handle maps to
// no_device, which has all bits set.
TEST(DeviceCacheFront, ForwardsToTheBackEndAndMapsHandlesToIds) {
  vorantel::gpu_device_cache cache;
  EXPECT_EQ(cache.get_device_list().size(), 2u);
  const auto gpus = cache.get_device_list(vorantel::gpu_device_cache::gpu);
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(vorantel::gpu_device_cache::get_device_id(gpus[0]), 10u);
  EXPECT_EQ(vorantel::gpu_device_cache::get_device_id(nullptr), vorantel::gpu_device_cache::no_device);
  EXPECT_EQ(vorantel::gpu_device_cache::no_device, ~std::uint64_t{0});
  EXPECT_EQ(cache.get_device(10), gpus[0]);
  EXPECT_EQ(cache.get_device(11), nullptr);
  EXPECT_EQ(vorantel::gpu_device_cache::get_device_id(cache.get_default_device()), 20u);
  // A queue handle from this back end equals the device handle of the same id.
  EXPECT_EQ(cache.get_command_queue(10), gpus[0]);
  EXPECT_EQ(cache.get_command_queue(11), nullptr);
}

}  // namespace
