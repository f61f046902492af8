// The TIFF header: libtiff's reading of the first image directory, and what of it is not read.
#include <optional>

#include "FormatReaders.h"
#include "TiffLayout.h"
#include "TiffSource.h"
#include "TiffVariants.h"

namespace vorantel::image_header::detail {

namespace {

// A side as libtiff takes it, from any integer type; none when the tag is absent or of another type,
// which libtiff refuses before it reads any table.
std::optional<std::uint64_t> side(const TiffLayout& layout, std::uint16_t tag) {
  const TiffEntry* entry = layout.find(tag);
  return entry == nullptr ? std::nullopt : layout.any_integer(*entry, 0);
}

}  // namespace

// Opening reads the header and the first image directory, the one the decoder reads, as the
// decoder's open does (its strip and tile tables included, so tables too large are refused here).
// Every other allocation holds data of the file, so it cannot outgrow the file.
Result read_tiff(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Before libtiff copies the directory's tag data: the walk keeps that within the file.
  const auto layout = walk_first_directory(bytes);
  if (!layout) return std::unexpected(damaged("TIFF", layout.error().c_str()));
  // Before libtiff reads the strip or tile tables, a few bytes of file an entry, which an image of
  // such sides may need.
  const auto declared_width = side(*layout, TIFFTAG_IMAGEWIDTH);
  const auto declared_height = side(*layout, TIFFTAG_IMAGELENGTH);
  if (declared_width == 0u) return std::unexpected(damaged("TIFF", "ImageWidth 0"));
  if (declared_height == 0u) return std::unexpected(damaged("TIFF", "ImageLength 0"));
  if (declared_width && declared_height && !within(limits, *declared_width, *declared_height)) {
    return beyond_limits(Format::tiff, *declared_width, *declared_height, limits);
  }
  TiffSource source{bytes};
  const TiffHandle tiff = open_tiff(source, static_cast<tmsize_t>(bytes.size()) + table_allowance);
  if (!tiff) return std::unexpected(damaged("TIFF", source.reason[0] != '\0' ? source.reason : "unreadable"));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  if (!within(limits, width, height)) return beyond_limits(Format::tiff, width, height, limits);
  Header header{.format = Format::tiff, .width = width, .height = height};
  // As the decoder reads them, through the same library: absent fields take libtiff's defaults.
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &header.bits_per_sample);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &header.sample_format);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &header.samples_per_pixel);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &header.orientation);
  if (TIFFIsTiled(tiff.get())) {
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &tile_height);
    header.tile_width = tile_width;
    header.tile_height = tile_height;
  }
  header.unsupported = unsupported_tiff_variant(tiff.get(), header, *layout);
  return header;
}

}  // namespace vorantel::image_header::detail
