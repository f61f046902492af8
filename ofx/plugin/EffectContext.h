#pragma once

// Base of the parameter contexts: one per State section. A context defines its section's OFX
// parameters (descriptor side, null effect), binds to them on an effect instance (instance side)
// and writes their values into the State it is handed.

#include "ParamTable.h"
#include "StrChoice.h"
#include "ofxsImageEffect.h"
#include "vorantel/State.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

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

  // Parameter writes a context asked for while the instance held its lock, in order; the instance makes
  // them after releasing it, because a host may announce a write to the plug-in from inside the write.
  std::vector<std::function<void()>> take_param_writes();

 protected:
  // The instance's parameter of that name and type; null on the descriptor side and when the host has none.
  template <class Param>
  Param* fetch(const char* name) const;

  // Parameter values as they enter the State. Hosts that never enforce ranges may hand out any number: a value
  // is clamped to its parameter's range and a non-finite one takes the parameter's default.
  static double value_at(const OFX::DoubleParam& param, double time);
  static int value_at(const OFX::IntParam& param, double time);
  // A choice index outside the option list reads as option 0, as an absent choice does.
  static int value_at(const OFX::ChoiceParam& param, double time);
  static int value_at(const OFX::ChoiceParam& param);  // its current value
  static bool value_at(const OFX::BooleanParam& param, double time);
  // Writes the parameter's value at the time into the Slider's value; an absent parameter leaves it.
  static void read_slider(const OFX::DoubleParam* param, double time, State::Slider& slider);

  // The context's parameter table (see ParamTable.h). describe_params defines the rows' parameters as
  // children of the group, in row order; bind_params keeps the table and fetches each row's handle on the
  // instance side; read_params writes the bound values at the time into the State, in row order.
  static OFX::GroupParamDescriptor* define_group(OFX::ImageEffectDescriptor& desc, const GroupSpec& spec);
  void describe_params(std::span<const ParamRow> rows, OFX::ImageEffectDescriptor& desc,
                       OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) const;
  void bind_params(std::span<const ParamRow> rows);
  void read_params(State& state, double time) const;
  // The bound handle of a row, by name; null when absent, hidden or of another type.
  template <class Param>
  Param* bound(const char* name) const;
  // A hideable row the context hides (secret, default 0, never fetched).
  virtual bool is_hidden(const ParamRow&) const { return false; }
  // An enable switch's default by the row's rule.
  bool is_on_by_default(const ParamRow& row, bool state_default) const;

  // Asks for a parameter write, made once the instance has released its lock (see take_param_writes).
  void write_param(std::function<void()> write) { param_writes_.push_back(std::move(write)); }

  OFX::ImageEffect* effect_;
  int feature_mask_;
  int default_on_mask_;
  std::shared_ptr<platform::User> user_;

 private:
  std::vector<std::function<void()>> param_writes_;
  std::span<const ParamRow> rows_;
  std::vector<OFX::Param*> handles_;  // one per row of rows_, null where absent
};

template <class Param>
Param* EffectContext::bound(const char* name) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (std::string_view(rows_[i].name) == name) return dynamic_cast<Param*>(handles_[i]);
  }
  return nullptr;
}

template <class Param>
Param* EffectContext::fetch(const char* name) const {
  if (effect_ == nullptr || !effect_->paramExists(name)) return nullptr;
  if constexpr (std::is_same_v<Param, OFX::DoubleParam>) return effect_->fetchDoubleParam(name);
  else if constexpr (std::is_same_v<Param, OFX::Double2DParam>) return effect_->fetchDouble2DParam(name);
  else if constexpr (std::is_same_v<Param, OFX::IntParam>) return effect_->fetchIntParam(name);
  else if constexpr (std::is_same_v<Param, OFX::BooleanParam>) return effect_->fetchBooleanParam(name);
  else if constexpr (std::is_same_v<Param, OFX::ChoiceParam>) return effect_->fetchChoiceParam(name);
  else if constexpr (std::is_same_v<Param, OFX::StringParam>) return effect_->fetchStringParam(name);
  else if constexpr (std::is_same_v<Param, OFX::PushButtonParam>) return effect_->fetchPushButtonParam(name);
  else static_assert(sizeof(Param) == 0, "no fetch for this parameter type");
}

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
// user's choice (a list rebuilt at run time stores its choice elsewhere). On a host without string
// choices the parameter is a plain choice of the same name (see StrChoiceDescriptor); read it with
// StrChoiceParam.
StrChoiceDescriptor define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                            const std::string& label, const std::string& hint,
                                            OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group);

}  // namespace vorantel::ofx
