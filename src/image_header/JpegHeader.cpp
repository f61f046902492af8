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

// Markers followed by a two-byte length that libjpeg's marker reader skips or reads by: frame headers
// (C0-CF, with the Huffman and arithmetic tables among them), scans, quantisation tables, DNL,
// restart intervals, application segments and comments. Every other marker stands alone to it: RSTn
// and TEM are passed over, the rest end the decode with an error, except that one below C0 met where
// a restart is due is dropped and the search goes on just after it.
bool has_length(std::uint8_t marker) {
  return (marker >= 0xc0 && marker <= 0xcf) || (marker >= 0xda && marker <= 0xdd) || (marker >= 0xe0 && marker <= 0xef) ||
         marker == 0xfe;
}

// The codings read here are libjpeg's Huffman ones: baseline, extended and progressive (SOF0-2).
// The others it would decode or refuse are named from the marker that declares them: arithmetic
// coding, 25 to 50 times the work of a Huffman scan (SOF9-11, and the conditioning tables of DAC),
// lossless (SOF3) and hierarchical coding (SOF5-7, SOF13-15, DHP, EXP), and the reserved JPG.
const char* coding_not_read(std::uint8_t marker) {
  switch (marker) {
    case 0xc3: return "lossless JPEG (SOF3)";
    case 0xc5: return "hierarchical JPEG (SOF5)";
    case 0xc6: return "hierarchical JPEG (SOF6)";
    case 0xc7: return "hierarchical JPEG (SOF7)";
    case 0xc8: return "JPEG extension (JPG)";
    case 0xc9: return "arithmetic-coded JPEG (SOF9)";
    case 0xca: return "arithmetic-coded JPEG (SOF10)";
    case 0xcb: return "arithmetic-coded JPEG (SOF11)";
    case 0xcc: return "arithmetic-coded JPEG (DAC)";
    case 0xcd: return "hierarchical JPEG (SOF13)";
    case 0xce: return "hierarchical JPEG (SOF14)";
    case 0xcf: return "hierarchical JPEG (SOF15)";
    case 0xde: return "hierarchical JPEG (DHP)";
    case 0xdf: return "hierarchical JPEG (EXP)";
    default: return nullptr;
  }
}

// What the marker walk finds: the scans the decoder will start, and the first marker of a coding
// that is not read, with the size its frame header declares when it is one.
struct Markers {
  std::uint64_t scans = 0;
  const char* not_read = nullptr;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The markers up to the first end of image, found as libjpeg finds them. Between segments and in
// coded data alike it reads on to an FF, passes fill FFs, and takes FF 00 for data; a segment with a
// length is skipped by it (one under 2 by the length field alone). libjpeg never reads back, and
// where it stops on an error earlier, this goes on counting: the scan count is never below the
// decoder's, and every frame, table and hierarchy marker it could meet is seen.
Markers walk_markers(std::span<const std::uint8_t> bytes) {
  Markers markers;
  std::size_t at = 2;  // after the start of image
  while (at < bytes.size()) {
    if (bytes[at++] != 0xff) continue;
    while (at < bytes.size() && bytes[at] == 0xff) ++at;
    if (at == bytes.size()) break;
    const std::uint8_t marker = bytes[at++];
    if (marker == 0xd9) break;  // end of image: the decoder reads no further
    if (markers.not_read == nullptr && coding_not_read(marker) != nullptr) {
      markers.not_read = coding_not_read(marker);
      // A frame header, or DHP, laid out as one: length, precision, height, width.
      if (marker != 0xc8 && marker != 0xcc && marker != 0xdf && bytes.size() - at >= 7) {
        markers.height = std::uint64_t{bytes[at + 3]} << 8 | bytes[at + 4];
        markers.width = std::uint64_t{bytes[at + 5]} << 8 | bytes[at + 6];
      }
    }
    if (!has_length(marker)) continue;
    if (marker == 0xda) ++markers.scans;
    if (bytes.size() - at < 2) break;
    const std::size_t length = std::size_t{bytes[at]} << 8 | bytes[at + 1];
    at += std::min(std::max<std::size_t>(length, 2), bytes.size() - at);
  }
  return markers;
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
