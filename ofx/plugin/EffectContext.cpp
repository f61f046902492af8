#include "EffectContext.h"

#include "vorantel/platform/User.h"

#include <utility>

namespace vorantel::ofx {

EffectContext::EffectContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : effect_(effect), feature_mask_(feature_mask), default_on_mask_(default_on_mask), user_(std::move(user)) {}

EffectContext::~EffectContext() = default;

void EffectContext::describe(OFX::PageParamDescriptor*, OFX::ImageEffectDescriptor&, OFX::ContextEnum) {}

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return state;
}

State EffectContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return state;
}

State EffectContext::update_state(State state, const OFX::RenderArguments&) { return state; }

const State& EffectContext::get_default_state() const { return default_state(); }

OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                                double default_value, double min, double max, double increment,
                                                bool evaluate_on_change) {
  OFX::DoubleParamDescriptor* param = desc.defineDoubleParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(default_value);
  param->setRange(min, max);
  param->setIncrement(increment);
  param->setDisplayRange(min, max);
  param->setDoubleType(OFX::eDoubleTypeScale);
  param->setEvaluateOnChange(evaluate_on_change);
  if (group != nullptr) param->setParent(*group);
  if (page != nullptr) page->addChild(*param);
  return param;
}

OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group,
                                          int default_value, int min, int max, bool evaluate_on_change) {
  OFX::IntParamDescriptor* param = desc.defineIntParam(name);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setDefault(default_value);
  param->setRange(min, max);
  param->setDisplayRange(min, max);
  param->setEvaluateOnChange(evaluate_on_change);
  if (group != nullptr) param->setParent(*group);
  if (page != nullptr) page->addChild(*param);
  return param;
}

OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) {
  OFX::ChoiceParamDescriptor* param = desc.defineChoiceParam(name);
  param->setAnimates(true);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setParent(*group);
  param->setIsPersistant(false);
  param->setDefault(0);
  page->addChild(*param);
  return param;
}

OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       OFX::GroupParamDescriptor* group) {
  OFX::StrChoiceParamDescriptor* param = desc.defineStrChoiceParam(name);
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setParent(*group);
  param->setIsPersistant(true);
  page->addChild(*param);
  return param;
}

}  // namespace vorantel::ofx
