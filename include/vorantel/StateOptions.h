#pragma once

// Constant tables that belong with the effect state: the option lists behind its
// enumerated settings (with the labels the host shows), the false-colour palette
// and the default film profile. Built at load, read-only afterwards.

#include <armadillo>

#include <cstdint>
#include <string>
#include <vector>

namespace vorantel {

// A parameter context appends the labels as the options of its host choice and
// stores the value at the chosen index.

// `mode` of the expand record's value (choosing one also sets its impact to 1).
inline const std::vector<std::int32_t> expand_color_mode_values{0, 1};
inline const std::vector<std::string> expand_color_mode_labels{"Normal", "Luma"};

// `resolution` of the export options.
inline const std::vector<std::int32_t> export_lut_resolution_values{0, 1};
inline const std::vector<std::string> export_lut_resolution_labels{"Small (17x17x17)",
                                                                   "Normal (33x33x33)"};

// `kind` of the colour-checker options is the index into this list.
inline const std::vector<std::string> color_checker_chart_labels{
    "SG140, R0 (Kolva Lab)", "SG96, R0 (Kolva Lab)", "CC24 Passport"};

// Profile the film-profile context preselects.
inline const std::string default_film_profile_id{"kodak-vision3-250d"};

// False-colour palette: sixteen RGB entries, entry 0 for the darkest luminance band.
using palette_entry = arma::fvec::fixed<3>;
inline const std::vector<palette_entry> false_color_palette{
    palette_entry{0.28f, 0.16f, 0.31f}, palette_entry{0.16f, 0.36f, 0.53f},
    palette_entry{0.22f, 0.48f, 0.61f}, palette_entry{0.30f, 0.59f, 0.65f},
    palette_entry{0.42f, 0.60f, 0.63f}, palette_entry{0.51f, 0.55f, 0.48f},
    palette_entry{0.48f, 0.70f, 0.35f}, palette_entry{0.59f, 0.64f, 0.59f},
    palette_entry{0.84f, 0.53f, 0.50f}, palette_entry{0.87f, 0.66f, 0.64f},
    palette_entry{0.85f, 0.86f, 0.78f}, palette_entry{0.95f, 0.93f, 0.52f},
    palette_entry{1.00f, 0.97f, 0.33f}, palette_entry{0.95f, 0.65f, 0.23f},
    palette_entry{0.93f, 0.27f, 0.18f}, palette_entry{0.80f, 0.10f, 0.05f},
};

// The palette flattened entry by entry as red, green, blue (48 floats); the
// false-colour kernel receives it with the entry count as its number of levels.
std::vector<float> make_false_color_palette();

// The flattened palette, built once on first use (thread-safe) and kept until unload.
const std::vector<float>& false_color_palette_values();

}  // namespace vorantel
