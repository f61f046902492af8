// The built-in colour-checker charts and their holders, on the host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vorantel/gpu/ColorCheckerHolder.h"

namespace vorantel {
namespace {

// One expected L*, a*, b* triple for a verbatim row check.
struct Lab {
  float l, a, b;
};

// Euclidean distance between two patches over L, a and b. For example, (50, 0, 0) and (53, 4, 0)
// are 5 apart.
float delta_e(const ColorCheckerPatch& p, const ColorCheckerPatch& q) {
  return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

// Distance from the neutral axis in the a-b plane; it is 0 for a perfectly grey patch.
float chroma(const ColorCheckerPatch& p) { return std::hypot(p[1], p[2]); }

// Rows that are reference measurements, kept exactly as measured.
struct VerbatimRow {
  // Chart name, used only in failure messages.
  const char* chart;
  const ColorCheckerTable* table;
  // Index of the row within `table` that `values` must match.
  std::size_t row;
  std::vector<Lab> values;
};

// Covers all four cc24 rows, sg140 rows 0, 1 and 4, and sg96 row 0.
const VerbatimRow verbatim_rows[] = {
    {"cc24", &color_checker_cc24, 0,
     {{32.32f, 18.28f, 22.41f}, {63.18f, 21.31f, 19.65f}, {46.05f, -3.91f, -25.29f}, {38.60f, -16.40f, 28.80f},
      {51.81f, 9.02f, -26.20f}, {69.05f, -33.93f, -0.92f}}},
    {"cc24", &color_checker_cc24, 1,
     {{61.09f, 37.72f, 71.71f}, {35.17f, 13.07f, -50.51f}, {47.73f, 52.83f, 21.86f}, {22.83f, 27.79f, -25.43f},
      {70.74f, -24.11f, 64.14f}, {69.80f, 19.62f, 78.38f}}},
    {"cc24", &color_checker_cc24, 2,
     {{20.32f, 20.72f, -57.78f}, {52.19f, -43.43f, 37.01f}, {37.71f, 63.42f, 40.47f}, {80.93f, 4.10f, 88.03f},
      {48.51f, 57.15f, -13.84f}, {47.90f, -31.56f, -30.85f}}},
    {"cc24", &color_checker_cc24, 3,
     {{96.67f, -1.22f, 1.01f}, {79.71f, 0.05f, 0.09f}, {65.50f, -0.18f, -0.35f}, {49.67f, -0.03f, 0.19f},
      {35.84f, -0.15f, -0.59f}, {18.29f, -0.40f, -1.39f}}},
    {"sg140", &color_checker_sg140, 0,
     {{96.71f, -0.62f, 2.06f}, {49.70f, 0.12f, 0.68f}, {8.13f, 0.15f, -0.76f}, {96.79f, -0.66f, 1.99f},
      {49.79f, 0.13f, 0.66f}, {8.09f, 0.19f, -0.69f}, {96.70f, -0.66f, 1.97f}, {49.74f, 0.14f, 0.68f},
      {8.10f, 0.19f, -0.93f}, {96.69f, -0.67f, 1.95f}, {49.72f, 0.12f, 0.64f}, {8.08f, 0.13f, -0.81f},
      {49.71f, 0.12f, 0.62f}, {96.79f, -0.67f, 1.97f}}},
    {"sg140", &color_checker_sg140, 1,
     {{8.05f, 0.17f, -0.69f}, {33.02f, 52.00f, -10.30f}, {19.65f, 20.42f, -18.82f}, {84.00f, -1.70f, -8.37f},
      {32.77f, 19.91f, 22.33f}, {63.88f, 20.34f, 19.93f}, {45.84f, -3.74f, -25.32f}, {38.29f, -17.44f, 30.22f},
      {51.36f, 9.52f, -26.98f}, {68.71f, -35.41f, -1.11f}, {85.68f, 10.75f, 18.39f}, {23.03f, 33.95f, 8.88f},
      {42.52f, 63.55f, 11.43f}, {49.78f, 0.12f, 0.65f}}},
    {"sg140", &color_checker_sg140, 4,
     {{8.17f, 0.15f, -0.65f}, {49.56f, -13.90f, -49.65f}, {60.13f, -17.88f, -32.08f}, {85.26f, 13.37f, 7.95f},
      {96.78f, -0.66f, 2.01f}, {79.65f, -0.08f, 0.62f}, {65.22f, -0.27f, 0.16f}, {49.71f, 0.12f, 0.69f},
      {34.85f, -0.21f, 0.73f}, {15.43f, -0.24f, -0.25f}, {83.63f, -12.47f, -8.89f}, {62.20f, 37.45f, 18.18f},
      {53.13f, 68.44f, 49.57f}, {49.80f, 0.11f, 0.67f}}},
    {"sg96", &color_checker_sg96, 0,
     {{33.15f, 51.09f, -9.76f}, {21.76f, 18.77f, -17.90f}, {84.20f, -1.76f, -9.15f}, {32.39f, 18.35f, 22.71f},
      {63.30f, 21.27f, 19.50f}, {46.19f, -3.99f, -25.33f}, {38.71f, -16.61f, 28.92f}, {51.84f, 9.31f, -26.89f},
      {69.12f, -34.09f, -1.05f}, {85.25f, 10.49f, 17.80f}, {22.23f, 35.12f, 11.02f}, {42.38f, 64.33f, 12.64f}}},
};

// Uses exact float equality: the stored values must be bit-for-bit the literals listed above.
TEST(ColorCheckerCharts, MeasuredRowsAreKeptVerbatim) {
  for (const auto& row : verbatim_rows) {
    const auto& patches = row.table->at(row.row);
    ASSERT_EQ(patches.size(), row.values.size()) << row.chart << " row " << row.row;
    for (std::size_t c = 0; c < patches.size(); ++c) {
      EXPECT_EQ(patches[c][0], row.values[c].l) << row.chart << " row " << row.row << " col " << c;
      EXPECT_EQ(patches[c][1], row.values[c].a) << row.chart << " row " << row.row << " col " << c;
      EXPECT_EQ(patches[c][2], row.values[c].b) << row.chart << " row " << row.row << " col " << c;
    }
  }
}

// Each chart's table must have its declared rows and columns, with L* between 0 and 100 and every
// component a multiple of 0.01. The 2e-3 slack in hundredths absorbs float rounding.
TEST(ColorCheckerCharts, SizesTwoDecimalsAndLightnessRange) {
  std::size_t entries = 0;
  for (std::size_t kind = 0; kind < color_checker_charts.size(); ++kind) {
    const auto& chart = color_checker_charts[kind];
    ASSERT_EQ(chart.table->size(), chart.rows) << "kind " << kind;
    for (const auto& row : *chart.table) {
      ASSERT_EQ(row.size(), chart.cols) << "kind " << kind;
      for (const auto& patch : row) {
        ++entries;
        EXPECT_GE(patch[0], 0.0f);
        EXPECT_LE(patch[0], 100.0f);
        for (int i = 0; i < 3; ++i) {
          const double hundredths = static_cast<double>(patch[i]) * 100.0;
          EXPECT_NEAR(hundredths, std::round(hundredths), 2e-3) << "kind " << kind << ": " << patch[i];
        }
      }
    }
  }
  // 140 + 96 + 24 = 260 patches across the three charts.
  EXPECT_EQ(entries, 260u);
}

// White, grey or black by lightness; anything else is a colour patch.
char ring_class(const ColorCheckerPatch& p) {
  // A patch with chroma above 3 counts as coloured, whatever its lightness.
  if (chroma(p) > 3.0f) return '?';
  if (p[0] >= 96.5f && p[0] <= 96.8f) return 'W';
  if (p[0] >= 49.5f && p[0] <= 49.9f) return 'G';
  if (p[0] >= 7.97f && p[0] <= 8.23f) return 'B';
  return '?';
}

// Reads the border of the 10 x 14 chart as strings of W, G, B and '?': the top and bottom rows,
// then the left and right columns from top to bottom.
TEST(ColorCheckerCharts, TheLargeChartHasAWhiteGreyBlackRing) {
  const auto& t = color_checker_sg140;
  std::string top, bottom, left, right;
  for (std::size_t c = 0; c < 14; ++c) {
    top += ring_class(t[0][c]);
    bottom += ring_class(t[9][c]);
  }
  for (std::size_t r = 0; r < 10; ++r) {
    left += ring_class(t[r][0]);
    right += ring_class(t[r][13]);
  }
  EXPECT_EQ(top, "WGBWGBWGBWGBGW");
  EXPECT_EQ(bottom, "WGBWGBWGBWGBGW");
  EXPECT_EQ(left, "WBGWBGWBGW");
  EXPECT_EQ(right, "WGBWGBWGBW");
  // The ring's neutrals carry the measured tint of the paper: slightly green, slightly yellow white.
  for (std::size_t r = 0; r < 10; ++r)
    for (std::size_t c : {std::size_t{0}, std::size_t{13}})
      if (ring_class(t[r][c]) == 'W') {
        // The white ring patches sit near a* = -0.65 (within 0.06) and b* = 2.0 (within 0.1).
        EXPECT_NEAR(t[r][c][1], -0.65f, 0.06f);
        EXPECT_NEAR(t[r][c][2], 2.0f, 0.1f);
      }
}

TEST(ColorCheckerCharts, InteriorNeutralsAndTheSmallChartsAgree) {
  const auto& t = color_checker_sg140;
  std::vector<std::pair<std::size_t, std::size_t>> neutrals;
  // The interior neutrals are row 4 columns 4 to 9, row 5 columns 4 to 10, and column 10 of rows 6
  // and 7; each must have chroma below 3.
  for (std::size_t c = 4; c <= 9; ++c) neutrals.emplace_back(4, c);
  for (std::size_t c = 4; c <= 10; ++c) neutrals.emplace_back(5, c);
  neutrals.emplace_back(6, 10);
  neutrals.emplace_back(7, 10);
  for (auto [r, c] : neutrals) EXPECT_LT(chroma(t[r][c]), 3.0f) << "row " << r << " col " << c;

  // The 96-patch chart is the 140-patch chart's interior, measured on its own.
  for (std::size_t r = 0; r < 8; ++r)
    for (std::size_t c = 0; c < 12; ++c)
      EXPECT_LT(delta_e(color_checker_sg96[r][c], t[r + 1][c + 1]), 3.0f) << "row " << r << " col " << c;

  // Columns 4 to 9 of rows 1 to 4 hold the 24-patch chart (rows 1 and 4 as measured, rows 2 and 3 ours).
  for (std::size_t r = 1; r <= 2; ++r)
    for (std::size_t c = 0; c < 6; ++c)
      EXPECT_LT(delta_e(t[r + 1][c + 4], color_checker_cc24[r][c]), 3.0f) << "row " << r + 1 << " col " << c + 4;
}

struct HolderCase {
  const char* what;
  const ColorCheckerTable* table;
  std::size_t rows, cols;
  // Exact text that Make must write to stderr.
  std::string stderr_text;
};

// Make writes one "Default rows[requested]: actual" line, then one cols line for each requested
// row. Colours are flattened row-major as (r * cols + k) * 3 + i; for example sg140 patch (1, 2)
// starts at (14 + 2) x 3 = 48.
TEST(ColorCheckerHolder, BuiltInChartsFlattenRowMajorAndReportTheirSizes) {
  const HolderCase cases[] = {
      {"sg140", &color_checker_sg140, 10, 14,
       "Default rows[10]: 10\n" + [] {
         std::string s;
         for (int i = 0; i < 10; ++i) s += "Default cols[14]: 14\n";
         return s;
       }()},
      {"sg96", &color_checker_sg96, 8, 12,
       "Default rows[8]: 8\n" + [] {
         std::string s;
         for (int i = 0; i < 8; ++i) s += "Default cols[12]: 12\n";
         return s;
       }()},
      {"cc24", &color_checker_cc24, 4, 6,
       "Default rows[4]: 4\nDefault cols[6]: 6\nDefault cols[6]: 6\nDefault cols[6]: 6\nDefault cols[6]: 6\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const auto holder = ColorCheckerHolder::Make(*c.table, c.rows, c.cols);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.what;
    EXPECT_EQ(holder->get_rows(), c.rows);
    EXPECT_EQ(holder->get_cols(), c.cols);
    const auto& colors = holder->get_colors();
    ASSERT_EQ(colors.size(), c.rows * c.cols * 3) << c.what;
    for (std::size_t r = 0; r < c.rows; ++r)
      for (std::size_t k = 0; k < c.cols; ++k)
        for (std::size_t i = 0; i < 3; ++i)
          EXPECT_EQ(colors[(r * c.cols + k) * 3 + i], (*c.table)[r][k][i]) << c.what;
  }
}

// A 3 x 2 chart is requested from a table with 2 rows of 3 and 1 patches.
TEST(ColorCheckerHolder, ShortAndEmptyTablesArePaddedWithBlack) {
  const ColorCheckerTable short_table = {{{50.0f, 1.0f, 2.0f}, {60.0f, 3.0f, 4.0f}, {70.0f, 5.0f, 6.0f}},
                                         {{80.0f, 7.0f, 8.0f}}};
  testing::internal::CaptureStderr();
  const auto holder = ColorCheckerHolder::Make(short_table, 3, 2);
  // The absent third row reports 0 columns.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Default rows[3]: 2\nDefault cols[2]: 3\nDefault cols[2]: 1\nDefault cols[2]: 0\n");
  // Row 0 keeps its first two patches and drops the 70 patch. Row 1 keeps its one patch and gets
  // one black patch as padding. Row 2 is all black, giving 3 x 2 x 3 = 18 floats.
  EXPECT_EQ(holder->get_colors(),
            (std::vector<float>{50, 1, 2, 60, 3, 4, 80, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  testing::internal::CaptureStderr();
  // An empty table prints only the rows line and yields a single black patch of 3 floats, while
  // rows and cols still report the requested 4 and 6.
  const auto empty = ColorCheckerHolder::Make({}, 4, 6);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Default rows[4]: 0\n");
  EXPECT_EQ(empty->get_colors(), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(empty->get_rows(), 4u);
  EXPECT_EQ(empty->get_cols(), 6u);
}

}  // namespace
}  // namespace vorantel
