// OverlayKernel: the fit of a picture into a frame, the size classes, and "kernel_overlay_image" on
// the OpenCL device against a CPU reference written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "vorantel/gpu/OverlayKernel.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/kernels/types.h"

namespace vorantel {
namespace {

using namespace kernels_test;

TEST(OverlayPlacement, FitsByOneScaleAndCentresOnTheSpareAxis) {
  struct Case {
    std::size_t dw, dh, ow, oh;
    std::size_t width, height;
    float x, y;
  };
  const Case cases[] = {
      {1920, 1080, 3840, 2160, 1920, 1080, 0.0f, 0.0f},    // same aspect, halved
      {3840, 2160, 3840, 2160, 3840, 2160, 0.0f, 0.0f},    // same size
      {1080, 1080, 3840, 2160, 1080, 607, 0.0f, 236.5f},   // square frame: letterboxed
      {1080, 1920, 3840, 2160, 1080, 607, 0.0f, 656.5f},   // portrait frame
      {2160, 2160, 9, 16, 1215, 2160, 472.5f, 0.0f},       // tall picture: pillarboxed
      {1, 100, 3840, 2160, 1, 1, 0.0f, 49.5f},             // slivers still get one texel
      {100, 1, 3840, 2160, 1, 1, 49.5f, 0.0f},
      {1, 1, 3840, 2160, 1, 1, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto p = OverlayKernel::place(c.dw, c.dh, c.ow, c.oh);
    const std::string what = std::to_string(c.ow) + "x" + std::to_string(c.oh) + " over " + std::to_string(c.dw) +
                             "x" + std::to_string(c.dh);
    EXPECT_EQ(p.width, c.width) << what;
    EXPECT_EQ(p.height, c.height) << what;
    EXPECT_EQ(p.offset.x, c.x) << what;
    EXPECT_EQ(p.offset.y, c.y) << what;
  }
}

// The legend's 3840 x 2160 over frames whose limiting side float quotients miss by a texel: the
// limiting side is the frame's, the other floor(o x s), and the picture centred on the spare axis.
TEST(OverlayPlacement, TheLimitingSideEqualsTheFramesAndThePictureIsCentred) {
  struct Frame {
    std::size_t width, height;
  };
  std::vector<Frame> frames = {{1000, 750}, {1920, 1080}, {1080, 1920}, {4096, 2160}, {333, 333}};
  for (std::size_t w = 100; w <= 8192; ++w) frames.push_back({w, 2 * w});
  constexpr std::size_t ow = 3840, oh = 2160;
  for (const auto& f : frames) {
    const auto p = OverlayKernel::place(f.width, f.height, ow, oh);
    const std::string what = std::to_string(f.width) + "x" + std::to_string(f.height);
    if (f.width * oh <= f.height * ow) {  // the width limits
      ASSERT_EQ(p.width, f.width) << what;
      ASSERT_EQ(p.height, oh * f.width / ow) << what;
      ASSERT_EQ(p.offset.x, 0.0f) << what;
      ASSERT_EQ(p.offset.y, (static_cast<float>(f.height) - static_cast<float>(p.height)) / 2.0f) << what;
    } else {
      ASSERT_EQ(p.height, f.height) << what;
      ASSERT_EQ(p.width, ow * f.height / oh) << what;
      ASSERT_EQ(p.offset.x, (static_cast<float>(f.width) - static_cast<float>(p.width)) / 2.0f) << what;
      ASSERT_EQ(p.offset.y, 0.0f) << what;
    }
  }
}

TEST(OverlayPlacement, ResolutionIndexByFrameWidth) {
  VORANTEL_REQUIRE_DEVICE();
  EXPECT_EQ(overlay::resolution_index(nullptr), 0);
  for (auto [width, index] : {std::pair{1, 0}, std::pair{1024, 0}, std::pair{1025, 1}, std::pair{4096, 1},
                              std::pair{4097, 2}, std::pair{7680, 2}})
    EXPECT_EQ(overlay::resolution_index(TextureHolder::Make(Queue::get(), desc_2d(width, 2))), index) << width;
}

// The kernel on the host: picture texel (x - trunc(offset)) mirrored as asked, laid on the source by
// its alpha, then the normal blend with the opacity (which clamps the source where it applies).
Image overlay_reference(const Image& source, const Image& placed, float opacity, bool h_flip, bool v_flip, float ox,
                        float oy) {
  Image out(source.width, source.height);
  const float k = std::clamp(opacity, 0.0f, 1.0f);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const Rgba base = source.at(x, y);
      int cx = x - static_cast<int>(ox), cy = y - static_cast<int>(oy);
      Rgba over{};
      if (cx >= 0 && cx < placed.width && cy >= 0 && cy < placed.height) {
        if (h_flip) cx = placed.width - cx;
        if (v_flip) cy = placed.height - cy;
        over = placed.read(cx, cy);
      }
      const Rgba r = mix(base, over, over.a);
      // blend_normal(base, (r.rgb, opacity)) then weighted by the clamped opacity.
      const float a = opacity + base.a * (1.0f - opacity);
      const float d = a > 0.0f ? a : a + 1.0f;
      Rgba n;
      for (int c = 0; c < 3; ++c)
        n[c] = std::clamp((r[c] * opacity + base[c] * base.a * (1.0f - opacity)) / d, 0.0f, 1.0f);
      n.a = std::clamp(a, 0.0f, 1.0f);
      Rgba& o = out.at(x, y);
      for (int c = 0; c < 3; ++c) o[c] = base[c] + (n[c] - base[c]) * k;
      o.a = n.a;
    }
  return out;
}

TEST(OverlayKernel, MatchesTheReferenceOverOffsetsFlipsAndOpacities) {
  VORANTEL_REQUIRE_DEVICE();
  struct Shape {
    int dw, dh, ow, oh;
  };
  // Letterboxed (y offset 1.5, truncated to 1), pillarboxed (x offset 12.5) and filling.
  for (const auto& s : {Shape{37, 23, 16, 9}, Shape{37, 23, 9, 16}, Shape{23, 37, 16, 9}, Shape{31, 17, 31, 17}}) {
    const Image source = random_image(s.dw, s.dh, 11, -0.5f, 1.5f);
    Image picture = random_image(s.ow, s.oh, 12, -0.25f, 1.25f);
    for (int x = 0; x < s.ow; ++x) picture.at(x, 0).a = 0.0f;  // a transparent row
    const auto source_texture = upload(source), picture_texture = upload(picture);
    for (float opacity : {0.0f, 0.5f, 1.0f})
      for (int flips = 0; flips < 4; ++flips) {
        const OverlayKernel::Options options{opacity, (flips & 1) != 0, (flips & 2) != 0};
        const auto destination = blank(s.dw, s.dh);
        OverlayKernel kernel(Queue::get(), source_texture, destination, picture_texture, options, VRTL_Bilinear);
        kernel.process();
        const auto p = OverlayKernel::place(s.dw, s.dh, s.ow, s.oh);
        const Image placed = download(kernel.get_placed());
        expect_near(placed, resample(picture, static_cast<int>(p.width), static_cast<int>(p.height)), 1e-5f, 1e-5f,
                    "placed");
        const std::string what = std::to_string(s.dw) + "x" + std::to_string(s.dh) + " opacity " +
                                 std::to_string(opacity) + " flips " + std::to_string(flips);
        expect_near(download(destination),
                    overlay_reference(source, placed, opacity, options.is_h_flipped, options.is_v_flipped, p.offset.x,
                                      p.offset.y),
                    1e-5f, 1e-5f, what);
      }
  }
}

TEST(OverlayKernel, AMirroredPictureShowsItsLastColumnTwiceAndNeverItsFirst) {
  VORANTEL_REQUIRE_DEVICE();
  // An opaque picture whose columns read 0, 0.1, 0.2, ... over a 3-texel-wide margin on each side.
  Image picture(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) picture.at(x, y) = {0.1f * x, 0.5f, 0.5f, 1.0f};
  const auto destination = blank(14, 4);
  const OverlayKernel::Options mirrored{1.0f, true, false};
  OverlayKernel kernel(Queue::get(), upload(Image(14, 4, {0.25f, 0.25f, 0.25f, 1.0f})), destination, upload(picture),
                       mirrored, VRTL_Bilinear);
  EXPECT_EQ(kernel.get_offset().x, 3.0f);
  kernel.process();
  const Image got = download(destination);
  const float want[14] = {0.25f, 0.25f, 0.25f, 0.7f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.25f, 0.25f, 0.25f};
  for (int x = 0; x < 14; ++x) EXPECT_NEAR(got.at(x, 2).r, want[x], 1e-6f) << "column " << x;
}

TEST(OverlayKernel, NewOverlaysAndDestinationsArePlacedAgain) {
  VORANTEL_REQUIRE_DEVICE();
  const auto picture = upload(random_image(16, 9, 13));
  OverlayKernel kernel(Queue::get(), upload(Image(32, 32)), nullptr, picture, {}, VRTL_Bicubic);
  EXPECT_FALSE(kernel.get_placed());  // no destination yet
  kernel.set_destination(blank(32, 32));
  ASSERT_TRUE(kernel.get_placed());
  EXPECT_EQ(kernel.get_placed()->get_height(), 18u);
  EXPECT_EQ(kernel.get_offset().y, 7.0f);
  kernel.set_overlay(upload(random_image(9, 16, 14)));
  EXPECT_EQ(kernel.get_placed()->get_width(), 18u);
  EXPECT_EQ(kernel.get_offset().x, 7.0f);
  kernel.set_overlay(nullptr);
  EXPECT_FALSE(kernel.get_placed());
  EXPECT_THROW(kernel.process(), std::runtime_error);  // nothing to draw: refused before queueing
}

// A shared placement that one queue lets go of while a kernel on another queue has yet to read
// it: queue B is held back by a user event, so its overlay pass runs after everything queue A does
// meanwhile. A picture handed out again on A and overwritten there would show in B's frame.
TEST(OverlayKernel, ASharedPlacementIsNotReusedWhileAnotherQueueStillReadsIt) {
  VORANTEL_REQUIRE_DEVICE();
  const void* a = Queue::get();
  const ExtraQueue b(true);
  const auto b_queue = static_cast<cl_command_queue>(const_cast<void*>(b.get()));
  cl_context context = nullptr;
  ASSERT_EQ(clGetCommandQueueInfo(b_queue, CL_QUEUE_CONTEXT, sizeof(context), &context, nullptr), CL_SUCCESS);
  const Image source = random_image(32, 18, 21);
  const auto source_texture = upload(source), picture = upload(random_image(16, 9, 22));
  const OverlayKernel::Options shared{1.0f, false, false, true};

  OverlayKernel on_a(a, source_texture, blank(32, 18), picture, shared, VRTL_Bilinear);
  auto placed = on_a.get_placed();
  ASSERT_TRUE(placed);
  const Image placed_texels = download(placed);
  const void* placed_memory = placed->get_memory();
  const TextureDesc placed_desc = placed->get_desc();

  cl_int status = CL_SUCCESS;
  cl_event gate = clCreateUserEvent(context, &status);
  ASSERT_EQ(status, CL_SUCCESS);
  ASSERT_EQ(clEnqueueBarrierWithWaitList(b_queue, 1, &gate, nullptr), CL_SUCCESS);
  const auto destination = blank(32, 18);
  {
    OverlayKernel on_b(b.get(), source_texture, destination, picture, shared, VRTL_Bilinear);
    EXPECT_EQ(on_b.get_placed(), placed);
    on_b.process();
  }
  // Queue A draws the legend at another size: the shared entry and A's kernel drop the picture.
  on_a.set_destination(blank(64, 36));
  placed.reset();
  // Made and overwritten on A while B has not read the picture yet.
  const auto next = TextureHolder::Make(a, placed_desc);
  EXPECT_NE(next->get_memory(), placed_memory);
  PassKernel(a, upload(Image(32, 18, {0.5f, 0.5f, 0.5f, 1.0f})), next, true).process();

  ASSERT_EQ(clSetUserEventStatus(gate, CL_COMPLETE), CL_SUCCESS);
  ASSERT_EQ(clFinish(b_queue), CL_SUCCESS);
  clReleaseEvent(gate);
  expect_near(download(destination), overlay_reference(source, placed_texels, 1.0f, false, false, 0.0f, 0.0f), 1e-5f,
              1e-5f, "frame of queue B");
}

}  // namespace
}  // namespace vorantel
