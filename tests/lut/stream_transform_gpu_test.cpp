// StreamTransform and its LUT cache on PoCL.
#include "LutTestSupport.h"
#include "vorantel/HashedStringRegistry.h"
#include "vorantel/gpu/StreamLuts.h"
#include "vorantel/gpu/StreamTransform.h"
#include "vorantel/gpu/StreamTransformLutCache.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace vorantel {
namespace {

using lut_test::Volume;

const void* queue() { return kernels_test::Queue::get(); }

Volume frame(int w, int h, unsigned seed) {
  Volume v(w, h, 1);
  // Values drawn from -0.2 to 1.2, so every frame has some inputs below 0 and above 1.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.2f, 1.2f);
  for (float& f : v.texels) f = dist(rng);
  return v;
}

std::shared_ptr<TextureHolder> upload(const Volume& v) {
  TextureDesc desc;
  desc.width = v.w, desc.height = v.h, desc.depth = 1, desc.channels = 4;
  desc.pixel_format = TextureDesc::rgba32float;
  desc.type = TextureDesc::texture_2d;
  return TextureHolder::Make(queue(), desc, v.texels.data());
}

Volume run(const StreamSpace& space, int direction, float impact, const Volume& in) {
  const auto source = upload(in);
  const auto destination = kernels_test::blank(in.w, in.h);
  // Builds the transform for one space, direction and impact on the shared queue and runs it once.
  StreamTransform transform(queue(), source, destination, space, direction, impact, true);
  transform.process();
  return lut_test::download(destination);
}

// What the kernel must give: the gamma G stage when on, the LUT when it applies, the impact mix.
Volume expected(const Volume& in, bool gamma, int direction, const Volume* lut, float impact) {
  Volume out = in;
  for (std::size_t i = 0; i < in.texels.size(); i += 4) {
    std::array<float, 4> c = {in.texels[i], in.texels[i + 1], in.texels[i + 2], in.texels[i + 3]};
    if (gamma)
      for (float& x : c)
        if (x >= 0.0f) x = std::pow(x, direction == VRTL_Forward ? 10.0f / 9.0f : 0.9f);
    if (lut) {
      if (direction == VRTL_Forward)
        for (float& x : c) x = (x + 0.01f) / 1.019f;
      c = lut_test::linear(*lut, std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f),
                           std::clamp(c[2], 0.0f, 1.0f));
    }
    // Only the three colour channels are mixed; out starts as a copy of in, so alpha stays as it
    // was.
    for (int k = 0; k < 3; ++k) {
      const float clamped = std::clamp(in.texels[i + k], 0.0f, 1.0f);
      out.texels[i + k] = clamped + (c[k] - clamped) * impact;
    }
  }
  return out;
}

Volume table_volume(stream_luts::Table table) {
  Volume v(65, 65, 65);
  // Copies the embedded table's 65^3 texels so the CPU reference reads exactly what the GPU reads.
  std::memcpy(v.texels.data(), stream_luts::descriptor(table).data, v.texels.size() * sizeof(float));
  return v;
}

StreamSpace lut_space(const char* id, bool with_inverse) {
  StreamSpace space{};
  space.id = id;
  // The transfer function is flagged as identity, so these spaces change pixels only through their
  // LUTs.
  space.transform_func.is_identity = true;
  space.transform_lut.forward = stream_luts::descriptor(stream_luts::Table::aces_cct_forward);
  if (with_inverse) space.transform_lut.inverse = stream_luts::descriptor(stream_luts::Table::aces_cct_inverse);
  return space;
}

TEST(StreamTransform, EdgeCases) {
  VORANTEL_REQUIRE_DEVICE();
  const Volume aces_forward = table_volume(stream_luts::Table::aces_cct_forward);
  const Volume aces_inverse = table_volume(stream_luts::Table::aces_cct_inverse);

  StreamSpace gamma_space{};
  gamma_space.id = "test_gamma";
  gamma_space.transform_func.cs_params.gamma = {true, 10.0f / 9.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  StreamSpace gamma_flagged_identity = gamma_space;
  gamma_flagged_identity.id = "test_gamma_identity";
  gamma_flagged_identity.transform_func.is_identity = true;
  StreamSpace identity_lut_flag = lut_space("test_lut_identity_flag", true);
  identity_lut_flag.transform_lut.is_identity = true;
  StreamSpace no_data = lut_space("test_no_data", true);
  no_data.transform_lut.inverse.data = nullptr;

  struct Case {
    const char* name;
    StreamSpace space;
    int direction;
    float impact;
    bool gamma;
    const Volume* lut;
  } cases[] = {
      {"identity_space_forward", StreamSpace::identity(), VRTL_Forward, 1.0f, false, nullptr},
      {"identity_space_inverse", StreamSpace::identity(), VRTL_Inverse, 1.0f, false, nullptr},
      {"no_luts_gamma_inverse", gamma_space, VRTL_Inverse, 1.0f, true, nullptr},
      {"no_luts_gamma_forward_half", gamma_space, VRTL_Forward, 0.5f, true, nullptr},
      {"function_flagged_identity", gamma_flagged_identity, VRTL_Forward, 1.0f, false, nullptr},
      {"forward_lut", lut_space("test_aces", true), VRTL_Forward, 1.0f, false, &aces_forward},
      {"inverse_lut", lut_space("test_aces", true), VRTL_Inverse, 1.0f, false, &aces_inverse},
      {"only_forward_lut_inverse_direction", lut_space("test_aces_forward_only", false), VRTL_Inverse, 1.0f, false,
       nullptr},
      {"direction_none_skips_the_lut", lut_space("test_aces", true), VRTL_None, 1.0f, false, nullptr},
      {"lut_flagged_identity", identity_lut_flag, VRTL_Inverse, 1.0f, false, nullptr},
      {"descriptor_without_data", no_data, VRTL_Inverse, 1.0f, false, nullptr},
      {"impact_zero", lut_space("test_aces", true), VRTL_Inverse, 0.0f, false, nullptr},
  };
  const Volume in = frame(19, 7, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Volume got = run(c.space, c.direction, c.impact, in);
    const Volume want = expected(in, c.gamma, c.direction, c.lut, c.impact);
    for (std::size_t i = 0; i < want.texels.size(); ++i)
      ASSERT_NEAR(got.texels[i], want.texels[i], 1e-4f + 1e-4f * std::fabs(want.texels[i])) << i;
  }
  // The identity space leaves a frame inside [0, 1] exactly as it was.
  const Volume unit = lut_test::random_volume(11, 5, 1, 9);
  EXPECT_EQ(run(StreamSpace::identity(), VRTL_Inverse, 1.0f, unit).texels, unit.texels);
}

TEST(StreamTransform, SetupWithoutATableThrowsAndStoresNothing) {
  VORANTEL_REQUIRE_DEVICE();
  StreamSpace space = lut_space("test_unloadable", true);
  // 2^22 cubed is 2^66 texels, more than a 64-bit count can hold.
  space.transform_lut.inverse.size = 1u << 22;  // its texel count overflows: the load is refused
  auto& cache = StreamTransformLutCache::instance();
  const std::size_t before = cache.size();
  const Volume in = frame(4, 4, 1);
  EXPECT_THROW(run(space, VRTL_Inverse, 1.0f, in), std::runtime_error);
  // After the failed load neither get nor size shows an entry, so a refused table leaves nothing
  // behind in the cache.
  EXPECT_EQ(cache.get(queue(), space, VRTL_Inverse), nullptr);
  EXPECT_EQ(cache.size(), before);
}

TEST(StreamTransformLutCache, SharingRules) {
  VORANTEL_REQUIRE_DEVICE();
  auto& cache = StreamTransformLutCache::instance();
  const StreamSpace space = lut_space("test_sharing", true);
  const auto first = cache.get(queue(), space, VRTL_Forward);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_lut_size(), 65u);
  // A second get with the same space and direction returns the same shared texture; the other
  // direction gets a texture of its own.
  EXPECT_EQ(cache.get(queue(), space, VRTL_Forward), first);
  EXPECT_NE(cache.get(queue(), space, VRTL_Inverse), first);

  // Matrices, LUT data and the name are not part of the key.
  StreamSpace other = space;
  other.transform_func.cs_forward_matrix.fill(3.0f);
  other.transform_lut.forward = stream_luts::descriptor(stream_luts::Table::cineon_forward);
  other.name = "another name";
  EXPECT_EQ(cache.get(queue(), other, VRTL_Forward), first);

  // Another queue in another context gets its own texture.
  const kernels_test::ExtraQueue second(false);  // a context of its own on the same device
  const auto elsewhere = cache.get(second.get(), space, VRTL_Forward);
  ASSERT_TRUE(elsewhere);
  EXPECT_NE(elsewhere, first);

  // Without a table of its own a space gets the 4-entry placeholder cube.
  StreamSpace bare{};
  bare.id = "test_bare";
  const auto placeholder = cache.get(queue(), bare, VRTL_Forward);
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->get_lut_size(), 4u);
  const Volume cube = lut_test::download(placeholder->get_texture());
  // The placeholder holds each texel's coordinates divided by 3 with alpha 1. For example, texel
  // (3, 1, 2) holds 1, 1/3, 2/3, 1.
  EXPECT_EQ(std::vector<float>(cube.at(3, 1, 2), cube.at(3, 1, 2) + 4), (std::vector<float>{1.0f, 1.0f / 3, 2.0f / 3, 1.0f}));
}

TEST(StreamTransformLutCache, ConcurrentFirstUsesShareOneTexture) {
  VORANTEL_REQUIRE_DEVICE();
  auto& cache = StreamTransformLutCache::instance();
  // A space the process-wide cache has not seen, in every repetition of the test.
  static int run = 0;
  const StreamSpace space = lut_space(("test_threads_" + std::to_string(run++)).c_str(), true);
  const std::size_t before = cache.size();
  std::vector<std::shared_ptr<CLutCubeInput>> results(8);
  std::vector<std::thread> threads;
  // Threads spin until go is set, so all eight reach the cache at about the same moment.
  std::atomic<bool> go{false};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      results[t] = cache.get(queue(), space, VRTL_Inverse);
    });
  go = true;
  for (auto& thread : threads) thread.join();
  // Exactly one entry is added and every thread gets the same pointer, so concurrent first
  // requests create one texture between them.
  EXPECT_EQ(cache.size(), before + 1);
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  ASSERT_TRUE(results[0]);
}

// The key written out: queue + F(id) + 100 H(direction) + 10^4 (H(type) + H(g) + H(l))
// + 10^6 H(expandable) + 10^8 H(log.enabled) + 10^9 H(gamma.enabled), mod 2^64.
TEST(StreamTransformLutCache, KeyFields) {
  // h takes the eight bytes of v from lowest to highest, XORing each one into the hash and then
  // multiplying by the constant.
  auto h = [](std::int64_t v) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
      hash ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
      hash *= 0x100000001b3ull;
    }
    return hash;
  };
  StreamSpace space{};
  space.id = "cineon_log";
  space.type = VRTL_Camera;
  space.expandable = true;
  space.transform_func.cs_params.gamma.enabled = true;
  // The expected key uses h(30) for type VRTL_Camera, h(1) for the direction and for the
  // expandable flag, h(0) for the log flag left off, and h(1) for the gamma flag turned on.
  space.transform_func.cs_params.gamma.base = 2.2f;  // 2.2f * 100 truncates to 220
  space.transform_func.cs_params.log.base = -0.5f;   // -50
  // The queue is taken only as an address, and that address is added into the key as an integer.
  const void* queue_address = reinterpret_cast<const void*>(0x1000);
  const std::uint64_t want = 0x1000 + fnv1a_hash("cineon_log") + 100 * h(1) + 10'000 * (h(30) + h(220) + h(-50)) +
                             1'000'000 * h(1) + 100'000'000 * h(0) + 1'000'000'000ull * h(1);
  EXPECT_EQ(StreamTransformLutCache::make_key(queue_address, space, 1), want);
  space.transform_func.cs_params.gamma.base = std::numeric_limits<float>::quiet_NaN();  // counts as 0
  // Only the absence of an exception is checked here; the key's value is not.
  EXPECT_NO_THROW(StreamTransformLutCache::make_key(queue_address, space, 1));
}

}  // namespace
}  // namespace vorantel
