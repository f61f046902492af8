// The JPEG reader. libjpeg's fatal errors leave through error_exit, replaced here by a longjmp to
// the reader: between that setjmp and any jump, only trivially destructible objects live in the
// frames jumped over.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "FormatReaders.h"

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
bool read_frame(std::span<const std::uint8_t> bytes, Reader& reader, Header& header) {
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
  header = Header{Format::jpeg, reader.info.image_width, reader.info.image_height, 0, 0};
  jpeg_destroy_decompress(&reader.info);
  return true;
}

}  // namespace

Result read_jpeg(std::span<const std::uint8_t> bytes) {
  Reader reader;
  Header header;
  if (read_frame(bytes, reader, header)) return header;
  if (reader.cut_short) return std::unexpected(std::string("truncated JPEG header"));
  return std::unexpected(damaged("JPEG", reader.reason));
}

}  // namespace vorantel::image_header::detail
