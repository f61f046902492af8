/*
 * Builds identity colour tables on the GPU for 1D, 2D and 3D lookups. Each constructor rejects a
 * zero size, allocates an empty float RGBA texture of its own kind, then runs its make kernel once
 * over the whole texture. It passes the compression (1, 0), so every entry holds the plain colour
 * of its position.
 */
#include "vorantel/gpu/CLutIdentity.h"

#include "vorantel/gpu/Texture.h"

#include <cmath>
#include <stdexcept>

namespace vorantel {

namespace {

// Every identity entry holds compression.x * colour + compression.y.
const float2 no_compression{1.0f, 0.0f};

// Returns the size it checked, so it can sit inside a member initializer and throw there.
std::size_t checked(std::size_t lut_size, const char* kind) {
  if (lut_size == 0) throw std::invalid_argument(std::string(kind) + ": a LUT needs at least one entry per axis");
  return lut_size;
}

// The texture of an identity, of the kind's own type whatever its size: a one-entry cube is still
// a 3D image, which make_texture (type from the sizes) would turn into a 1D one.
std::shared_ptr<TextureHolder> make_table(const void* command_queue, std::size_t width, std::size_t height,
                                          std::size_t depth, TextureDesc::Type type) {
  return TextureHolder::Make(command_queue, TextureDesc::float_rgba(width, height, depth, type), nullptr, false);
}

// The grid is the texture's full size, so each make kernel covers every entry.
CommandEncoder::Size grid_of(const TextureHolder& texture) {
  return {texture.get_width(), texture.get_height(), texture.get_depth()};
}

}  // namespace

CLut3DIdentity::CLut3DIdentity(const void* command_queue, std::uint32_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make3DLut", wait_until_completed, library_path),
      lut_size_(static_cast<std::uint32_t>(checked(lut_size, "CLut3DIdentity"))) {
  // The cube has lut_size entries on each axis; a size of 33 gives 35,937 entries.
  texture_ = make_table(command_queue, lut_size_, lut_size_, lut_size_, TextureDesc::texture_3d);
  // The callback binds the table and the compression and returns the dispatch grid for execute.
  execute([this](CommandEncoder& encoder) {
    encoder.set(texture_, 0);
    encoder.set(no_compression, 1);
    return grid_of(*texture_);
  });
}

CLut2DIdentity::CLut2DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make2DLut", wait_until_completed, library_path),
      level_(static_cast<std::size_t>(std::sqrt(static_cast<float>(checked(lut_size, "CLut2DIdentity"))))),
      lut_size_(lut_size) {
  // The square holds level^3 texels per side: a lut_size of 64 gives level 8 and a 512 x 512
  // texture. A size that is not a perfect square truncates, so 70 also gives level 8.
  const std::size_t side = level_ * level_ * level_;
  texture_ = make_table(command_queue, side, side, 1, TextureDesc::texture_2d);
  execute([this](CommandEncoder& encoder) {
    encoder.set(texture_, 0);
    encoder.set(no_compression, 1);
    encoder.set(static_cast<std::uint32_t>(level_), 2);
    return grid_of(*texture_);
  });
}

CLut1DIdentity::CLut1DIdentity(const void* command_queue, std::size_t lut_size, bool wait_until_completed,
                               const std::string& library_path)
    : Function(command_queue, "kernel_make1DLut", wait_until_completed, library_path),
      lut_size_(checked(lut_size, "CLut1DIdentity")) {
  // The 1D table is lut_size texels wide, with height and depth of 1.
  texture_ = make_table(command_queue, lut_size_, 1, 1, TextureDesc::texture_1d);
  execute([this](CommandEncoder& encoder) {
    encoder.set(texture_, 0);
    encoder.set(no_compression, 1);
    return grid_of(*texture_);
  });
}

}  // namespace vorantel
