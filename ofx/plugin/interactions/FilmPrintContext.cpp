/*
 * Drives the print and colour-head sections and, under feature::print_media, the print profile
 * selector. The constructor binds the rows, fetches the selector, download button, hash and ISO
 * slider, and fills the selector; refresh_profiles rebuilds it. entries_ holds the list behind the
 * options, so an option index is an index into it: changed_param keeps "printProfileHash" and the
 * ISO slider in step with the choice, and update_state turns the chosen entry into the print media
 * LUT reference and three film flags.
 */
#include "interactions/FilmPrintContext.h"

#include "vorantel/platform/User.h"
#include "vorantel/platform/print/ProfileStorage.h"

#include <array>
#include <climits>
#include <cstdint>
#include <span>

namespace vorantel::ofx {

namespace {

constexpr const char* selector_hint = "Choose Print Profile";
constexpr const char* gang = "colorHeadGang";
// Index order here is the order of the sliders array in changed_param: 0 yellow, 1 magenta, 2
// cyan.
constexpr std::array<const char*, 3> filters = {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"};

State::Print& print(State& s) { return s.print_options; }
State::ColorHead& head(State& s) { return s.print_options.color_head; }

// The print media's push/pull (feature::print_media), the print block and the colour-head block, each in
// page order. The switches are read as they stand; a missing print switch or range limiter writes false.
constexpr ParamRow print_params[] = {
    slider_row("printIndexISO", "Target White", "Target White",
               [](State& s) { return NumberField{print(s).print_media.iso_index, -2.0f, 2.0f}; }, 0.01),

    slider_row("printCorrectionExposure", "Exposure (Ev)", "Apply film positive slide Exposure correction",
               [](State& s) { return NumberField{print(s).exposure, -3.0f, 3.0f}; }, 0.01),
    slider_row("printCorrectionContrast", "Tonal Contrast", "Apply film positive slide Contrast correction",
               [](State& s) { return number(print(s).tonal_contrast); }),
    slider_row("printCorrectionColorDensity", "Color Density", "Apply film positive slide Color Density correction",
               [](State& s) { return number(print(s).color_density); }),
    slider_row("printCorrectionSaturation", "Saturation", "Apply film saturation correction",
               [](State& s) { return number(print(s).saturation); }),
    switch_row("printCorrectionFilmEmulation", "Analogue Range Limiter",
               [](State& s) -> bool& { return print(s).print_film_emulation; })
        .read_current().off_when_absent(),
    switch_row("printCorrectionEnabled", "Enable", [](State& s) -> bool& { return print(s).enabled; })
        .read_current().off_when_absent(),

    slider_row(filters[0], "Yellow - Blue", "Apply Yellow Filter", [](State& s) { return number(head(s).yellow); }),
    slider_row(filters[1], "Magenta - Green", "Apply Magenta Filter", [](State& s) { return number(head(s).magenta); }),
    slider_row(filters[2], "Cyan - Red", "Apply Cyan Filter", [](State& s) { return number(head(s).cyan); }),
    switch_row(gang, "Gang", [](State& s) -> bool& { return head(s).colors_gang; }).read_current(),
    slider_row("colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure",
               [](State& s) { return number(head(s).preserve_exposure); }),
    slider_row("colorHeadImpact", "Impact", "CH Impact", [](State& s) { return number(head(s).blending.opacity); }),
    enable_row("colorHeadEnabled", "Enable", [](State& s) -> bool& { return head(s).enabled; }, feature::color_head)
        .kept_when_absent().read_current().animated(true),
};
// Offsets into print_params: row 0 is the ISO slider, described only under feature::print_media;
// rows 1 to 6 run from exposure to the print switch; rows 7 to 13 are the colour head. A row added
// to the table shifts these.
const std::span<const ParamRow> media_rows = std::span(print_params).first(1);
const std::span<const ParamRow> print_rows = std::span(print_params).subspan(1, 6);
const std::span<const ParamRow> head_rows = std::span(print_params).subspan(7);

// What "printProfileHash" keeps of an entry.
int stored_hash(const PrintProfileEntry& entry) { return static_cast<int>(static_cast<std::uint32_t>(entry.hash)); }

// Copies the three flags that come from a profile entry rather than from a parameter; update_state
// applies the chosen entry's or, with the print off, the linear profile's.
void copy_flags(const PrintProfileEntry& entry, State& state) {
  state.film.compensate_paper = entry.compensate_paper;
  state.film.profile.normalize = entry.normalize;
  state.print_options.cineon_print_space = entry.cineon_print_space;
}

// True when any bit is set: has(mask, print | film_breath) with a mask of film_breath alone is
// true, so the print group is defined, while the later has(mask, print) is false, so the group is
// hidden.
bool has(int mask, std::uint32_t bits) { return (static_cast<std::uint32_t>(mask) & bits) != 0; }

}  // namespace

FilmPrintContext::FilmPrintContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                   OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(print_params);
  // With no effect there are no instance parameters: the four pointers stay null, and every use of
  // them below checks for null first.
  if (effect_ == nullptr) return;
  // These three are not in the row table, so they are fetched by name; the ISO slider is a bound
  // row.
  selector_ = fetch<OFX::ChoiceParam>("printProfileList");
  download_ = fetch<OFX::PushButtonParam>("printDownloadButton");
  hash_ = fetch<OFX::IntParam>("printProfileHash");
  iso_ = bound<OFX::DoubleParam>("printIndexISO");
  update_profiles_selector();
}

void FilmPrintContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  if (has(feature_mask_, feature::print | feature::film_breath)) {
    OFX::GroupParamDescriptor* group =
        define_group(desc, {"printCorrectionGroup", "Print", "Print", "Print", "Print Options"});
    if (has(feature_mask_, feature::print_media)) {
      define_choice_param(desc, "printProfileList", "Profile", selector_hint, page, group)->setAnimates(false);
      OFX::PushButtonParamDescriptor* button = desc.definePushButtonParam("printDownloadButton");
      button->setLabels("Download Profiles", "Download Profiles", "Download Profiles");
      button->setIsSecret(true);
      button->setParent(*group);
      if (page != nullptr) page->addChild(*button);
      describe_params(media_rows, desc, page, group);
      // The full int range, because stored_hash can give any int once the low 32 bits are cast;
      // secret and persistent so the saved choice outlives the selector, which the constructor
      // rebuilds.
      OFX::IntParamDescriptor* hash =
          define_int_param(desc, "printProfileHash", "Current Print Hash", "", nullptr, group, 0, INT_MIN, INT_MAX, true);
      hash->setAnimates(false);
      hash->setIsSecret(true);
      hash->setIsPersistant(true);
    }
    describe_params(print_rows, desc, page, group);
    // Still defined when only film_breath is on, so its parameters exist and are read, but not
    // shown.
    if (!has(feature_mask_, feature::print)) group->setIsSecret(true);
  }
  if (has(feature_mask_, feature::color_head | feature::film_breath)) {
    OFX::GroupParamDescriptor* group =
        define_group(desc, {"colorHeadGroup", "Color Head", "YMC CH", "Color Head", "YMC Color Head"});
    describe_params(head_rows, desc, page, group);
    // Short labels that differ from the long ones.
    desc.defineBooleanParam(gang)->setLabels("Gang", "Gang", "Gang Filters");
    desc.defineBooleanParam("colorHeadEnabled")->setLabels("Enable", "Enable", "Enable Color Head");
    if (!has(feature_mask_, feature::color_head)) group->setIsSecret(true);
  }
}

const PrintProfileEntry* FilmPrintContext::entry_at(int option) const {
  return option >= 0 && static_cast<std::size_t>(option) < entries_.size() ? &entries_[static_cast<std::size_t>(option)]
                                                                            : nullptr;
}

void FilmPrintContext::update_profiles_selector() {
  if (selector_ == nullptr || hash_ == nullptr || !user_) return;
  const auto storage = user_->get_print_profile_storage();
  if (!storage) return;
  PrintProfileRefresh refresh = refresh_print_profile_list(*storage);
  entries_ = std::move(refresh.entries);
  // The download button is hidden while refresh.found is true and shown otherwise.
  if (download_ != nullptr) download_->setIsSecret(refresh.found);

  // Read first; the option values below are the full hashes as text, while the remembered value is
  // their low 32 bits, so matching goes through stored_hash.
  const int remembered = hash_->getValue();
  selector_->resetOptions();
  selector_->setHint(selector_hint);
  int matched = -1;
  std::vector<std::pair<std::string, std::string>> options;
  options.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    options.emplace_back(entries_[i].caption, std::to_string(entries_[i].hash));
    if (stored_hash(entries_[i]) == remembered) matched = static_cast<int>(i);  // the last match wins
  }
  selector_->appendOptions(options);
  // Written only when it differs; with no match the selector's value is left as it is.
  if (matched >= 0 && selector_->getValue() != matched) {
    write_param([selector = selector_, matched] { selector->setValue(matched); });
  }
  // The ISO slider is enabled only when a remembered entry was found and that entry has
  // white_balance; with no match it stays disabled.
  if (iso_ != nullptr) {
    iso_->setEnabled(false);
    if (matched >= 0) {
      iso_->setEnabled(entries_[static_cast<std::size_t>(matched)].white_balance);
      selector_->setDefault(0);
    }
  }
}

State FilmPrintContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Only user edits: the writes below come back as the plug-in's own and change nothing further.
  if (args.reason != OFX::eChangeUserEdit) return state;
  // The gang and the filter sliders are taken from the parameters; a slider that is not bound
  // stays null and set skips it.
  const OFX::BooleanParam* ganged = bound<OFX::BooleanParam>(gang);
  const bool gang_on = ganged != nullptr && ganged->getValue();
  std::array<OFX::DoubleParam*, 3> sliders{};
  for (std::size_t i = 0; i < filters.size(); ++i) sliders[i] = bound<OFX::DoubleParam>(filters[i]);
  const auto set = [this](OFX::DoubleParam* param, double value) {
    if (param != nullptr) write_param([param, value] { param->setValue(value); });
  };

  // Switching the gang on puts all three filters back to their defaults, so ganged moves start
  // from there.
  if (name == gang && gang_on) {
    const State::ColorHead& d = get_default_state().print_options.color_head;
    set(sliders[0], d.yellow.value);
    set(sliders[1], d.magenta.value);
    set(sliders[2], d.cyan.value);
  } else if (name == "printProfileList" && selector_ != nullptr && hash_ != nullptr) {
    const PrintProfileEntry* entry = entry_at(selector_->getValue());
    if (entry == nullptr) return state;
    const int hash = stored_hash(*entry);
    if (hash_->getValue() != hash) write_param([param = hash_, hash] { param->setValue(hash); });
    if (iso_ != nullptr) {
      iso_->setEnabled(entry->white_balance);
      // A profile without white balance disables the ISO slider and returns it to the default, so
      // a value left from another profile does not carry over.
      if (!entry->white_balance) set(iso_, get_default_state().print_options.print_media.iso_index);
    }
  } else if (gang_on) {
    for (std::size_t edited = 0; edited < filters.size(); ++edited) {
      if (name != filters[edited] || sliders[edited] == nullptr) continue;
      const double value = sliders[edited]->getValueAtTime(args.time);
      for (std::size_t other = 0; other < filters.size(); ++other) {
        if (other != edited) set(sliders[other], value);
      }
    }
  }
  return state;
}

State FilmPrintContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  update_profiles_selector();
  return state;
}

State FilmPrintContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  // Without a selector (no print_media, or no effect) only the rows are read; the flags and LUT
  // reference stay as they came.
  if (selector_ == nullptr) return state;
  // A print that is off keeps the film as the built-in "linear" print leaves it.
  if (!state.print_options.enabled) {
    copy_flags(linear_print_profile(), state);
    return state;
  }
  State::CLutFile& media = state.print_options.print_media.profile;
  const PrintProfileEntry* entry = entry_at(selector_->getValue());
  // An option outside entries_ marks the LUT as absent and leaves the three flags as they came.
  if (entry == nullptr) {
    media.is_exist = false;
    return state;
  }
  // Built-in entries, entries with no file and a context with no user get an empty reference; the
  // flags are still copied below.
  if (entry->is_builtin || entry->path.empty() || !user_) {
    media = State::CLutFile{};
  } else {
    media.set_cache_dir(user_->get_print_lut_cache_folder());
    media.set_storage_dir(user_->get_container_dir());
    media.set_id_and_path(entry->id, entry->path);
    media.is_exist = true;
  }
  copy_flags(*entry, state);
  return state;
}

}  // namespace vorantel::ofx
