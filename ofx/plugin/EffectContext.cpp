#include "EffectContext.h"

#include "vorantel/platform/User.h"

#include <algorithm>
#include <cmath>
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

std::vector<std::function<void()>> EffectContext::take_param_writes() { return std::exchange(param_writes_, {}); }

namespace {

// A finite value within [min, max]; a non-finite one takes the default (itself kept within the range).
double bounded(double value, double default_value, double min, double max) {
  if (!std::isfinite(default_value)) default_value = 0.0;
  if (!std::isfinite(value)) value = default_value;
  if (min <= max) value = std::clamp(value, min, max);  // a range that is no range leaves the value
  return value;
}

}  // namespace

double EffectContext::value_at(const OFX::DoubleParam& param, double time) {
  double min = 0.0;
  double max = 0.0;
  param.getRange(min, max);
  return bounded(param.getValueAtTime(time), param.getDefault(), min, max);
}

int EffectContext::value_at(const OFX::IntParam& param, double time) {
  const OFX::PropertySet& props = const_cast<OFX::IntParam&>(param).getPropertySet();
  const int min = props.propGetInt(kOfxParamPropMin);
  const int max = props.propGetInt(kOfxParamPropMax);
  const int value = param.getValueAtTime(time);
  return min <= max ? std::clamp(value, min, max) : value;
}

int EffectContext::value_at(const OFX::ChoiceParam& param, double time) {
  const int value = param.getValueAtTime(time);
  const int options = param.getNOptions();
  return options > 0 ? std::clamp(value, 0, options - 1) : value;
}

bool EffectContext::value_at(const OFX::BooleanParam& param, double time) { return param.getValueAtTime(time); }

void EffectContext::read_slider(const OFX::DoubleParam* param, double time, State::Slider& slider) {
  if (param != nullptr) slider.value = static_cast<float>(value_at(*param, time));
}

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

StrChoiceDescriptor define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                            const std::string& label, const std::string& hint,
                                            OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) {
  const StrChoiceDescriptor choice = host_supports_str_choice() ? StrChoiceDescriptor(desc.defineStrChoiceParam(name))
                                                                : StrChoiceDescriptor(desc.defineChoiceParam(name));
  OFX::ParamDescriptor* param = choice.get();
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  param->setParent(*group);
  param->setIsPersistant(true);
  page->addChild(*param);
  return choice;
}

}  // namespace vorantel::ofx
