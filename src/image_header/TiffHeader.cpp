// The TIFF reader: libtiff on the bytes in memory, with its messages kept per call (open options,
// not the process-wide handlers the decoder may set at the same time on another thread).
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "FormatReaders.h"

namespace vorantel::image_header::detail {

namespace {

// libtiff sizes the strip and tile tables from the header's numbers alone (rows, rows per strip,
// tile size), before it looks at the file: a few MiB for any image a decoder could hold. Every other
// allocation holds data of the file, so it cannot outgrow the file.
constexpr tmsize_t table_allowance = tmsize_t{64} << 20;

struct Source {
  std::span<const std::uint8_t> bytes;
  toff_t at = 0;
  char reason[256] = {};
};

Source& source_of(thandle_t handle) { return *static_cast<Source*>(handle); }

tmsize_t read_bytes(thandle_t handle, void* out, tmsize_t size) {
  Source& source = source_of(handle);
  if (size < 0 || source.at >= source.bytes.size()) return 0;
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source.bytes.size() - source.at);
  std::copy_n(source.bytes.data() + source.at, count, static_cast<std::uint8_t*>(out));
  source.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_nothing(thandle_t, void*, tmsize_t) { return 0; }

// Positions beyond the end are allowed, as for a file: reading there gives nothing.
toff_t seek(thandle_t handle, toff_t offset, int whence) {
  Source& source = source_of(handle);
  const toff_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes.size() : 0;
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  source.at = base + offset;
  return source.at;
}

int close_nothing(thandle_t) { return 0; }

toff_t size_of(thandle_t handle) { return source_of(handle).bytes.size(); }

int map_nothing(thandle_t, void**, toff_t*) { return 0; }

void unmap_nothing(thandle_t, void*, toff_t) {}

// The first error names the fault; what follows are its consequences. Warnings are dropped.
int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments) {
  Source& source = *static_cast<Source*>(user_data);
  if (source.reason[0] == '\0') std::vsnprintf(source.reason, sizeof source.reason, format, arguments);
  return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

// Opening reads the header and the first image directory, the one the decoder reads, as the
// decoder's open does (its strip and tile tables included, so tables too large are refused here).
// "m": the bytes are read through read_bytes, never mapped.
Result read_tiff(std::span<const std::uint8_t> bytes) {
  Source source{bytes};
  const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) return std::unexpected(damaged("TIFF", "out of memory"));
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(bytes.size()) + table_allowance);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop_warning, &source);
  const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpenExt("image", "rm", &source, read_bytes, write_nothing, seek,
                                                                close_nothing, size_of, map_nothing, unmap_nothing,
                                                                options.get()));
  if (!tiff) return std::unexpected(damaged("TIFF", source.reason[0] != '\0' ? source.reason : "unreadable"));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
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
  return header;
}

}  // namespace vorantel::image_header::detail
