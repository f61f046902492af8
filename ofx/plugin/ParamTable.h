#pragma once

// A context's parameters as one table: each row names an OFX parameter with its labels, hint and
// the State field it writes, and where its default and range come from. The same rows drive the
// describe side (defining the parameters), binding on the instance (fetching the handles) and the
// State assembly (reading the values); see EffectContext's describe_params, bind_params and
// read_params. What a context does beyond its rows (gangs, greying out) stays in the context.

#include "StrChoice.h"
#include "vorantel/State.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorantel::ofx {

// The State field a number parameter writes, with the range it is shown with (minimum above the
// maximum where the State gives it so).
struct NumberField {
  float& value;
  float min;
  float max;
};

// A Slider, Segment or Cut: the value and its own range.
template <class Ranged>
constexpr NumberField number(Ranged& field) {
  return {field.value, field.min, field.max};
}

enum class ParamKind { number, integer, boolean, choice, point };

// How an enable switch takes its default: on with the default State's flag or when the default-on mask has
// the section's bit, or only when the whole default-on mask equals the section's bit.
enum class OnByDefault { never, with_bit, when_mask_equals };

struct ParamRow {
  ParamKind kind;
  const char* name;
  const char* label;
  const char* hint = "";
  const char* long_label = nullptr;  // short and long label, where they differ from the label

  NumberField (*number)(State&) = nullptr;  // number
  int& (*integer)(State&) = nullptr;        // integer and choice
  bool& (*boolean)(State&) = nullptr;       // boolean
  std::array<float, 2>& (*point)(State&) = nullptr;  // point: a position in normalised coordinates

  double increment = 1;                // number
  int min = 0;                         // integer range
  int max = 0;
  std::span<const ChoiceOption> options{};  // choice: option values and labels, in order
  const std::vector<std::string>* option_texts = nullptr;   // or: options whose value is their label
  const std::vector<std::int32_t>* option_values = nullptr;  // the State value of each option; none: the index
  std::uint32_t section_bit = 0;       // enable switch: the section's feature bit
  OnByDefault on_by_default = OnByDefault::never;

  bool is_secret = false;
  bool animates = true;           // booleans and choices; numbers keep the host's default
  bool is_persistent = false;     // choices: kept with the project (their options never change)
  bool reads_current = false;     // read the current value, not the value at the render time
  bool absent_is_off = false;     // a missing parameter writes false (a switch) or option 0's value (a choice)
  bool is_bound_only = false;     // fetched and read when the host has it, never defined here
  bool is_hideable = false;       // the context may hide it (secret, default 0, never read)

  // The particulars of one row, chained after its maker.
  constexpr ParamRow secret() const { return with(&ParamRow::is_secret, true); }
  constexpr ParamRow animated(bool on) const { return with(&ParamRow::animates, on); }
  constexpr ParamRow persistent() const { return with(&ParamRow::is_persistent, true); }
  constexpr ParamRow read_current() const { return with(&ParamRow::reads_current, true); }
  constexpr ParamRow off_when_absent() const { return with(&ParamRow::absent_is_off, true); }
  constexpr ParamRow kept_when_absent() const { return with(&ParamRow::absent_is_off, false); }
  constexpr ParamRow bound_only() const { return with(&ParamRow::is_bound_only, true); }
  constexpr ParamRow hideable() const { return with(&ParamRow::is_hideable, true); }
  constexpr ParamRow long_labelled(const char* text) const {
    ParamRow row = *this;
    row.long_label = text;
    return row;
  }

 private:
  constexpr ParamRow with(bool ParamRow::*flag, bool on) const {
    ParamRow row = *this;
    row.*flag = on;
    return row;
  }
};

// A section's group: not on the page itself, the parent of the section's parameters.
struct GroupSpec {
  const char* name;
  const char* label;
  const char* short_label;
  const char* long_label;
  const char* hint;
  std::optional<bool> open{};  // unset: the host's default
};

// Row makers: the name, labels and State field of a parameter, then its particulars.
constexpr ParamRow slider_row(const char* name, const char* label, const char* hint, NumberField (*field)(State&),
                              double increment = 1) {
  ParamRow row{ParamKind::number, name, label, hint};
  row.number = field;
  row.increment = increment;
  return row;
}

constexpr ParamRow integer_row(const char* name, const char* label, const char* hint, int& (*field)(State&), int min,
                               int max) {
  ParamRow row{ParamKind::integer, name, label, hint};
  row.integer = field;
  row.min = min;
  row.max = max;
  return row;
}

constexpr ParamRow switch_row(const char* name, const char* label, bool& (*field)(State&)) {
  ParamRow row{ParamKind::boolean, name, label};
  row.boolean = field;
  row.animates = false;
  return row;
}

// A section's enable switch: off when the host lacks it.
constexpr ParamRow enable_row(const char* name, const char* label, bool& (*field)(State&), std::uint32_t section_bit,
                              OnByDefault rule = OnByDefault::with_bit) {
  ParamRow row = switch_row(name, label, field);
  row.section_bit = section_bit;
  row.on_by_default = rule;
  row.absent_is_off = true;
  return row;
}

constexpr ParamRow choice_row(const char* name, const char* label, const char* hint, int& (*field)(State&),
                              std::span<const ChoiceOption> options) {
  ParamRow row{ParamKind::choice, name, label, hint};
  row.integer = field;
  row.options = options;
  return row;
}

// A position in the frame, in normalised coordinates. Where the host draws its own handle for such a
// parameter, the plug-in asks for it.
constexpr ParamRow point_row(const char* name, const char* label, const char* hint,
                             std::array<float, 2>& (*field)(State&)) {
  ParamRow row{ParamKind::point, name, label, hint};
  row.point = field;
  return row;
}

// A choice whose options are one of the core's option lists, each option's text also its label.
constexpr ParamRow choice_row(const char* name, const char* label, const char* hint, int& (*field)(State&),
                              const std::vector<std::string>* texts,
                              const std::vector<std::int32_t>* values = nullptr) {
  ParamRow row{ParamKind::choice, name, label, hint};
  row.integer = field;
  row.option_texts = texts;
  row.option_values = values;
  return row;
}

}  // namespace vorantel::ofx
