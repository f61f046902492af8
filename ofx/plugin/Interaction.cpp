#include "Interaction.h"

#include "Constants.h"
#include "Failure.h"
#include "Processor.h"
#include "SiblingTools.h"
#include "StateFile.h"
#include "vorantel/Log.h"
#include "vorantel/TempDirectory.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/platform/User.h"

#include <atomic>

namespace vorantel::ofx {

namespace {

// Windows that some hosts render for their own previews; they get the source unchanged.
bool is_skipped_window(const OfxRectI& window) {
  const int w = window.x2 - window.x1;
  const int h = window.y2 - window.y1;
  return (w == 200 && h == 180) || (w == 550 && h == 500);
}

// Instances alive in the process.
std::atomic<int> live_instances{0};

bool is_fetcher_button(const std::string& name) {
  return name == "updateButton" || name == "filmDownloadButton" || name == "printDownloadButton" ||
         name == "cameraDownloadButton";
}

}  // namespace

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, int feature_mask,
                         int default_on_mask)
    : OFX::ImageEffect(handle), feature_mask_(feature_mask), default_on_mask_(default_on_mask), user_(std::move(user)) {
  // Sections whose context this plug-in does not build are excluded.
  contexts_ = make_contexts(feature_mask_, default_on_mask_, user_, this);
  state_ = apply_feature_mask(state_, static_cast<std::uint32_t>(feature_mask_));
  for (ContextSlot slot : update_order) update_order_.push_back(at(contexts_, slot));

  precision_ = StrChoiceParam(*this, "precisionComputation", option_values(precision_options));
  output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);

  collect_state(OFX::RenderArguments{});
  // Selector values the contexts restored while they were made: written now that the instance is whole,
  // since a host may announce each write at once.
  apply_param_writes(take_param_writes());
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

State Interaction::snapshot_state(const double* assemble_at) {
  const std::lock_guard lock(state_mutex_);
  if (assemble_at != nullptr) {
    OFX::RenderArguments args;
    args.time = *assemble_at;
    collect_state(args);
  }
  return state_;
}

std::vector<std::function<void()>> Interaction::take_param_writes() {
  std::vector<std::function<void()>> writes;
  for (const std::shared_ptr<EffectContext>& context : update_order_) {
    if (!context) continue;
    for (auto& write : context->take_param_writes()) writes.push_back(std::move(write));
  }
  return writes;
}

void Interaction::apply_param_writes(const std::vector<std::function<void()>>& writes) {
  for (const auto& write : writes) write();
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The tools run before the lock is taken: they may run for minutes, while renders go on.
  if (name == "exportButton") {
    open_lut_generator();
  } else if (is_fetcher_button(name)) {
    open_profile_fetcher();
  }
  std::vector<std::function<void()>> param_writes;
  {
    const std::lock_guard lock(state_mutex_);
    route_change(args, name);
    param_writes = take_param_writes();
  }
  // Outside the lock: a host may announce each write at once, from inside it, and so call this
  // action again on this thread.
  apply_param_writes(param_writes);
}

void Interaction::route_change(const OFX::InstanceChangedArgs& args, const std::string& name) {
  // After the profile fetcher (whatever its outcome) the selectors list what the storages hold now.
  if (is_fetcher_button(name)) {
    for (const std::shared_ptr<EffectContext>& context : update_order_) {
      if (context) state_ = context->refresh_profiles(state_, args, name);
    }
  }
  state_.input.precision_half = is_precision_half();
  for (const std::shared_ptr<EffectContext>& context : update_order_) {
    if (context) state_ = context->changed_param(state_, args, name);
  }
}

void Interaction::report_error(const std::string& text) { tell_host(*this, OFX::Message::eMessageError, text); }

void Interaction::open_lut_generator() {
  const std::string bundle = bundle_path();
  ToolRun tool(bundle, SiblingTool::lut_generator);
  if (const std::string missing = tool.check(); !missing.empty()) {
    report_error(missing);
    return;
  }
  if (!user_) {
    report_error("user container error");
    return;
  }
  // The working State as it stands (not assembled again for the export), copied under the lock.
  State state;
  {
    const std::lock_guard lock(state_mutex_);
    state = state_;
  }
  const std::shared_ptr<platform::User> user = user_;
  const auto file = StateFile::create(temp_directory(), user->get_container_name(),
                                      [&](std::ostream& out) { return state.write_profile_state(out, user); });
  if (!file) {
    report_error(file.error().message());
    log::info(" **** Vorantel open lut generator: %s... ", "no state file");
    return;
  }
  const ToolOutcome outcome =
      tool.run(lut_generator_arguments(user->get_container_name(), gpu_library_argument(), bundle, file->path()));
  if (!outcome.succeeded) report_error(outcome.message);
  log::info(" **** Vorantel open lut generator: %s... ", outcome.summary.c_str());
  // The state file goes with `file`, now that the generator has ended.
}

void Interaction::open_profile_fetcher() {
  ToolRun tool(bundle_path(), SiblingTool::profile_fetcher);
  if (const std::string missing = tool.check(); !missing.empty()) {
    report_error(missing);
    return;
  }
  if (!user_) return;
  const bool print_media = (static_cast<std::uint32_t>(feature_mask_) & feature::print_media) != 0;
  const ToolOutcome outcome = tool.run(profile_fetcher_arguments(user_->get_container_name(), print_media));
  if (!outcome.succeeded) report_error(outcome.message);
  log::info(" **** Vorantel open profile fetcher: %s... ", outcome.summary.c_str());
}

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, int feature_mask,
               int default_on_mask)
    : Interaction(handle, std::move(user), feature_mask, default_on_mask) {
  ++live_instances;
}

Plugin::~Plugin() {
  // Nothing renders once the last instance goes: the memory kept for the next render goes back to
  // the device for the host's other work.
  if (--live_instances == 0) release_idle_device_memory();
}

void Plugin::render(const OFX::RenderArguments& args) {
  OfxStatus status = kOfxStatOK;
  try {
    State state;
    const bool skipped = is_skipped_window(args.renderWindow);
    if (skipped) {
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
    Processor processor(*this, state, skipped);
    processor.setup(source_clip_, output_clip_, args).process();
    if (processor.failed()) status = kOfxStatFailed;
  } catch (...) {
    const Failure failure = current_failure();
    tell_host(*this, OFX::Message::eMessageError, failure.text);
    status = failure.status;
  }
  if (status == kOfxStatErrMemory) OFX::throwSuiteStatusException(kOfxStatErrMemory);
  if (status != kOfxStatOK) throw OFX::Exception::Suite(status);
}

}  // namespace vorantel::ofx
