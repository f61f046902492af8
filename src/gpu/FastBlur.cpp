/*
 * Blurs a texture with two one-dimensional convolution passes, horizontal then vertical, using a
 * weight and offset table built by fast_blur_samples. set_radius rebuilds that table and uploads
 * it into two device buffers held in options_. process, or fast_process with explicit textures,
 * runs the passes. When the table asks for a reduction scale above 1, the source is shrunk into a
 * work texture first, both passes run there, and the result is resampled back up into the
 * destination. A zero radius is a plain copy.
 */
#include "vorantel/gpu/FastBlur.h"

#include <algorithm>
#include <stdexcept>

#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/ResampleKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/kernels/types.h"

namespace vorantel {

namespace {

constexpr std::uint32_t table_buffer_flags = 1;
constexpr std::uint32_t scratch_texture_flags = 8;

// Working size along one axis; never below one texel, however large the reduction.
std::size_t reduced(std::size_t size, float scale) {
  // The quotient is truncated: 1920 at scale 3 gives 640, and a side of 1 at scale 4 gives 0,
  // which the max lifts to 1.
  const auto v = static_cast<std::size_t>(static_cast<float>(size) / scale);
  return std::max<std::size_t>(v, 1);
}

}  // namespace

FastBlur::FastBlur(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, float radius, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_convolve2_line", source, destination, wait_until_completed, library_path) {
  // The sample tables must exist before any process call, so the constructor builds them at once.
  set_radius(radius);
}

FastBlur::~FastBlur() = default;

// All four lanes get the same radius; fast_process tests the four lanes for zero to pick the copy
// path. Each call replaces both buffers, and the offsets buffer takes the byte count of the
// weights table.
void FastBlur::set_radius(float radius) {
  radius_ = float4{radius, radius, radius, radius};
  const FastBlurSamples table = fast_blur_samples(radius, options_.max_samples);
  options_.samples = table.samples;
  options_.scale = table.scale;
  const std::size_t bytes = table.weights.size() * sizeof(float);
  options_.weights = MemoryHolder::Make(get_command_queue(), table.weights.data(), bytes, table_buffer_flags);
  options_.offsets = MemoryHolder::Make(get_command_queue(), table.offsets.data(), bytes, table_buffer_flags);
}

void FastBlur::process() { fast_process(get_source(), get_destination(), options_); }

void FastBlur::fast_process(const std::shared_ptr<TextureHolder>& source,
                            const std::shared_ptr<TextureHolder>& destination, const Options& options) {
  // Checked before any texture is made, so a missing texture costs no device allocation.
  if (!source || !destination)
    throw std::runtime_error(get_kernel_name() + ": fast blur needs a source and a destination texture");
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  // A zero radius in every lane skips the table entirely and copies the source with a pass kernel.
  if (radius_.x == 0.0f && radius_.y == 0.0f && radius_.z == 0.0f && radius_.w == 0.0f) {
    PassKernel(get_command_queue(), source, destination, wait, library).process();
    return;
  }

  // The scratch texture between the two passes takes the destination's size divided by the scale,
  // in the intermediate pixel format.
  TextureDesc desc = destination->get_desc();
  desc.width = reduced(desc.width, options.scale);
  desc.height = reduced(desc.height, options.scale);
  desc.pixel_format = intermediate_pixel_format;
  desc.mem_flags = scratch_texture_flags;
  const auto pass = TextureHolder::Make(get_command_queue(), desc);

  std::shared_ptr<TextureHolder> input = source;
  std::shared_ptr<TextureHolder> output = destination;
  std::shared_ptr<TextureHolder> work;
  // Scales above 2 shrink the source with bilinear resampling, and scales between 1 and 2 with a
  // pass copy. Both passes then read from and write back into the work texture, so the vertical
  // pass leaves its result there.
  if (options.scale > 1.0f) {
    work = TextureHolder::Make(get_command_queue(), desc);
    if (options.scale > 2.0f) {
      ResampleKernel(get_command_queue(), source, work, VRTL_Bilinear, wait, library).process();
    } else {
      PassKernel(get_command_queue(), source, work, wait, library).process();
    }
    input = work;
    output = work;
  }

  // Each pass binds from, to, weights, offsets, sample count and direction in slots 0 to 5. Its
  // grid covers the target texture, so the horizontal pass runs over the reduced scratch size.
  const auto line = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                        float2 direction) {
    execute([&](CommandEncoder& encoder) {
      encoder.set(from, 0);
      encoder.set(to, 1);
      encoder.set(options.weights, 2);
      encoder.set(options.offsets, 3);
      encoder.set(static_cast<int>(options.samples), 4);
      encoder.set(direction, 5);
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  };
  line(input, pass, float2{1.0f, 0.0f});
  line(pass, output, float2{0.0f, 1.0f});

  // Only the reduced path brings its result back to full size; otherwise the vertical pass has
  // already written the destination.
  if (work) ResampleKernel(get_command_queue(), work, destination, VRTL_Bilinear, wait, library).process();
}

}  // namespace vorantel
