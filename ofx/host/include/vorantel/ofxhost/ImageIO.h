#pragma once
// Image files for the host tool: PNG (8 and 16 bit) and 32-bit float TIFF, to and from float RGBA frames
// in OFX row order (row 0 is the bottom of the picture).

#include <string>

#include "vorantel/ofxhost/Host.h"

namespace vorantel::ofxhost {

struct ImageFile {
  ImageBuffer image;  // float RGBA, bottom-up
  int bitsPerChannel = 8;  // of the file: 8, 16 or 32 (float)
};

Result<ImageFile> readImageFile(const std::string& path);
// bits: 8 or 16 for PNG; TIFF files are written as 32-bit float whatever bits says.
Result<void> writeImageFile(const std::string& path, const ImageBuffer& image, int bits);

}  // namespace vorantel::ofxhost
