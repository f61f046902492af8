// The overlay image caches on the OpenCL device: keying by context, size class and stream type,
// refusals, concurrency (through a test cache of tiny PNGs), and the two false-colour legends.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KernelTestSupport.h"
#include "vorantel/Log.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/FalseColorLegends.h"
#include "vorantel/gpu/TextureInput.h"

namespace vorantel {
namespace {

using namespace kernels_test;

// A w x h 8-bit RGBA PNG whose texel (x, y) is (10 x, 10 y, seed, 255).
std::vector<std::uint8_t> tiny_png(int w, int h, int seed) {
  // Written in BGRA order because OpenCV encodes four-channel Mats as BGRA, so the decoded RGBA
  // texel reads (10x, 10y, seed, 255).
  cv::Mat image(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.at<cv::Vec4b>(y, x) = {static_cast<uchar>(seed), static_cast<uchar>(10 * y),
                                                              static_cast<uchar>(10 * x), 255};  // BGRA
  std::vector<std::uint8_t> bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

// Serves pictures from the public images vector, which the tests fill and rewrite. The using
// declaration keeps the base's shorter get_image overloads visible beside the override.
class tiny_cache final : public overlay::image_cache {
 public:
  tiny_cache() : image_cache(7) {}
  ~tiny_cache() = default;

  using image_cache::get_image;
  const std::vector<overlay::image_entry>& get_images() const override { return images; }
  std::shared_ptr<TextureHolder> get_image(const void* command_queue, int size_class,
                                           const StreamSpace& space) override {
    return get_listed(command_queue, size_class, space);
  }

  // The entry keeps bytes.data(), so the vector must stay alive and unchanged while the cache
  // reads it; each test declares its vectors before the cache.
  void list(int id, const std::vector<std::uint8_t>& bytes) {
    images.push_back({id, "tiny_" + std::to_string(id), bytes.data(), bytes.size()});
  }

  std::vector<overlay::image_entry> images;
};

TEST(OverlayImageCache, OneTexturePerContextSizeClassAndStreamType) {
  VORANTEL_REQUIRE_DEVICE();
  const auto small = tiny_png(3, 2, 40), large = tiny_png(5, 4, 80);
  tiny_cache cache;
  cache.list(0, small);
  cache.list(1, large);
  const void* queue = Queue::get();

  // The queue-only call must give the same texture as size class 0 with a default StreamSpace.
  const auto first = cache.get_image(queue);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.get_image(queue, 0), first);
  EXPECT_EQ(cache.get_image(queue, 0, StreamSpace{}), first);
  const Image texels = download(first);
  ASSERT_EQ(texels.width, 3);
  // Texel (2, 1) was encoded as (20, 10, 40, 255); the texture holds each 8-bit value divided by
  // 256, so 255 arrives as 255/256, not 1.
  EXPECT_FLOAT_EQ(texels.at(2, 1).r, 20.0f / 256.0f);  // the 8-bit sample scale
  EXPECT_FLOAT_EQ(texels.at(2, 1).g, 10.0f / 256.0f);
  EXPECT_FLOAT_EQ(texels.at(2, 1).b, 40.0f / 256.0f);
  EXPECT_FLOAT_EQ(texels.at(2, 1).a, 255.0f / 256.0f);

  // Size class 1 selects entry id 1, the 5×4 picture.
  const auto other_class = cache.get_image(queue, 1);
  ASSERT_TRUE(other_class);
  EXPECT_NE(other_class, first);
  EXPECT_EQ(other_class->get_width(), 5u);

  StreamSpace log_space;
  // A stream type other than the default keys its own texture, even though the picture bytes are
  // the same.
  log_space.type = static_cast<decltype(log_space.type)>(1);
  const auto other_type = cache.get_image(queue, 0, log_space);
  ASSERT_TRUE(other_type);
  EXPECT_NE(other_type, first);

  // Every queue of one context shares the texture; another context gets its own.
  const ExtraQueue same_context(true), own_context(false);
  EXPECT_EQ(cache.get_image(same_context.get()), first);
  const auto elsewhere = cache.get_image(own_context.get());
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(elsewhere, first);
}

// Read before and after a call, so that a substring isolates what that call logged.
std::string read_log() {
  std::ifstream in(log::log_path());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(OverlayImageCache, NothingToDecodeGivesNullAndStoresNothing) {
  VORANTEL_REQUIRE_DEVICE();
  const void* queue = Queue::get();
  const auto good = tiny_png(2, 2, 1);
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  tiny_cache cache;
  cache.list(0, junk);
  // No entry is listed for size class 5.
  EXPECT_FALSE(cache.get_image(queue, 5));  // no entry for the size class
  // Null data and zero length are both refused with null, before any decoding.
  EXPECT_FALSE(cache.get(queue, 0, nullptr, 10, StreamSpace{}));
  EXPECT_FALSE(cache.get(queue, 0, good.data(), 0, StreamSpace{}));

  // The log length is taken now so that substr keeps only the messages of the failing decode
  // below.
  const std::size_t logged_before = read_log().size();
  EXPECT_FALSE(cache.get_image(queue, 0));
  const std::string logged = read_log().substr(logged_before);
  EXPECT_NE(logged.find("ERROR :  **** overlay cache error: "), std::string::npos) << logged;
  EXPECT_NE(logged.find(": image buffer is not VALID. message = Vorantel error: "), std::string::npos) << logged;
  // Nothing was stored: once the bytes are good, the same request decodes them.
  cache.images[0] = {0, "tiny_0", good.data(), good.size()};
  const auto texture = cache.get_image(queue, 0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 2u);
}

// Eight threads request one key at once, and all must receive the same holder.
TEST(OverlayImageCache, EightThreadsShareOneTexture) {
  VORANTEL_REQUIRE_DEVICE();
  const auto bytes = tiny_png(64, 48, 9);
  tiny_cache cache;
  cache.list(0, bytes);
  std::vector<std::shared_ptr<TextureHolder>> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of the pre-sized vector, and i is captured by value.
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = cache.get_image(Queue::get(), 0); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(got[0]);
  for (const auto& texture : got) EXPECT_EQ(texture, got[0]);
}

// Each legend class lists ids 0 to 2, named for 1k, 4k and 8k, all pointing at one byte array; the
// two classes use different arrays.
TEST(FalseColorLegends, ThreeEntriesPerClassShareOnePicture) {
  struct Expected {
    const std::vector<overlay::image_entry>* images;
    const char* names[3];
  };
  const Expected classes[] = {
      {&overlay::false_color_gradient_image::instance().get_images(),
       {"falsecolor_gradient_1k", "falsecolor_gradient_4k", "falsecolor_gradient_8k"}},
      {&overlay::false_color_scale_image::instance().get_images(),
       {"falsecolor_scale_1k", "falsecolor_scale_4k", "falsecolor_scale_8k"}},
  };
  for (const auto& c : classes) {
    ASSERT_EQ(c.images->size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const auto& entry = (*c.images)[static_cast<std::size_t>(i)];
      EXPECT_EQ(entry.id, i);
      EXPECT_EQ(entry.name, c.names[i]);
      EXPECT_EQ(entry.data, c.images->front().data);
      EXPECT_EQ(entry.length, c.images->front().length);
    }
  }
  EXPECT_NE(classes[0].images->front().data, classes[1].images->front().data);
}

// Loads each picture straight through TextureInput, bypassing the cache; a false Error means the
// load succeeded.
TEST(FalseColorLegends, EachPictureDecodesToA4kTexture) {
  VORANTEL_REQUIRE_DEVICE();
  for (const auto* images : {&overlay::false_color_gradient_image::instance().get_images(),
                             &overlay::false_color_scale_image::instance().get_images()}) {
    TextureInput input(Queue::get());
    const Error error = input.load_from_image(images->front().data, images->front().length);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(input.get_texture()->get_width(), 3840u);
    EXPECT_EQ(input.get_texture()->get_height(), 2160u);
  }
}

TEST(FalseColorLegends, TheGradientTextureRampsFromWhiteToBlack) {
  VORANTEL_REQUIRE_DEVICE();
  auto& gradients = overlay::false_color_gradient_image::instance();
  // The second call must return the cached holder, while size classes 3 and −1 have no entry.
  const auto texture = gradients.get_image(Queue::get(), 1);
  ASSERT_TRUE(texture);
  EXPECT_EQ(gradients.get_image(Queue::get(), 1), texture);
  EXPECT_FALSE(gradients.get_image(Queue::get(), 3));
  EXPECT_FALSE(gradients.get_image(Queue::get(), -1));
  const Image image = download(texture);
  ASSERT_EQ(image.width, 3840);
  ASSERT_EQ(image.height, 2160);
  // Texture row 0 is the picture's top row; 8-bit samples arrive as v / 256.
  for (auto [y, v] : {std::pair{151, 255.0f}, std::pair{1100, 127.0f}, std::pair{2008, 0.0f}}) {
    const Rgba t = image.at(190, y);
    EXPECT_FLOAT_EQ(t.r, v / 256.0f) << "row " << y;
    EXPECT_FLOAT_EQ(t.g, v / 256.0f) << "row " << y;
    EXPECT_FLOAT_EQ(t.b, v / 256.0f) << "row " << y;
    EXPECT_FLOAT_EQ(t.a, 255.0f / 256.0f) << "row " << y;
  }
  // One texel outside each edge of the bar, alpha must be exactly 0.
  for (auto [x, y] : {std::pair{162, 1000}, std::pair{223, 1000}, std::pair{190, 150}, std::pair{190, 2009}})
    EXPECT_EQ(image.at(x, y).a, 0.0f) << x << ", " << y;
}

}  // namespace
}  // namespace vorantel
