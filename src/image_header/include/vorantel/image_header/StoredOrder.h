#pragma once

// OpenCV's TIFF decoder (4.6) turns the image to its Orientation tag even in unchanged mode, at every
// depth: 2 to 4 mirror or turn it, 5 to 8 also swap its sides. PNG and JPEG images come back as
// stored in that mode, so this turns a decoded TIFF back: every format yields its pixels in stored
// order, at the size its header declares. Header-only, for the decoders that link OpenCV.

#include <cstdint>

#include <opencv2/core.hpp>

namespace vorantel::image_header {

// `orientation` is the header's (1 to 8); each case undoes what the decoder did for it.
inline void to_stored_order(cv::Mat& image, std::uint16_t orientation) {
  switch (orientation) {
    case 2:  // mirrored left to right
      cv::flip(image, image, 1);
      break;
    case 3:  // turned half way
      cv::flip(image, image, -1);
      break;
    case 4:  // mirrored top to bottom
      cv::flip(image, image, 0);
      break;
    case 5:  // transposed
      cv::transpose(image, image);
      break;
    case 6:  // turned a quarter clockwise
      cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    case 7:  // transposed about the other diagonal
      cv::transpose(image, image);
      cv::flip(image, image, -1);
      break;
    case 8:  // turned a quarter anticlockwise
      cv::rotate(image, image, cv::ROTATE_90_CLOCKWISE);
      break;
    default:
      break;
  }
}

}  // namespace vorantel::image_header
