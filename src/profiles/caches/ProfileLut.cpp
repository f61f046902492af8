#include "profiles/caches/ProfileLut.h"

#include <system_error>
#include <utility>

#include "vorantel/gpu/CLutInput.h"
#include "vorantel/gpu/CLutTransform.h"
#include "vorantel/gpu/ImageDecode.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/platform/ProfileHash.h"

namespace vorantel::profile_lut {

namespace {

struct Size {
  std::size_t width;
  std::size_t height;
};

// The largest level c of a square LUT image (c^3 x c^3 pixels, a LUT of c^2 points a side). A film
// LUT file holds three items and costs a render their decoding, conversion and upload whatever their
// encoded size: a flat image compresses to a few KB. Measured as the film LUT file of a 960x540 render
// through the test bundle on PoCL (8 cores, under load), three items of each format the loader takes
// (8- and 16-bit PNG, 16-bit and 32-bit float RGBA TIFF, progressive JPEG of 100 scans), against the
// tests' 16-point LUT file (0.8-1.8 s, 257-261 MB): c = 11 (1331x1331) costs 0.2-0.4 s and 110-116 MB
// more, the JPEG 0.5-0.9 s; c = 12 0.5-0.9 s and 190 MB more, the JPEG 1.2-1.5 s; c = 13 310 MB more,
// the JPEG 4-5 s; c = 16 3.5 s and 1.05 GB more. Real LUTs of 64 and 81 points (c = 8 and 9) fit.
constexpr std::size_t max_lut_level = 11;

bool is_square_lut(const Size& size) {
  if (size.width != size.height) return false;
  for (std::size_t c = 2; c <= max_lut_level; ++c) {
    if (c * c * c == size.width) return true;
  }
  return false;
}

Error not_a_square_lut(const Size& size) {
  return Error(make_error_code(ErrorCode::unsupported_format),
               format_error_message("LUT image of %zux%zu pixels is not a square 3D LUT of c^3 x c^3 pixels, 2 <= c <= %zu",
                                    size.width, size.height, max_lut_level));
}

}  // namespace

platform::ProfileRequest make_request(const void* command_queue, const std::string& path, const StreamSpace& options, int type) {
  return platform::ProfileRequest{cache_context(command_queue), path, options.id,
                                  static_cast<std::int32_t>(options.type), type};
}

std::uint64_t cache_key(const platform::ProfileRequest& request) {
  const auto widen = [](std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); };
  return request.context * 10 + widen(request.type) + platform::profile_hash(request.path) +
         platform::profile_hash(request.space_id) + widen(request.space_type) * 100000;
}

bool is_transient(const Error& error) {
  const std::error_code& code = error.code();
  return code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system ||
         code == std::errc::not_enough_memory;
}

expected<std::shared_ptr<CLutTransform>> make_3d_lut(const void* command_queue, const std::vector<std::uint8_t>& image,
                                                     const StreamSpace& options, int type) {
  // A small file can announce a huge image: the shape is checked on the header, before the image
  // is decoded, converted and uploaded.
  constexpr std::size_t max_lut_side = max_lut_level * max_lut_level * max_lut_level;
  const expected<image_decode::Header> header =
      image_decode::read_header(image, {.side = max_lut_side, .pixels = max_lut_side * max_lut_side});
  if (!header) return std::unexpected(header.error());
  if (const Size announced{header->width, header->height}; !is_square_lut(announced)) {
    return std::unexpected(not_a_square_lut(announced));
  }
  CLutSquareInput input(command_queue);
  if (Error loaded = input.load_from_image(image)) return std::unexpected(std::move(loaded));
  const auto& texture = input.get_texture();
  const Size decoded{texture ? texture->get_width() : 0, texture ? texture->get_height() : 0};
  if (!is_square_lut(decoded)) return std::unexpected(not_a_square_lut(decoded));
  auto lut = std::make_shared<CLutTransform>(command_queue, input, CLut::lut_3d, 0, options, type, false, "");
  // The caches keep it for every queue of the context: it holds none of them.
  if (const auto& converted = lut->get_texture()) converted->detach_from_queue();
  return lut;
}

}  // namespace vorantel::profile_lut
