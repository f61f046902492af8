/*
 * Moves host images between host memory and GPU textures, staging through a packed frame whenever
 * the host's layout is not the packed one the transfers need: uploads fill an output-sized frame
 * with black around the image, and downloads go to a packed frame that place_rows then spreads
 * over the host's rows.
 */
#include "ImageTransfer.h"

#include <vector>

namespace vorantel {

namespace ofx {

ImageHolder::ImageHolder(OFX::Image* raw) : image(raw) {}

void* ImageHolder::get_data() const { return image ? image->getPixelData() : nullptr; }

}  // namespace ofx

namespace {

// Room for a packed frame of those rows; bad_alloc for one no memory holds.
std::vector<float> staging_frame(const ofx::ImageRows& rows) {
  return std::vector<float>(static_cast<std::size_t>(rows.width()) * static_cast<std::size_t>(rows.height()) * 4);
}

}  // namespace

Image2Texture::Image2Texture(const void* command_queue, const ofx::ImageRows& image, const OfxRectI& frame,
                             bool is_device_buffer, bool precision_half, bool wait_until_completed,
                             const std::string& library_path)
    : Rgba2Texture(command_queue, nullptr, 0, 0, is_device_buffer, precision_half, wait_until_completed,
                   library_path) {
  const ofx::ImageRows target = ofx::packed_rows(nullptr, frame);
  const auto w = static_cast<std::size_t>(target.width());
  const auto h = static_cast<std::size_t>(target.height());
  // A GPU buffer, or packed rows already at the frame's bounds, goes up directly; a 1920-wide row
  // of 30720 bytes is packed, one padded to 32768 is not.
  if (is_device_buffer || (image.is_packed() && ofx::same_bounds(image.bounds, frame))) {
    set(reinterpret_cast<const float*>(image.bottom), w, h, is_device_buffer);
    return;
  }
  // Other layouts or bounds are first copied into a packed frame of the output's size, transparent
  // black where the image has no pixels.
  std::vector<float> staged = staging_frame(target);
  ofx::place_rows(image, ofx::packed_rows(staged.data(), frame));
  // The upload has copied the frame when set returns.
  set(staged.data(), w, h, false);
}

void image_from_texture(void* command_queue, const ofx::ImageRows& image, const std::shared_ptr<TextureHolder>& source,
                        bool is_device_buffer, bool precision_half, bool wait_until_completed,
                        const std::string& library_path) {
  if (is_device_buffer || image.is_packed()) {
    RgbaFromTexture(command_queue, reinterpret_cast<float*>(image.bottom), source, is_device_buffer, precision_half,
                    wait_until_completed, library_path);
    return;
  }
  std::vector<float> staged = staging_frame(image);
  const ofx::ImageRows packed = ofx::packed_rows(staged.data(), image.bounds);
  // The texture comes down packed; place_rows then writes each row at the image's own stride.
  RgbaFromTexture(command_queue, staged.data(), source, false, precision_half, wait_until_completed, library_path);
  ofx::place_rows(packed, image);
}

}  // namespace vorantel
