#pragma once

// Every parameter context in one table: its slot, the feature bits that make it, how it is made, and
// the two orders the contexts are visited in (describe: the order on the page; update: the order of
// the State assembly and of change routing). The factory and every instance build their contexts from
// here. A new context is one row, one entry in each order and its own files in interactions/.

#include "EffectContext.h"

#include <array>
#include <cstdint>
#include <memory>

namespace vorantel::ofx {

enum class ContextSlot {
  input,
  film_profile,
  film_expand,
  film_print,
  false_colour,
  grain,
  halation,
  bloom,
  vignette,
  film_breath,
  gate_weave,
  lut_export,
  output,
  blur,
  colour_checker,
};
inline constexpr std::size_t context_slot_count = 15;

using ContextSlots = std::array<std::shared_ptr<EffectContext>, context_slot_count>;

// The contexts the feature mask selects, in their slots (the others empty). A null effect makes the
// descriptor side.
ContextSlots make_contexts(int feature_mask, int default_on_mask, const std::shared_ptr<platform::User>& user,
                           OFX::ImageEffect* effect);

inline constexpr ContextSlot describe_order[] = {
    ContextSlot::input,      ContextSlot::film_profile, ContextSlot::film_expand,  ContextSlot::film_print,
    ContextSlot::grain,      ContextSlot::halation,     ContextSlot::bloom,        ContextSlot::vignette,
    ContextSlot::film_breath, ContextSlot::gate_weave,  ContextSlot::false_colour, ContextSlot::output,
    ContextSlot::lut_export, ContextSlot::blur,         ContextSlot::colour_checker,
};

inline constexpr ContextSlot update_order[] = {
    ContextSlot::input,       ContextSlot::film_profile,   ContextSlot::film_expand,  ContextSlot::film_print,
    ContextSlot::halation,    ContextSlot::bloom,          ContextSlot::grain,        ContextSlot::vignette,
    ContextSlot::film_breath, ContextSlot::gate_weave,     ContextSlot::blur,         ContextSlot::colour_checker,
    ContextSlot::false_colour, ContextSlot::output,        ContextSlot::lut_export,
};

inline const std::shared_ptr<EffectContext>& at(const ContextSlots& slots, ContextSlot slot) {
  return slots[static_cast<std::size_t>(slot)];
}

}  // namespace vorantel::ofx
