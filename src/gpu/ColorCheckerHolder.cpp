/*
 * Flattens a table of chart patches into rows x cols triples, three values per patch, for a
 * ColorCheckerHolder. It writes the table's sizes to standard error as it goes.
 */
#include "vorantel/gpu/ColorCheckerHolder.h"

#include <iostream>

namespace vorantel {

std::shared_ptr<ColorCheckerHolder> ColorCheckerHolder::Make(const ColorCheckerTable& table, std::size_t rows,
                                                             std::size_t cols) {
  std::cerr << "Default rows[" << rows << "]: " << table.size() << std::endl;
  // An empty table gives a single black triple whatever rows and cols say; CCGenerator's
  // device_colors pads that buffer to the full grid.
  if (table.empty()) return std::make_shared<impl::ColorCheckerHolder>(std::vector<float>{0.0f, 0.0f, 0.0f}, rows, cols);

  std::vector<float> colors;
  colors.reserve(rows * cols * 3);
  for (std::size_t r = 0; r < rows; ++r) {
    // A table short of rows or columns is padded with black rather than read past its end.
    const std::vector<ColorCheckerPatch>* row = r < table.size() ? &table[r] : nullptr;
    std::cerr << "Default cols[" << cols << "]: " << (row ? row->size() : 0) << std::endl;
    for (std::size_t c = 0; c < cols; ++c) {
      if (row && c < row->size()) {
        const ColorCheckerPatch& lab = (*row)[c];
        // Only the first three values of each patch are kept.
        colors.insert(colors.end(), {lab[0], lab[1], lab[2]});
      } else {
        colors.insert(colors.end(), {0.0f, 0.0f, 0.0f});
      }
    }
  }
  return std::make_shared<impl::ColorCheckerHolder>(std::move(colors), rows, cols);
}

}  // namespace vorantel
