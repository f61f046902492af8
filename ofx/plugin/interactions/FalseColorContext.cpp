#include "interactions/FalseColorContext.h"

namespace vorantel::ofx {

namespace {

// Read as it stands (it does not animate); off by default whatever the default-on mask.
constexpr ParamRow false_color_params[] = {
    switch_row("falseColorEnabled", "IRE, 16 zones", [](State& s) -> bool& { return s.output.false_colors.enabled; })
        .long_labelled("Check False Colors").read_current(),
};

}  // namespace

FalseColorContext::FalseColorContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                                     OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(false_color_params);
}

void FalseColorContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  // Open only for a default-on mask of the false colours alone.
  const bool open = static_cast<std::uint32_t>(default_on_mask_) == feature::false_colors;
  OFX::GroupParamDescriptor* group =
      define_group(desc, {"falseColorGroup", "False Color", "False Color", "False Color", "False Color Group", open});
  describe_params(false_color_params, desc, page, group);
}

State FalseColorContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string&) {
  read_params(state, args.time);
  return state;
}

State FalseColorContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
