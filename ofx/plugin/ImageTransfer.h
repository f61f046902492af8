#pragma once

// Host images on the GPU: an image fetched from a clip with its bounds, and the upload and
// download of its float RGBA pixels (host memory, or the host's GPU buffer when it renders on
// its own queue).

#include "ofxsImageEffect.h"
#include "vorantel/gpu/RgbaTransfer.h"

#include <memory>
#include <string>

namespace vorantel {

namespace ofx {

// Owns one image fetched from a clip (null allowed); the image goes back to the host with the
// last owner.
struct ImageHolder {
  explicit ImageHolder(OFX::Image* image);

  // The image's pixel data (a host pointer, or the host's GPU buffer), null without an image.
  void* get_data() const;

  std::shared_ptr<OFX::Image> image;
  OfxRectI bounds{0, 0, 0, 0};
  int width = 0;
  int height = 0;
};

}  // namespace ofx

// Uploads the pixels of a held image into a new 2D texture; an image without pixels gives none.
class Image2Texture : public Rgba2Texture {
 public:
  Image2Texture(const void* command_queue, const ofx::ImageHolder& image, bool is_device_buffer,
                bool precision_half, bool wait_until_completed, const std::string& library_path);
};

// Downloads a texture into the pixels of a held image; the whole download runs in the constructor.
class ImageFromTexture : public RgbaFromTexture {
 public:
  ImageFromTexture(void* command_queue, const ofx::ImageHolder& image, const std::shared_ptr<TextureHolder>& source,
                   bool is_device_buffer, bool precision_half, bool wait_until_completed,
                   const std::string& library_path);
};

}  // namespace vorantel
