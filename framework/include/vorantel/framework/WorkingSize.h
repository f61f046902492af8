#pragma once

// The reduced size at which multi-pass effects do their inner passes: the source scaled to
// basic_size lines when it is taller, never enlarged.

#include "vorantel/gpu/Texture.h"

namespace vorantel {

// ratio = min(basic_size / height, 1); each side computed in float and truncated. Everything else
// is the source's description.
inline TextureDesc working_description(const TextureDesc& source, float basic_size) {
  TextureDesc desc = source;
  float ratio = basic_size / static_cast<float>(source.height);
  if (!(ratio < 1.0f)) ratio = 1.0f;
  desc.width = static_cast<std::size_t>(static_cast<float>(source.width) * ratio);
  desc.height = static_cast<std::size_t>(ratio * static_cast<float>(source.height));
  return desc;
}

}  // namespace vorantel
