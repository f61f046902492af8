// Image buffers handed between the host and its callers.

#include <algorithm>

#include "Internal.h"

namespace vorantel::ofxhost {

// Only width and height are set here; the data is sized from the depth and components the type
// starts with. A negative height allocates nothing.
ImageBuffer ImageBuffer::rgbaFloat(int width, int height) {
  ImageBuffer b;
  b.width = width;
  b.height = height;
  b.data.resize(b.rowBytes() * static_cast<std::size_t>(std::max(height, 0)));
  return b;
}
int ImageBuffer::componentCount() const {
  // Components other than RGBA or RGB count as one channel, and depths other than byte, short or
  // half count as 4 bytes.
  return components == kOfxImageComponentRGBA ? 4 : components == kOfxImageComponentRGB ? 3 : 1;
}
int ImageBuffer::bytesPerComponent() const {
  return depth == kOfxBitDepthByte ? 1 : (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) ? 2 : 4;
}
std::size_t ImageBuffer::rowBytes() const {
  return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(componentCount()) *
         static_cast<std::size_t>(bytesPerComponent());
}
// Treats pixels as four floats: row y starts y times rowBytes into the data, and x steps four
// floats. No bounds are checked.
float* ImageBuffer::pixel(int x, int y) {
  return reinterpret_cast<float*>(data.data() + static_cast<std::size_t>(y) * rowBytes()) + 4 * x;
}
const float* ImageBuffer::pixel(int x, int y) const {
  return reinterpret_cast<const float*>(data.data() + static_cast<std::size_t>(y) * rowBytes()) + 4 * x;
}

}  // namespace vorantel::ofxhost
