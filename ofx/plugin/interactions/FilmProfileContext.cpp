/*
 * Drives the film stock section: a profile selector over the user's film profile storage, a hidden
 * download button, the hidden hash that remembers the choice, and the rows for push/pull and the
 * section switch. option_ids_ mirrors the selector's options one for one; update_profiles_selector
 * rebuilds both together, changed_param maps the chosen option to its id and writes that id's
 * hash, and update_state looks the id up in storage at the render time and points the film LUT
 * reference at that profile before the rows are read.
 */
#include "interactions/FilmProfileContext.h"

#include "vorantel/StateOptions.h"
#include "vorantel/platform/ProfileHash.h"
#include "vorantel/platform/User.h"
#include "vorantel/platform/film/ProfileStorage.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <span>

namespace vorantel::ofx {

namespace {

constexpr const char* selector_hint = "Choose Film Profile";
constexpr const char* update_text = "Check updates to download profiles";

State::FilmProfile& film(State& s) { return s.film; }

// The push/pull slider (on the page) and the section switch (not on the page).
constexpr ParamRow film_params[] = {
    slider_row("indexISO", "Push/Pull (Ev)", "Apply Film Pull/Push Correction",
               [](State& s) { return NumberField{film(s).iso_index, -2.0f, 2.0f}; }, 0.01),
    enable_row("profileEnabled", "Enable", [](State& s) -> bool& { return film(s).enabled; }, feature::film)
        .kept_when_absent(),
};

// What "profileHash" keeps of a profile id: the low 32 bits of its FNV-1a hash.
int stored_hash(const std::string& id) {
  return static_cast<int>(static_cast<std::uint32_t>(platform::profile_hash(id)));
}

}  // namespace

FilmProfileContext::FilmProfileContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                       OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(film_params);
  // With no effect there are no instance parameters to fetch; the pointers stay null and every
  // method checks them.
  if (effect_ == nullptr) return;
  download_ = fetch<OFX::PushButtonParam>("filmDownloadButton");
  selector_ = fetch<OFX::ChoiceParam>("profileList");
  hash_ = fetch<OFX::IntParam>("profileHash");
  update_profiles_selector();
}

void FilmProfileContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"profilesGroup", "Film", "Film", "Film", "Vorantel Film Profiles"});

  // Kept with the project for other tools; nothing here reads them.
  OFX::IntParamDescriptor* instance_id =
      define_int_param(desc, "instanceId", "ID", "", page, group, 0, INT_MIN, INT_MAX, false);
  instance_id->setIsSecret(true);
  // Given no group, so it sits outside the film group.
  OFX::DoubleParamDescriptor* updated_at =
      define_double_param(desc, "updatedAt", "Updated At", "", page, nullptr, 0, 0, DBL_MAX, 1, false);
  updated_at->setDoubleType(OFX::eDoubleTypeAbsoluteTime);
  updated_at->setIsSecret(true);

  define_choice_param(desc, "profileList", "Profile", selector_hint, page, group)->setAnimates(false);

  OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam("filmDownloadButton");
  button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
  // Hidden at first; update_profiles_selector shows it when storage lists no profiles and hides it
  // again once it does.
  button->setIsSecret(true);
  button->setParent(*group);
  if (page != nullptr) page->addChild(*button);

  // Persistent, so that a reopened project finds its profile again (the selector itself is rebuilt).
  OFX::IntParamDescriptor* hash =
      define_int_param(desc, "profileHash", "Current Film Hash", "", nullptr, group, 0, INT_MIN, INT_MAX, true);
  hash->setScriptName("profileHash");
  hash->setAnimates(false);
  hash->setIsSecret(true);
  hash->setIsPersistant(true);

  describe_params(std::span(film_params).first(1), desc, page, group);
  describe_params(std::span(film_params).subspan(1), desc, nullptr, group);
}

std::string FilmProfileContext::id_at(int option) const {
  return option >= 0 && static_cast<std::size_t>(option) < option_ids_.size()
             ? option_ids_[static_cast<std::size_t>(option)]
             : std::string();
}

void FilmProfileContext::update_profiles_selector() {
  if (selector_ == nullptr || !user_) return;
  const auto storage = user_->get_film_profile_storage();
  if (!storage) return;
  // One connection for the whole list: each open of the database checks it again.
  const std::vector<platform::film::Profile> profiles = storage->list_profiles(-1);

  // Each call with an empty list appends one more placeholder; option_ids_ gets an empty id in
  // step, so option indexes and ids stay aligned and id_at gives empty for them.
  if (profiles.empty()) {
    // The options already there stay; the placeholder stands for no profile.
    selector_->appendOption("Update Profiles", update_text);
    option_ids_.emplace_back();
    selector_->setHint(update_text);
    // Disabled so no placeholder can be chosen; it is enabled again once profiles are listed.
    selector_->setEnabled(false);
    if (download_ != nullptr) download_->setIsSecret(false);
    return;
  }

  // Options and ids are cleared together so position i of the selector names option_ids_[i].
  selector_->resetOptions();
  selector_->setHint(selector_hint);
  option_ids_.clear();
  std::vector<std::pair<std::string, std::string>> options;
  options.reserve(profiles.size());
  for (const platform::film::Profile& profile : profiles) {
    options.emplace_back(profile.caption, profile.id);
    option_ids_.push_back(profile.id);
  }
  selector_->appendOptions(options);
  selector_->setEnabled(true);

  // The remembered profile, wherever it stands now (0: nothing chosen yet).
  const int remembered = hash_ != nullptr ? hash_->getValue() : 0;
  // Looked up by hash among the listed ids, e.g. a profile that moved from position 2 to 5 after a
  // download is found at 5 and the selector set there; a hash with no listed id leaves the
  // selector's value as it is.
  if (remembered != 0) {
    const auto it = std::find_if(option_ids_.begin(), option_ids_.end(),
                                 [remembered](const std::string& id) { return stored_hash(id) == remembered; });
    if (it != option_ids_.end()) {
      const int position = static_cast<int>(it - option_ids_.begin());
      if (selector_->getValue() != position) write_param([selector = selector_, position] { selector->setValue(position); });
    }
  }
  // The default option is the position of default_film_profile_id when it is listed; otherwise the
  // default is not changed.
  const auto preset = std::find(option_ids_.begin(), option_ids_.end(), default_film_profile_id);
  if (preset != option_ids_.end()) selector_->setDefault(static_cast<int>(preset - option_ids_.begin()));
  if (download_ != nullptr) download_->setIsSecret(true);
}

// Any change of the selector, whatever its reason, remembers the chosen profile.
State FilmProfileContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string& name) {
  // The state is never changed here; only the hash parameter is.
  if (name != "profileList" || selector_ == nullptr || hash_ == nullptr) return state;
  const std::string id = id_at(selector_->getValue());
  // A placeholder or an out-of-range position writes nothing, so the last real choice stays
  // remembered.
  if (id.empty()) return state;
  const int hash = stored_hash(id);
  // Written only when it differs, so a rebuild that restores the same option writes nothing
  // further.
  if (hash_->getValue() != hash) write_param([param = hash_, hash] { param->setValue(hash); });
  return state;
}

State FilmProfileContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  update_profiles_selector();
  return state;
}

State FilmProfileContext::update_state(State state, const OFX::RenderArguments& args) {
  if (selector_ != nullptr && user_) {
    const std::string id = id_at(selector_->getValueAtTime(args.time));
    const auto storage = user_->get_film_profile_storage();
    // A position without a current profile leaves the reference as it came in.
    if (!id.empty() && storage) {
      if (const auto profile = storage->get_profile_by_id(id, -1)) {
        State::CLutFile& reference = state.film.profile;
        reference.set_cache_dir(user_->get_film_lut_cache_folder());
        reference.set_storage_dir(user_->get_container_dir());
        reference.set_profile(*profile);
      }
    }
  }
  // Read after the profile is set, so for every field a row binds, the row's value is the one the
  // state ends with.
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
