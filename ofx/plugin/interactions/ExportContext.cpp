/*
 * Describes the LUT generator group: an input-transform switch, a LUT size choice and an export
 * button. At render time, it writes the chosen resolution and the camera-profile flag into the
 * State's export options. Only the size choice goes through the row table; the switch is fetched
 * directly, and the button is not read here.
 */
#include "interactions/ExportContext.h"

#include "vorantel/StateOptions.h"

namespace vorantel::ofx {

namespace {

// The same names are used to describe these parameters and to look them up on the instance.
constexpr const char* size_selector = "sizeSelector";
constexpr const char* disable_input_transform = "exportDisableInputTransform";

// Read only: the parameters are described below. An index outside the option list, or no parameter at
// all, writes option 0's value.
constexpr ParamRow export_params[] = {
    choice_row(size_selector, "LUT Size", "LUT Size",
               [](State& s) -> int& { return s.export_options.options.resolution; }, &export_lut_resolution_labels,
               &export_lut_resolution_values)
        .off_when_absent(),
};

}  // namespace

ExportContext::ExportContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(export_params);
  // The switch stays outside the row table; update_state skips it when this pointer is null.
  disable_input_transform_ = fetch<OFX::BooleanParam>(disable_input_transform);
}

void ExportContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"exportGroup", "LUT Generator", "LUT Generator", "LUT Generator", "LUT Generator Group", false});

  OFX::BooleanParamDescriptor* disable = desc.defineBooleanParam(disable_input_transform);
  // The switch is inverted: it is on by default when the default State's camera_profile is off.
  disable->setDefault(!get_default_state().export_options.enabled.camera_profile);
  disable->setLabels("Disable Input Transform", "Disable Input Transform", "Disable Input Transform");
  // Toggling the switch does not ask the host to re-render.
  disable->setEvaluateOnChange(false);
  disable->setParent(*group);
  disable->setAnimates(false);
  // With a null page the parameter is still defined, only not placed on a page.
  if (page != nullptr) page->addChild(*disable);

  // The options never change: persistent, so that a reopened project keeps the size. The default is
  // the first option, whatever the default State holds.
  OFX::ChoiceParamDescriptor* size = define_choice_param(desc, size_selector, "LUT Size", "LUT Size", page, group);
  size->setEvaluateOnChange(false);
  size->setAnimates(false);
  size->setIsPersistant(true);
  // The same text serves as each option's value and label, in the order of
  // export_lut_resolution_labels.
  for (const std::string& text : export_lut_resolution_labels) size->appendOption(text, text);

  // The button is only described here; update_state does not read it.
  OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam("exportButton");
  button->setLabels("Export LUT", "Export LUT", "Export LUT");
  button->setHint(
      "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette effects).");
  button->setParent(*group);
  if (page != nullptr) page->addChild(*button);
}

State ExportContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  if (disable_input_transform_ != nullptr) {
    // The inversion is undone here: a checked switch turns camera_profile off.
    state.export_options.enabled.camera_profile = !disable_input_transform_->getValue();
  }
  return state;
}

}  // namespace vorantel::ofx
