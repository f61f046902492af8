#include "TiffVariants.h"

#include "TiffChunks.h"

#include <algorithm>
#include <span>

namespace vorantel::image_header::detail {

namespace {

struct Named {
  std::uint16_t code;
  const char* name;
};

// "<name> <what> (<code>)" for a known code, "<what> <code>" for another.
std::string named(std::span<const Named> names, std::uint16_t code, const char* what) {
  const auto known = std::find_if(names.begin(), names.end(), [&](const Named& n) { return n.code == code; });
  if (known == names.end()) return std::string(what) + " " + std::to_string(code);
  return std::string(known->name) + " " + what + " (" + std::to_string(code) + ")";
}

// None, LZW, Deflate (both codes) and PackBits: each decodes a strip or tile into a buffer of its
// size and stops there, in time linear in that size and its bytes. The others are lossy or bilevel
// codings no 8-bit, 16-bit or float writer uses for such images, and some (JPEG's arithmetic and
// progressive scans, JBIG's own image header) make the decoder's work or memory a matter of what
// they declare rather than of the image.
std::string unsupported_compression(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
      return {};
    default:
      break;
  }
  static constexpr Named names[] = {
      {2, "CCITT modified Huffman"}, {3, "CCITT Group 3 fax"}, {4, "CCITT Group 4 fax"}, {6, "old-style JPEG"},
      {7, "JPEG"},                   {32771, "CCITT RLEW"},    {32809, "ThunderScan"},   {32895, "IT8 CT padding"},
      {32896, "IT8 line work"},      {32897, "IT8 monochrome"}, {32898, "IT8 binary line art"},
      {32908, "Pixar film"},         {32909, "Pixar log"},     {32947, "Kodak DCS"},     {34661, "JBIG"},
      {34676, "SGI LogLuv"},         {34677, "SGI LogLuv 24-bit"}, {34712, "JPEG 2000"}, {34887, "LERC"},
      {34892, "lossy JPEG"},         {34925, "LZMA"},          {50000, "Zstandard"},     {50001, "WebP"},
      {50002, "JPEG XL"},
  };
  return named(names, compression, "compression");
}

std::string unsupported_photometric(std::uint16_t photometric) {
  if (photometric == tiff_grey || photometric == tiff_rgb) return {};
  static constexpr Named names[] = {
      {0, "MinIsWhite"},         {3, "palette"},   {4, "transparency mask"}, {5, "separated (CMYK)"},
      {6, "YCbCr"},              {8, "CIELab"},    {9, "ICCLab"},            {10, "ITULab"},
      {32803, "colour filter array"}, {32844, "LogL"}, {32845, "LogLuv"},    {34892, "linear raw"},
  };
  return named(names, photometric, "photometric interpretation");
}

// 8- and 16-bit unsigned integers and 32-bit floats.
std::string unsupported_samples(std::uint16_t bits, std::uint16_t format) {
  if ((format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) || (format == SAMPLEFORMAT_IEEEFP && bits == 32)) {
    return {};
  }
  const std::string size = std::to_string(bits) + "-bit ";
  switch (format) {
    case SAMPLEFORMAT_UINT:
      return size + "integer samples";
    case SAMPLEFORMAT_INT:
      return size + "signed integer samples";
    case SAMPLEFORMAT_IEEEFP:
      return size + "float samples";
    default:
      return size + "samples of sample format " + std::to_string(format);
  }
}

// Grey and its alpha, or colour and its alpha: a second alpha or any other extra sample is not read.
std::string unsupported_sample_count(std::uint16_t photometric, std::uint16_t samples) {
  const bool grey = photometric == tiff_grey;
  if (grey ? samples == 1 || samples == 2 : samples == 3 || samples == 4) return {};
  return std::to_string(samples) + " samples a pixel for " + (grey ? "grey" : "RGB");
}

// Tiles are decoded whole, also where they stand past the image's edge: their area may exceed the
// image's by what real writers' tiles (up to 2048 x 2048 on a small image, edge tiles on a large one)
// need, not by the side of a tile as large as an image.
// Tiles are also multiples of 16 pixels on each side, as TIFF requires: smaller ones would let a small
// image cost a decode call per pixel.
std::string unsupported_tiles(const Header& header) {
  if (header.tile_width == 0 || header.tile_height == 0) return {};
  if (header.tile_width % 16 != 0 || header.tile_height % 16 != 0) {
    return "tiles of " + std::to_string(header.tile_width) + "x" + std::to_string(header.tile_height) +
           " pixels, not multiples of 16";
  }
  const auto across = (header.width + header.tile_width - 1) / header.tile_width;
  const auto down = (header.height + header.tile_height - 1) / header.tile_height;
  const std::uint64_t tiled_area = across * header.tile_width * down * header.tile_height;
  if (tiled_area <= 2 * header.width * header.height + (std::uint64_t{1} << 22)) return {};
  return "tiles of " + std::to_string(header.tile_width) + "x" + std::to_string(header.tile_height) + " for " +
         std::to_string(header.width) + "x" + std::to_string(header.height) + " pixels";
}

}  // namespace

std::string unsupported_tiff_variant(TIFF* tiff, const Header& header, const TiffLayout& layout) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (auto refused = unsupported_compression(compression); !refused.empty()) return refused;
  std::uint16_t photometric = 0;
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return "no photometric interpretation";
  if (auto refused = unsupported_photometric(photometric); !refused.empty()) return refused;
  if (auto refused = unsupported_samples(header.bits_per_sample, header.sample_format); !refused.empty()) {
    return refused;
  }
  if (auto refused = unsupported_sample_count(photometric, header.samples_per_pixel); !refused.empty()) {
    return refused;
  }
  if (auto refused = unsupported_tiles(header); !refused.empty()) return refused;
  return unsupported_chunks(tiff, header, layout);
}

}  // namespace vorantel::image_header::detail
