// The JPEG reader. libjpeg's fatal errors leave through error_exit, replaced here by a longjmp to
// the reader: between that setjmp and any jump, only trivially destructible objects live in the
// frames jumped over.
#include <algorithm>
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
  header = Header{.format = Format::jpeg, .width = reader.info.image_width, .height = reader.info.image_height};
  jpeg_destroy_decompress(&reader.info);
  return true;
}

// Markers followed by a two-byte length that libjpeg's marker reader skips or reads by: frame headers
// (C0-CF, with the Huffman and arithmetic tables among them), scans, quantisation tables, DNL,
// restart intervals, application segments and comments. Every other marker stands alone to it: RSTn
// and TEM are passed over, the rest end the decode with an error, except that one below C0 met where
// a restart is due is dropped and the search goes on just after it.
bool has_length(std::uint8_t marker) {
  return (marker >= 0xc0 && marker <= 0xcf) || (marker >= 0xda && marker <= 0xdd) || (marker >= 0xe0 && marker <= 0xef) ||
         marker == 0xfe;
}

// The scans the decoder will start: the start-of-scan markers up to the first end of image, found as
// libjpeg finds markers. Between segments and in coded data alike it reads on to an FF, passes fill
// FFs, and takes FF 00 for data; a segment with a length is skipped by it (one under 2 by the length
// field alone). libjpeg never reads back, and where it stops on an error earlier, this goes on
// counting: the count is never below the decoder's.
std::uint64_t count_scans(std::span<const std::uint8_t> bytes) {
  std::uint64_t scans = 0;
  std::size_t at = 2;  // after the start of image
  while (at < bytes.size()) {
    if (bytes[at++] != 0xff) continue;
    while (at < bytes.size() && bytes[at] == 0xff) ++at;
    if (at == bytes.size()) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0xd9) break;  // end of image: the decoder reads no further
    if (!has_length(marker)) continue;
    if (marker == 0xda) ++scans;
    if (bytes.size() - at < 2) break;
    const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
    at += std::min(std::max<std::size_t>(length, 2), bytes.size() - at);
  }
  return scans;
}

}  // namespace

Result read_jpeg(std::span<const std::uint8_t> bytes) {
  Reader reader;
  Header header;
  if (read_frame(bytes, reader, header)) {
    header.scans = count_scans(bytes);
    return header;
  }
  if (reader.cut_short) return std::unexpected(std::string("truncated JPEG header"));
  return std::unexpected(damaged("JPEG", reader.reason));
}

}  // namespace vorantel::image_header::detail
