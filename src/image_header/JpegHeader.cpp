// The JPEG header reader: libjpeg reads the markers up to the first scan, its messages kept (JpegErrors.h).
#include <csetjmp>
#include <cstring>

#include "FormatReaders.h"
#include "JpegErrors.h"
#include "JpegMarkers.h"

namespace vorantel::image_header::detail {

namespace {

// Everything the library and its callbacks change, kept outside the function that calls setjmp so
// that it survives the jump.
struct Reader {
  JpegErrors errors;
  jpeg_decompress_struct info;
  JDIMENSION width;
  JDIMENSION height;
};

// jpeg_read_header reads the markers up to the first scan, skipping what the decoder skips (fill
// bytes, stuffed zeros, unknown segments), and checks the frame as the decoder does (the library's
// size limit, the sample precision).
bool read_frame(std::span<const std::uint8_t> bytes, Reader& reader) {
  std::memset(&reader, 0, sizeof reader);
  keep_messages(reader.info, reader.errors);
  if (setjmp(reader.errors.jump)) {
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
  if (reader.errors.cut_short) return std::unexpected(std::string("truncated JPEG header"));
  return std::unexpected(damaged("JPEG", reader.errors.reason));
}

}  // namespace vorantel::image_header::detail
