#pragma once

// Host images on the GPU: an image fetched from a clip, and the upload and download of its float
// RGBA pixels (host memory at the host's row layout, or the host's GPU buffer when it renders on
// the GPU).

#include "ImageRows.h"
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
};

}  // namespace ofx

// Uploads an image into a new 2D texture of the frame's size (the render works on the output's
// bounds): the image's pixels at their coordinates, transparent black where it has none. A GPU
// buffer must be packed and have the frame's bounds; host rows are read at their own stride.
class Image2Texture : public Rgba2Texture {
 public:
  Image2Texture(const void* command_queue, const ofx::ImageRows& image, const OfxRectI& frame, bool is_device_buffer,
                bool precision_half, bool wait_until_completed, const std::string& library_path);
};

// Downloads a texture of the image's size into the image's pixels, host rows at their own stride
// (a GPU buffer must be packed). Fails as RgbaFromTexture.
void image_from_texture(void* command_queue, const ofx::ImageRows& image, const std::shared_ptr<TextureHolder>& source,
                        bool is_device_buffer, bool precision_half, bool wait_until_completed,
                        const std::string& library_path);

}  // namespace vorantel
