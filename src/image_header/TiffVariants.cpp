#include "TiffVariants.h"

#include "TiffChunks.h"

#include <algorithm>
#include <span>

#include "TiffJpegStrips.h"
#include "TiffStrips.h"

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

// None, LZW, Deflate (both codes), PackBits, Zstandard and LZMA: each decodes a strip or tile into
// a buffer of its size and stops there, in time linear in that size and its bytes; JPEG too, in its
// sequential Huffman codings (checked from each strip's markers, see TiffJpegStrips.h). The others
// are lossy or bilevel codings no writer uses for such images by default, and some (JBIG's own image
// header) make the decoder's work or memory a matter of what they declare rather than of the image.
// A coding this libtiff was built without is refused by name as well.
std::string unsupported_compression(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_JPEG:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
      if (TIFFIsCODECConfigured(compression) != 0) return {};
      break;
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

// Grey, RGB, a palette's indices and YCbCr; not Lab (whose samples would pass for RGB ones), CMYK,
// MinIsWhite or the others.
std::string unsupported_photometric(std::uint16_t photometric) {
  if (photometric == tiff_grey || photometric == tiff_rgb || photometric == tiff_palette ||
      photometric == tiff_ycbcr) {
    return {};
  }
  static constexpr Named names[] = {
      {0, "MinIsWhite"},         {3, "palette"},   {4, "transparency mask"}, {5, "separated (CMYK)"},
      {6, "YCbCr"},              {8, "CIELab"},    {9, "ICCLab"},            {10, "ITULab"},
      {32803, "colour filter array"}, {32844, "LogL"}, {32845, "LogLuv"},    {34892, "linear raw"},
  };
  return named(names, photometric, "photometric interpretation");
}

// "<bits>-bit <kind> samples".
std::string samples_named(std::uint16_t bits, std::uint16_t format) {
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

// 8- and 16-bit unsigned integers and 32-bit floats.
std::string unsupported_samples(std::uint16_t bits, std::uint16_t format) {
  if ((format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) || (format == SAMPLEFORMAT_IEEEFP && bits == 32)) {
    return {};
  }
  return samples_named(bits, format);
}

// Grey and its alpha, or colour and its alpha: a second alpha or any other extra sample is not read.
std::string unsupported_sample_count(std::uint16_t photometric, std::uint16_t samples) {
  const bool grey = photometric == tiff_grey;
  if (grey ? samples == 1 || samples == 2 : samples == 3 || samples == 4) return {};
  return std::to_string(samples) + " samples a pixel for " + (grey ? "grey" : "RGB");
}

// Indices of 2, 4, 8 or 16 bits into the colour map (checked whole before), one a pixel or
// (GraphicsMagick's grey + alpha) an 8- or 16-bit one and an alpha beside it.
std::string unsupported_palette(const Header& header, const TiffStrips& strips) {
  const std::uint16_t bits = header.bits_per_sample;
  if (header.sample_format != SAMPLEFORMAT_UINT || (bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
    return samples_named(bits, header.sample_format) + " as palette indices";
  }
  const std::uint16_t samples = header.samples_per_pixel;
  if (samples != 1 && !(samples == 2 && bits >= 8 && !strips.planes_apart)) {
    return std::to_string(samples) + " samples a pixel for a palette of " + std::to_string(bits) + "-bit indices" +
           (strips.planes_apart ? " stored apart" : "");
  }
  return {};
}

// Whether the file's PhotometricInterpretation is palette, in any integer type libtiff reads it from
// (BYTE to SLONG8, signed or not).
bool declares_palette(const TiffLayout& layout) {
  const TiffEntry* entry = layout.find(TIFFTAG_PHOTOMETRIC);
  return entry != nullptr && layout.any_integer(*entry, 0) == std::uint64_t{tiff_palette};
}

// A palette's colour map as the file holds it: libtiff drops one of other than 3 x 2^bits values and
// then reads 8- or 16-bit indices as grey (three samples as RGB) with no error.
std::string unsupported_colour_map(TIFF* tiff, const Header& header, const TiffLayout& layout) {
  if (!declares_palette(layout)) return {};
  const TiffEntry* map = layout.find(TIFFTAG_COLORMAP);
  if (map == nullptr) return "palette without a colour map";
  const std::uint16_t bits = header.bits_per_sample;
  if (bits > 16) return samples_named(bits, header.sample_format) + " as palette indices";
  const std::uint64_t needed = std::uint64_t{3} << bits;
  if (map->count != needed) {
    return "colour map of " + std::to_string(map->count) + " values for " + std::to_string(bits) +
           "-bit indices, not the " + std::to_string(needed) + " they need";
  }
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) return "palette with a colour map libtiff drops";
  return {};
}

// 8-bit YCbCr, its samples together. In JPEG, libjpeg upsamples and converts it; otherwise its
// chroma is subsampled by 1, 2 or 4 across and down (the factors libtiff reads), and each strip
// holds whole rows of subsampling blocks.
std::string unsupported_ycbcr(TIFF* tiff, const Header& header, const TiffStrips& strips, std::uint16_t compression) {
  if (header.sample_format != SAMPLEFORMAT_UINT || header.bits_per_sample != 8) {
    return samples_named(header.bits_per_sample, header.sample_format) + " in YCbCr";
  }
  if (header.samples_per_pixel != 3) return std::to_string(header.samples_per_pixel) + " samples a pixel for YCbCr";
  if (strips.planes_apart) return "YCbCr planes stored apart";
  if (compression == COMPRESSION_JPEG) return {};
  std::uint16_t across = 0;
  std::uint16_t down = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  const auto factor = [](std::uint16_t f) { return f == 1 || f == 2 || f == 4; };
  if (!factor(across) || !factor(down)) {
    return "YCbCr subsampled " + std::to_string(across) + "x" + std::to_string(down);
  }
  // A strip spans the image's width, and a single strip its height.
  const bool cut_across = strips.tiled && strips.width % across != 0;
  if (cut_across || (strips.rows % down != 0 && strips.rows < header.height)) {
    return std::string(strips.tiled ? "tiles" : "strips") + " that cut YCbCr blocks of " +
           std::to_string(across) + "x" + std::to_string(down);
  }
  return {};
}

// Samples as the photometric interpretation and the coding read them.
std::string unsupported_layout(TIFF* tiff, const Header& header, const TiffStrips& strips, std::uint16_t photometric,
                               std::uint16_t compression) {
  if (photometric == tiff_palette) {
    if (compression == COMPRESSION_JPEG) return "JPEG of palette indices";
    return unsupported_palette(header, strips);
  }
  if (photometric == tiff_ycbcr) return unsupported_ycbcr(tiff, header, strips, compression);
  if (auto refused = unsupported_samples(header.bits_per_sample, header.sample_format); !refused.empty()) {
    return refused;
  }
  if (compression == COMPRESSION_JPEG && header.bits_per_sample != 8) {
    return "JPEG of " + std::to_string(header.bits_per_sample) + "-bit samples";
  }
  return unsupported_sample_count(photometric, header.samples_per_pixel);
}

// Tiles are decoded whole, also where they stand past the image's edge: their area stays within the
// padded area limit (TiffStrips.h). Tiles are also multiples of 16 pixels on each side, as TIFF
// requires: smaller ones would let a small image cost a decode call per pixel.
std::string unsupported_tiles(const Header& header) {
  if (header.tile_width == 0 || header.tile_height == 0) return {};
  if (header.tile_width % 16 != 0 || header.tile_height % 16 != 0) {
    return "tiles of " + std::to_string(header.tile_width) + "x" + std::to_string(header.tile_height) +
           " pixels, not multiples of 16";
  }
  const auto across = (header.width + header.tile_width - 1) / header.tile_width;
  const auto down = (header.height + header.tile_height - 1) / header.tile_height;
  const std::uint64_t tiled_area = across * header.tile_width * down * header.tile_height;
  if (tiled_area <= padded_area_limit(header.width, header.height)) return {};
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
  if (auto refused = unsupported_colour_map(tiff, header, layout); !refused.empty()) return refused;
  if (auto refused = unsupported_photometric(photometric); !refused.empty()) return refused;
  const TiffStrips strips = stored_strips(tiff, header, layout);
  if (auto refused = unsupported_layout(tiff, header, strips, photometric, compression); !refused.empty()) {
    return refused;
  }
  if (auto refused = unsupported_tiles(header); !refused.empty()) return refused;
  if (auto refused = unsupported_chunks(tiff, header, layout, strips); !refused.empty()) return refused;
  if (compression == COMPRESSION_JPEG) return unsupported_jpeg_strips(tiff, header.samples_per_pixel, layout.bytes);
  return {};
}

}  // namespace vorantel::image_header::detail
