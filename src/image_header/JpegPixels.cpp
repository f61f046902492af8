// The JPEG pixel reader: libjpeg decodes the bytes as OpenCV's decoder sets it up (one component as
// grey, four as CMYK converted to BGR as OpenCV converts it, any other number as BGR), and every
// warning refuses the image, as on the JPEG strips of a TIFF: libjpeg warns where it makes up what
// the file did not give (a stream cut short, coded data that runs out, stray bytes it skips) and
// decodes on, so no pixel it filled in is handed on.
#include <opencv2/core.hpp>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>

#include "JpegErrors.h"
#include "PixelReaders.h"

namespace vorantel::image_header::detail {

namespace {

// Everything the library and its callbacks change, kept outside the functions that call setjmp so
// that it survives the jump.
struct Decoder {
  JpegErrors errors;
  jpeg_decompress_struct info;
};

// Frees what libjpeg holds, however the decode ends (nothing before jpeg_create_decompress).
struct DestroyDecoder {
  jpeg_decompress_struct* info;
  ~DestroyDecoder() { jpeg_destroy_decompress(info); }
};

PixelResult cannot_decode(const char* reason) {
  return std::unexpected(std::string("JPEG data cannot be decoded (") + reason + ")");
}

// The header up to the first scan, and the decoder started on the output OpenCV asks for.
bool start(Decoder& decoder, std::span<const std::uint8_t> bytes) {
  if (setjmp(decoder.errors.jump)) return false;
  jpeg_decompress_struct& info = decoder.info;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : info.num_components == 4 ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  return true;
}

// A row of CMYK (as libjpeg gives it, Adobe's inverted samples as stored) to BGR, as OpenCV does.
void cmyk_to_bgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const int k = cmyk[3];
    for (int c = 0; c < 3; ++c) bgr[2 - c] = static_cast<std::uint8_t>(k - ((255 - cmyk[c]) * k >> 8));
  }
}

// Every row of the image, then the rest of the stream to its end of image, as OpenCV reads it.
bool read_rows(Decoder& decoder, cv::Mat& image) {
  if (setjmp(decoder.errors.jump)) return false;
  jpeg_decompress_struct& info = decoder.info;
  const bool cmyk = info.out_color_space == JCS_CMYK;
  // In libjpeg's pool, freed with the decoder.
  const JSAMPARRAY cmyk_row =
      cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, 1)
           : nullptr;
  while (info.output_scanline < info.output_height) {
    std::uint8_t* row = image.ptr(static_cast<int>(info.output_scanline));
    JSAMPROW target = cmyk ? cmyk_row[0] : row;
    // The memory source never suspends: each call gives a row.
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
    if (cmyk) cmyk_to_bgr(cmyk_row[0], row, info.output_width);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

PixelResult read_jpeg_pixels(std::span<const std::uint8_t> bytes, const Header& header) {
  Decoder decoder;
  std::memset(&decoder, 0, sizeof decoder);
  keep_messages(decoder.info, decoder.errors);
  decoder.errors.stop_on_warning = true;
  const DestroyDecoder destroy{&decoder.info};
  if (!start(decoder, bytes)) return cannot_decode(decoder.errors.reason);
  // The header gate read the same frame: the image it allowed.
  if (decoder.info.output_width != header.width || decoder.info.output_height != header.height) {
    return cannot_decode("a frame other than the header's");
  }
  cv::Mat image;
  try {
    image.create(static_cast<int>(header.height), static_cast<int>(header.width),
                 decoder.info.out_color_space == JCS_GRAYSCALE ? CV_8UC1 : CV_8UC3);
  } catch (const std::exception&) {
    return cannot_decode("out of memory");
  }
  if (!read_rows(decoder, image)) {
    return cannot_decode(decoder.errors.reason[0] != '\0' ? decoder.errors.reason : "a row not given");
  }
  return image;
}

}  // namespace vorantel::image_header::detail
