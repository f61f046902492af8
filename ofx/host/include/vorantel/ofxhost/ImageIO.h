#pragma once
// Image files for the host tool: PNG (8 and 16 bit) and 32-bit float TIFF, to and from float RGBA frames
// in OFX row order (row 0 is the bottom of the picture).

#include <cstdint>
#include <string>

#include "vorantel/ofxhost/Host.h"

namespace vorantel::ofxhost {

struct ImageFile {
  ImageBuffer image;  // float RGBA, bottom-up
  int bitsPerChannel = 8;  // of the file: 8, 16 or 32 (float)
};

// Images larger than this are refused from their header, before anything is decoded: an 8K frame
// (7680x4320) fits, a decompression bomb does not.
inline constexpr std::uint64_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// Reads PNG and TIFF files only, recognised by their contents; every error names the file and why
// it cannot be read.
Result<ImageFile> readImageFile(const std::string& path);
// bits: 8 or 16 for PNG; TIFF files are written as 32-bit float whatever bits says.
Result<void> writeImageFile(const std::string& path, const ImageBuffer& image, int bits);

}  // namespace vorantel::ofxhost
