/*
 * Implements the parameter-context base: pass-through defaults for the per-context hooks, readers
 * that bring host values into range before they enter the State, and the table-driven path over
 * ParamRow spans. On the descriptor side describe_params defines one parameter per row. On an
 * instance, bind_params stores the span and fetches one handle per row, and read_params then walks
 * that stored span and handle vector to copy values into a State. read_params must therefore
 * follow bind_params, and the rows' storage must stay alive as long as the context reads it. The
 * free define_* helpers set the labels, hint, range, parent and page that every defined parameter
 * shares.
 */
#include "EffectContext.h"

#include "Decimal.h"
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

// The default hooks hand the State back unchanged, so a context overrides only the hooks it needs
// and the others pass the State through.
State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return state;
}

State EffectContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return state;
}

State EffectContext::update_state(State state, const OFX::RenderArguments&) { return state; }

const State& EffectContext::get_default_state() const { return default_state(); }

// std::exchange returns the queued writes and leaves the queue empty, so each write is handed out
// once.
std::vector<std::function<void()>> EffectContext::take_param_writes() { return std::exchange(param_writes_, {}); }

namespace {

// A finite value within [min, max]; a non-finite one takes the default (itself kept within the range).
double bounded(double value, double default_value, double min, double max) {
  // A non-finite default falls to 0.0 before it can replace a non-finite value, so the result is
  // always finite. For example, NaN with default 0.5 and range [0, 1] gives 0.5, and 3 in the same
  // range gives 1.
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
  // The range comes from the min and max properties; as in bounded, min above max passes the value
  // through unclamped.
  const int min = props.propGetInt(kOfxParamPropMin);
  const int max = props.propGetInt(kOfxParamPropMax);
  const int value = param.getValueAtTime(time);
  return min <= max ? std::clamp(value, min, max) : value;
}

namespace {

// With 3 options, 2 stays 2 while 5 and -1 both read as 0.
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

// with_bit is on when the State default is on or the row's bit is set anywhere in the mask.
// when_mask_equals is on only for an exact match: mask 0b0100 with bit 0b0100 is on, but 0b0110 is
// off. never keeps the State default.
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

namespace {

int option_count(const ParamRow& row) {
  // option_texts, when the row has them, are counted instead of options.
  return row.option_texts != nullptr ? static_cast<int>(row.option_texts->size()) : static_cast<int>(row.options.size());
}

// The State value of an option index; an index outside the options is option 0.
int option_value(const ParamRow& row, int index) {
  if (index < 0 || index >= option_count(row)) index = 0;
  // With option_values {10, 20}, index 1 gives 20, and an out-of-range index becomes 0 and gives
  // 10. If the list is shorter than the options, a later index is its own value.
  if (row.option_values != nullptr && static_cast<std::size_t>(index) < row.option_values->size()) {
    return (*row.option_values)[static_cast<std::size_t>(index)];
  }
  return index;
}

// The option index of a State value (the default's index); 0 when no option has it.
int option_index_of(const ParamRow& row, int value) {
  // Without option_values, a State value is its option index.
  if (row.option_values == nullptr) return value >= 0 && value < option_count(row) ? value : 0;
  for (std::size_t i = 0; i < row.option_values->size(); ++i) {
    if ((*row.option_values)[i] == value) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

// open is set only when the spec gives it; otherwise the host decides.
OFX::GroupParamDescriptor* EffectContext::define_group(OFX::ImageEffectDescriptor& desc, const GroupSpec& spec) {
  OFX::GroupParamDescriptor* group = desc.defineGroupParam(spec.name);
  group->setHint(spec.hint);
  group->setLabels(spec.label, spec.short_label, spec.long_label);
  if (spec.open) group->setOpen(*spec.open);
  return group;
}

void EffectContext::describe_params(std::span<const ParamRow> rows, OFX::ImageEffectDescriptor& desc,
                                    OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) const {
  State d = get_default_state();  // a copy: the rows reach the fields through mutable references
  for (const ParamRow& row : rows) {
    // Bound-only rows are fetched by bind_params but never defined here.
    if (row.is_bound_only) continue;
    // A hidden row is still defined, but with default 0 or off, and it is made secret after the
    // switch.
    const bool hidden = row.is_hideable && is_hidden(row);
    const std::string long_label = row.long_label != nullptr ? row.long_label : row.label;
    OFX::ParamDescriptor* param = nullptr;
    switch (row.kind) {
      case ParamKind::number: {
        const NumberField field = row.number(d);
        // The value, min and max all pass through as_decimal, so 0.4f is declared as 0.4.
        param = define_double_param(desc, row.name, row.label, row.hint, page, group,
                                    hidden ? 0.0 : as_decimal(field.value), as_decimal(field.min),
                                    as_decimal(field.max), row.increment, true);
        break;
      }
      case ParamKind::integer:
        param = define_int_param(desc, row.name, row.label, row.hint, page, group, hidden ? 0 : row.integer(d),
                                 row.min, row.max, true);
        break;
      case ParamKind::boolean: {
        OFX::BooleanParamDescriptor* boolean = desc.defineBooleanParam(row.name);
        // A hidden switch defaults off; otherwise the row's on-by-default rule decides.
        boolean->setDefault(!hidden && is_on_by_default(row, row.boolean(d)));
        boolean->setLabels(row.label, long_label, long_label);
        // The hint is dereferenced, so it must be non-null; an empty hint is not set.
        if (*row.hint != '\0') boolean->setHint(row.hint);
        boolean->setEvaluateOnChange(true);
        if (group != nullptr) boolean->setParent(*group);
        boolean->setAnimates(row.animates);
        param = boolean;
        if (page != nullptr) page->addChild(*boolean);
        break;
      }
      case ParamKind::choice: {
        // define_choice_param dereferences page and group, so a choice row needs both.
        OFX::ChoiceParamDescriptor* choice = define_choice_param(desc, row.name, row.label, row.hint, page, group);
        choice->setAnimates(row.animates);
        if (row.option_texts != nullptr) {
          // Each text is both the option's value and its label, appended before the row's own
          // options.
          for (const std::string& text : *row.option_texts) choice->appendOption(text, text);
        }
        for (const ChoiceOption& option : row.options) choice->appendOption(option.value, option.label);
        // The default is an option index, so the State value is mapped back through
        // option_index_of.
        choice->setDefault(hidden ? 0 : option_index_of(row, row.integer(d)));
        // define_choice_param starts the choice non-persistent; only flagged rows turn persistence
        // on.
        if (row.is_persistent) choice->setIsPersistant(true);
        param = choice;
        break;
      }
      case ParamKind::point: {
        OFX::Double2DParamDescriptor* point = desc.defineDouble2DParam(row.name);
        const std::array<float, 2>& at = row.point(d);
        point->setLabel(row.label);
        point->setHint(row.hint);
        point->setDefault(as_decimal(at[0]), as_decimal(at[1]));
        point->setDoubleType(OFX::eDoubleTypeXYAbsolute);
        point->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
        // The host's own overlay handle is asked for only when the host says it has one.
        if (point->getHostHasNativeOverlayHandle()) point->setUseHostOverlayHandle(true);
        if (group != nullptr) point->setParent(*group);
        if (page != nullptr) page->addChild(*point);
        param = point;
        break;
      }
    }
    // Every ParamKind case sets param, so a new kind needs its own case before this line.
    if (row.is_secret || hidden) param->setIsSecret(true);
  }
}

void EffectContext::bind_params(std::span<const ParamRow> rows) {
  rows_ = rows;
  // handles_ is null-filled to the row count so that handles_[i] belongs to rows[i]; hidden rows
  // keep their null.
  handles_.assign(rows.size(), nullptr);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    if (row.is_hideable && is_hidden(row)) continue;
    switch (row.kind) {
      // fetch gives null on the descriptor side and when the host has no parameter of that name.
      case ParamKind::number: handles_[i] = fetch<OFX::DoubleParam>(row.name); break;
      case ParamKind::integer: handles_[i] = fetch<OFX::IntParam>(row.name); break;
      case ParamKind::boolean: handles_[i] = fetch<OFX::BooleanParam>(row.name); break;
      case ParamKind::choice: handles_[i] = fetch<OFX::ChoiceParam>(row.name); break;
      case ParamKind::point: handles_[i] = fetch<OFX::Double2DParam>(row.name); break;
    }
  }
}

void EffectContext::read_params(State& state, double time) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const ParamRow& row = rows_[i];
    OFX::Param* handle = handles_[i];
    if (handle == nullptr) {
      // Without a handle, absent_is_off rows are forced off: a boolean becomes false and a choice
      // becomes option 0's value. Other rows keep whatever the State already held.
      if (row.absent_is_off && row.kind == ParamKind::boolean) row.boolean(state) = false;
      if (row.absent_is_off && row.kind == ParamKind::choice) row.integer(state) = option_value(row, 0);
      continue;
    }
    switch (row.kind) {
      case ParamKind::number:
        row.number(state).value = static_cast<float>(value_at(static_cast<const OFX::DoubleParam&>(*handle), time));
        break;
      case ParamKind::integer:
        row.integer(state) = value_at(static_cast<const OFX::IntParam&>(*handle), time);
        break;
      case ParamKind::boolean: {
        const auto& param = static_cast<const OFX::BooleanParam&>(*handle);
        // reads_current rows take the current value and ignore the time.
        row.boolean(state) = row.reads_current ? param.getValue() : value_at(param, time);
        break;
      }
      case ParamKind::choice: {
        const auto& param = static_cast<const OFX::ChoiceParam&>(*handle);
        // The raw index goes through option_value, so an index outside the options stores option
        // 0's value.
        row.integer(state) = option_value(row, row.reads_current ? param.getValue() : param.getValueAtTime(time));
        break;
      }
      case ParamKind::point: {
        const OfxPointD at = static_cast<const OFX::Double2DParam&>(*handle).getValueAtTime(time);
        // The point is narrowed from double to the State's floats.
        row.point(state) = {static_cast<float>(at.x), static_cast<float>(at.y)};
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
  // All three labels are the same, and the display range is the full range.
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
  // These are defaults that callers may override: animating, evaluate on change, non-persistent,
  // option 0.
  param->setAnimates(true);
  param->setEvaluateOnChange(true);
  param->setLabels(label, label, label);
  param->setHint(hint);
  // page and group are dereferenced here without a null check.
  param->setParent(*group);
  param->setIsPersistant(false);
  param->setDefault(0);
  page->addChild(*param);
  return param;
}

StrChoiceDescriptor define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                            const std::string& label, const std::string& hint,
                                            OFX::PageParamDescriptor* page, OFX::GroupParamDescriptor* group) {
  // Both branches define the parameter under the same name; the host's support for string choices
  // picks which kind it is.
  const StrChoiceDescriptor choice = host_supports_str_choice() ? StrChoiceDescriptor(desc.defineStrChoiceParam(name))
                                                                : StrChoiceDescriptor(desc.defineChoiceParam(name));
  OFX::ParamDescriptor* param = choice.get();
  // Unlike define_choice_param, this one does not animate and is persistent.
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
