/*
 * Runs a separable neighbourhood kernel such as dilate, erode or saturation averaging. Each
 * iteration is a horizontal pass into a scratch texture and a vertical pass into the destination.
 * The size is passed to the kernel and the step tells each pass its direction. Dilate, erode and
 * saturation averaging differ only in the kernel name they pass in.
 */
#include "vorantel/gpu/MorphKernel.h"

#include <stdexcept>

#include "vorantel/gpu/HostTypes.h"
#include "vorantel/gpu/Texture.h"

namespace vorantel {

namespace {

constexpr std::uint32_t scratch_texture_flags = 8;

}  // namespace

MorphKernel::MorphKernel(const void* command_queue, const std::string& kernel_name,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, kernel_name, source, destination, wait_until_completed, library_path),
      size_(size),
      iterations_(iterations) {}

MorphKernel::~MorphKernel() = default;

// Only forwards to the base setter; the scratch texture is made afresh in each process call.
void MorphKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  Kernel::set_destination(destination);
}

// The scratch texture matches the destination's size in the intermediate format, so both passes
// run over the destination's grid.
void MorphKernel::process() {
  const auto& source = get_source();
  const auto& destination = get_destination();
  if (!source || !destination)
    throw std::runtime_error(get_kernel_name() + ": needs a source and a destination texture");

  TextureDesc desc = destination->get_desc();
  desc.pixel_format = intermediate_pixel_format;
  desc.mem_flags = scratch_texture_flags;
  const auto pass = TextureHolder::Make(get_command_queue(), desc);

  const auto line = [&](const std::shared_ptr<TextureHolder>& from, const std::shared_ptr<TextureHolder>& to,
                        int2 step) {
    execute([&](CommandEncoder& encoder) {
      encoder.set(from, 0);
      encoder.set(to, 1);
      encoder.set(static_cast<int>(size_), 2);
      encoder.set(step, 3);
      return CommandEncoder::Size{to->get_width(), to->get_height(), 1};
    });
  };
  std::shared_ptr<TextureHolder> input = source;
  // From the second iteration on, input is the destination, so each round works on the previous
  // result. With 3 iterations the source is read once and the destination is written three times.
  // With 0 iterations nothing runs and the destination is left untouched.
  for (std::size_t i = 0; i < iterations_; ++i) {
    line(input, pass, int2{1, 0});
    line(pass, destination, int2{0, 1});
    input = destination;
  }
}

// Each of these constructors picks the library kernel by name and passes every other argument
// through unchanged.
DilateKernel::DilateKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                           const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
                           bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_dilate", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

ErodeKernel::ErodeKernel(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, std::size_t size, std::size_t iterations,
                         bool wait_until_completed, const std::string& library_path)
    : MorphKernel(command_queue, "kernel_erode", source, destination, size, iterations, wait_until_completed,
                  library_path) {}

SaturationAverage::SaturationAverage(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, std::size_t size,
                                     std::size_t iterations, bool wait_until_completed,
                                     const std::string& library_path)
    : MorphKernel(command_queue, "kernel_saturation_average", source, destination, size, iterations,
                  wait_until_completed, library_path) {}

}  // namespace vorantel
