#include "interactions/InputContext.h"

namespace vorantel::ofx {

namespace {

constexpr const char* defringe_amount = "cameraCAReductionAmount";
constexpr const char* camera_ids[] = {"inputVendorId", "inputModelId", "inputFormatId"};

State::Input& in(State& s) { return s.input; }

// The white-balance rows are read when a host has them; the camera selection will define them.
constexpr ParamRow input_params[] = {
    slider_row(defringe_amount, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)",
               [](State& s) { return number(in(s).ca_reduction.amount); }),
    slider_row("cameraCAReductionDetails", "Defringe Radius", "Apply Purple Defringe (Chromatic Aberrations Details)",
               [](State& s) { return number(in(s).ca_reduction.details); }),
    enable_row("inputEnabled", "Defringe Enabled", [](State& s) -> bool& { return in(s).ca_reduction.enabled; },
               feature::ca_reduction),
    slider_row("inputTemperature", "", "", [](State& s) { return number(in(s).wb.temperature); }).bound_only(),
    slider_row("inputTint", "", "", [](State& s) { return number(in(s).wb.tint); }).bound_only(),
};

}  // namespace

InputContext::InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect),
      streams_(std::make_shared<processor::ofx::StreamInputOfx>()) {
  bind_params(input_params);
}

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  // The load step has set the host settings the list is built from by now.
  streams_ = std::make_shared<processor::ofx::StreamInputOfx>();

  OFX::GroupParamDescriptor* group = desc.defineGroupParam("inputGroup");
  group->setHint("Input");
  group->setLabels("Input", "Input", "Processing Input Timeline");

  if ((feature_mask_ & feature::ca_reduction) != 0) describe_params(input_params, desc, page, group);

  for (const char* name : camera_ids) {
    OFX::StringParamDescriptor* id = desc.defineStringParam(name);
    id->setDefault("");
    id->setAnimates(false);
    id->setIsPersistant(true);
    id->setIsSecret(true);
    id->setParent(*group);
    if (page != nullptr) page->addChild(*id);
  }
}

StreamSpace InputContext::get_selected_stream() const {
  // The stream parameter comes with feature::camera; without it the id is empty, which gives the
  // list's default space.
  const std::string selected_id;
  return streams_->get_space(static_cast<std::size_t>(streams_->index_of_id(selected_id)));
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  State::Input& input = state.input;
  read_params(state, args.time);
  // Without its parameter the defringe does nothing.
  if (bound<OFX::DoubleParam>(defringe_amount) == nullptr) input.ca_reduction.amount.value = 0.0f;
  input.space = get_selected_stream();
  // No camera stream can be selected yet: no camera profile applies, so no exposure compensation either.
  state.film.compression_enabled = true;
  input.camera.exposure.compensation = 0.0f;
  return state;
}

}  // namespace vorantel::ofx
