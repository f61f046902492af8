/*
 * Checks constant tables and small helpers: the option value and label lists, the flattened
 * false-color palette and its cached copy, the two ACES AP1 and Rec.709 conversion matrices, and
 * how the temporary directory is chosen from TEMP and TMPDIR.
 */
#include "vorantel/ColorSpaces.h"
#include "vorantel/State.h"
#include "vorantel/StateOptions.h"
#include "vorantel/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vorantel {
namespace {

TEST(OptionLists, ValuesAndLabelsInListOrder) {
  EXPECT_EQ(expand_color_mode_values, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(expand_color_mode_labels, (std::vector<std::string>{"Normal", "Luma"}));
  EXPECT_EQ(export_lut_resolution_values, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(export_lut_resolution_labels, (std::vector<std::string>{"Small (17x17x17)", "Normal (33x33x33)"}));
  EXPECT_EQ(color_checker_chart_labels,
            (std::vector<std::string>{"SG140, R0 (Kolva Lab)", "SG96, R0 (Kolva Lab)", "CC24 Passport"}));
  EXPECT_EQ(default_film_profile_id, "kodak-vision3-250d");
}

// The default resolution field is used as an index into both lists. at() throws if it is out of
// range, so the value 1 must select the entry whose value is also 1.
TEST(OptionLists, DefaultExportResolutionIsTheNormalEntry) {
  const int index = State{}.export_options.options.resolution;
  EXPECT_EQ(export_lut_resolution_values.at(index), 1);
  EXPECT_EQ(export_lut_resolution_labels.at(index), "Normal (33x33x33)");
}

TEST(FalseColorPalette, FlattenedEntryByEntry) {
  const std::vector<float> values = make_false_color_palette();
  // Sixteen RGB entries give 48 floats laid out entry by entry, so entry n starts at index 3n.
  ASSERT_EQ(values.size(), 48u);
  ASSERT_EQ(false_color_palette.size(), 16u);
  EXPECT_EQ((std::vector<float>(values.begin(), values.begin() + 3)), (std::vector<float>{0.28f, 0.16f, 0.31f}));
  EXPECT_EQ((std::vector<float>(values.end() - 3, values.end())), (std::vector<float>{0.80f, 0.10f, 0.05f}));
  // Entry 12 is the only one with a full red channel.
  EXPECT_EQ(values[36], 1.00f);
  EXPECT_EQ(values[37], 0.97f);
  EXPECT_EQ(values[38], 0.33f);
  // The same address on two calls shows that false_color_palette_values returns one stored vector
  // rather than building a new one.
  EXPECT_EQ(&false_color_palette_values(), &false_color_palette_values());
  EXPECT_EQ(false_color_palette_values(), values);
}

TEST(ColorSpaces, AcesMatricesAreInverse) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      // Both matrices are 4x4 in row-major order. Entry (r, c) of the product sums row r of the
      // first with column c of the second and must be within 1e-5 of the identity.
      for (int k = 0; k < 4; ++k) sum += aces_ap1_to_rec709_matrix[r * 4 + k] * rec709_to_aces_ap1_matrix[k * 4 + c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    }
  }
  EXPECT_EQ(aces_ap1_to_rec709_matrix[0], 1.7050509f);
  EXPECT_EQ(aces_ap1_to_rec709_matrix[1], -0.6217921f);
  EXPECT_EQ(aces_ap1_to_rec709_matrix[2], -0.0832589f);
}

TEST(TempDirectory, TempThenTmpdirThenSlashTmp) {
  const struct {
    const char* temp;
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {"/var/tmp/a", "/other", "/var/tmp/a/"},
      {nullptr, "/scratch", "/scratch/"},
      {"", "/scratch", "/scratch/"},
      {nullptr, nullptr, "/tmp/"},
      {"", "", "/tmp/"},
  };
  // TEMP wins when it is set and non-empty. An unset or empty variable falls through to TMPDIR,
  // then to /tmp/, and every row expects a trailing slash.
  for (const auto& c : cases) {
    EXPECT_EQ(temp_directory_from(c.temp, c.tmpdir), c.expected)
        << (c.temp ? c.temp : "(unset)") << " " << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(TempDirectory, TakenFromTheEnvironmentAtLoad) {
  // The environment is read again here, so this holds only while neither variable has changed
  // since temp_directory took its value.
  EXPECT_EQ(temp_directory(), temp_directory_from(std::getenv("TEMP"), std::getenv("TMPDIR")));
}

}  // namespace
}  // namespace vorantel
