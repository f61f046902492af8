#include "interactions/GrainContext.h"

#include <algorithm>

namespace vorantel::ofx {

namespace {

State::Grain& g(State& s) { return s.grain_options; }

constexpr ChoiceOption film_types[] = {{"Negative", "Negative"}, {"Positive", "Positive"}};
constexpr ChoiceOption generators[] = {{"Analogue", "Analogue Grain"},
                                       {"Digital (experimental)", "Digital (experimental)"}};

// The film resolution runs from 100 down to 0 in the State, which reverses its kernel mapping; a host
// that checks ranges refuses every value of a range whose minimum lies above its maximum, so the
// parameter carries the same span the right way round.
NumberField film_resolution(State& s) {
  State::Slider& r = g(s).resolution_factor;
  return {r.value, std::min(r.min, r.max), std::max(r.min, r.max)};
}

// The uniformity has a fixed range of its own.
NumberField cluster_size(State& s) { return {g(s).cluster_size, 0.4f, 3.0f}; }

// Fixed option lists: kept with the project, so that a reopened project keeps the choice. The choices
// are read as they stand, not at the render time.
constexpr ParamRow grain_params[] = {
    slider_row("grainSizeScale", "Size", "Apply Grain Size", [](State& s) { return number(g(s).scale); }, 0.01),
    slider_row("grainAmount", "Amount", "Apply Total Grain Amount", [](State& s) { return number(g(s).amount); }),
    slider_row("grainResolutionFactor", "Film Resolution", "Apply Total Film Resolution", film_resolution, 0.5),
    slider_row("grainShadows", "Shadows", "Apply Grain Shadows Amount", [](State& s) { return number(g(s).shadows); }),
    slider_row("grainMidtones", "Midtones", "Apply Grain Midtones Amount",
               [](State& s) { return number(g(s).midtones); }),
    slider_row("grainHighlights", "Highlights", "Apply Grain Highlights Amount",
               [](State& s) { return number(g(s).highlights); }),
    slider_row("grainColorAmount", "Chroma", "Apply Grain Chroma Amount", [](State& s) { return number(g(s).color); }),
    choice_row("grainResolutionType", "Film Type", "Film Type",
               [](State& s) -> int& { return g(s).resolution_type; }, film_types)
        .animated(false).persistent().read_current(),
    choice_row("grainTypeGenerator", "Mode", "Generator Mode", [](State& s) -> int& { return g(s).type; }, generators)
        .animated(false).persistent().read_current(),
    slider_row("grainClusterSize", "Uniformity", "Apply Grain Uniformity Amount", cluster_size, 0.001).secret(),
    // The clustering switch keeps the host's animation default.
    switch_row("grainIsClustered", "Clustered", [](State& s) -> bool& { return g(s).is_clustered; })
        .animated(true).secret(),
    enable_row("grainEnabled", "Enable", [](State& s) -> bool& { return g(s).enabled; }, feature::grain),
};

}  // namespace

GrainContext::GrainContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                           OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(grain_params);
}

void GrainContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"grainGroup", "Film Grain", "Film Grain Emulation", "Film Grain Emulation", "Film Grain"});
  group->setIsSecret(false);
  describe_params(grain_params, desc, page, group);
}

State GrainContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
