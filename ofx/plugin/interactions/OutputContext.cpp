/*
 * Has a single slider, the total impact, which sets State::output.opacity at each render. Its name
 * is kept in impact so that update_state can tell whether the host bound it.
 */
#include "interactions/OutputContext.h"

namespace vorantel::ofx {

namespace {

constexpr const char* impact = "outputImpact";

constexpr ParamRow output_params[] = {
    slider_row(impact, "Total Impact", "Apply global film impact correction",
               [](State& s) { return number(s.output.opacity); }),
};

}  // namespace

OutputContext::OutputContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                             OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  // Binds the one-row table so that read_params fills the opacity.
  bind_params(output_params);
}

void OutputContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"outputGroup", "Output", "Output", "Output", "Output Group", false});
  describe_params(output_params, desc, page, group);
}

State OutputContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  // Without the parameter the processed image is used in full.
  if (bound<OFX::DoubleParam>(impact) == nullptr) state.output.opacity.value = state.output.opacity.max;
  return state;
}

}  // namespace vorantel::ofx
