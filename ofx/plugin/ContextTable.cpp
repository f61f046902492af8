/*
 * Builds the effect's section contexts from a table with one row per slot. Each row holds the
 * feature bits that enable it and a function pointer that constructs it. make_contexts walks the
 * rows in table order, so contexts are created in that order. It fills the matching slot only for
 * rows whose bits meet the feature mask; every other slot is left as the slot array starts.
 */
#include "ContextTable.h"

#include "interactions/BloomContext.h"
#include "interactions/BlurContext.h"
#include "interactions/ExportContext.h"
#include "interactions/ColorCheckerContext.h"
#include "interactions/FalseColorContext.h"
#include "interactions/FilmBreathContext.h"
#include "interactions/FilmExpandContext.h"
#include "interactions/FilmPrintContext.h"
#include "interactions/FilmProfileContext.h"
#include "interactions/GateWeaveContext.h"
#include "interactions/GrainContext.h"
#include "interactions/HalationContext.h"
#include "interactions/InputContext.h"
#include "interactions/OutputContext.h"
#include "interactions/VignetteContext.h"

namespace vorantel::ofx {

namespace {

using User = std::shared_ptr<platform::User>;
using Maker = std::shared_ptr<EffectContext> (*)(int mask, int default_on, const User& user, OFX::ImageEffect* effect);

// Adapts each context constructor to the shared Maker signature, so the rows can hold plain
// function pointers in a constexpr array.
template <class Context>
std::shared_ptr<EffectContext> make(int mask, int default_on, const User& user, OFX::ImageEffect* effect) {
  return std::make_shared<Context>(mask, default_on, user, effect);
}

struct ContextRow {
  ContextSlot slot;
  std::uint32_t feature_bits;  // made when the mask has any of them
  Maker maker;                 // null: not part of this build yet
};

// In creation order. The halation context hides blue compensation without its own bit.
constexpr ContextRow context_rows[] = {
    {ContextSlot::input, feature::input, make<InputContext>},
    {ContextSlot::film_profile, feature::film, make<FilmProfileContext>},
    {ContextSlot::film_print, feature::print | feature::color_head | feature::film_breath, make<FilmPrintContext>},
    {ContextSlot::film_expand, feature::expand, make<FilmExpandContext>},
    {ContextSlot::false_colour, feature::false_colors, make<FalseColorContext>},
    {ContextSlot::grain, feature::grain, make<GrainContext>},
    {ContextSlot::halation, feature::halation,
     [](int mask, int default_on, const User& user, OFX::ImageEffect* effect) -> std::shared_ptr<EffectContext> {
       // A lambda without captures converts to a Maker pointer. Blue compensation is hidden only
       // when the mask lacks its bit; with plugin_feature_mask, which includes that bit, it is
       // shown.
       const bool blue_hidden = (static_cast<std::uint32_t>(mask) & feature::halation_blue_compensation) == 0;
       return std::make_shared<HalationContext>(mask, default_on, user, effect, blue_hidden);
     }},
    {ContextSlot::bloom, feature::bloom, make<BloomContext>},
    {ContextSlot::vignette, feature::vignette, make<VignetteContext>},
    {ContextSlot::film_breath, feature::film_breath, make<FilmBreathContext>},
    {ContextSlot::gate_weave, feature::gate_weave, make<GateWeaveContext>},
    {ContextSlot::output, feature::output, make<OutputContext>},
    {ContextSlot::lut_export, feature::lut_export, make<ExportContext>},
    {ContextSlot::blur, feature::blur, make<BlurContext>},
    {ContextSlot::colour_checker, feature::color_checker, make<ColorCheckerContext>},
};
// Every slot must have a row, so adding a slot without a row fails to compile; the assertion does
// not check order or duplicates.
static_assert(std::size(context_rows) == context_slot_count);

}  // namespace

ContextSlots make_contexts(int feature_mask, int default_on_mask, const std::shared_ptr<platform::User>& user,
                           OFX::ImageEffect* effect) {
  ContextSlots slots;
  for (const ContextRow& row : context_rows) {
    // Any one of a row's bits is enough. For example, film_print is made with only film_breath
    // set. Every context receives the whole mask, not just its own bits.
    if (row.maker != nullptr && (static_cast<std::uint32_t>(feature_mask) & row.feature_bits) != 0) {
      slots[static_cast<std::size_t>(row.slot)] = row.maker(feature_mask, default_on_mask, user, effect);
    }
  }
  return slots;
}

}  // namespace vorantel::ofx
