#include "interactions/BlurContext.h"

#include <array>

namespace vorantel::ofx {

namespace {

constexpr const char* gang = "blurGang";
constexpr std::array<const char*, 3> radii = {"blurRRadius", "blurGRadius", "blurBRadius"};

State::Blur& b(State& s) { return s.blur_options; }

// The switches are read as they stand, not at the render time. The enable switch is on by default
// only for a default-on mask of the blur alone, and a host without it leaves the State's flag.
constexpr ParamRow blur_params[] = {
    slider_row(radii[0], "Red Radius", "Apply Blur Red Channel", [](State& s) { return number(b(s).radius_r); }),
    slider_row(radii[1], "Green Radius", "Apply Blur Green Channel", [](State& s) { return number(b(s).radius_g); }),
    slider_row(radii[2], "Blue Radius", "Apply Blur Blue Channel", [](State& s) { return number(b(s).radius_b); }),
    switch_row(gang, "Gang", [](State& s) -> bool& { return b(s).gang; }).read_current(),
    enable_row("blurEnabled", "Enabled", [](State& s) -> bool& { return b(s).enabled; }, feature::blur,
               OnByDefault::when_mask_equals)
        .kept_when_absent().read_current(),
    switch_row("blurLegacy", "Legacy", [](State& s) -> bool& { return b(s).legacy; }).read_current(),
};

}  // namespace

BlurContext::BlurContext(int feature_mask, int default_on_mask, std::shared_ptr<platform::User> user,
                         OFX::ImageEffect* effect)
    : EffectContext(feature_mask, default_on_mask, std::move(user), effect) {
  bind_params(blur_params);
}

void BlurContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  OFX::GroupParamDescriptor* group = define_group(desc, {"blurGroup", "Blur", "Blur", "Blur", "Blur", true});
  describe_params(blur_params, desc, page, group);
}

// The gang: a user edit of a radius copies it to the other two. Only user edits: the copies this makes
// come back as the plug-in's own edits and copy nothing further.
State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (args.reason != OFX::eChangeUserEdit) return state;
  const OFX::BooleanParam* ganged = bound<OFX::BooleanParam>(gang);
  std::array<OFX::DoubleParam*, 3> params{};
  for (std::size_t i = 0; i < radii.size(); ++i) params[i] = bound<OFX::DoubleParam>(radii[i]);
  if (ganged == nullptr || params[0] == nullptr || params[1] == nullptr || params[2] == nullptr) return state;
  if (!ganged->getValue()) return state;
  std::array<double, 3> r{};
  for (std::size_t i = 0; i < radii.size(); ++i) r[i] = params[i]->getValueAtTime(args.time);
  if (r[0] == r[1] && r[1] == r[2]) return state;  // a NaN differs from everything
  for (std::size_t edited = 0; edited < radii.size(); ++edited) {
    if (name != radii[edited]) continue;
    for (std::size_t other = 0; other < radii.size(); ++other) {
      if (other != edited) write_param([param = params[other], value = r[edited]] { param->setValue(value); });
    }
  }
  return state;
}

State BlurContext::update_state(State state, const OFX::RenderArguments& args) {
  read_params(state, args.time);
  return state;
}

}  // namespace vorantel::ofx
