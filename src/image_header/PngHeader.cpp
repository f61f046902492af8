// The PNG reader. libpng reports failures by longjmp back to png_jmpbuf: between that setjmp and
// any jump, only trivially destructible objects live in the frames jumped over.
#include <png.h>

#include <cstring>
#include <string>

#include "FormatReaders.h"
#include "PngImageData.h"
#include "PngInflation.h"

namespace vorantel::image_header::detail {

namespace {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool cut_short = false;
  char reason[128] = {};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
};

[[noreturn]] void fail(png_structp png, png_const_charp reason) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  std::strncpy(source->reason, reason, sizeof source->reason - 1);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) {
    source->cut_short = true;
    png_error(png, "cut short");
  }
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

// png_read_info reads the signature and every chunk up to the first image data chunk, checking
// them as the decoder does (checksums, the library's size limits, the chunk order). Every ancillary
// chunk but tRNS is skipped, only its checksum checked, so no text or profile is inflated here (nor
// in the pixel reader): what a reader of them would inflate is bounded from the chunk sizes
// (PngInflation.h). The source lives outside the function that calls setjmp, so that what the
// callbacks write survives the jump.
bool read_info(Source& source) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, ignore_warning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::strcpy(source.reason, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, read_bytes);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  source.width = png_get_image_width(png, info);
  source.height = png_get_image_height(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

// The chunks are counted, and the image data weighed against the pixels, before libpng reads any;
// libpng's own refusals of the header come before the walk's others.
Result read_png(std::span<const std::uint8_t> bytes) {
  const PngChunks chunks = walk_png_chunks(bytes);
  if (chunks.count > png_chunk_limit) {
    return std::unexpected("the PNG has more than " + std::to_string(png_chunk_limit) + " chunks");
  }
  if (const std::optional<PngImage> image = png_image_of(bytes)) {
    const std::uint64_t limit = png_image_data_limit(*image);
    if (chunks.image_data > limit) {
      return std::unexpected("the PNG's image data holds " + std::to_string(chunks.image_data) +
                             " bytes, more than its " + std::to_string(image->width) + "x" +
                             std::to_string(image->height) + " pixels can need (" + std::to_string(limit) + ")");
    }
  }
  Source source{bytes};
  if (!read_info(source)) {
    if (source.cut_short) return std::unexpected(std::string("truncated PNG header"));
    return std::unexpected(damaged("PNG", source.reason));
  }
  if (!chunks.damage.empty()) return std::unexpected(damaged("PNG", chunks.damage.c_str()));
  if (chunks.inflation > png_inflation_limit) {
    return std::unexpected("the PNG's compressed text and profile chunks may inflate to " +
                           std::to_string(chunks.inflation) + " bytes, more than " +
                           std::to_string(png_inflation_limit));
  }
  return Header{.format = Format::png, .width = source.width, .height = source.height};
}

}  // namespace vorantel::image_header::detail
