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

namespace {

int option_index(int value, int options) { return value >= 0 && value < options ? value : 0; }

}  // namespace

int EffectContext::value_at(const OFX::ChoiceParam& param, double time) {
  return option_index(param.getValueAtTime(time), param.getNOptions());
}

int EffectContext::value_at(const OFX::ChoiceParam& param) { return option_index(param.getValue(), param.getNOptions()); }

bool EffectContext::value_at(const OFX::BooleanParam& param, double time) { return param.getValueAtTime(time); }

void EffectContext::read_slider(const OFX::DoubleParam* param, double time, State::Slider& slider) {
  if (param != nullptr) slider.value = static_cast<float>(value_at(*param, time));
}

bool EffectContext::is_on_by_default(const ParamRow& row, bool state_default) const {
  switch (row.on_by_default) {
    case OnByDefault::with_bit:
      return state_default || (static_cast<std::uint32_t>(default_on_mask_) & row.section_bit) != 0;
    case OnByDefault::when_mask_equals:
      return static_cast<std::uint32_t>(default_on_mask_) == row.section_bit;
    case OnByDefault::never:
      break;
  }
  return state_default;
}

void EffectContext::describe_params(std::span<const ParamRow> rows, OFX::ImageEffectDescriptor& desc,
                                    OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) const {
  State d = get_default_state();  // a copy: the rows reach the fields through mutable references
  for (const ParamRow& row : rows) {
    if (row.bound_only) continue;
    const bool hidden = row.hideable && is_hidden(row);
    OFX::ParamDescriptor* param = nullptr;
    switch (row.kind) {
      case ParamKind::number: {
        const NumberField field = row.number(d);
        param = define_double_param(desc, row.name, row.label, row.hint, page, group, hidden ? 0.0 : field.value,
                                    field.min, field.max, row.increment, true);
        break;
      }
      case ParamKind::integer:
        param = define_int_param(desc, row.name, row.label, row.hint, page, group, hidden ? 0 : row.integer(d),
                                 row.min, row.max, true);
        break;
      case ParamKind::boolean: {
        OFX::BooleanParamDescriptor* boolean = desc.defineBooleanParam(row.name);
        boolean->setDefault(!hidden && is_on_by_default(row, row.boolean(d)));
        boolean->setLabels(row.label, row.label, row.label);
        if (*row.hint != '\0') boolean->setHint(row.hint);
        boolean->setEvaluateOnChange(true);
        if (group != nullptr) boolean->setParent(*group);
        boolean->setAnimates(row.animates);
        param = boolean;
        if (page != nullptr) page->addChild(*boolean);
        break;
      }
      case ParamKind::choice: {
        OFX::ChoiceParamDescriptor* choice = define_choice_param(desc, row.name, row.label, row.hint, page, group);
        choice->setAnimates(row.animates);
        for (const ChoiceOption& option : row.options) choice->appendOption(option.value, option.label);
        choice->setDefault(hidden ? 0 : row.integer(d));
        if (row.persistent) choice->setIsPersistant(true);
        param = choice;
        break;
      }
    }
    if (row.secret || hidden) param->setIsSecret(true);
  }
}

void EffectContext::bind_params(std::span<const ParamRow> rows) {
  rows_ = rows;
  handles_.assign(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    if (row.hideable && is_hidden(row)) continue;
    switch (row.kind) {
      case ParamKind::number: handles_[i] = fetch<OFX::DoubleParam>(row.name); break;
      case ParamKind::integer: handles_[i] = fetch<OFX::IntParam>(row.name); break;
      case ParamKind::boolean: handles_[i] = fetch<OFX::BooleanParam>(row.name); break;
      case ParamKind::choice: handles_[i] = fetch<OFX::ChoiceParam>(row.name); break;
    }
  }
}

void EffectContext::read_params(State& state, double time) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const ParamRow& row = rows_[i];
    OFX::Param* handle = handles_[i];
    if (handle == nullptr) {
      if (row.kind == ParamKind::boolean && row.absent_is_off) row.boolean(state) = false;
      continue;
    }
    switch (row.kind) {
      case ParamKind::number:
        row.number(state).value = static_cast<float>(value_at(static_cast<const OFX::DoubleParam&>(*handle), time));
        break;
      case ParamKind::integer:
        row.integer(state) = value_at(static_cast<const OFX::IntParam&>(*handle), time);
        break;
      case ParamKind::boolean:
        row.boolean(state) = value_at(static_cast<const OFX::BooleanParam&>(*handle), time);
        break;
      case ParamKind::choice: {
        const auto& param = static_cast<const OFX::ChoiceParam&>(*handle);
        row.integer(state) = row.read_current ? value_at(param) : value_at(param, time);
        break;
      }
    }
  }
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
