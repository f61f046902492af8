/*
 * Presents a string-valued OFX choice or a plain indexed choice behind one interface. The
 * descriptor records every option value in the order it is appended, which lets a plain choice's
 * default be set by index. The instance must be given the same values in the same order, for
 * example option_values over the same ChoiceOption list, because a plain choice's integer is
 * mapped back to a value by its position.
 */
#include "StrChoice.h"

#include <algorithm>

namespace vorantel::ofx {

std::vector<std::string> option_values(std::span<const ChoiceOption> options) {
  std::vector<std::string> values;
  for (const ChoiceOption& o : options) values.emplace_back(o.value);
  return values;
}

bool host_supports_str_choice() {
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  // A missing host description counts as no support.
  return host != nullptr && host->supportsStrChoice;
}

void StrChoiceDescriptor::appendOption(const std::string& value, const std::string& label) {
  if (str_choice_ != nullptr) {
    str_choice_->appendOption(value, label);
  } else {
    // A plain choice shows only the label, or the value when the label is empty.
    choice_->appendOption(label.empty() ? value : label);
  }
  // Values are recorded for both kinds of descriptor.
  values_.push_back(value);
}

void StrChoiceDescriptor::appendOptions(std::span<const ChoiceOption> options) {
  for (const ChoiceOption& o : options) appendOption(o.value, o.label);
}

void StrChoiceDescriptor::setDefault(const std::string& value) {
  if (str_choice_ != nullptr) {
    str_choice_->setDefault(value);
    return;
  }
  const auto it = std::find(values_.begin(), values_.end(), value);
  // With duplicate values, the first match's index is used.
  if (it != values_.end()) choice_->setDefault(static_cast<int>(it - values_.begin()));
}

OFX::ParamDescriptor* StrChoiceDescriptor::get() const {
  // Returns whichever descriptor was given, or null if it was constructed with null.
  return str_choice_ != nullptr ? static_cast<OFX::ParamDescriptor*>(str_choice_) : choice_;
}

StrChoiceParam::StrChoiceParam(OFX::ImageEffect& effect, const std::string& name, std::vector<std::string> values)
    : values_(std::move(values)) {
  // An absent parameter, or one of any other type, leaves both pointers null, so the object tests
  // false.
  if (!effect.paramExists(name)) return;
  switch (effect.getParamType(name)) {
    case OFX::eStrChoiceParam: str_choice_ = effect.fetchStrChoiceParam(name); break;
    case OFX::eChoiceParam: choice_ = effect.fetchChoiceParam(name); break;
    default: break;
  }
}

std::string StrChoiceParam::value_of(int index) const {
  if (values_.empty()) return {};
  // With three options, index 5 reads option 2 and index -1 reads option 0.
  return values_[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(values_.size()) - 1))];
}

std::string StrChoiceParam::getValue() const {
  if (str_choice_ != nullptr) return str_choice_->getValue();
  return choice_ != nullptr ? value_of(choice_->getValue()) : std::string();
}

std::string StrChoiceParam::getValueAtTime(double time) const {
  if (str_choice_ != nullptr) {
    std::string value;
    str_choice_->getValueAtTime(time, value);
    return value;
  }
  return choice_ != nullptr ? value_of(choice_->getValueAtTime(time)) : std::string();
}

void StrChoiceParam::setValue(const std::string& value) {
  if (str_choice_ != nullptr) {
    str_choice_->setValue(value);
    return;
  }
  const auto it = std::find(values_.begin(), values_.end(), value);
  // Also ignored when no plain choice was fetched.
  if (choice_ != nullptr && it != values_.end()) choice_->setValue(static_cast<int>(it - values_.begin()));
}

}  // namespace vorantel::ofx
