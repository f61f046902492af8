#pragma once

// Parameters of the film stock ("profilesGroup", feature::film): the film profile selector over the
// user's film profile storage with its download button, the push/pull slider and the section switch.
// The selector is rebuilt when the instance is made and after every profile download; the chosen
// profile is remembered by the persistent "profileHash" (the low 32 bits of the FNV-1a hash of its id),
// which the rebuild looks up among the ids it listed. The context keeps the id behind each option it
// appended and reads the choice through that list only.

#include "EffectContext.h"

#include <string>
#include <vector>

namespace vorantel::ofx {

class FilmProfileContext : public EffectContext {
 public:
  FilmProfileContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                     OFX::ImageEffect* effect);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 private:
  void update_profiles_selector();
  // The profile id behind an option; empty for a placeholder and outside the options.
  std::string id_at(int option) const;

  OFX::PushButtonParam* download_ = nullptr;
  OFX::ChoiceParam* selector_ = nullptr;
  OFX::IntParam* hash_ = nullptr;
  std::vector<std::string> option_ids_;  // guarded by the instance lock, as every call here is
};

}  // namespace vorantel::ofx
