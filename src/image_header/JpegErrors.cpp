/*
 * Routes libjpeg's callbacks into a JpegErrors record: a fatal error formats its text into reason
 * and longjmps to jump, a warning marks a truncated stream and fails the same way when
 * stop_on_warning is set, and printed output is dropped.
 */
#include "JpegErrors.h"

#include <jerror.h>

namespace vorantel::image_header::detail {

namespace {

// The cast holds only because manager is the first member of JpegErrors.
JpegErrors& errors_of(j_common_ptr info) { return *reinterpret_cast<JpegErrors*>(info->err); }

[[noreturn]] void fail(j_common_ptr info) {
  (*info->err->format_message)(info, errors_of(info).reason);
  std::longjmp(errors_of(info).jump, 1);
}

// Level -1 is a warning; the others are trace messages, dropped.
void note_warning(j_common_ptr info, int level) {
  if (level >= 0) return;
  JpegErrors& errors = errors_of(info);
  if (info->err->msg_code == JWRN_JPEG_EOF) errors.cut_short = true;
  if (errors.stop_on_warning) fail(info);
}

void print_nothing(j_common_ptr) {}

}  // namespace

void keep_messages(jpeg_decompress_struct& info, JpegErrors& errors) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fail;
  errors.manager.emit_message = note_warning;
  errors.manager.output_message = print_nothing;
}

}  // namespace vorantel::image_header::detail
