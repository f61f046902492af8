// The stream input lists: the plug-in's entries under every host setting, and the lookups.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vorantel/HostSettings.h"
#include "vorantel/gpu/StreamInputOfx.h"
#include "vorantel/gpu/StreamLuts.h"

namespace vorantel {
namespace {

using processor::StreamInput;
using processor::ofx::StreamInputOfx;
using stream_luts::Table;

// Sets the load step's host settings for one test and puts the previous ones back.
class HostSettingsScope {
 public:
  // The initialiser list reads the current settings before the body overwrites them, so the
  // destructor can put back exactly what was in force before the test.
  HostSettingsScope(bool extra, bool resolve, int stream_set)
      : extra_(ofx::extra_streams_enabled()), resolve_(ofx::host_is_resolve()), stream_set_(ofx::stream_set()) {
    ofx::set_extra_streams_enabled(extra);
    ofx::set_host_is_resolve(resolve);
    ofx::set_stream_set(stream_set);
  }
  ~HostSettingsScope() {
    ofx::set_extra_streams_enabled(extra_);
    ofx::set_host_is_resolve(resolve_);
    ofx::set_stream_set(stream_set_);
  }

 private:
  // Settings saved at construction; the destructor writes them back even when an ASSERT leaves the
  // test early.
  bool extra_, resolve_;
  int stream_set_;
};

// One list entry as the test expects it: id, display name, type, whether it is expandable, whether
// gamma is on regardless of stream_set, and the LUT tables behind its forward and inverse
// descriptors, empty when it has none.
struct Expected {
  const char* id;
  const char* name;
  VRTL_StreamSpace_Type type;
  bool expandable;
  bool always_gamma;  // Apple Gamma: gamma G whatever stream_set says
  std::optional<Table> forward, inverse;
};

const Expected rec709 = {"rec_709_g22", "Rec.709", VRTL_ColorSpace, true, false, {}, {}};
const Expected rec2020 = {"rec_2020_g22", "Rec.2020", VRTL_ColorSpace, true, false, {}, {}};
const Expected apple = {"apple_gamma", "Apple Gamma 2.0", VRTL_ColorSpace, true, true, {}, {}};
const Expected aces = {"aces_cct_ap1", "ACEScct (AP1)", VRTL_ColorSpace, false, false, Table::aces_cct_forward,
                       Table::aces_cct_inverse};
const Expected wg709 = {"dvr_wg_rec709", "DVR WG/Rec709", VRTL_ColorSpace, false, false, Table::rec709_forward,
                        Table::rec709_inverse};
const Expected wgi = {"dvr_wg_intermediate", "DVR WG/Intermediate", VRTL_ColorSpace, false, false,
                      Table::intermediate_forward, Table::intermediate_inverse};
const Expected cineon = {"cineon_log", "Cineon Film Log", VRTL_ColorSpace, false, false, Table::cineon_forward, {}};
const Expected camera = {"camera", "Choose Camera", VRTL_Camera, true, false, {}, {}};

void expect_identity_matrix(const float4x4_matrix& m) {
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), r == c ? 1.0f : 0.0f);
}

// Checks one entry field by field; SCOPED_TRACE tags each failure with the entry's id.
void expect_entry(const StreamSpace& space, const Expected& want, int stream_set) {
  SCOPED_TRACE(want.id);
  EXPECT_EQ(space.id, want.id);
  EXPECT_EQ(space.name, want.name);
  EXPECT_EQ(space.type, want.type);
  EXPECT_EQ(static_cast<bool>(space.expandable), want.expandable);
  expect_identity_matrix(space.transform_func.cs_forward_matrix);
  expect_identity_matrix(space.transform_func.cs_inverse_matrix);

  // Gamma G is expected when the entry always has it or when stream_set is 1. For example, Rec.709
  // under set 0 expects is_identity true and every gamma field zero, while Apple Gamma under set 0
  // expects gamma on with base 10/9.
  const bool gamma = want.always_gamma || stream_set == 1;
  EXPECT_EQ(static_cast<bool>(space.transform_func.is_identity), !gamma);
  const auto& g = space.transform_func.cs_params.gamma;
  EXPECT_EQ(static_cast<bool>(g.enabled), gamma);
  EXPECT_EQ(g.base, gamma ? 10.0f / 9.0f : 0.0f);
  // Pins the exact float that 10.0f / 9.0f rounds to, so a base computed any other way that lands
  // one ulp away fails.
  EXPECT_EQ(g.base, gamma ? 1.1111112f : 0.0f);
  EXPECT_EQ(g.lin_side_coeff, gamma ? 1.0f : 0.0f);
  EXPECT_EQ(g.lin_side_slope, gamma ? 1.0f : 0.0f);
  EXPECT_EQ(g.lin_side_break, 0.0f);
  EXPECT_EQ(g.lin_side_offset, 0.0f);
  EXPECT_EQ(g.gamma_side_break, 0.0f);
  const auto& l = space.transform_func.cs_params.log;
  EXPECT_FALSE(l.enabled);
  EXPECT_EQ(l.base, 0.0f);
  EXPECT_EQ(l.log2_base, 0.0f);

  const auto& lut = space.transform_lut;
  // No entry is flagged as an identity LUT. An entry without a table must carry a
  // default-constructed descriptor, not merely a disabled one.
  EXPECT_FALSE(lut.is_identity);
  const StreamSpace::LutDescriptor none{};
  EXPECT_EQ(lut.forward, want.forward ? stream_luts::descriptor(*want.forward) : none);
  EXPECT_EQ(lut.inverse, want.inverse ? stream_luts::descriptor(*want.inverse) : none);
}

// Entry order is fixed: the three gamma spaces first, then the four LUT-backed spaces when extra
// streams are on, and the camera entry last when the host is Resolve. Every combination is run
// under both stream sets.
TEST(StreamInputOfx, EntriesFollowTheHostSettings) {
  struct Case {
    bool extra, resolve;
    std::vector<const Expected*> entries;
  } cases[] = {
      {false, false, {&rec709, &rec2020, &apple}},
      {false, true, {&rec709, &rec2020, &apple, &camera}},
      {true, false, {&rec709, &rec2020, &apple, &aces, &wg709, &wgi, &cineon}},
      {true, true, {&rec709, &rec2020, &apple, &aces, &wg709, &wgi, &cineon, &camera}},
  };
  for (const auto& c : cases) {
    for (int stream_set : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "extra " << c.extra << " resolve " << c.resolve << " set " << stream_set);
      HostSettingsScope settings(c.extra, c.resolve, stream_set);
      const StreamInputOfx list;
      // ASSERT rather than EXPECT, so a short list stops the test before get_space is asked for an
      // index past its end.
      ASSERT_EQ(list.get_count(), c.entries.size());
      for (std::size_t i = 0; i < c.entries.size(); ++i) expect_entry(list.get_space(i), *c.entries[i], stream_set);
    }
  }
}

TEST(StreamInput, LookupsAndTheDefaultSpace) {
  HostSettingsScope settings(false, false, 0);
  const StreamInputOfx list;
  const StreamSpace default_space{};
  // Casting -1 to size_t gives the largest index. 3 equals the entry count here. Each of these
  // out-of-range indices must return a reference to the default space itself, not a copy.
  for (std::size_t index : {static_cast<std::size_t>(-1), std::size_t{3}, std::size_t{1000}}) {
    const StreamSpace& space = list.get_space(index);
    EXPECT_EQ(&space, &list.get_default_space());
    EXPECT_EQ(space, default_space);  // zero matrices, no transfer function: not the first entry
  }
  // index_of_id and index_of_name search different fields: a display name is not found as an id.
  // Only whole, exact matches count, so the prefix "apple_gamm" and the empty string both give -1.
  EXPECT_EQ(list.index_of_id("Rec.709"), -1);
  EXPECT_EQ(list.index_of_name("Rec.709"), 0);
  EXPECT_EQ(list.index_of_id("apple_gamma"), 2);
  EXPECT_EQ(list.index_of_name("Apple Gamma 2.0"), 2);
  EXPECT_EQ(list.index_of_id("apple_gamm"), -1);
  EXPECT_EQ(list.index_of_id(""), -1);
  // A plain StreamInput starts with no entries, so even the plug-in's ids are not found in it.
  EXPECT_EQ(StreamInput().index_of_id("rec_709_g22"), -1);

  StreamInput own;
  StreamSpace space;
  space.id = "x";
  space.name = "first";
  EXPECT_TRUE(own.add_space(space));
  space.name = "second";
  // add_space refuses a second space with an id already present, even with a different name, and
  // the first one stays in the list unchanged.
  EXPECT_FALSE(own.add_space(space));
  ASSERT_EQ(own.get_count(), 1u);
  EXPECT_EQ(own.get_space(0).name, "first");
}

}  // namespace
}  // namespace vorantel
