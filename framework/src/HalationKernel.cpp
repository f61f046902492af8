#include "vorantel/framework/HalationKernel.h"

#include <cmath>

#include "shared/FilmHalation.h"
#include "vorantel/framework/WorkingSize.h"
#include "vorantel/gpu/GaussianBlur.h"
#include "vorantel/gpu/MorphKernel.h"

namespace vorantel {

namespace {

constexpr std::uint32_t scratch_texture_flags = 8;

ChannelTransform halation_transform(float red, float green, float blue) {
  ChannelTransform t;
  t.type = VRTL_log_linear;
  t.slope = {red, green, blue, 0.0f};
  t.offset = {1.0f, 1.0f, 1.0f, 0.0f};
  t.enabled = {1, 1, 0, 0};
  t.direction = VRTL_Forward;
  t.input_enabled = true;
  t.output_enabled = true;
  return t;
}

// The first transform's slopes before they are scaled by p.
const ChannelTransform& first_transform_template() {
  static const ChannelTransform t = halation_transform(6.35f, 4.35f, 4.0f);
  return t;
}

}  // namespace

const ChannelTransform& HalationKernel::second_transform() {
  static const ChannelTransform t = halation_transform(3.35f, 2.35f, 1.0f);
  return t;
}

HalationKernel::Derived HalationKernel::derive(const State& state, const TextureDesc* source) {
  const auto& h = state.halation_options;
  Derived d;
  if (source != nullptr) {
    d.working = working_description(*source, h.basic_size);
    d.working.mem_flags = scratch_texture_flags;
    d.mask = d.working;
    d.mask.pixel_format = intermediate_pixel_format;
  }
  d.low = h.exposure.low.kernel_value();
  d.high = h.exposure.high.kernel_value();
  d.erosion_opacity = h.smoothness.kernel_value();
  d.dilation_size = static_cast<std::size_t>(std::floor((1.0f - d.high) * 3.0f)) + 4;
  d.p = h.power.kernel_value() + 1.0f;
  d.ratio = source != nullptr ? static_cast<float>(d.working.height) / h.basic_size : 1.0f;
  d.radius = h.local_diffusion.kernel_value() * (h.smoothness.kernel_value() / 3.0f + 1.0f) * d.ratio +
             h.global_diffusion.kernel_value() * 0.7734f;
  const float hue = h.hue.kernel_value();
  d.first_radius = {d.radius, hue * d.radius, 0.0f, 0.0f};
  d.second_radius = {d.radius * d.p, hue * d.radius * d.p, 0.0f, 0.0f};
  d.first_transform = first_transform_template();
  d.first_transform.slope[0] *= d.p;
  d.first_transform.slope[1] *= d.p;
  d.scattering = h.global_diffusion.kernel_value();
  d.scattering_amp = 1.0f / ((h.power.kernel_value() - h.power.kernel_min) + 1.0f);
  d.layer_exponent = kernels::halation_layer_exponent(d.scattering);
  d.impact = h.opacity.kernel_value();
  d.mask_mode = h.mask_view.mode;
  d.threshold = h.exposure.threshold.kernel_value();
  d.defringe = h.blue_compensation.kernel_value();
  d.power = h.power.kernel_value();
  return d;
}

void HalationKernel::bind_edges(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, EdgeArg::low, d.low);
  bind(encoder, EdgeArg::high, d.high);
}

void HalationKernel::bind_layer(CommandEncoder& encoder, const Derived& d, const LayerTextures& textures) {
  bind(encoder, LayerArg::resampled, textures.resampled);
  bind(encoder, LayerArg::halation, textures.halation);
  bind(encoder, LayerArg::halation_mask, textures.halation_mask);
  bind(encoder, LayerArg::mask_mode, d.mask_mode);
  bind(encoder, LayerArg::impact, d.impact);
  bind(encoder, LayerArg::threshold, d.threshold);
  bind(encoder, LayerArg::low, d.low);
  bind(encoder, LayerArg::high, d.high);
  bind(encoder, LayerArg::scattering, d.scattering);
  bind(encoder, LayerArg::scattering_amp, d.scattering_amp);
  bind(encoder, LayerArg::defringe, d.defringe);
  bind(encoder, LayerArg::power, d.power);
}

HalationKernel::HalationKernel(const void* command_queue, const State& state,
                               const std::shared_ptr<TextureHolder>& source,
                               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                               const std::string& library_path)
    : WorkingTextureKernel(command_queue, state, source, destination, wait_until_completed, library_path) {
  layer_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_halation_layer", working_,
                                           halation_texture_, wait_until_completed, library_path);
  mask_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_halation_mask", working_,
                                          working_, wait_until_completed, library_path);
  contrast_kernel_ = std::make_shared<Kernel>(command_queue, "kernel_halation_contrast", working_,
                                              working_, wait_until_completed, library_path);
  blend_kernel_ = std::make_shared<BlendKernel>(command_queue, working_, working_,
                                                halation_texture_, nullptr, 0.0f, VRTL_Normal, VRTL_Bicubic, false, "");
  aim_at_working();

  const auto edges = [this](Kernel& kernel) {
    return [this, &kernel](CommandEncoder& encoder) {
      bind_edges(encoder, run_);
      return size_of(kernel.get_destination());
    };
  };
  mask_kernel_->setup_handler = edges(*mask_kernel_);
  contrast_kernel_->setup_handler = edges(*contrast_kernel_);
  layer_kernel_->setup_handler = [this](CommandEncoder& encoder) {
    bind_layer(encoder, run_, {working_, halation_texture_, mask_texture_});
    return size_of(layer_kernel_->get_destination());
  };
}

HalationKernel::~HalationKernel() = default;

void HalationKernel::prepare() {
  const auto& source = get_source();
  if (!source) {
    working_.reset();
    mask_texture_.reset();
    halation_texture_.reset();
    aim_at_working();
    return;
  }
  const TextureDesc desc = source->get_desc();
  const Derived d = derive(state_, &desc);
  const void* queue = get_command_queue();
  reuse_or_make(halation_texture_, queue, d.working);
  reuse_or_make(working_, queue, d.working);
  reuse_or_make(mask_texture_, queue, d.mask);
  aim_at_working();
}

void HalationKernel::release() {
  working_.reset();
  mask_texture_.reset();
  halation_texture_.reset();
  aim_at_working();
  detach({layer_kernel_, mask_kernel_, contrast_kernel_, blend_kernel_});
  blend_kernel_->set_overlay(nullptr);
}

void HalationKernel::process() {
  prepare();
  downsample();

  const auto source = get_source();
  const TextureDesc source_desc = source->get_desc();
  run_ = derive(state_, &source_desc);
  const Derived& d = run_;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();
  auto& A = working_;
  auto& M = mask_texture_;
  auto& H = halation_texture_;

  // Soften the working copy by its own erosion. At opacity 0 the blend returns A unchanged and H
  // is rewritten by the contrast pass below, so both passes are skipped.
  const bool soften = d.erosion_opacity != 0.0f;
  if (soften) {
    ErodeKernel(queue, A, H, 1, 1, wait, library).process();
    blend_kernel_->set_opacity(d.erosion_opacity);
    blend_kernel_->set_overlay(H);
    blend_kernel_->process(A, A);
  }

  // The light sources (the passes below are independent of one another; this order lets the
  // working copy go as soon as it can).
  contrast_kernel_->process(A, H);

  // At opacity 0 and the source's size, the softened working copy of the layer pass is the source
  // itself (see below): the working copy is dropped before the blurs need their memory.
  const bool same_size = A->get_width() == source->get_width() && A->get_height() == source->get_height();
  if (!soften && same_size) {
    contrast_kernel_->set_source(nullptr);
    A = source;
    aim_at_working();
  }

  // The mask of the areas that may receive light, widened and blurred.
  mask_kernel_->process(source, M);
  DilateKernel(queue, M, M, d.dilation_size, 1, wait, library).process();
  ChannelTransform neutral;
  neutral.direction = VRTL_None;
  GaussianBlur blur(queue, A, H, float4{state_.halation_options.local_diffusion.ui_value(), 0.0f, 0.0f, 0.0f},
                    neutral, VRTL_ADDRESS_CLAMP, 1e-8f, wait, library);
  blur.set_transform(d.first_transform);
  blur.set_radius(d.first_radius);
  blur.process(M, M);

  // The light sources blurred twice: a near and a wider scatter.
  blur.process(H, H);
  blur.set_transform(second_transform());
  blur.set_radius(d.second_radius);
  blur.process(H, H);

  // The working copy once more, softened towards the bicubic reduction of the source. At opacity 0
  // the blend writes that reduction whatever the erosion left (its colour is the plain bicubic
  // resampling, which runs instead), and at the source's size the reduction is the source itself,
  // which the layer pass reads directly.
  if (soften) {
    ErodeKernel(queue, A, A, 1, 1, wait, library).process();
    blend_kernel_->set_opacity(d.erosion_opacity);
    blend_kernel_->set_overlay(A);
    blend_kernel_->process(source, A);
  } else if (!same_size) {
    ResampleKernel(queue, source, A, VRTL_Bicubic, wait, library).process();
  }

  layer_kernel_->process(source, destination_);
  release();
}

}  // namespace vorantel
