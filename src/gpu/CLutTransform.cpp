/*
 * Converts a colour table of one kind into a table of another kind and size on the GPU. The
 * constructor picks a kernel by source and target kind, copying a Hald source into a 3D texture
 * first. It then makes an identity table of the target kind and runs the chosen kernel once to
 * fill it from the source. The result stays in target_, which get_texture exposes; the Hald copy
 * is dropped after the run.
 */
#include "vorantel/gpu/CLutTransform.h"

#include "vorantel/gpu/CLutIdentity.h"
#include "vorantel/gpu/Texture.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace vorantel {

namespace {

// Kernel names by source kind (rows: 1D, 2D, 3D) and target kind (columns: 1D, 2D, 3D).
constexpr std::array<std::array<const char*, 3>, 3> conversion_kernels = {{
    {"kernel_resample1DLut_to_1DLut", "kernel_convert1DLut_to_2DLut", "kernel_convert1DLut_to_3DLut"},
    {"kernel_convert2DLut_to_1DLut", "kernel_resample2DLut_to_2DLut", "kernel_convert2DLut_to_3DLut"},
    {"kernel_convert3DLut_to_1DLut", "kernel_convert3DLut_to_2DLut", "kernel_resample3DLut_to_3DLut"},
}};

// Builds the empty target of the requested kind, at the size already settled by the constructor.
std::shared_ptr<CLut> make_identity(const void* command_queue, CLut::Type type, std::size_t lut_size) {
  switch (type) {
    case CLut::lut_1d:
      return std::make_shared<CLut1DIdentity>(command_queue, lut_size, default_wait_until_completed, "");
    case CLut::lut_2d:
      return std::make_shared<CLut2DIdentity>(command_queue, lut_size, default_wait_until_completed, "");
    case CLut::lut_3d:
      return std::make_shared<CLut3DIdentity>(command_queue, static_cast<std::uint32_t>(lut_size),
                                              default_wait_until_completed, "");
    default:
      throw std::invalid_argument("CLutTransform: no conversion into a table of kind " + std::to_string(type));
  }
}

}  // namespace

CLutTransform::CLutTransform(const void* command_queue, const CLut& source, CLut::Type type, std::size_t lut_size,
                             const StreamSpace& space, int options, bool, const std::string& library_path)
    : space_(space),
      options_(options),
      lut_size_(lut_size != 0 ? lut_size : source.get_lut_size()),
      lut_type_(type) {
  const CLut::Type source_type = source.get_lut_type();
  // Targets may go up to lut_3d and sources up to lut_hald. Both are checked before either one
  // indexes the kernel table.
  if (type > lut_3d) {
    throw std::invalid_argument("CLutTransform: no conversion into a table of kind " + std::to_string(type));
  }
  if (source_type > lut_hald) {
    throw std::invalid_argument("CLutTransform: unknown source kind " + std::to_string(source_type));
  }
  // A Hald table is read through its 3D copy, so it uses the 3D row. A Hald source going to 2D
  // picks kernel_convert3DLut_to_2DLut.
  const std::size_t row = source_type == lut_hald ? lut_3d : source_type;
  kernel_name_ = conversion_kernels[row][type];

  if (source_type == lut_hald) hald_ = std::make_shared<CLutHaldTo3DTransform>(command_queue, source);
  target_ = make_identity(command_queue, type, lut_size_);
  // If the identity ended up with no texture, no kernel runs and get_texture returns that empty
  // pointer.
  if (target_->get_texture()) {
    const auto& source_texture = hald_ ? hald_->get_texture() : source.get_texture();
    // A temporary whose constructor dispatches over the target. It is asked to wait for completion
    // (true) before hald_ is released below; the constructor's own wait flag is not used.
    CLutTransformFunction(command_queue, kernel_name_, source_texture, target_->get_texture(), true, library_path);
  }
  hald_.reset();
}

const std::shared_ptr<TextureHolder>& CLutTransform::get_texture() const { return target_->get_texture(); }

std::shared_ptr<TextureHolder>& CLutTransform::get_texture() { return target_->get_texture(); }

// Reads the Hald table back to host memory and uploads it again as a lut_size cube.
CLutHaldTo3DTransform::CLutHaldTo3DTransform(const void* command_queue, const CLut& source)
    : lut_size_(source.get_lut_size()) {
  const auto& texture = source.get_texture();
  // A Hald table of lut_size 8 needs 512 entries, which is 2,048 floats.
  const std::size_t entries = lut_size_ * lut_size_ * lut_size_;
  std::vector<float> texels;
  if (!texture || texture->get_pixel_format() != TextureDesc::rgba32float || lut_size_ == 0) {
    throw std::invalid_argument("CLutHaldTo3DTransform: the source is not a float RGBA table");
  }
  // get_bytes reads the texture into texels; its error message becomes the exception text.
  if (auto error = texture->get_bytes(texels)) throw std::runtime_error(error.message());
  // Only the first entries x 4 floats are uploaded, so a larger source is accepted and its tail is
  // ignored.
  if (texels.size() < entries * 4) {
    throw std::invalid_argument("CLutHaldTo3DTransform: the source holds fewer than " + std::to_string(entries) +
                                " entries");
  }
  const auto desc = TextureDesc::float_rgba(lut_size_, lut_size_, lut_size_, TextureDesc::texture_3d);
  texture_ = TextureHolder::Make(command_queue, desc, texels.data(), false);
}

CLutTransformFunction::CLutTransformFunction(const void* command_queue, const std::string& kernel_name,
                                             const std::shared_ptr<TextureHolder>& source,
                                             const std::shared_ptr<TextureHolder>& target, bool wait_until_completed,
                                             const std::string& library_path)
    : Function(command_queue, kernel_name, wait_until_completed, library_path) {
  execute([&](CommandEncoder& encoder) {
    // The target is bound at slots 0 and 1 and the source at slot 2. The returned grid is the
    // target's size.
    encoder.set(target, 0);
    encoder.set(target, 1);
    encoder.set(source, 2);
    return CommandEncoder::Size{target->get_width(), target->get_height(), target->get_depth()};
  });
}

}  // namespace vorantel
