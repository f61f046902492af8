#pragma once

// The reduced size at which multi-pass effects do their inner passes: the source scaled to
// basic_size lines when it is taller, never enlarged.

#include "vorantel/gpu/Texture.h"

#include <cstddef>

namespace vorantel {

// ratio = min(basic_size / height, 1); each side computed in float and truncated, but never below
// one texel: a tall, thin frame would otherwise get a working width of 0, a texture no device can
// make. Everything else is the source's description.
inline TextureDesc working_description(const TextureDesc& source, float basic_size) {
  TextureDesc desc = source;
  float ratio = basic_size / static_cast<float>(source.height);
  if (!(ratio < 1.0f)) ratio = 1.0f;
  const auto side = [](float extent) { return extent >= 1.0f ? static_cast<std::size_t>(extent) : std::size_t{1}; };
  desc.width = side(static_cast<float>(source.width) * ratio);
  desc.height = side(ratio * static_cast<float>(source.height));
  return desc;
}

}  // namespace vorantel
