/*
 * Builds the input section, which has the stream selector, a camera vendor → model → format
 * cascade, the exposure and white balance, the defringe, and three hidden persistent strings
 * holding the chosen camera ids. Those strings are what the selectors are rebuilt from: the
 * constructor, a source change and refresh_profiles all rebuild them, and changed_param maps a
 * chosen caption back to an id through selected_id before choose stores it. Writes to parameters
 * go through write_param and land later, so choose passes the new ids directly to the rebuild.
 * update_state reads the rows, the exposure and the selected stream at render time. It loads the
 * camera profile for a camera stream, and switches the film's compression off only when that
 * profile is found.
 */
#include "interactions/InputContext.h"

#include "Decimal.h"
#include "vorantel/HostSettings.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/camera/ProfileStorage.h"

#include <span>

namespace vorantel::ofx {

namespace {

// Also the key update_state checks to decide whether the defringe is present at all.
constexpr const char* defringe_amount = "cameraCAReductionAmount";
// Order is vendor, model, profile. The constructor fetches them by index and describe defines all
// three.
constexpr const char* camera_ids[] = {"inputVendorId", "inputModelId", "inputFormatId"};

State::Input& in(State& s) { return s.input; }

// A host without keyframes has none to delete: it answers kOfxStatErrMissingHostFeature (the standard's host
// library does unless the host adds keyframes), or its suite lacks the function.
void delete_all_keys(OFX::DoubleParam& param) {
  // Any other suite status, and any other exception, still propagates to the caller.
  try {
    param.deleteAllKeys();
  } catch (const OFX::Exception::Suite& e) {
    if (e.status() != kOfxStatErrMissingHostFeature) throw;
  }
}

// The white balance (feature::camera) and then the defringe (feature::ca_reduction), each block in page order.
constexpr ParamRow input_params[] = {
    slider_row("inputTemperature", "Temperature Comp.", "Source Temperature Compensation",
               [](State& s) { return number(in(s).wb.temperature); }),
    slider_row("inputTint", "Tint Comp.", "Source Tint Compensation", [](State& s) { return number(in(s).wb.tint); }),
    slider_row(defringe_amount, "Defringe", "Apply Purple Defringe (Chromatic Aberrations Reduction)",
               [](State& s) { return number(in(s).ca_reduction.amount); }),
    slider_row("cameraCAReductionDetails", "Defringe Radius", "Apply Purple Defringe (Chromatic Aberrations Details)",
               [](State& s) { return number(in(s).ca_reduction.details); }),
    enable_row("inputEnabled", "Defringe Enabled", [](State& s) -> bool& { return in(s).ca_reduction.enabled; },
               feature::ca_reduction),
};
// The split depends on row order: the first two rows are temperature and tint. Inserting a row
// before them moves a row into the wrong block.
const std::span<const ParamRow> white_balance_rows = std::span(input_params).first(2);
// The remaining three rows: defringe amount, defringe radius and the defringe enable.
const std::span<const ParamRow> defringe_rows = std::span(input_params).subspan(2);

struct SelectorSpec {
  const char* name;
  const char* label;
  const char* hint;
};

// Index 0 must be the vendor: describe tests it by address, and changed_param and the constructor
// use it by index.
constexpr SelectorSpec selectors[] = {
    {"inputVendor", "Vendor", "Choose Camera Vendor"},
    {"inputModel", "Camera", "Choose Camera Model"},
    {"inputFormat", "Format", "Choose Model Stream Format"},
};

bool is_camera(const StreamSpace& space) { return space.type == VRTL_Camera; }

// Empty, showing "Select...", in the given enabled state.
void reset_selector(OFX::ChoiceParam* choice, bool enabled) {
  // A missing selector is skipped, so callers can pass fetch() results unchecked.
  if (choice == nullptr) return;
  choice->resetOptions();
  // Option 0 is the placeholder, which selected_id treats as no choice.
  choice->appendOption("Select...");
  choice->setDefault(0);
  choice->setEnabled(enabled);
}

// The id of the record whose caption the chosen option shows (the first of equal captions); empty for
// option 0 ("Select..." or "Deselect") and for an index outside the options.
template <class Record>
std::string selected_id(const OFX::ChoiceParam* choice, const std::vector<Record>& records) {
  // Example: options "Select...", "A", "B" with value 2 give caption "B", and the id returned is
  // that of the first record captioned "B". If no record has that caption, the result is empty.
  if (choice == nullptr) return {};
  const int index = choice->getValue();
  if (index <= 0 || index >= choice->getNOptions()) return {};
  const std::string caption = choice->getOption(index);
  for (const Record& record : records) {
    if (record.caption == caption) return record.id;
  }
  return {};
}

// A missing string parameter reads as empty, the same as having no choice.
std::string value_of(const OFX::StringParam* param) { return param != nullptr ? param->getValue() : std::string(); }

}  // namespace

// Without an effect, only the rows are bound and no instance parameter is fetched.
InputContext::InputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect),
      streams_(std::make_shared<processor::ofx::StreamInputOfx>()) {
  bind_params(input_params);
  if (effect_ == nullptr) return;
  std::vector<std::string> stream_ids;
  // Stream ids are taken in list order, matching the option order that describe appends.
  for (std::size_t i = 0; i < streams_->get_count(); ++i) stream_ids.push_back(streams_->get_space(i).id);
  // The source exists only under feature::camera. Without it, update_camera_selectors returns at
  // once.
  if (effect_->paramExists("inputSource")) source_ = StrChoiceParam(*effect_, "inputSource", std::move(stream_ids));
  vendor_ = fetch<OFX::ChoiceParam>(selectors[0].name);
  model_ = fetch<OFX::ChoiceParam>(selectors[1].name);
  format_ = fetch<OFX::ChoiceParam>(selectors[2].name);
  download_ = fetch<OFX::PushButtonParam>("cameraDownloadButton");
  vendor_id_ = fetch<OFX::StringParam>(camera_ids[0]);
  model_id_ = fetch<OFX::StringParam>(camera_ids[1]);
  profile_id_ = fetch<OFX::StringParam>(camera_ids[2]);
  exposure_ = fetch<OFX::DoubleParam>("cameraExposureComp");
  // Restores the saved camera into the selectors, so a reopened project shows its choice.
  update_camera_selectors(stored_ids());
}

void InputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  // The load step has set the host settings the list is built from by now.
  streams_ = std::make_shared<processor::ofx::StreamInputOfx>();

  OFX::GroupParamDescriptor* group = desc.defineGroupParam("inputGroup");
  group->setHint("Input");
  group->setLabels("Input", "Input", "Processing Input Timeline");

  if ((feature_mask_ & feature::camera) != 0) {
    // Persistent: its value is a stream id, which a reopened project finds again.
    StrChoiceDescriptor source =
        define_str_choice_param(desc, "inputSource", "Source", "Choose Source Stream", page, group);
    const StreamSpace& fallback = streams_->get_default_space();
    for (std::size_t i = 0; i < streams_->get_count(); ++i) {
      const StreamSpace& space = streams_->get_space(i);
      source.appendOption(space.id, space.name);
    }
    // The fallback becomes the default only if its id is in the list and that entry has the same
    // type.
    const std::int64_t index = streams_->index_of_id(fallback.id);
    if (index >= 0 && streams_->get_space(static_cast<std::size_t>(index)).type == fallback.type) {
      source.setDefault(fallback.id);
    }
    // The selectors are enabled only when host_is_resolve() is true. Otherwise the vendor
    // selector's hint says vendors are unsupported.
    const bool offered = host_is_resolve();
    for (const SelectorSpec& spec : selectors) {
      // Compared by address, so the vendor is recognised by its place in the table.
      const bool is_vendor = &spec == &selectors[0];
      const char* hint = is_vendor && !offered ? "This version does not support camera vendors..." : spec.hint;
      OFX::ChoiceParamDescriptor* choice = define_choice_param(desc, spec.name, spec.label, hint, page, group);
      choice->setAnimates(false);
      choice->setEnabled(offered);
    }
    OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam("cameraDownloadButton");
    button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
    // Starts hidden. update_camera_selectors shows it while the storage has no vendors.
    button->setIsSecret(true);
    button->setParent(*group);
    if (page != nullptr) page->addChild(*button);

    const State::Camera::Exposure& exposure = get_default_state().input.camera.exposure;
    // The step is 1/delim. update_state divides the read value by the same delim.
    define_double_param(desc, "cameraExposureComp", "Exposure Comp.", "Camera Exposure Compensation", page, group,
                        as_decimal(exposure.compensation), as_decimal(exposure.min), as_decimal(exposure.max),
                        1.0 / exposure.delim, true);
    describe_params(white_balance_rows, desc, page, group);
  }
  // The defringe rows are defined without feature::camera as well.
  if ((feature_mask_ & feature::ca_reduction) != 0) describe_params(defringe_rows, desc, page, group);

  // Defined under every feature mask. They do not animate, so each holds one value for the whole
  // clip.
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
  // Without the stream parameter (no feature::camera) the id is empty, which gives the list's default.
  const std::string selected_id = source_ ? source_.getValue() : std::string();
  return streams_->get_space(static_cast<std::size_t>(streams_->index_of_id(selected_id)));
}

InputContext::CameraIds InputContext::stored_ids() const {
  return {value_of(vendor_id_), value_of(model_id_), value_of(profile_id_)};
}

void InputContext::update_camera_selectors(const CameraIds& ids) {
  // Every selector and the source must be present, otherwise nothing is rebuilt.
  if (!source_ || vendor_ == nullptr || model_ == nullptr || format_ == nullptr) return;
  if (!is_camera(get_selected_stream())) {
    // For a non-camera stream, each selector becomes a disabled placeholder, and the button and
    // exposure are hidden.
    for (OFX::ChoiceParam* choice : {vendor_, model_, format_}) reset_selector(choice, false);
    if (download_ != nullptr) download_->setIsSecret(true);
    if (exposure_ != nullptr) exposure_->setIsSecret(true);
    return;
  }
  // Without a user or a profile storage, the selectors keep whatever they showed before.
  if (!user_) return;
  const auto storage = user_->get_camera_profile_storage();
  if (!storage) return;

  const std::vector<platform::camera::Vendor> vendors = storage->get_vendors();
  // The button shows only while there is nothing to choose from.
  if (download_ != nullptr) download_->setIsSecret(!vendors.empty());
  // Options and their labels now; the value once the instance has released its lock.
  const auto fill = [this](OFX::ChoiceParam* choice, const auto& records, const std::string& id) {
    choice->resetOptions();
    choice->appendOption("Select...");
    choice->setDefault(0);
    int chosen = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      choice->appendOption(records[i].caption);
      if (chosen == 0 && records[i].id == id) chosen = static_cast<int>(i) + 1;
    }
    if (chosen > 0 && !id.empty()) choice->setOption(0, "Deselect");
    if (choice->getValue() != chosen) write_param([choice, chosen] { choice->setValue(chosen); });
  };
  fill(vendor_, vendors, ids.vendor);
  // Models are listed for the given vendor id, and profiles for the given vendor and model.
  fill(model_, storage->get_models(ids.vendor), ids.model);
  fill(format_, storage->get_profiles(ids.vendor, ids.model, -1), ids.profile);
  vendor_->setEnabled(true);
  // The cascade: the model opens only once a vendor id is set, and the format only once a model id
  // is set.
  model_->setEnabled(!ids.vendor.empty());
  format_->setEnabled(!ids.model.empty());

  if (exposure_ != nullptr) {
    exposure_->setIsSecret(false);
    // Compensation is editable only with a profile. Without one, its keys are removed and its
    // value is reset to 0 after the lock is released.
    exposure_->setEnabled(!ids.profile.empty());
    if (ids.profile.empty()) {
      write_param([exposure = exposure_] {
        delete_all_keys(*exposure);
        exposure->setValue(0.0);
      });
    }
  }
}

void InputContext::choose(const CameraIds& ids) {
  // Only strings whose value differs are written, and those writes are deferred.
  const std::pair<OFX::StringParam*, std::string> writes[] = {
      {vendor_id_, ids.vendor}, {model_id_, ids.model}, {profile_id_, ids.profile}};
  for (const auto& [param, value] : writes) {
    if (param != nullptr && param->getValue() != value) write_param([param, value] { param->setValue(value); });
  }
  // Passes the new ids directly, because the deferred writes have not landed yet and stored_ids()
  // would still return the old ones.
  update_camera_selectors(ids);
}

State InputContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Only the user's choices: the plug-in's own writes come back as plug-in edits.
  if (args.reason != OFX::eChangeUserEdit || !user_) return state;
  const auto storage = user_->get_camera_profile_storage();
  if (!storage) return state;
  // Read before any write, so the lists below use the ids as they stood before this edit.
  const CameraIds stored = stored_ids();
  if (name == "inputSource" && source_) {
    update_camera_selectors(stored);
  } else if (name == selectors[0].name && vendor_ != nullptr) {
    // A new vendor clears the model and the profile. Picking option 0 gives an empty vendor id and
    // clears all three.
    choose({selected_id(vendor_, storage->get_vendors()), "", ""});
  } else if (name == selectors[1].name && model_ != nullptr) {
    // A new model keeps the vendor and clears the profile.
    choose({stored.vendor, selected_id(model_, storage->get_models(stored.vendor)), ""});
  } else if (name == selectors[2].name && format_ != nullptr) {
    choose({stored.vendor, stored.model, selected_id(format_, storage->get_profiles(stored.vendor, stored.model, -1))});
  }
  return state;
}

// Ignores its arguments and rebuilds the selectors from the stored ids against the storage's
// current lists.
State InputContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  update_camera_selectors(stored_ids());
  return state;
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  State::Input& input = state.input;
  read_params(state, args.time);
  // Without its parameter the defringe does nothing.
  if (bound<OFX::DoubleParam>(defringe_amount) == nullptr) input.ca_reduction.amount.value = 0.0f;
  if (exposure_ != nullptr) {
    // Example: if delim were 10, a parameter value of 5 would give a compensation of 0.5.
    input.camera.exposure.compensation = static_cast<float>(value_at(*exposure_, args.time)) / input.camera.exposure.delim;
  }
  // The stream is set in every case, even when the profile is not loaded.
  input.space = get_selected_stream();
  if (!is_camera(input.space)) {
    // No camera profile applies, so no exposure compensation either.
    state.film.compression_enabled = true;
    input.camera.exposure.compensation = 0.0f;
    return state;
  }
  // Without a user, the profile and compression flag stay as read_params left them.
  if (!user_) return state;

  // The camera profile applies in place of the film's compression.
  State::CLutFile& reference = input.camera.profile;
  const std::string id = value_of(profile_id_);
  const auto storage = user_->get_camera_profile_storage();
  bool found = false;
  // The profile counts as found only with a non-empty id, an existing storage and a stored profile
  // for that id. Only then are its folders set, before set_profile is called.
  if (!id.empty() && storage) {
    if (const auto profile = storage->get_profile_by_id(id, -1)) {
      reference.set_cache_dir(user_->get_camera_lut_cache_folder());
      reference.set_storage_dir(user_->get_container_dir());
      reference.set_profile(*profile);
      found = true;
    }
  }
  reference.is_exist = found;
  // Compression and the camera profile exclude each other: exactly one of them is on.
  state.film.compression_enabled = !found;
  return state;
}

}  // namespace vorantel::ofx
