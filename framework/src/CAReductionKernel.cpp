#include "vorantel/framework/CAReductionKernel.h"

#include <cmath>

#include "vorantel/framework/WorkingSize.h"
#include "vorantel/gpu/EdgesDetector.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/MorphKernel.h"

namespace vorantel {

namespace {

void reuse_or_make(std::shared_ptr<TextureHolder>& texture, const void* queue, const TextureDesc& desc) {
  if (texture && texture->get_width() == desc.width && texture->get_height() == desc.height) return;
  texture = TextureHolder::Make(queue, desc);
}

CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& t) {
  if (!t) return {0, 0, 0};
  return {t->get_width(), t->get_height(), t->get_depth()};
}

}  // namespace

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

CAReductionKernel::CAReductionKernel(const void* command_queue, const State& state,
                                     const std::shared_ptr<TextureHolder>& source,
                                     const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                     const std::string& library_path)
    : ResampleKernel(command_queue, source, destination, VRTL_Bilinear, wait_until_completed, library_path),
      state_(state),
      destination_(destination) {
  if (source) {
    const TextureDesc desc = source->get_desc();
    const TextureDesc working = derive(state_, &desc).working;
    average_texture_ = TextureHolder::Make(command_queue, working);
    highlights_texture_ = TextureHolder::Make(command_queue, working);
    path_texture_ = TextureHolder::Make(command_queue, working);
  }
  overlay_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction_overlay", source, path_texture_,
                                             wait_until_completed, library_path);
  reduction_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_ca_reduction", source, destination,
                                               wait_until_completed, library_path);
  overlay_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    const auto& ca = state_.input.ca_reduction;
    encoder.set(path_texture_, 2);
    encoder.set(highlights_texture_, 3);
    encoder.set(ca.amount.kernel_value(), 4);
    encoder.set(ca.details.kernel_value() * 0.25f, 5);
    return size_of(overlay_kernel_->get_destination());
  };
  reduction_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    encoder.set(path_texture_, 2);
    encoder.set(average_texture_, 3);
    return size_of(reduction_kernel_->get_destination());
  };
}

CAReductionKernel::~CAReductionKernel() = default;

const std::shared_ptr<TextureHolder>& CAReductionKernel::get_destination() const { return destination_; }

void CAReductionKernel::set_destination(const std::shared_ptr<TextureHolder>& destination) {
  destination_ = destination;
}

void CAReductionKernel::prepare() {
  const auto& source = get_source();
  if (!source) return;
  const TextureDesc desc = source->get_desc();
  const TextureDesc working = derive(state_, &desc).working;
  const void* queue = get_command_queue();
  reuse_or_make(average_texture_, queue, working);
  reuse_or_make(path_texture_, queue, working);
  reuse_or_make(highlights_texture_, queue, working);
  Kernel::set_destination(average_texture_);
}

// The resampling base's own launch from the source into the working texture. The launch binds
// the Kernel-level textures itself: the generic binder would reach destination_ through the
// overridden getter.
void CAReductionKernel::downsample() {
  const auto& source = get_source();
  const auto& working = average_texture_;
  execute([&](CommandEncoder& encoder) -> CommandEncoder::Size {
    if (source) encoder.set(source, 0);
    if (working) encoder.set(working, source ? 1 : 0);
    setup(encoder);
    if (working) return size_of(working);
    if (source) return size_of(source);
    return get_encoder_size();
  });
}

void CAReductionKernel::release() {
  average_texture_.reset();
  path_texture_.reset();
  highlights_texture_.reset();
  Kernel::set_destination(average_texture_);
  // The sub-kernels keep the textures of their last launch alive; let the working textures go.
  for (const auto& kernel : {overlay_kernel_, reduction_kernel_}) {
    kernel->set_source(nullptr);
    kernel->set_destination(nullptr);
  }
}

void CAReductionKernel::process() {
  const auto source = get_source();
  // A run without a source has nothing to reduce.
  if (!source) return;
  prepare();
  downsample();

  const TextureDesc source_desc = source->get_desc();
  const Derived d = derive(state_, &source_desc);
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  auto& D = average_texture_;
  auto& E = highlights_texture_;
  auto& F = path_texture_;

  GaussianBlur(queue, D, E, d.blur_radius, blur_transform(), VRTL_ADDRESS_CLAMP, 0.001f, wait, library).process();
  EdgesDetector::Options options;
  options.detail = 1.0f;
  options.smoothing = 2.0f;
  options.radius = 3.0f;
  options.edge_strength = 4.0f;
  EdgesDetector(queue, options, D, F, wait, library).process();
  overlay_kernel_->process(D, F);
  DilateKernel(queue, F, F, 1, 1, false, "").process();
  SaturationAverage(queue, D, D, d.averaging_size, 1, wait, library).process();
  reduction_kernel_->process(source, destination_);
  release();
}

}  // namespace vorantel
