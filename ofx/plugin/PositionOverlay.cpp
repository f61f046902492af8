#include "PositionOverlay.h"

namespace vorantel::ofx {

std::recursive_mutex& overlay_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace vorantel::ofx
