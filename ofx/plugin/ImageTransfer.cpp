#include "ImageTransfer.h"

namespace vorantel {

namespace ofx {

ImageHolder::ImageHolder(OFX::Image* raw) : image(raw) {
  if (image) {
    bounds = image->getBounds();
    width = bounds.x2 - bounds.x1;
    height = bounds.y2 - bounds.y1;
  }
}

void* ImageHolder::get_data() const { return image ? image->getPixelData() : nullptr; }

}  // namespace ofx

Image2Texture::Image2Texture(const void* command_queue, const ofx::ImageHolder& image, bool is_device_buffer,
                             bool precision_half, bool wait_until_completed, const std::string& library_path)
    : Rgba2Texture(command_queue, static_cast<const float*>(image.get_data()), static_cast<std::size_t>(image.width),
                   static_cast<std::size_t>(image.height), is_device_buffer, precision_half, wait_until_completed,
                   library_path) {}

ImageFromTexture::ImageFromTexture(void* command_queue, const ofx::ImageHolder& image,
                                   const std::shared_ptr<TextureHolder>& source, bool is_device_buffer,
                                   bool precision_half, bool wait_until_completed, const std::string& library_path)
    : RgbaFromTexture(command_queue, static_cast<float*>(image.get_data()), source, is_device_buffer, precision_half,
                      wait_until_completed, library_path) {}

}  // namespace vorantel
