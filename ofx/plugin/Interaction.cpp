#include "Interaction.h"

#include "Constants.h"
#include "Processor.h"
#include "interactions/HalationContext.h"
#include "interactions/InputContext.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/platform/User.h"

#include <new>
#include <stdexcept>

namespace vorantel::ofx {

namespace {

enum Slot {
  input_slot,
  film_profile_slot,
  film_expand_slot,
  film_print_slot,
  false_colour_slot,
  grain_slot,
  halation_slot,
  bloom_slot,
  vignette_slot,
  film_breath_slot,
  gate_weave_slot,
  export_slot,
  output_slot,
  blur_slot,
  colour_checker_slot,
};

constexpr Slot update_slots[] = {
    input_slot,       film_profile_slot, film_expand_slot, film_print_slot,   halation_slot,
    bloom_slot,       grain_slot,        vignette_slot,    film_breath_slot,  gate_weave_slot,
    blur_slot,        colour_checker_slot, false_colour_slot, output_slot,    export_slot,
};

constexpr bool has(int mask, int bits) { return (mask & bits) != 0; }

// Windows that some hosts render for their own previews; they get the source unchanged.
bool is_skipped_window(const OfxRectI& window) {
  const int w = window.x2 - window.x1;
  const int h = window.y2 - window.y1;
  return (w == 200 && h == 180) || (w == 550 && h == 500);
}

}  // namespace

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, int feature_mask,
                         int default_on_mask)
    : OFX::ImageEffect(handle), feature_mask_(feature_mask), default_on_mask_(default_on_mask), user_(std::move(user)) {
  const int mask = feature_mask_;
  State& s = state_;

  // Contexts in creation order, each followed by the include flags it decides. Sections whose
  // context this plug-in does not build are excluded.
  if (has(mask, 0x1)) {
    contexts_[input_slot] = std::make_shared<InputContext>(mask, default_on_mask_, user_, this);
    s.input.enabled = true;
    s.input.camera.include = has(mask, 0x2);
    s.input.ca_reduction.include = has(mask, 0x4);
  } else {
    s.input.include = false;
  }
  s.film.include = false;
  s.expand.include = false;
  s.print_options.include = false;
  s.print_options.color_head.include = false;
  s.print_options.print_media.include = false;
  s.output.false_colors.include = false;
  s.grain_options.include = false;
  if (has(mask, 0x200)) {
    contexts_[halation_slot] =
        std::make_shared<HalationContext>(mask, default_on_mask_, user_, this, !has(mask, 0x400));
    s.halation_options.include = true;
  } else {
    s.halation_options.include = false;
  }
  s.bloom_options.include = false;
  s.vignette_options.include = false;
  s.film_breath.include = false;
  s.gate_weave.include = false;
  s.output.include = false;
  s.blur_options.include = false;
  s.color_checker_options.include = false;

  for (Slot slot : update_slots) update_order_.push_back(contexts_[slot]);

  precision_ = StrChoiceParam(*this, "precisionComputation", option_values(precision_options));
  output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);

  collect_state(OFX::RenderArguments{});
}

Interaction::~Interaction() = default;

bool Interaction::is_precision_half() const { return precision_ && precision_.getValue() == "half"; }

void Interaction::collect_state(const OFX::RenderArguments& args) {
  for (const std::shared_ptr<EffectContext>& context : update_order_) {
    if (context) state_ = context->update_state(state_, args);
  }
  state_.input.precision_half = is_precision_half();
  time_curves_.apply(state_);
}

State Interaction::collect_render_state(const OFX::RenderArguments& args) {
  const std::lock_guard lock(state_mutex_);
  collect_state(args);
  return state_;
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
  std::vector<std::function<void()>> param_writes;
  {
    const std::lock_guard lock(state_mutex_);
    route_change(args, name);
    for (const std::shared_ptr<EffectContext>& context : update_order_) {
      if (!context) continue;
      for (auto& write : context->take_param_writes()) param_writes.push_back(std::move(write));
    }
  }
  // Outside the lock: a host may announce each write at once, from inside it, and so call this
  // action again on this thread.
  for (const auto& write : param_writes) write();
}

void Interaction::route_change(const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (name == "exportButton") {
    open_lut_generator();
  } else if (name == "updateButton" || name == "filmDownloadButton" || name == "printDownloadButton" ||
             name == "cameraDownloadButton") {
    open_profile_fetcher();
    for (const std::shared_ptr<EffectContext>& context : update_order_) {
      if (context) state_ = context->refresh_profiles(state_, args, name);
    }
  }
  state_.input.precision_half = is_precision_half();
  for (const std::shared_ptr<EffectContext>& context : update_order_) {
    if (context) state_ = context->changed_param(state_, args, name);
  }
}

void Interaction::open_lut_generator() {}
void Interaction::open_profile_fetcher() {}

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user)
    : Interaction(handle, std::move(user), plugin_feature_mask, plugin_default_on_mask) {}

Plugin::~Plugin() = default;

void Plugin::render(const OFX::RenderArguments& args) {
  OfxStatus failure = kOfxStatOK;
  const auto report = [&](const char* text, OfxStatus status) {
    sendMessage(OFX::Message::eMessageError, text, text);
    failure = status;
  };
  try {
    State state;
    if (is_skipped_window(args.renderWindow)) {
      // Left unprocessed: the source goes to the output at full precision.
      state.enabled = false;
      state.input.precision_half = false;
    } else {
      if (output_clip_ == nullptr || output_clip_->getPixelDepth() != OFX::eBitDepthFloat ||
          output_clip_->getPixelComponents() != OFX::ePixelComponentRGBA) {
        OFX::throwSuiteStatusException(kOfxStatErrUnsupported);
      }
      state = collect_render_state(args);
    }
    Processor processor(*this, state);
    processor.setup(source_clip_, output_clip_, args).process();
    if (processor.failed()) failure = kOfxStatFailed;
  } catch (const texture::memory_exception& e) {
    report(e.what(), kOfxStatErrMemory);
  } catch (const std::bad_alloc& e) {
    report(e.what(), kOfxStatErrMemory);
  } catch (const std::runtime_error& e) {
    report(e.what(), kOfxStatFailed);
  } catch (const std::exception& e) {
    report(e.what(), kOfxStatFailed);
  } catch (...) {
    report("", kOfxStatFailed);
  }
  if (failure == kOfxStatErrMemory) OFX::throwSuiteStatusException(kOfxStatErrMemory);
  if (failure != kOfxStatOK) throw OFX::Exception::Suite(failure);
}

}  // namespace vorantel::ofx
