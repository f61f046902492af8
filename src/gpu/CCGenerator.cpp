/*
 * Feeds the colour-checker kernel. The constructor flattens the chart's colours into a device
 * buffer once, and setup binds that buffer with the chart's row and column counts. Without a
 * holder the buffer is a single white triple and the grid is 1 x 1, so the kernel never gets an
 * empty buffer.
 */
#include "vorantel/gpu/CCGenerator.h"

#include <stdexcept>
#include <vector>

#include "vorantel/gpu/Memory.h"

namespace vorantel {

namespace {

// The colours the kernel may index: rows x cols triples, whatever the holder holds.
std::vector<float> device_colors(const std::shared_ptr<ColorCheckerHolder>& holder) {
  // With no holder there is one white colour, which matches the 1 x 1 grid that setup reports in
  // that case.
  if (!holder) return {1.0f, 1.0f, 1.0f};
  std::vector<float> colors = holder->get_colors();
  // Extra values are cut off and missing ones are padded with black, so the size is exactly rows x
  // cols triples; a 4 x 6 chart gives 72 floats.
  colors.resize(holder->get_rows() * holder->get_cols() * 3, 0.0f);
  if (colors.empty()) colors.assign(3, 0.0f);  // a 0 x n chart still gets a bindable buffer
  return colors;
}

}  // namespace

CCGenerator::CCGenerator(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         const std::shared_ptr<ColorCheckerHolder>& holder, bool wait_until_completed,
                         const std::string& library_path)
    : Kernel(command_queue, "kernel_color_checker", source, destination, wait_until_completed, library_path),
      color_checker_(holder) {
  const std::vector<float> colors = device_colors(holder);
  // The colours are taken at construction, so setup only binds what was prepared here.
  color_map_ = MemoryHolder::Make(command_queue, colors.data(), colors.size() * sizeof(float), 1);
}

CCGenerator::~CCGenerator() = default;

void CCGenerator::setup(CommandEncoder& encoder) {
  if (!get_source() || !get_destination())
    throw std::runtime_error(get_kernel_name() + ": the chart needs a source and a destination texture");
  encoder.set(color_map_, 2);
  // A missing holder reports a 1 x 1 grid, which matches the single triple in the buffer.
  encoder.set(color_checker_ ? static_cast<int>(color_checker_->get_rows()) : 1, 3);
  encoder.set(color_checker_ ? static_cast<int>(color_checker_->get_cols()) : 1, 4);
}

}  // namespace vorantel
