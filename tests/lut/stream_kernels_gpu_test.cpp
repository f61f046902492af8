// The stream-space kernels on PoCL against a CPU transfer function, LUT read and impact mix
// written out here.
#include "LutTestSupport.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Kernel.h"

#include <cmath>

namespace vorantel {
namespace {

using lut_test::Volume;

// Every launch and upload in this file goes through the one shared test queue.
const void* queue() { return kernels_test::Queue::get(); }

// CPU forms of the stages.
float gamma_forward(float x, const VRTL_GammaParameters& p) {
  // Below lin_side_break the toe is linear; above it a scaled power curve minus an offset.
  // Negative inputs are raised as 0 so pow never sees a negative base.
  if (x < p.lin_side_break) return x * p.lin_side_coeff;
  return p.lin_side_slope * std::pow(std::max(x, 0.0f), p.base) - p.lin_side_offset;
}
float gamma_inverse(float x, const VRTL_GammaParameters& p) {
  // The inverse checks its break on the gamma side and undoes the offset and slope before taking
  // the 1/base root.
  if (x < p.gamma_side_break) return x / p.lin_side_coeff;
  return std::pow(std::max((x + p.lin_side_offset) / p.lin_side_slope, 0.0f), 1.0f / p.base);
}
float log_forward(float x, const VRTL_LogParameters& p) {
  if (x < p.log_side_break) return (x - p.linear_offset) / p.linear_slope;
  const float y = std::exp2((x - p.log_side_offset) * p.log2_base / p.log_side_slope);
  return (y - p.lin_side_offset) / p.lin_side_slope;
}
float log_inverse(float x, const VRTL_LogParameters& p) {
  if (x < p.lin_side_break) return p.linear_slope * x + p.linear_offset;
  // The floor is the smallest normal float, so log2 of a zero or negative argument stays finite
  // instead of giving -inf or NaN.
  const float z = std::max(1.17549435e-38f, x * p.lin_side_slope + p.lin_side_offset);
  return std::log2(z) * p.log_side_slope / p.log2_base + p.log_side_offset;
}

// The same gamma G record the plug-in gives its gamma entries: base 10/9, no toe, unit slope.
const VRTL_GammaParameters gamma_g = {true, 10.0f / 9.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
// A steeper gamma with a linear toe, offset and slope, so every field takes part.
const VRTL_GammaParameters gamma_toe = {true, 2.4f, 0.01f, 4.5f, 0.099f, 1.099f, 0.045f};
const VRTL_LogParameters log_cineon_like = {true, 10.0f, 0.3f, 0.6f, 1.0f, 0.01f, 0.005f, 0.125f, 5.0f, 0.1f,
                                            3.321928f};
// Breaks below zero send negative inputs to the power segment, whose base is then taken as 0.
const VRTL_GammaParameters gamma_negative_base = {true, 2.2f, -1.0f, 1.0f, 0.05f, 1.0f, -1.0f};
const VRTL_GammaParameters gamma_off = {};
const VRTL_LogParameters log_off = {};

// One launch: the function records, the direction, whether the LUT and the transfer-function
// stages run, and the impact used to mix the result with the clamped input.
struct Case {
  const char* name;
  VRTL_GammaParameters gamma;
  VRTL_LogParameters log;
  int direction;
  bool lut;
  bool function;
  float impact;
};

const Case cases[] = {
    {"gamma_forward", gamma_g, log_off, VRTL_Forward, false, true, 1.0f},
    {"gamma_inverse", gamma_g, log_off, VRTL_Inverse, false, true, 1.0f},
    {"gamma_toe_both_ways", gamma_toe, log_off, VRTL_Inverse, false, true, 1.0f},
    {"gamma_toe_forward", gamma_toe, log_off, VRTL_Forward, false, true, 1.0f},
    {"log_forward", gamma_off, log_cineon_like, VRTL_Forward, false, true, 1.0f},
    {"log_inverse", gamma_off, log_cineon_like, VRTL_Inverse, false, true, 1.0f},
    {"log_then_gamma_forward", gamma_g, log_cineon_like, VRTL_Forward, false, true, 1.0f},
    {"none_runs_the_inverse_stages", gamma_toe, log_cineon_like, VRTL_None, false, true, 1.0f},
    {"negative_base_forward", gamma_negative_base, log_off, VRTL_Forward, false, true, 1.0f},
    {"negative_base_inverse", gamma_negative_base, log_off, VRTL_Inverse, false, true, 1.0f},
    {"disabled_records_change_nothing", gamma_off, log_off, VRTL_Forward, false, true, 1.0f},
    {"function_flag_off", gamma_toe, log_cineon_like, VRTL_Forward, false, false, 1.0f},
    {"impact_zero_clamps", gamma_toe, log_off, VRTL_Forward, false, true, 0.0f},
    {"impact_half", gamma_toe, log_off, VRTL_Inverse, false, true, 0.5f},
    {"lut_forward_rescales", gamma_off, log_off, VRTL_Forward, true, false, 1.0f},
    {"lut_inverse_reads_directly", gamma_off, log_off, VRTL_Inverse, true, false, 1.0f},
    {"lut_none_reads_directly", gamma_g, log_off, VRTL_None, true, true, 0.5f},
};

// Inputs over negatives, zeros, the unit range and large values; alpha varies too.
Volume source_frame() {
  // Thirteen values per axis, so the frame is 13 by 13. Red follows the column and green the row,
  // while blue and alpha use mixed indices so each channel meets every value somewhere.
  const float values[] = {-2.0f, -0.5f, -1e-3f, 0.0f, 1e-4f, 0.004f, 0.18f, 0.5f, 0.9f, 1.0f, 1.2f, 10.0f, 1000.0f};
  const int n = static_cast<int>(std::size(values));
  Volume v(n, n, 1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float* t = v.at(x, y, 0);
      t[0] = values[x], t[1] = values[y], t[2] = values[(x + y) % n], t[3] = values[(2 * x + y) % n];
    }
  return v;
}

// The CPU model of kernel_stream_transform_ext. Forward runs log then gamma; every other
// direction, VRTL_None included, runs the inverse gamma then the inverse log.
std::array<float, 4> reference(const Case& c, const float* in, const Volume& lut) {
  std::array<float, 4> v = {in[0], in[1], in[2], in[3]};
  if (c.function) {
    for (float& x : v) {
      if (c.direction == VRTL_Forward) {
        if (c.log.enabled) x = log_forward(x, c.log);
        if (c.gamma.enabled) x = gamma_forward(x, c.gamma);
      } else {
        if (c.gamma.enabled) x = gamma_inverse(x, c.gamma);
        if (c.log.enabled) x = log_inverse(x, c.log);
      }
    }
  }
  if (c.lut) {
    if (c.direction == VRTL_Forward)
      for (float& x : v) x = (x + 0.01f) / 1.019f;
    // The LUT takes only the three colour channels, each clamped to [0, 1], and is read with
    // trilinear filtering.
    v = lut_test::linear(lut, std::clamp(v[0], 0.0f, 1.0f), std::clamp(v[1], 0.0f, 1.0f), std::clamp(v[2], 0.0f, 1.0f));
  }
  for (int k = 0; k < 4; ++k) {
    const float clamped = std::clamp(in[k], 0.0f, 1.0f);
    // The mix starts from the input clamped to [0, 1]. For example, input 1.2 with result 0.8 and
    // impact 0.5 gives 1.0 + (0.8 - 1.0) * 0.5 = 0.9. Impact 0 gives back the clamped input.
    v[k] = clamped + (v[k] - clamped) * c.impact;
  }
  // Alpha is restored afterwards, so it never passes through the mix.
  v[3] = in[3];
  return v;
}

float4x4 identity4() {
  float4x4 m;
  m.eye();
  return m;
}

// One launch of kernel_stream_transform_ext with the case's arguments.
Volume run_ext(const Case& c, const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& lut) {
  // The destination has the same size as the source, so pixel (x, y) of the output lines up with
  // pixel (x, y) of the input.
  auto destination = kernels_test::blank(static_cast<int>(source->get_width()), static_cast<int>(source->get_height()));
  Kernel kernel(queue(), "kernel_stream_transform_ext", source, destination, true, "");
  kernel.setup_handler = [&](CommandEncoder& encoder) {
    // The encoder fills argument slots 2 to 10 in the kernel's order. Both matrices are identity,
    // so only the transfer function, the LUT and the impact have any effect.
    encoder.set(lut, 2);
    encoder.set(&c.gamma, sizeof(c.gamma), 3);
    encoder.set(&c.log, sizeof(c.log), 4);
    encoder.set(identity4(), 5);
    encoder.set(identity4(), 6);
    encoder.set(&c.direction, sizeof(int), 7);
    encoder.set(c.lut, 8);
    encoder.set(c.function, 9);
    encoder.set(c.impact, 10);
    return CommandEncoder::Size{};
  };
  kernel.process();
  return lut_test::download(destination);
}

std::shared_ptr<TextureHolder> upload_volume(const Volume& v) {
  TextureDesc desc;
  desc.width = v.w, desc.height = v.h, desc.depth = v.d, desc.channels = 4;
  desc.pixel_format = TextureDesc::rgba32float;
  // The texture type is chosen from the volume's dimensions, so the 13 by 13 by 1 frame and the 4
  // by 4 by 4 LUT each get a fitting type from the same helper.
  desc.type = TextureDesc::type_from_size(v.w, v.h, v.d);
  return TextureHolder::Make(queue(), desc, v.texels.data());
}

TEST(StreamKernels, TransferFunctionLutAndImpactMatchCpu) {
  VORANTEL_REQUIRE_DEVICE();
  const Volume frame = source_frame();
  // A random 4 by 4 by 4 cube with a fixed seed, so any failure can be reproduced.
  const Volume lut = lut_test::random_volume(4, 4, 4, 11);
  const auto source = upload_volume(frame);
  const auto lut_texture = upload_volume(lut);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Volume out = run_ext(c, source, lut_texture);
    for (int y = 0; y < frame.h; ++y)
      for (int x = 0; x < frame.w; ++x) {
        const auto want = reference(c, frame.at(x, y, 0), lut);
        const float* got = out.at(x, y, 0);
        for (int k = 0; k < 4; ++k) {
          // A NaN never passes, even where the reference also gives one.
          ASSERT_FALSE(std::isnan(got[k])) << x << "," << y << " channel " << k;
          if (std::isinf(want[k])) {  // exp2 overflows for 1000 through the log stage
            ASSERT_EQ(got[k], want[k]) << x << "," << y << " channel " << k;
            continue;
          }
          // The tolerance grows with the magnitude of the expected value. For example, want 10
          // allows 1e-4 + 0.01 = 0.0101.
          ASSERT_NEAR(got[k], want[k], 1e-4f + 1e-3f * std::fabs(want[k])) << x << "," << y << " channel " << k;
        }
        ASSERT_EQ(got[3], frame.at(x, y, 0)[3]);  // alpha is the input's, bit for bit
      }
  }
}

// The whole-record kernel through the encoder's stream-space overload gives what the separate
// arguments give.
TEST(StreamKernels, RecordKernelEqualsExtended) {
  VORANTEL_REQUIRE_DEVICE();
  const Volume frame = source_frame();
  const auto source = upload_volume(frame);
  const auto lut_texture = upload_volume(lut_test::random_volume(4, 4, 4, 12));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same parameters packed into one StreamSpace record with identity matrices; slot 3 takes
    // the whole record in place of the separate arguments 3 to 6.
    StreamSpace space;
    space.transform_func.cs_forward_matrix.eye();
    space.transform_func.cs_inverse_matrix.eye();
    space.transform_func.cs_params.gamma = c.gamma;
    space.transform_func.cs_params.log = c.log;
    auto destination = kernels_test::blank(frame.w, frame.h);
    Kernel kernel(queue(), "kernel_stream_transform", source, destination, true, "");
    kernel.setup_handler = [&](CommandEncoder& encoder) {
      encoder.set(lut_texture, 2);
      encoder.set(space, 3);
      encoder.set(&c.direction, sizeof(int), 4);
      encoder.set(c.lut, 5);
      encoder.set(c.function, 6);
      encoder.set(c.impact, 7);
      return CommandEncoder::Size{};
    };
    kernel.process();
    // The two kernels' outputs must match bit for bit, not merely within a tolerance.
    EXPECT_EQ(lut_test::download(destination).texels, run_ext(c, source, lut_texture).texels);
  }
}

TEST(StreamKernels, GammaKernel) {
  VORANTEL_REQUIRE_DEVICE();
  const Volume frame = source_frame();
  const auto source = upload_volume(frame);
  // kernel_gamma takes only the gamma record, a direction and an impact.
  for (int direction : {VRTL_Forward, VRTL_Inverse, VRTL_None}) {
    SCOPED_TRACE(direction);
    auto destination = kernels_test::blank(frame.w, frame.h);
    Kernel kernel(queue(), "kernel_gamma", source, destination, true, "");
    const float impact = 0.75f;
    kernel.setup_handler = [&](CommandEncoder& encoder) {
      encoder.set(&gamma_toe, sizeof(gamma_toe), 2);
      encoder.set(&direction, sizeof(int), 3);
      encoder.set(impact, 4);
      return CommandEncoder::Size{};
    };
    kernel.process();
    const Volume out = lut_test::download(destination);
    for (std::size_t i = 0; i < out.texels.size(); ++i) {
      const float in = frame.texels[i];
      float want = in;
      // Every fourth float is alpha and must come through unchanged. The mix here starts from the
      // unclamped input, so VRTL_None gives back the input exactly.
      if (i % 4 != 3) {
        const float result = direction == VRTL_Forward   ? gamma_forward(in, gamma_toe)
                             : direction == VRTL_Inverse ? gamma_inverse(in, gamma_toe)
                                                         : in;
        want = in + (result - in) * impact;
      }
      ASSERT_NEAR(out.texels[i], want, 1e-4f + 1e-3f * std::fabs(want)) << i;
    }
  }
}

}  // namespace
}  // namespace vorantel
