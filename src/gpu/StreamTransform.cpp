/*
 * Runs the stream transform kernel on a texture pair for one stream space, direction and impact.
 * setup fetches the shared cached LUT for that space and direction, then binds it together with
 * the transfer parameters, matrices and switches at slots 2 to 10.
 */
#include "vorantel/gpu/StreamTransform.h"

#include "vorantel/gpu/StreamTransformLutCache.h"
#include "vorantel/gpu/Texture.h"

#include <stdexcept>

namespace vorantel {

StreamTransform::StreamTransform(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, StreamSpace space, int direction,
                                 float impact, bool wait_until_completed, const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination, wait_until_completed, library_path),
      space_(std::move(space)),
      direction_(direction),
      impact_(impact) {}

void StreamTransform::setup(CommandEncoder& encoder) {
  const auto found = StreamTransformLutCache::instance().lookup(*get_command_impl(), space_, direction_);
  // Without a LUT texture the kernel has nothing to sample at slot 2, so the pass fails instead of
  // running.
  if (!found.lut || !found.lut->get_texture()) {
    throw std::runtime_error("kernel_stream_transform_ext: no LUT texture for stream space " + space_.id);
  }
  const auto& func = space_.transform_func;
  // The lookup hands back the placeholder when the space has no usable table. own_table is then
  // false, which disables the LUT even if the space claims one.
  const bool lut_enabled = !space_.transform_lut.is_identity && found.own_table;
  const bool function_enabled = !func.is_identity;

  encoder.set(found.lut->get_texture(), 2);
  encoder.set(&func.cs_params.gamma, sizeof(func.cs_params.gamma), 3);
  encoder.set(&func.cs_params.log, sizeof(func.cs_params.log), 4);
  encoder.set(func.cs_forward_matrix, 5);
  encoder.set(func.cs_inverse_matrix, 6);
  encoder.set(&direction_, sizeof(direction_), 7);
  encoder.set(lut_enabled, 8);
  encoder.set(function_enabled, 9);
  encoder.set(impact_, 10);
}

}  // namespace vorantel
