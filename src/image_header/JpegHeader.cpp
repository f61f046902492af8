// The JPEG reader. libjpeg's fatal errors leave through error_exit, replaced here by a longjmp to
// the reader: between that setjmp and any jump, only trivially destructible objects live in the
// frames jumped over.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "FormatReaders.h"
#include "JpegMarkers.h"

namespace vorantel::image_header::detail {

namespace {

// Everything the library and its callbacks change, kept outside the function that calls setjmp so
// that it survives the jump. The error manager first: libjpeg hands the callbacks a pointer to it.
struct Reader {
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  bool cut_short;
  char reason[JMSG_LENGTH_MAX];
  jpeg_decompress_struct info;
  JDIMENSION width;
  JDIMENSION height;
};

[[noreturn]] void fail(j_common_ptr info) {
  auto* reader = reinterpret_cast<Reader*>(info->err);
  (*info->err->format_message)(info, reader->reason);
  std::longjmp(reader->jump, 1);
}

// Warnings (damaged data the library steps over) are not printed; the one that matters here is the
// end of the bytes, where the memory source inserts an end of image.
void note_warning(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<Reader*>(info->err)->cut_short = true;
}

void print_nothing(j_common_ptr) {}

// jpeg_read_header reads the markers up to the first scan, skipping what the decoder skips (fill
// bytes, stuffed zeros, unknown segments), and checks the frame as the decoder does (the library's
// size limit, the sample precision).
bool read_frame(std::span<const std::uint8_t> bytes, Reader& reader) {
  std::memset(&reader, 0, sizeof reader);
  reader.info.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = fail;
  reader.errors.emit_message = note_warning;
  reader.errors.output_message = print_nothing;
  if (setjmp(reader.jump)) {
    jpeg_destroy_decompress(&reader.info);
    return false;
  }
  jpeg_create_decompress(&reader.info);
  jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&reader.info, TRUE);
  reader.width = reader.info.image_width;
  reader.height = reader.info.image_height;
  jpeg_destroy_decompress(&reader.info);
  return true;
}

}  // namespace

// libjpeg's header reader refuses most codings that are not read itself (all but arithmetic coding):
// those are named too, at the size their frame header declares.
Result read_jpeg(std::span<const std::uint8_t> bytes) {
  const Markers markers = walk_markers(bytes);
  Reader reader;
  if (read_frame(bytes, reader)) {
    Header header{.format = Format::jpeg, .width = reader.width, .height = reader.height, .scans = markers.scans};
    if (markers.not_read != nullptr) header.unsupported = markers.not_read;
    return header;
  }
  if (markers.not_read != nullptr && markers.width != 0 && markers.height != 0) {
    return Header{.format = Format::jpeg, .width = markers.width, .height = markers.height, .scans = markers.scans,
                  .unsupported = markers.not_read};
  }
  if (reader.cut_short) return std::unexpected(std::string("truncated JPEG header"));
  return std::unexpected(damaged("JPEG", reader.reason));
}

}  // namespace vorantel::image_header::detail
