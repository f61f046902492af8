#include "interactions/InputContext.h"

namespace vorantel::ofx {

namespace {

constexpr int feature_ca_reduction = 0x4;

}  // namespace

InputContext::InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect),
      streams_(std::make_shared<processor::ofx::StreamInputOfx>()) {
  if (effect_ == nullptr) return;
  defringe_enabled_ = fetch<OFX::BooleanParam>("inputEnabled");
  defringe_amount_ = fetch<OFX::DoubleParam>("cameraCAReductionAmount");
  defringe_radius_ = fetch<OFX::DoubleParam>("cameraCAReductionDetails");
  vendor_id_ = fetch<OFX::StringParam>("inputVendorId");
  model_id_ = fetch<OFX::StringParam>("inputModelId");
  profile_id_ = fetch<OFX::StringParam>("inputFormatId");
  exposure_ = fetch<OFX::DoubleParam>("cameraExposureComp");
  temperature_ = fetch<OFX::DoubleParam>("inputTemperature");
  tint_ = fetch<OFX::DoubleParam>("inputTint");
}

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  const State::Input& d = get_default_state().input;
  // The load step has set the host settings the list is built from by now.
  streams_ = std::make_shared<processor::ofx::StreamInputOfx>();

  OFX::GroupParamDescriptor* group = desc.defineGroupParam("inputGroup");
  group->setHint("Input");
  group->setLabels("Input", "Input", "Processing Input Timeline");

  if ((feature_mask_ & feature_ca_reduction) != 0) {
    const State::Slider& amount = d.ca_reduction.amount;
    const State::Slider& details = d.ca_reduction.details;
    define_double_param(desc, "cameraCAReductionAmount", "Defringe",
                        "Apply Purple Defringe (Chromatic Aberrations Reduction)", page, group, amount.value,
                        amount.min, amount.max, 1, true);
    define_double_param(desc, "cameraCAReductionDetails", "Defringe Radius",
                        "Apply Purple Defringe (Chromatic Aberrations Details)", page, group, details.value,
                        details.min, details.max, 1, true);
    OFX::BooleanParamDescriptor* enabled = desc.defineBooleanParam("inputEnabled");
    enabled->setDefault(d.ca_reduction.enabled || (default_on_mask_ & feature_ca_reduction) != 0);
    enabled->setLabels("Defringe Enabled", "Defringe Enabled", "Defringe Enabled");
    enabled->setEvaluateOnChange(true);
    enabled->setAnimates(false);
    enabled->setParent(*group);
    if (page != nullptr) page->addChild(*enabled);
  }

  for (const char* name : {"inputVendorId", "inputModelId", "inputFormatId"}) {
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
  // The stream parameter comes with feature bit 0x2; without it the id is empty, which gives the
  // list's default space.
  const std::string selected_id;
  return streams_->get_space(static_cast<std::size_t>(streams_->index_of_id(selected_id)));
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  const double t = args.time;
  State::Input& input = state.input;
  input.ca_reduction.amount.value = defringe_amount_ != nullptr ? static_cast<float>(value_at(*defringe_amount_, t)) : 0.0f;
  read_slider(defringe_radius_, t, input.ca_reduction.details);
  input.ca_reduction.enabled = defringe_enabled_ != nullptr && value_at(*defringe_enabled_, t);
  if (exposure_ != nullptr) {
    input.camera.exposure.compensation = static_cast<float>(value_at(*exposure_, t)) / input.camera.exposure.delim;
  }
  read_slider(temperature_, t, input.wb.temperature);
  read_slider(tint_, t, input.wb.tint);
  input.space = get_selected_stream();
  // No camera stream can be selected yet: no camera profile applies.
  state.film.compression_enabled = true;
  input.camera.exposure.compensation = 0.0f;
  return state;
}

}  // namespace vorantel::ofx
