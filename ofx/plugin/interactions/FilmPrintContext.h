#pragma once

// Parameters of the print ("printCorrectionGroup", feature::print or feature::film_breath; hidden without
// feature::print) and of its colour head ("colorHeadGroup", feature::color_head or feature::film_breath;
// hidden without feature::color_head). Under feature::print_media the print profile selector lists the
// shared print profile list (PrintProfiles.h): the built-in entries and the print storage's profiles. The
// chosen entry is remembered by the persistent "printProfileHash" (the low 32 bits of its hash). While
// the gang is on, a user edit of one colour-head filter moves the other two with it.

#include "EffectContext.h"
#include "PrintProfiles.h"

#include <string>

namespace vorantel::ofx {

class FilmPrintContext : public EffectContext {
 public:
  FilmPrintContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                   OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  void update_profiles_selector();
  // The entry behind an option; null outside the list.
  const PrintProfileEntry* entry_at(int option) const;

  OFX::ChoiceParam* selector_ = nullptr;
  OFX::PushButtonParam* download_ = nullptr;
  OFX::IntParam* hash_ = nullptr;
  OFX::DoubleParam* iso_ = nullptr;
  PrintProfileList entries_;  // this context's copy of the shared list; guarded by the instance lock
};

}  // namespace vorantel::ofx
