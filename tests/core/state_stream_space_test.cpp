/*
 * Checks the StreamSpace record that describes a colour space for the kernels: its flag layout in
 * each GPU build, and what value-initialisation and State's input record leave in it. It also
 * checks that copying, assignment and equality cover every part, including the LUT data. raw_flag
 * reads a flag's stored bytes, so the same expectations hold whether a flag is a bool or a 32-bit
 * integer. sample_space starts from StreamSpace::identity() and changes one field in each part, so
 * the equality test can tell the parts apart.
 */
#include "vorantel/State.h"
#include "vorantel/StreamSpace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vorantel {
namespace {

#if defined(VORANTEL_OPENCL_BUILD)
// The OpenCL build stores flags as 32-bit integers, so each flag and each LUT enabled field takes
// four bytes; other builds use a one-byte bool.
static_assert(std::is_same_v<StreamSpace::flag_type, std::uint32_t>);
static_assert(sizeof(StreamSpace::LutDescriptor::enabled) == 4);
#else
static_assert(std::is_same_v<StreamSpace::flag_type, bool>);
static_assert(sizeof(StreamSpace::LutDescriptor::enabled) == 1);
#endif
static_assert(sizeof(VRTL_GammaParameters) == 28 && sizeof(VRTL_LogParameters) == 44);

template <class Flag>
std::uint32_t raw_flag(const Flag& flag) {
  // Copies only sizeof(Flag) bytes into a zeroed word, so the bytes beyond the flag's width stay
  // zero.
  std::uint32_t raw = 0;
  std::memcpy(&raw, &flag, sizeof(Flag));
  return raw;
}

void expect_identity_matrix(const float4x4_matrix& m) {
  for (arma::uword r = 0; r < 4; ++r) {
    for (arma::uword c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f) << r << "," << c;
  }
}

TEST(StreamSpace, ValueInitialisedRecordIsZeroExceptIdAndName) {
  // Value-initialisation zeroes flags, matrices, parameters and LUT descriptors. Yet type still
  // compares equal to VRTL_ColorSpace, and id and name still hold the Rec.709 defaults.
  const StreamSpace s{};
  EXPECT_EQ(s.type, VRTL_ColorSpace);
  EXPECT_EQ(raw_flag(s.expandable), 0u);
  EXPECT_EQ(raw_flag(s.transform_func.is_identity), 0u);
  EXPECT_EQ(raw_flag(s.transform_lut.is_identity), 0u);
  for (arma::uword i = 0; i < 16; ++i) {
    EXPECT_EQ(s.transform_func.cs_forward_matrix(i), 0.0f);
    EXPECT_EQ(s.transform_func.cs_inverse_matrix(i), 0.0f);
  }
  EXPECT_EQ(s.transform_func.cs_params, StreamSpace::Params{});
  EXPECT_EQ(s.transform_lut.forward, StreamSpace::LutDescriptor{});
  EXPECT_EQ(s.transform_lut.inverse.data, nullptr);
  EXPECT_EQ(s.id, "rec_709_g22");
  EXPECT_EQ(s.name, "Rec.709");
}

TEST(StreamSpace, InputRecordStartsWithTheIdentitySpace) {
  // A default State's input space is the identity: unit matrices, both identity flags set, and
  // both LUT descriptors enabled with size 4, no channels and allocated data, unlike the
  // value-initialised record above.
  const State state;
  const StreamSpace& s = state.input.space;
  EXPECT_EQ(s.type, VRTL_ColorSpace);
  // Raw stored values: 4-byte 0/1 in the OpenCL build, one byte in the CUDA build.
  EXPECT_EQ(raw_flag(s.expandable), 0u);
  EXPECT_EQ(raw_flag(s.transform_func.is_identity), 1u);
  EXPECT_EQ(raw_flag(s.transform_lut.is_identity), 1u);
  expect_identity_matrix(s.transform_func.cs_forward_matrix);
  expect_identity_matrix(s.transform_func.cs_inverse_matrix);
  EXPECT_EQ(raw_flag(s.transform_func.cs_params.gamma.enabled), 0u);
  EXPECT_EQ(raw_flag(s.transform_func.cs_params.log.enabled), 0u);
  EXPECT_EQ(s.transform_func.cs_params, StreamSpace::Params{});
  for (const auto* lut : {&s.transform_lut.forward, &s.transform_lut.inverse}) {
    EXPECT_EQ(raw_flag(lut->enabled), 1u);
    EXPECT_EQ(lut->size, 4u);
    EXPECT_EQ(lut->channels, 0u);
    EXPECT_NE(lut->data, nullptr);
  }
  EXPECT_EQ(s.id, "rec_709_g22");
  EXPECT_EQ(s.name, "Rec.709");
}

StreamSpace sample_space() {
  StreamSpace s = StreamSpace::identity();
  s.type = VRTL_Camera;
  s.expandable = true;
  s.transform_func.is_identity = false;
  s.transform_func.cs_forward_matrix(0, 1) = 0.25f;
  s.transform_func.cs_inverse_matrix(3, 2) = -2.0f;
  s.transform_func.cs_params.gamma.enabled = true;
  s.transform_func.cs_params.gamma.base = 1.1111112f;
  s.transform_func.cs_params.log.log2_base = 3.5f;
  s.id = "log_c";
  s.name = "Log C";
  return s;
}

TEST(StreamSpace, CopySharesLutDataAndOutlivesItsSource) {
  auto source = std::make_unique<StreamSpace>(sample_space());
  // The copy points at the same LUT data as its source rather than holding its own. After the
  // source is destroyed, the copy must still compare equal to a fresh sample_space() and keep its
  // id and matrix entries.
  const StreamSpace copy = *source;
  EXPECT_EQ(copy, *source);
  EXPECT_EQ(copy.transform_lut.forward.data, source->transform_lut.forward.data);
  EXPECT_EQ(copy.transform_lut.inverse.data, source->transform_lut.inverse.data);
  source.reset();
  EXPECT_EQ(copy, sample_space());
  EXPECT_EQ(copy.id, "log_c");
  EXPECT_EQ(copy.transform_func.cs_forward_matrix(0, 1), 0.25f);
}

TEST(StreamSpace, AssignmentAndSelfAssignment) {
  StreamSpace target{};
  target = sample_space();
  EXPECT_EQ(target, sample_space());

  StreamSpace& alias = target;
  // Assigning a record to itself through a reference must leave every part intact.
  target = alias;
  EXPECT_EQ(target, sample_space());
}

TEST(StreamSpace, EqualityNoticesEachPart) {
  const StreamSpace base = sample_space();
  const struct {
    void (*change)(StreamSpace&);
    const char* what;
  } cases[] = {
      {[](StreamSpace& s) { s.type = VRTL_Pass; }, "type"},
      {[](StreamSpace& s) { s.expandable = false; }, "expandable"},
      {[](StreamSpace& s) { s.transform_func.cs_inverse_matrix(1, 1) = 9.0f; }, "matrix"},
      {[](StreamSpace& s) { s.transform_func.cs_params.log.linear_offset = 1.0f; }, "log"},
      {[](StreamSpace& s) { s.transform_lut.inverse.size = 65; }, "lut"},
      {[](StreamSpace& s) { s.transform_lut.forward.data = nullptr; }, "lut data"},
      {[](StreamSpace& s) { s.name += " (copy)"; }, "name"},
  };
  for (const auto& c : cases) {
    // Each case alters one part of a fresh copy, so a failed expectation points at that part
    // alone. The "lut data" case shows that equality looks at the LUT data itself, not only at
    // sizes and flags.
    StreamSpace changed = base;
    c.change(changed);
    EXPECT_FALSE(changed == base) << c.what;
  }
}

}  // namespace
}  // namespace vorantel
