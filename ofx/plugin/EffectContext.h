#pragma once

// Base of the parameter contexts: one per State section. A context defines its section's OFX
// parameters (descriptor side, null effect), binds to them on an effect instance (instance side)
// and writes their values into the State it is handed.

#include "ofxsImageEffect.h"
#include "vorantel/State.h"

#include <memory>
#include <string>

namespace vorantel::platform {
class User;
}

namespace vorantel::ofx {

class EffectContext {
 public:
  EffectContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                OFX::ImageEffect* effect);
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  virtual void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
  virtual State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  virtual State update_state(State state, const OFX::RenderArguments& args);
  // The process-wide default State, from which every context takes its defaults and ranges.
  virtual const State& get_default_state() const;
  virtual ~EffectContext();

  const std::shared_ptr<platform::User>& get_user() const { return user_; }
  int get_feature_mask() const { return feature_mask_; }
  int get_default_on_mask() const { return default_on_mask_; }

 protected:
  OFX::ImageEffect* effect_;
  int feature_mask_;
  int default_on_mask_;
  std::shared_ptr<platform::User> user_;
};

// Parameter definition helpers shared by the factory and the contexts. A null page or group is
// skipped for the numeric kinds; the choice kinds always take both.
OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                                double default_value, double min, double max, double increment,
                                                bool evaluate_on_change);
OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          int default_value, int min, int max, bool evaluate_on_change);
OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group);
// Persistent: use it for option lists that never change, so that a reopened project keeps the
// user's choice (a list rebuilt at run time stores its choice elsewhere).
OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       OFX::GroupParamDescriptor* group);

}  // namespace vorantel::ofx
