#include "vorantel/StateOptions.h"

namespace vorantel {

// Flattens each RGB palette entry into three consecutive floats, so two entries give six values;
// the result is built once and shared.
std::vector<float> make_false_color_palette() {
  std::vector<float> values;
  values.reserve(false_color_palette.size() * 3);
  for (const auto& entry : false_color_palette) {
    values.push_back(entry[0]);
    values.push_back(entry[1]);
    values.push_back(entry[2]);
  }
  return values;
}

const std::vector<float>& false_color_palette_values() {
  static const std::vector<float> values = make_false_color_palette();
  return values;
}

}  // namespace vorantel
