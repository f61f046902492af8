/*
 * Reduces chromatic aberration using working-size textures built from the source. The constructor
 * creates two kernels whose setup handlers bind per-run values from run_ and the member textures
 * when they dispatch. process() prepares those textures and derives run_ before anything is
 * dispatched. On the working texture it then blurs into the highlights texture, finds edges into
 * the path texture, overlays, dilates the path and averages saturation in place. Finally it
 * reduces from source to destination and releases the textures, which prepare() remakes on the
 * next run.
 */
#include "vorantel/framework/CAReductionKernel.h"

#include <cmath>

#include "vorantel/framework/WorkingSize.h"
#include "vorantel/gpu/EdgesDetector.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/MorphKernel.h"

namespace vorantel {

// Built once, on first use, as a function-local static: log-linear on RGB with slope 12.75 and
// offset 1, alpha left out.
const ChannelTransform& CAReductionKernel::blur_transform() {
  static const ChannelTransform t = [] {
    ChannelTransform c;
    c.type = VRTL_log_linear;
    c.slope = {12.75f, 12.75f, 12.75f, 0.0f};
    c.offset = {1.0f, 1.0f, 1.0f, 0.0f};
    c.enabled = {1, 1, 1, 0};
    c.direction = VRTL_Forward;
    c.input_enabled = true;
    c.output_enabled = true;
    return c;
  }();
  return t;
}

// With a null source the working description keeps its default. Example: details 3 gives blur
// radius 3, overlay details 0.75 and averaging size ceil(1.5) + 1 = 3; details 0 gives averaging
// size 1.
CAReductionKernel::Derived CAReductionKernel::derive(const State& state, const TextureDesc* source) {
  const auto& ca = state.input.ca_reduction;
  Derived d;
  if (source != nullptr) d.working = working_description(*source, ca.basic_size);
  d.amount = ca.amount.kernel_value();
  d.details = ca.details.kernel_value();
  d.blur_radius = {d.details, d.details, d.details, 0.0f};
  d.overlay_details = d.details * 0.25f;
  d.averaging_size = static_cast<std::size_t>(static_cast<unsigned>(std::ceil(d.details * 0.5f) + 1.0f));
  return d;
}

void CAReductionKernel::bind_overlay(CommandEncoder& encoder, const Derived& d,
                                     const std::shared_ptr<TextureHolder>& path,
                                     const std::shared_ptr<TextureHolder>& highlights) {
  bind(encoder, OverlayArg::path, path);
  bind(encoder, OverlayArg::highlights, highlights);
  bind(encoder, OverlayArg::amount, d.amount);
  bind(encoder, OverlayArg::details, d.overlay_details);
}

void CAReductionKernel::bind_reduction(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& path,
                                       const std::shared_ptr<TextureHolder>& average) {
  bind(encoder, ReductionArg::path, path);
  bind(encoder, ReductionArg::average, average);
}

CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : WorkingTextureKernel(command_queue, state, source, destination, wait_until_completed, library_path) {
  // Without a source no textures are made, so the overlay kernel gets a null destination here;
  // prepare() makes them before a run.
  if (source) {
    const TextureDesc desc = source->get_desc();
    const TextureDesc working = derive(state_, &desc).working;
    working_ = TextureHolder::Make(command_queue, working);
    highlights_texture_ = TextureHolder::Make(command_queue, working);
    path_texture_ = TextureHolder::Make(command_queue, working);
  }
  overlay_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, path_texture_,
                                             wait_until_completed, library_path);
  reduction_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                               wait_until_completed, library_path);
  // The handlers capture this and read run_ and the texture members when they run, so textures
  // remade by prepare() and the run_ set in process() are the ones bound.
  overlay_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_overlay(encoder, run_, path_texture_, highlights_texture_);
    return size_of(overlay_kernel_->get_destination());
  };
  reduction_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_reduction(encoder, path_texture_, working_);
    return size_of(reduction_kernel_->get_destination());
  };
}

CAReductionKernel::~CAReductionKernel() = default;

void CAReductionKernel::prepare() {
  const auto& source = get_source();
  if (!source) return;
  const TextureDesc desc = source->get_desc();
  const TextureDesc working = derive(state_, &desc).working;
  const void* queue = get_command_queue();
  reuse_or_make(working_, queue, working);
  reuse_or_make(path_texture_, queue, working);
  reuse_or_make(highlights_texture_, queue, working);
  aim_at_working();
}

// Drops the working textures between runs and detaches both kernels.
void CAReductionKernel::release() {
  working_.reset();
  path_texture_.reset();
  highlights_texture_.reset();
  aim_at_working();
  detach({overlay_kernel_, reduction_kernel_});
}

void CAReductionKernel::process() {
  const auto source = get_source();
  // A run without a source has nothing to reduce.
  if (!source) return;
  prepare();
  downsample();

  // run_ must be set before the overlay kernel dispatches, because its handler binds amount and
  // details from it.
  const TextureDesc source_desc = source->get_desc();
  run_ = derive(state_, &source_desc);
  const Derived& d = run_;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  auto& D = working_;
  auto& E = highlights_texture_;
  auto& F = path_texture_;

  // The blurred copy goes into the highlights texture, which the overlay handler binds alongside
  // the path.
  GaussianBlur(queue, D, E, d.blur_radius, blur_transform(), VRTL_ADDRESS_CLAMP, 0.001f, wait, library).process();
  EdgesDetector::Options options;
  options.detail = 1.0f;
  options.smoothing = 2.0f;
  options.radius = 3.0f;
  options.edge_strength = 4.0f;
  EdgesDetector(queue, options, D, F, wait, library).process();
  overlay_kernel_->process(D, F);
  // Widens the edge path in place by one step before the reduction reads it.
  DilateKernel(queue, F, F, 1, 1, false, "").process();
  // Averages the working texture in place; the reduction handler binds it as the average input.
  SaturationAverage(queue, D, D, d.averaging_size, 1, wait, library).process();
  reduction_kernel_->process(source, destination_);
  // Every run ends by freeing its textures, so each process() call allocates again through
  // prepare().
  release();
}

}  // namespace vorantel
