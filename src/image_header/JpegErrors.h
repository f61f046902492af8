#pragma once

// libjpeg's messages kept for the reader, never printed. A fatal error leaves through error_exit,
// replaced by a longjmp to the reader's setjmp. A warning (damaged data the library steps over,
// filling in what the file did not give) ends the decode the same way where the reader hands on
// pixels; elsewhere only the end of the bytes is noted. Between the reader's setjmp and any jump,
// only trivially destructible objects live in the frames jumped over.

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace vorantel::image_header::detail {

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands the callbacks a pointer to it
  std::jmp_buf jump;
  bool stop_on_warning;  // a warning ends the decode as an error does
  bool cut_short;        // the memory source met the end of the bytes (and inserted an end of image)
  char reason[JMSG_LENGTH_MAX];  // the text of the error, or of the warning that ended the decode
};

// Has `info` report to `errors` (zeroed, then `stop_on_warning` set as the reader needs), before
// jpeg_create_decompress.
void keep_messages(jpeg_decompress_struct& info, JpegErrors& errors);

}  // namespace vorantel::image_header::detail
