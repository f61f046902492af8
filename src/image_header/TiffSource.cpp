/*
 * Gives libtiff a read-only file over a span of bytes in memory: the client callbacks read and
 * seek through the position `at` of a TiffSource, report the span's size, and refuse writing and
 * mapping. open_tiff hands the same TiffSource to libtiff as the client handle and as user data
 * for its error and warning handlers, so each call's messages land in that source's reason and
 * jpeg_warning buffers. Once the directory is read, the reason is cleared so that a later failure
 * records its own first error.
 */
#include "TiffSource.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vorantel::image_header::detail {

namespace {

TiffSource& source_of(thandle_t handle) { return *static_cast<TiffSource*>(handle); }

tmsize_t read_bytes(thandle_t handle, void* out, tmsize_t size) {
  TiffSource& source = source_of(handle);
  // A negative size, or a position at or past the end, reads nothing, which libtiff takes as the
  // end of the file.
  if (size < 0 || source.at >= source.bytes.size()) return 0;
  // Copies only what is left: a request for 100 bytes at 950 of 1000 gives 50.
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source.bytes.size() - source.at);
  std::copy_n(source.bytes.data() + source.at, count, static_cast<std::uint8_t*>(out));
  source.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t write_nothing(thandle_t, void*, tmsize_t) { return 0; }

// Positions beyond the end are allowed, as for a file: reading there gives nothing.
toff_t seek(thandle_t handle, toff_t offset, int whence) {
  TiffSource& source = source_of(handle);
  const toff_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes.size() : 0;
  // Refuses an offset for which base + offset would wrap past the largest toff_t, returning all
  // bits set as the failure value.
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  source.at = base + offset;
  return source.at;
}

int close_nothing(thandle_t) { return 0; }

toff_t size_of(thandle_t handle) { return source_of(handle).bytes.size(); }

int map_nothing(thandle_t, void**, toff_t*) { return 0; }

void unmap_nothing(thandle_t, void*, toff_t) {}

int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list arguments) {
  TiffSource& source = *static_cast<TiffSource*>(user_data);
  // Only the first message is formatted, truncated to the buffer; later ones are dropped until
  // reason is cleared. Returning 1 keeps libtiff's global handlers from also being called.
  if (source.reason[0] == '\0') std::vsnprintf(source.reason, sizeof source.reason, format, arguments);
  return 1;
}

// Other warnings name what libtiff stepped over in the directory, read as it reads them.
int keep_jpeg_warning(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
  TiffSource& source = *static_cast<TiffSource*>(user_data);
  // Only the first message from the module named "JPEGLib" is kept.
  if (module != nullptr && std::strcmp(module, "JPEGLib") == 0 && source.jpeg_warning[0] == '\0') {
    std::vsnprintf(source.jpeg_warning, sizeof source.jpeg_warning, format, arguments);
  }
  return 1;
}

struct FreeOptions {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

// "m": the bytes are read through read_bytes, never mapped.
TiffHandle open_tiff(TiffSource& source, tmsize_t max_allocation) {
  // FreeOptions releases the options on every return, after TIFFClientOpenExt has used them.
  const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_allocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keep_jpeg_warning, &source);
  TiffHandle tiff(TIFFClientOpenExt("image", "rm", &source, read_bytes, write_nothing, seek, close_nothing, size_of,
                                    map_nothing, unmap_nothing, options.get()));
  // Drops the errors recorded while the directory was read, so they are not blamed on a later
  // call.
  if (tiff) source.reason[0] = '\0';
  return tiff;
}

}  // namespace vorantel::image_header::detail
