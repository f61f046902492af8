#pragma once

// String-valued choices (OFX 1.5) with their fallback for hosts without them. Such a host reports
// kOfxParamHostPropSupportsStrChoice 0 (or not at all) and refuses to define the parameter; it gets a
// plain choice of the same name instead: the same options in the same order, shown by their labels,
// with the default's index. The instance reads either kind back as the option's value.

#include "ofxsImageEffect.h"

#include <span>
#include <string>
#include <vector>

namespace vorantel::ofx {

struct ChoiceOption {
  const char* value;
  const char* label;
};

std::vector<std::string> option_values(std::span<const ChoiceOption> options);

// True when the loaded host defines string-valued choices.
bool host_supports_str_choice();

// A string choice being described: either kind of descriptor behind one interface.
class StrChoiceDescriptor {
 public:
  explicit StrChoiceDescriptor(OFX::StrChoiceParamDescriptor* str_choice) : str_choice_(str_choice) {}
  explicit StrChoiceDescriptor(OFX::ChoiceParamDescriptor* choice) : choice_(choice) {}

  void appendOption(const std::string& value, const std::string& label);
  void appendOptions(std::span<const ChoiceOption> options);
  // A value that is no option leaves the default as it was.
  void setDefault(const std::string& value);
  bool is_str_choice() const { return str_choice_ != nullptr; }
  OFX::ParamDescriptor* get() const;

 private:
  OFX::StrChoiceParamDescriptor* str_choice_ = nullptr;
  OFX::ChoiceParamDescriptor* choice_ = nullptr;
  std::vector<std::string> values_;
};

// A string choice on the instance: the host's string-valued choice or the plain choice in its place,
// read by index into the option values it was described with (an index out of range, from a host
// that does not enforce ranges, is clamped to the options). Empty when the host has neither.
class StrChoiceParam {
 public:
  StrChoiceParam() = default;
  StrChoiceParam(OFX::ImageEffect& effect, const std::string& name, std::vector<std::string> values);

  explicit operator bool() const { return str_choice_ != nullptr || choice_ != nullptr; }
  std::string getValue() const;
  std::string getValueAtTime(double time) const;
  // A value that is no option is refused by the host (string choice) or not written (plain choice).
  void setValue(const std::string& value);

 private:
  std::string value_of(int index) const;

  OFX::StrChoiceParam* str_choice_ = nullptr;
  OFX::ChoiceParam* choice_ = nullptr;
  std::vector<std::string> values_;
};

}  // namespace vorantel::ofx
