/*
 * Reports a colour table's channel count from its texture, or 0 when it has none.
 */
#include "vorantel/gpu/CLut.h"

#include "vorantel/gpu/Texture.h"

namespace vorantel {

std::size_t CLut::get_channels() const {
  const auto& texture = get_texture();
  return texture ? texture->get_channels() : 0;
}

}  // namespace vorantel
