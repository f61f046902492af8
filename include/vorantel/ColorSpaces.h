#pragma once

// Conversion matrices between ACES AP1 and Rec.709 primaries (linear light),
// each a 4 x 4 matrix written row by row with a zero fourth column and
// (0, 0, 0, 1) as fourth row.

#include <array>

namespace vorantel {

inline constexpr std::array<float, 16> aces_ap1_to_rec709_matrix{
    1.7050509f,  -0.6217921f, -0.0832589f, 0.0f,
    -0.1302564f, 1.1408047f,  -0.0105483f, 0.0f,
    -0.0240033f, -0.1289690f, 1.1529723f,  0.0f,
    0.0f,        0.0f,        0.0f,        1.0f,
};

inline constexpr std::array<float, 16> rec709_to_aces_ap1_matrix{
    0.6130974f, 0.3395231f, 0.0473795f, 0.0f,
    0.0701937f, 0.9163539f, 0.0134524f, 0.0f,
    0.0206156f, 0.1095698f, 0.8698146f, 0.0f,
    0.0f,       0.0f,       0.0f,       1.0f,
};

}  // namespace vorantel
