// The PNG pixel reader: libpng's progressive reader. The image data is inflated here, once, to the
// end of its stream, its blocks of dynamic codes counted as they are read (DeflateBlocks.h) and its
// checksum checked, and handed to libpng as stored deflate blocks, which it copies: libpng still
// undoes the filters and interlacing and transforms the samples, and is never handed image data
// this inflate did not give. Each image data chunk's checksum is checked here; libpng checks the
// others, those after the image data up to IEND included, as it does for OpenCV.
// libpng reports failures by longjmp back to png_jmpbuf, armed in feed() alone, whose frame holds
// nothing that needs destroying.
#include <png.h>

#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "BigEndian.h"
#include "DeflateBlocks.h"
#include "PixelReaders.h"
#include "PngDeflateBlocks.h"
#include "PngInflation.h"

namespace vorantel::image_header::detail {

namespace {

// Everything the callbacks change, kept outside the function that calls setjmp so that it survives
// the jump.
struct Reader {
  cv::Mat* image = nullptr;
  png_uint_32 width = 0;
  int bit_depth = 0;
  bool interlaced = false;
  std::size_t pixel_bytes = 0;
  // Rows libpng hands over, and how many it will: one a row, or one a row of each interlace pass.
  std::uint64_t rows_read = 0;
  std::uint64_t rows_due = 0;
  bool done = false;
  // libpng has read IEND.
  bool ended = false;
  char reason[128] = {};
};

[[noreturn]] void fail(png_structp png, png_const_charp reason) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::strncpy(reader->reason, reason, sizeof reader->reason - 1);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// The rows of an image of width x height as libpng hands them over without its interlace handling:
// every row of each pass that holds pixels (libpng skips empty passes).
std::uint64_t rows_due(png_uint_32 width, png_uint_32 height, bool interlaced) {
  if (!interlaced) return height;
  std::uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
  }
  return rows;
}

// The OpenCV type of what OpenCV's PNG decoder gives in unchanged mode: colour and palette images
// in three channels, grey in one, anything with alpha in four; 16 bits stay 16. A transparency chunk
// gives four channels, grey ones too (OpenCV's decoder drops a grey image's: its transparent pixels
// would come back opaque).
int image_type(png_structp png, png_infop info, int colour_type, int bit_depth) {
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  int channels = 1;
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      channels = transparency ? 4 : 1;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
      channels = transparency ? 4 : 3;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = 4;
      break;
    default:
      break;
  }
  return CV_MAKETYPE(bit_depth == 16 ? CV_16U : CV_8U, channels);
}

// The transformations OpenCV's decoder sets for that type, so that the samples come out as its do:
// native byte order, grey and palette expanded to 8 bits, colour in BGR order, transparency as
// alpha where there are four channels and dropped where there are fewer (grey with transparency
// becomes grey, grey, grey and alpha).
void set_transformations(png_structp png, int colour_type, int bit_depth, int channels) {
  if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
  if (channels < 4) {
    png_set_strip_alpha(png);
  } else {
    png_set_tRNS_to_alpha(png);
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colour_type & PNG_COLOR_MASK_COLOR) == 0 && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if ((colour_type & PNG_COLOR_MASK_COLOR) != 0 && channels > 1) {
    png_set_bgr(png);
  } else if (channels > 1) {
    png_set_gray_to_rgb(png);
  }
}

// libpng calls it again at an image data chunk after another chunk after the image data; the image
// is set up once.
void on_info(png_structp png, png_infop info) {
  auto* reader = static_cast<Reader*>(png_get_progressive_ptr(png));
  if (reader->pixel_bytes != 0) return;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
  const int type = image_type(png, info, colour_type, bit_depth);
  set_transformations(png, colour_type, bit_depth, CV_MAT_CN(type));
  png_read_update_info(png, info);
  bool allocated = true;
  try {
    reader->image->create(static_cast<int>(height), static_cast<int>(width), type);
  } catch (...) {
    allocated = false;
  }
  if (!allocated) png_error(png, "out of memory");
  reader->width = width;
  reader->interlaced = interlace != PNG_INTERLACE_NONE;
  reader->pixel_bytes = reader->image->elemSize();
  reader->rows_due = rows_due(width, height, reader->interlaced);
  // What libpng will hand over must be what the image holds, row for row.
  if (png_get_rowbytes(png, info) != width * reader->pixel_bytes) png_error(png, "unexpected row layout");
}

// Each row, or each row of an interlace pass, goes to its place.
void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int pass) {
  auto* reader = static_cast<Reader*>(png_get_progressive_ptr(png));
  if (row == nullptr || reader->rows_read == reader->rows_due) return;
  const std::size_t size = reader->pixel_bytes;
  if (!reader->interlaced) {
    std::memcpy(reader->image->ptr(static_cast<int>(row_number)), row, reader->width * size);
  } else {
    std::uint8_t* out = reader->image->ptr(static_cast<int>(PNG_ROW_FROM_PASS_ROW(row_number, pass)));
    const png_uint_32 columns = PNG_PASS_COLS(reader->width, pass);
    for (png_uint_32 column = 0; column < columns; ++column) {
      std::memcpy(out + PNG_COL_FROM_PASS_COL(column, pass) * size, row + column * size, size);
    }
  }
  reader->done = ++reader->rows_read == reader->rows_due;
}

void on_end(png_structp png, png_infop) { static_cast<Reader*>(png_get_progressive_ptr(png))->ended = true; }

// Feeds `slice` to libpng; false once libpng has failed.
bool feed(png_structp png, png_infop info, std::span<const std::uint8_t> slice) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_process_data(png, info, const_cast<png_bytep>(slice.data()), slice.size());
  return true;
}

// Hands inflated image data to libpng as image data chunks of stored deflate blocks, the first one
// opened by a zlib header, the last one closing the stream. Their chunk and stream checksums are left
// unchecked (libpng is told so): they are made here, and the file's own were checked.
class StoredImageData {
 public:
  StoredImageData(png_structp png, png_infop info) : png_(png), info_(info) {}

  // False once libpng has failed.
  bool feed_bytes(std::span<const std::uint8_t> bytes) { return feed_block(bytes, false); }
  // An empty last block and the stream's checksum.
  bool feed_end() { return feed_block({}, true); }

 private:
  bool feed_block(std::span<const std::uint8_t> bytes, bool last) {
    std::array<std::uint8_t, 8 + 2 + 5> head{};
    std::size_t size = 0;
    const auto put_32 = [&](std::uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8) head[size++] = static_cast<std::uint8_t>(value >> shift);
    };
    const std::size_t opening = opened_ ? 0 : 2;
    const std::size_t checksum = last ? 4 : 0;
    put_32(static_cast<std::uint32_t>(opening + 5 + bytes.size() + checksum));
    for (const char c : {'I', 'D', 'A', 'T'}) head[size++] = static_cast<std::uint8_t>(c);
    if (!opened_) {
      head[size++] = 0x78;  // deflate, a 32 KiB window
      head[size++] = 0x01;  // no dictionary; the header's check
      opened_ = true;
    }
    const auto length = static_cast<std::uint16_t>(bytes.size());
    head[size++] = last ? 1 : 0;  // a stored block
    for (const std::uint16_t value : {length, static_cast<std::uint16_t>(~length)}) {
      head[size++] = static_cast<std::uint8_t>(value);
      head[size++] = static_cast<std::uint8_t>(value >> 8);
    }
    static constexpr std::uint8_t unchecked[8] = {};
    return feed(png_, info_, std::span(head).first(size)) && feed(png_, info_, bytes) &&
           feed(png_, info_, std::span(unchecked).first(checksum + 4));
  }

  png_structp png_;
  png_infop info_;
  bool opened_ = false;
};

// Whether the stream has more to give, or its end to be read.
bool reading(const DeflateInflation& inflation) {
  return inflation.state() == DeflateInflation::State::going || inflation.state() == DeflateInflation::State::ending;
}

// The image data of `bytes` (a PNG whose header declares `image`) inflated and handed to libpng,
// after what comes before it, and once its stream has ended, what follows it. Empty (libpng's
// failure, if any, left in the reader), or why the image data is refused.
std::string feed_image_data(std::span<const std::uint8_t> bytes, const PngImage& image, png_structp png,
                            png_infop info) {
  const std::uint64_t limit = png_block_limit(image);
  DeflateInflation inflation(png_filtered_rows(image).bytes, limit);
  StoredImageData stored(png, info);
  std::vector<std::uint8_t> inflated(65535);  // a stored block's most; off the stack of a host's thread
  // Where the chunk after the last image data chunk read starts, once the image data has started.
  std::size_t next = 0;
  bool failed = false;
  bool cut = false;
  std::string refused;
  walk_png_chunks(bytes, [&](std::span<const std::uint8_t> data) {
    const auto at = static_cast<std::size_t>(data.data() - bytes.data()) - 8;
    if (next == 0) {
      failed = !feed(png, info, bytes.first(at));
      png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
    } else if (at != next) {
      return false;
    }
    if (failed) return false;
    const std::size_t end = at + 8 + data.size();
    cut = bytes.size() - end < 4;
    if (cut) return false;
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, bytes.data() + at + 4, 4), data.data(),
                                                      static_cast<uInt>(data.size())));
    if (crc != big_endian_32(bytes.data() + end)) {
      refused = "damaged PNG data (IDAT: CRC error)";
      return false;
    }
    while (!data.empty() && reading(inflation)) {
      const DeflateInflation::Step step = inflation.inflate(data, inflated);
      data = data.subspan(step.taken);
      if (step.filled > 0 && !stored.feed_bytes(std::span(inflated).first(step.filled))) {
        failed = true;
        return false;
      }
    }
    next = end + 4;
    return reading(inflation);
  });
  if (!refused.empty() || failed) return refused;
  switch (inflation.state()) {
    case DeflateInflation::State::too_many_blocks:
      return "the PNG's image data takes " + deflate_cost_words(limit) + " to give its " +
             std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels";
    case DeflateInflation::State::damaged:
      return "damaged PNG data (IDAT: " + inflation.damage() + ")";
    case DeflateInflation::State::ended_short:
      return "PNG data cut short";
    case DeflateInflation::State::going:
    case DeflateInflation::State::ending:
      // The image data stops before its stream ends: the file ends there, or another chunk follows.
      if (cut || next == 0 || bytes.size() - next < 8) return "PNG data cut short";
      return "damaged PNG data (Not enough compressed data)";
    case DeflateInflation::State::more:
      // Its checksum lies behind data no row takes, which no encoder writes: refused rather than
      // inflated on, unbounded, to reach it.
      return "damaged PNG data (IDAT: Extra compressed data)";
    case DeflateInflation::State::given:
      break;
  }
  // The chunks after the image data are the file's own, checked by libpng as it reads them.
  if (stored.feed_end()) {
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    feed(png, info, bytes.subspan(next));
  }
  return {};
}

// Ancillary chunks (all but the transparency) are skipped, only their checksums checked, as the
// header read skips them: no text or profile is inflated.
std::string decode(std::span<const std::uint8_t> bytes, Reader& reader) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, fail, ignore_warning);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "damaged PNG data (out of memory)";
  }
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_progressive_read_fn(png, &reader, on_info, on_row, on_end);
  // The stored blocks' stream checksum is not the data's (StoredImageData); the file's own was checked.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  // The header read refuses a file whose first chunk is not such an IHDR.
  const std::optional<PngImage> declared = png_image_of(bytes);
  std::string refused = declared ? feed_image_data(bytes, *declared, png, info) : "damaged PNG data (missing IHDR)";
  png_destroy_read_struct(&png, &info, nullptr);
  return refused;
}

}  // namespace

PixelResult read_png_pixels(std::span<const std::uint8_t> bytes, const Header&) {
  cv::Mat image;
  Reader reader;
  reader.image = &image;
  std::string refused = decode(bytes, reader);
  if (!refused.empty()) return std::unexpected(std::move(refused));
  if (reader.done && reader.ended) return image;
  if (reader.reason[0] != '\0') return std::unexpected("damaged PNG data (" + std::string(reader.reason) + ")");
  return std::unexpected(std::string("PNG data cut short"));
}

}  // namespace vorantel::image_header::detail
