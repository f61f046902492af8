#pragma once

// The built-in colour-checker charts: the CIE L*a*b* value (D65 white, two decimals) of every
// patch, top row of the chart first, each row left to right. The tables are constants built at
// load and never written; kernel_color_checker shows them through a ColorCheckerHolder.

#include <armadillo>

#include <array>
#include <cstddef>
#include <vector>

namespace vorantel {

// L*, a*, b* of one patch.
using ColorCheckerPatch = arma::fvec3;
using ColorCheckerTable = std::vector<std::vector<ColorCheckerPatch>>;

// 10 x 14: a white, grey and black ring around 8 x 12 colour and neutral patches.
extern const ColorCheckerTable color_checker_sg140;
// 8 x 12: the same patches as the 140-patch chart's interior, measured on their own.
extern const ColorCheckerTable color_checker_sg96;
// 4 x 6: natural, saturated and primary colours over a neutral ramp.
extern const ColorCheckerTable color_checker_cc24;

struct ColorCheckerChart {
  std::size_t rows;
  std::size_t cols;
  const ColorCheckerTable* table;
};

// The charts by kind (the State's colour-checker option, 0 to 2), in the order of
// color_checker_chart_labels.
inline constexpr std::array<ColorCheckerChart, 3> color_checker_charts{{
    {10, 14, &color_checker_sg140},
    {8, 12, &color_checker_sg96},
    {4, 6, &color_checker_cc24},
}};

}  // namespace vorantel
