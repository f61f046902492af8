// Damaged PNGs read as libpng reads them through OpenCV's unchanged decode: small files written by
// libpng, every bit of each flipped in turn, every bit of the image data flipped with its chunk's
// checksum mended (so that the stream itself is damaged), and every cut. The reader refuses each
// one OpenCV refuses and reads each other one to OpenCV's pixels, but for the cases listed in
// `known_difference` with their reasons.
#include "DecodedImages.h"
#include "ImageHeaders.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using image_test::Bytes;

// Where a file's zlib checksum lies: in the image data chunk holding the end of the rows, alone in
// an image data chunk after it, or split between the two.
enum class Checksum { with_rows, alone, split };

struct Fixture {
  const char* name;
  int width;
  int height;
  int bit_depth;
  int colour_type;
  bool interlaced;
  // A transparency chunk: for grey, the level of the pixel at (0, 0).
  bool transparency;
  // Image data chunks of this many bytes, but for the last one or two (`checksum`).
  std::size_t chunk_size;
  Checksum checksum;
  // An ancillary chunk libpng does not know after the image data (libpng allocates a text chunk's
  // declared length, up to 2 GB, where a flipped bit makes it large).
  bool chunk_after;
};

// Rows of bytes that follow a pattern with some noise, so that libpng's filters and deflate's codes
// vary from row to row; any byte is a valid sample at 8 and 16 bits, and any index of a palette of
// 2^depth entries.
std::vector<Bytes> rows_of(const Fixture& fixture) {
  static constexpr int channels_of[] = {1, 0, 3, 1, 2, 0, 4};
  const std::size_t row_bytes =
      (static_cast<std::size_t>(fixture.width) * channels_of[fixture.colour_type] * fixture.bit_depth + 7) / 8;
  std::vector<Bytes> rows(static_cast<std::size_t>(fixture.height), Bytes(row_bytes));
  std::uint32_t noise = 12345;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < row_bytes; ++x) {
      noise = noise * 1103515245u + 12345u;
      rows[y][x] = static_cast<std::uint8_t>(x * 7 + y * 29 + ((noise >> 16) & 15));
    }
  }
  return rows;
}

void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// libpng's writer at its defaults (its filter choice, zlib's level 6) for `fixture`; false on a
// libpng error.
bool write(png_structp png, png_infop info, const Fixture& fixture, const std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width), static_cast<png_uint_32>(fixture.height),
               fixture.bit_depth, fixture.colour_type, fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(std::size_t{1} << fixture.bit_depth);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 71)};
  }
  if (fixture.colour_type == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_byte alphas[] = {0, 40, 80, 120};
  png_color_16 level{};
  level.gray = static_cast<png_uint_16>(fixture.bit_depth == 16 ? rows[0][0] << 8 | rows[0][1] : rows[0][0]);
  if (fixture.transparency && fixture.colour_type == PNG_COLOR_TYPE_PALETTE)
    png_set_tRNS(png, info, alphas, 4, nullptr);
  if (fixture.transparency && fixture.colour_type != PNG_COLOR_TYPE_PALETTE)
    png_set_tRNS(png, info, nullptr, 0, &level);
  png_write_info(png, info);
  png_set_interlace_handling(png);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  static constexpr png_byte name[] = "prVt";
  static constexpr png_byte data[] = "LUT 33";
  if (fixture.chunk_after) png_write_chunk(png, name, data, sizeof data);
  png_write_end(png, info);
  return true;
}

// The whole chunks of `png`: where each starts, its type and its data.
struct Chunk {
  std::size_t at;
  std::string type;
  Bytes data;
};
std::vector<Chunk> chunks_of(const Bytes& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length =
        std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (png.size() - at - 12 < length) break;
    chunks.push_back({at,
                      std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                      Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    at += 12 + length;
  }
  return chunks;
}

// The fixture's file: libpng's, its image data cut into chunks as the fixture says.
Bytes fixture_file(const Fixture& fixture) {
  std::vector<Bytes> rows = rows_of(fixture);
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes written;
  png_set_write_fn(png, &written, append, nullptr);
  const bool ok = write(png, info, fixture, pointers);
  png_destroy_write_struct(&png, &info);
  if (!ok) return {};
  Bytes data;
  Bytes file(written.begin(), written.begin() + 8);
  const auto add = [&](const std::string& type, const Bytes& chunk_data) {
    const Bytes chunk = image_test::png_chunk(type, chunk_data);
    file.insert(file.end(), chunk.begin(), chunk.end());
  };
  const auto add_image_data = [&](std::size_t from, std::size_t to) {
    add("IDAT",
        Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  for (const Chunk& chunk : chunks_of(written)) {
    if (chunk.type == "IDAT") {
      data.insert(data.end(), chunk.data.begin(), chunk.data.end());
      continue;
    }
    if (!data.empty()) {
      // Chunks of chunk_size up to the checksum's chunk; the one before it holds at least 16 bytes
      // of the last block, so that the rows end in it.
      const std::size_t tail = fixture.checksum == Checksum::with_rows ? 0
                               : fixture.checksum == Checksum::alone   ? 4
                                                                       : 2;
      const std::size_t last = data.size() - tail;
      for (std::size_t at = 0; at < last;) {
        const std::size_t size = last - at < fixture.chunk_size + 16 ? last - at : fixture.chunk_size;
        add_image_data(at, at + size);
        at += size;
      }
      if (tail > 0) add_image_data(last, data.size());
      data.clear();
    }
    add(chunk.type, chunk.data);
  }
  return file;
}

const Fixture fixtures[] = {
    {"RGB 8-bit", 12, 9, 8, PNG_COLOR_TYPE_RGB, false, false, 48, Checksum::with_rows, false},
    {"RGBA 16-bit, interlaced", 7, 5, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, false, 64, Checksum::alone, true},
    {"grey 16-bit, transparent level", 9, 6, 16, PNG_COLOR_TYPE_GRAY, false, true, 40, Checksum::split, false},
    {"palette 4-bit, transparency, interlaced", 11, 7, 4, PNG_COLOR_TYPE_PALETTE, true, true, 24, Checksum::with_rows,
     true},
};

// OpenCV's libpng prints each error and warning: kept off the test's log while OpenCV decodes.
cv::Mat opencv_decoded(const Bytes& png) {
  static const int null = open("/dev/null", O_WRONLY);
  static const int log = dup(2);
  std::fflush(stderr);
  dup2(null, 2);
  cv::Mat image = cv::imdecode(png, cv::IMREAD_UNCHANGED);
  std::fflush(stderr);
  dup2(log, 2);
  return image;
}

// A grey image with a transparency chunk comes with alpha (grey, grey, grey, alpha), where OpenCV
// gives the grey alone.
cv::Mat with_grey_transparency(const cv::Mat& grey, const Bytes& png) {
  for (const Chunk& chunk : chunks_of(png)) {
    if (chunk.type != "tRNS" || chunk.data.size() != 2) continue;
    const double level = chunk.data[0] << 8 | chunk.data[1];
    cv::Mat alpha;
    cv::compare(grey, level, alpha, cv::CMP_NE);
    alpha.convertTo(alpha, grey.depth(), grey.depth() == CV_16U ? 65535.0 / 255.0 : 1.0);
    cv::Mat bgra;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey, alpha}, bgra);
    return bgra;
  }
  return grey;
}

// How the reader and OpenCV differ on `png`: empty when both refuse it, or both read the same pixels.
struct Outcome {
  std::string ours;  // "read", or the refusal
  bool opencv_read = false;
  bool same = false;
};
Outcome compare(const Bytes& png) {
  const auto ours = image_test::decoded(png);
  cv::Mat theirs = opencv_decoded(png);
  Outcome outcome{.ours = ours ? "read" : ours.error(), .opencv_read = !theirs.empty()};
  if (!ours || theirs.empty()) {
    outcome.same = !ours && theirs.empty();
    return outcome;
  }
  if (ours->channels() == 4 && theirs.channels() == 1) theirs = with_grey_transparency(theirs, png);
  outcome.same =
      ours->type() == theirs.type() && ours->size() == theirs.size() && cv::norm(*ours, theirs, cv::NORM_INF) == 0.0;
  return outcome;
}

// The bytes the image data of `png` inflates to before its stream ends, is damaged or runs out.
std::size_t inflated_size(const Bytes& png) {
  Bytes data;
  for (const Chunk& chunk : chunks_of(png)) {
    if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  z_stream z{};
  inflateInit(&z);
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  std::size_t size = 0;
  for (int status = Z_OK; status == Z_OK;) {
    std::uint8_t out[1 << 12];
    z.next_out = out;
    z.avail_out = sizeof out;
    status = inflate(&z, Z_NO_FLUSH);
    size += sizeof out - z.avail_out;
  }
  inflateEnd(&z);
  return size;
}

// Where the reader and OpenCV may differ, and why that is right.
bool known_difference(const Fixture& fixture, const Bytes& damaged, std::size_t rows, const Outcome& outcome) {
  // libpng meets the stream's end (its last block's end, its checksum) while it reads the last row
  // only where it lies in the chunk that ends the rows; past it (`Checksum::alone`, `split`), damage
  // there is a warning and OpenCV hands on the pixels. The reader refuses it wherever it lies.
  if (fixture.checksum != Checksum::with_rows && outcome.opencv_read &&
      outcome.ours.starts_with("damaged PNG data (IDAT: ") && outcome.ours != "damaged PNG data (IDAT: CRC error)") {
    return true;
  }
  // A stream that goes on past its rows: the reader refuses it at the first byte no row takes, where
  // libpng inflates on to the stream's end, reads it when it ends with its checksum, and warns.
  return outcome.ours == "damaged PNG data (IDAT: Extra compressed data)" && outcome.opencv_read &&
         inflated_size(damaged) > rows;
}

// Reads each of `changes` changes of the fixture's file `png`, made by `change`, and reports each one
// whose outcome differs.
template <typename Change>
void expect_read_as_opencv(const Fixture& fixture, const Bytes& png, std::size_t changes, const char* what,
                           Change change) {
  const std::size_t rows = inflated_size(png);
  int differences = 0;
  for (std::size_t i = 0; i < changes; ++i) {
    const Bytes damaged = change(i);
    const Outcome outcome = compare(damaged);
    if (outcome.same || known_difference(fixture, damaged, rows, outcome)) continue;
    if (++differences <= 10) {
      ADD_FAILURE() << fixture.name << ", " << what << " " << i << ": reader " << outcome.ours << ", OpenCV "
                    << (outcome.opencv_read ? "read" : "refused");
    }
  }
  EXPECT_EQ(differences, 0) << fixture.name << ", " << what << " (of " << changes << "; file of " << png.size()
                            << " bytes)";
}

TEST(PngDamage, EveryBitFlippedIsReadAsOpenCvReadsIt) {
  for (const Fixture& fixture : fixtures) {
    const Bytes png = fixture_file(fixture);
    ASSERT_FALSE(png.empty()) << fixture.name;
    const Outcome clean = compare(png);
    ASSERT_TRUE(clean.same && clean.ours == "read") << fixture.name << ": " << clean.ours;
    expect_read_as_opencv(fixture, png, png.size() * 8, "bit", [&](std::size_t bit) {
      Bytes damaged = png;
      damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      return damaged;
    });
  }
}

TEST(PngDamage, EveryBitOfTheImageDataFlippedWithItsChecksumMendedIsReadAsOpenCvReadsIt) {
  for (const Fixture& fixture : fixtures) {
    const Bytes png = fixture_file(fixture);
    const std::vector<Chunk> chunks = chunks_of(png);
    std::vector<std::pair<const Chunk*, std::size_t>> bits;  // an image data chunk, a bit of its data
    for (const Chunk& chunk : chunks) {
      if (chunk.type != "IDAT") continue;
      for (std::size_t bit = 0; bit < chunk.data.size() * 8; ++bit) bits.emplace_back(&chunk, bit);
    }
    expect_read_as_opencv(fixture, png, bits.size(), "image data bit", [&](std::size_t i) {
      const auto [chunk, bit] = bits[i];
      Bytes damaged = png;
      const std::size_t data_at = chunk->at + 8;
      damaged[data_at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      const std::uint32_t crc = image_test::png_crc(damaged.data() + chunk->at + 4, 4 + chunk->data.size());
      for (std::size_t k = 0; k < 4; ++k) {
        damaged[data_at + chunk->data.size() + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
      }
      return damaged;
    });
  }
}

TEST(PngDamage, EveryCutIsRefusedAsOpenCvRefusesIt) {
  for (const Fixture& fixture : fixtures) {
    const Bytes png = fixture_file(fixture);
    expect_read_as_opencv(fixture, png, png.size() - 1, "cut at byte", [&](std::size_t size) {
      return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size + 1));
    });
  }
}

}  // namespace

// Chunks where encoders do not put them (a second header, palette or transparency, image data after
// IEND, text, unknown chunks), each before every chunk but the header: read or refused as OpenCV
// reads or refuses them, but for the known differences.
TEST(PngDamage, ChunksOutOfPlaceAreReadAsOpenCvReadsThem) {
  Bytes ztxt = {'C', 0, 0};
  const Bytes stream = image_test::deflated_letters(100);
  ztxt.insert(ztxt.end(), stream.begin(), stream.end());
  for (const Fixture& fixture : fixtures) {
    const Bytes png = fixture_file(fixture);
    const std::vector<Chunk> chunks = chunks_of(png);
    const std::size_t rows = inflated_size(png);
    const std::pair<const char*, Bytes> inserted[] = {
        {"IHDR", chunks[0].data},     {"PLTE", {1, 2, 3}}, {"PLTE", Bytes(48, 7)}, {"tRNS", {0, 1}},
        {"tRNS", {0, 1, 0, 2, 0, 3}}, {"IDAT", {}},        {"IDAT", {0x78}},       {"IEND", {}},
        {"tEXt", {'a', 0, 'b'}},      {"zTXt", ztxt},      {"gAMA", {0, 0, 0, 1}}, {"sRGB", {0}},
        {"bKGD", {0, 1, 0, 2, 0, 3}}, {"hIST", {0, 1}},    {"prVt", {1}},          {"QUUX", {1}},
    };
    for (std::size_t place = 1; place < chunks.size(); ++place) {
      for (const auto& [type, data] : inserted) {
        SCOPED_TRACE(testing::Message() << fixture.name << ", " << type << " before chunk " << place << " ("
                                        << chunks[place].type << ")");
        Bytes file = png;
        const Bytes chunk = image_test::png_chunk(type, data);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(chunks[place].at), chunk.begin(), chunk.end());
        const Outcome outcome = compare(file);
        EXPECT_TRUE(outcome.same || known_difference(fixture, file, rows, outcome))
            << "reader " << outcome.ours << ", OpenCV " << (outcome.opencv_read ? "read" : "refused");
      }
    }
  }
}

// Every cut of the files real tools wrote (tests/images/fixtures/png) is refused, as OpenCV refuses
// it: inside a chunk, inside the last image data chunk's checksum, before IEND.
TEST(PngDamage, EveryCutOfFilesRealToolsWriteIsRefused) {
  const char* folder = std::getenv("VORANTEL_IMAGE_FIXTURES");
  ASSERT_NE(folder, nullptr);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder) / "png")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes png{std::istreambuf_iterator<char>(in), {}};
    int read = 0;
    for (std::size_t size = 1; size < png.size(); ++size) {
      const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(size));
      const Outcome outcome = compare(cut);
      read += outcome.ours == "read" || outcome.opencv_read ? 1 : 0;
    }
    EXPECT_EQ(read, 0);
    ++files;
  }
  EXPECT_EQ(files, 12);
}
