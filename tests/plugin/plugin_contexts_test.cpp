// The parameter contexts of every feature bit, through the host on the test bundle: what each describes,
// the page order, the enabled defaults and include flags across variants, and what update_state writes.

#include "ContextFixture.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace context_test {
namespace {

// ---------------------------------------------------------------- descriptors

// The all variant: feature mask 0xFFFFF, default-on mask 0x200.
const Described all_variant[] = {
    // grain
    {"grainSizeScale", dbl, "Size", "Apply Grain Size", "grainGroup", {1}, {1, 12}, 0.01, "ape"},
    {"grainAmount", dbl, "Amount", "Apply Total Grain Amount", "grainGroup", {20}, {0, 100}, 1, "ape"},
    {"grainResolutionFactor", dbl, "Film Resolution", "Apply Total Film Resolution", "grainGroup", {50}, {0, 100}, 0.5,
     "ape"},
    {"grainShadows", dbl, "Shadows", "Apply Grain Shadows Amount", "grainGroup", {50}, {0, 100}, 1, "ape"},
    {"grainMidtones", dbl, "Midtones", "Apply Grain Midtones Amount", "grainGroup", {75}, {0, 100}, 1, "ape"},
    {"grainHighlights", dbl, "Highlights", "Apply Grain Highlights Amount", "grainGroup", {50}, {0, 100}, 1, "ape"},
    {"grainColorAmount", dbl, "Chroma", "Apply Grain Chroma Amount", "grainGroup", {50}, {0, 100}, 1, "ape"},
    {"grainResolutionType", choice, "Film Type", "Film Type\n\nNegative: Negative\nPositive: Positive", "grainGroup",
     {0}, {}, 0, "pe"},
    {"grainTypeGenerator", choice, "Mode",
     "Generator Mode\n\nAnalogue: Analogue Grain\nDigital (experimental): Digital (experimental)", "grainGroup", {0},
     {}, 0, "pe"},
    {"grainClusterSize", dbl, "Uniformity", "Apply Grain Uniformity Amount", "grainGroup", {1.6}, {0.4, 3}, 0.001,
     "sape"},
    {"grainIsClustered", boolean, "Clustered", "", "grainGroup", {1}, {}, 0, "sape"},
    {"grainEnabled", boolean, "Enable", "", "grainGroup", {0}, {}, 0, "pe"},
    // bloom
    {"bloomHighlightsThreshold", dbl, "Highlights", "Apply Highlights Threshold", "bloomGroup", {80}, {0, 100}, 1, "ape"},
    {"bloomFalloff", dbl, "Source Limiter", "Apply Source Limiter Level", "bloomGroup", {30}, {0, 100}, 1, "ape"},
    {"bloomDetails", dbl, "Details", "Apply Details Filter", "bloomGroup", {50}, {0, 100}, 1, "ape"},
    {"bloomDiffusionDepth", dbl, "Diffusion", "Apply Diffusion Depth", "bloomGroup", {70}, {0, 100}, 1, "ape"},
    {"bloomAmplifyBrightness", dbl, "Amplify", "Apply Amplify Emitter Brightness", "bloomGroup", {50}, {0, 100}, 1,
     "ape"},
    {"bloomLightsMaskLevel", dbl, "Save Lights", "Apply Save Lights Level", "bloomGroup", {100}, {0, 100}, 1, "ape"},
    {"bloomSaturation", dbl, "Saturation", "Apply Bloom Saturation Level", "bloomGroup", {100}, {0, 100}, 1, "ape"},
    {"bloomImpact", dbl, "Impact", "Apply Bloom Impact", "bloomGroup", {60}, {0, 100}, 1, "ape"},
    {"bloomMaskMode", boolean, "Mask Mode", "", "bloomGroup", {0}, {}, 0, "pe"},
    {"bloomCorrectionEnabled", boolean, "Enabled", "", "bloomGroup", {0}, {}, 0, "pe"},
    // vignette
    {"vignetteExposure", dbl, "Exposure", "Apply Vignette Exposure", "vignetteGroup", {-0.25}, {-2, 2}, 1, "ape"},
    {"vignetteGradientSize", dbl, "Size", "Apply Vignette Size", "vignetteGroup", {50}, {0, 100}, 1, "ape"},
    {"vignetteGradientFeather", dbl, "Feather", "Apply Vignette Feather", "vignetteGroup", {100}, {0, 100}, 1, "ape"},
    {"vignettePositionInteraction", boolean, "Interaction", "", "vignetteGroup", {0}, {}, 0, "sape"},
    {"vignetteRatio", dbl, "Aspect Ratio", "Apply Vignette Aspect Ratio", "vignetteGroup", {0}, {-100, 100}, 1, "ape"},
    {"vignettePosition", kOfxParamTypeDouble2D, "Center", "Position of Vignette Center", "vignetteGroup", {0, 0}, {},
     0, "ape"},
    {"vignetteEnabled", boolean, "Enable", "", "vignetteGroup", {0}, {}, 0, "pe"},
    // expand
    {"blackPoint", dbl, "Black Point", "Apply black point correction", "expandGroup", {0}, {-20, 30}, 1, "ape"},
    {"whitePoint", dbl, "White Point", "Apply white point correction", "expandGroup", {100}, {30, 120}, 1, "ape"},
    {"colorMode", choice, "Color Mode", "Choose Expanding Color Mode\n\nNormal: Normal\nLuma: Luma", "expandGroup", {0},
     {}, 0, "pe"},
    {"expandEnabled", boolean, "Enabled", "", "expandGroup", {1}, {}, 0, "pe"},
    // film breath
    {"filmBreathPeriod", integer, "Period", "Breath Duration In Frames", "filmBreath", {3}, {1, 120}, 0, "ape"},
    {"filmBreathExposure", dbl, "Exposure", "Exposure Breath", "filmBreath", {10}, {0, 100}, 1, "ape"},
    {"filmBreathContrast", dbl, "Tonal Contrast", "Tonal Contrast Breath", "filmBreath", {10}, {0, 100}, 1, "ape"},
    {"filmBreathColor", dbl, "Color", "Color Breath", "filmBreath", {10}, {0, 100}, 1, "ape"},
    {"filmBreathImpact", dbl, "Impact", "Total Impact Breath", "filmBreath", {100}, {0, 100}, 1, "ape"},
    {"filmBreathEnabled", boolean, "Enabled", "", "filmBreath", {0}, {}, 0, "pe"},
    // gate weave
    {"gateWeavePeriod", integer, "Period", "Gate Weave Duration In Frames", "gateWeave", {3}, {1, 120}, 0, "ape"},
    {"gateWeaveOffset", dbl, "Translation", "Translation Gate Weave Impact", "gateWeave", {10}, {0, 100}, 1, "sape"},
    {"gateWeaveOffset_x", dbl, "Translation X", "Horizontal translation Gate Weave Impact", "gateWeave", {10}, {0, 100},
     1, "ape"},
    {"gateWeaveOffset_y", dbl, "Translation Y", "Vertical translation Gate Weave Impact", "gateWeave", {10}, {0, 100}, 1,
     "ape"},
    {"gateWeaveRotate", dbl, "Rotation", "Rotation Gate Weave Impact", "gateWeave", {5}, {0, 100}, 1, "ape"},
    {"gateWeaveImpact", dbl, "Impact", "Total Impact Gate Weave", "gateWeave", {100}, {0, 100}, 1, "ape"},
    {"gateWeaveKeepSize", boolean, "Auto Zoom", "", "gateWeave", {1}, {}, 0, "pe"},
    {"gateWeaveEnabled", boolean, "Enabled", "", "gateWeave", {0}, {}, 0, "pe"},
    // false colour, output
    {"falseColorEnabled", boolean, "IRE, 16 zones", "", "falseColorGroup", {0}, {}, 0, "pe"},
    {"outputImpact", dbl, "Total Impact", "Apply global film impact correction", "outputGroup", {100}, {0, 100}, 1,
     "ape"},
    // blur
    {"blurRRadius", dbl, "Red Radius", "Apply Blur Red Channel", "blurGroup", {4}, {0, 120}, 1, "ape"},
    {"blurGRadius", dbl, "Green Radius", "Apply Blur Green Channel", "blurGroup", {4}, {0, 120}, 1, "ape"},
    {"blurBRadius", dbl, "Blue Radius", "Apply Blur Blue Channel", "blurGroup", {4}, {0, 120}, 1, "ape"},
    {"blurGang", boolean, "Gang", "", "blurGroup", {1}, {}, 0, "pe"},
    {"blurEnabled", boolean, "Enabled", "", "blurGroup", {0}, {}, 0, "pe"},
    {"blurLegacy", boolean, "Legacy", "", "blurGroup", {0}, {}, 0, "pe"},
    // colour checker
    {"cc_Selector", choice, "CC Type",
     "CC Type\n\nSG140, R0 (Kolva Lab): SG140, R0 (Kolva Lab)\nSG96, R0 (Kolva Lab): SG96, R0 (Kolva Lab)\n"
     "CC24 Passport: CC24 Passport",
     "cc_Group", {0}, {}, 0, "pe"},
    {"cc_Enabled", boolean, "Enabled", "", "cc_Group", {0}, {}, 0, "pe"},
};

// Fetches the "all" variant's parameter list once and checks every row of all_variant against the
// parameter of the same name. The ASSERT inside the loop stops the whole test at the first row
// whose parameter is missing, so later rows go unchecked until it is found.
TEST(PluginContexts, AllVariantDescribesEveryContextsParameters) {
  Plugin* plugin = variant("all");
  ASSERT_NE(plugin, nullptr);
  auto params = plugin->parameters();
  ASSERT_TRUE(params) << params.error().message;
  for (const Described& d : all_variant) {
    SCOPED_TRACE(d.name);
    const ParamInfo* p = find_param(*params, d.name);
    ASSERT_NE(p, nullptr);
    // kOfxParamDoubleTypeScale goes to expect_described as one more expectation; how it is applied
    // is decided in that helper, not here.
    expect_described(*p, d, kOfxParamDoubleTypeScale);
  }
  // Options of the choices, as the host lists them.
  EXPECT_EQ(find_param(*params, "grainTypeGenerator")->options,
            (std::vector<std::string>{"Analogue", "Digital (experimental)"}));
  // The vectors are compared element by element, so option order matters as well as text. Index 2
  // here is "CC24 Passport", the index the other tests pass to setChoice and expect back as the
  // color_checker kind.
  EXPECT_EQ(find_param(*params, "cc_Selector")->options,
            (std::vector<std::string>{"SG140, R0 (Kolva Lab)", "SG96, R0 (Kolva Lab)", "CC24 Passport"}));
}

// A host that checks ranges must take the bounds a user reads: every number a double parameter declares
// (default, range, display range, increment) that a float holds is the decimal the float was written as, not
// the float's binary value widened (0.4000000059604645 for 0.4). Every variant of the test bundle.
TEST(PluginContexts, DeclaredNumbersAreDecimals) {
  // The loaded test bundle holds every variant registered by TestRegistration, so the loop below
  // covers all eight identifiers, not only "all".
  LoadedBundle& l = test_bundle();
  ASSERT_NE(l.bundle, nullptr);
  // The double of the shortest decimal that reads back as the same float.
  const auto decimal = [](float value) {
    // std::to_chars on a float writes the shortest text that parses back to that same float.
    // Parsing that text as a double gives the decimal the float was written as. Example: 0.4f
    // becomes "0.4" and then 0.4, whereas widening 0.4f directly gives 0.4000000059604645.
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double parsed = 0;
    std::from_chars(text, end, parsed);
    return parsed;
  };
  // Each plug-in of the bundle is checked in turn. A parameter-list failure on any of them ends
  // the test through the ASSERT.
  for (std::size_t i = 0; i < l.bundle->pluginCount(); ++i) {
    Plugin& plugin = l.bundle->plugin(i);
    auto params = plugin.parameters();
    ASSERT_TRUE(params) << params.error().message;
    for (const ParamInfo& p : *params) {
      // rfind(prefix, 0) == 0 is a starts-with test. The 2D and 3D double types carry
      // kOfxParamTypeDouble as their prefix, so they pass as well; other types are skipped.
      if (p.type.rfind(kOfxParamTypeDouble, 0) != 0) continue;  // double, 2D and 3D
      SCOPED_TRACE(plugin.identifier() + " " + p.name);
      // Gathers every number the parameter declares into one list: defaults, both ranges and the
      // increment. Multi-dimensional parameters contribute one entry per dimension.
      std::vector<double> numbers = p.numericDefault;
      for (const std::vector<double>* more : {&p.min, &p.max, &p.displayMin, &p.displayMax}) {
        numbers.insert(numbers.end(), more->begin(), more->end());
      }
      numbers.push_back(p.increment);
      for (const double v : numbers) {
        // Only values a float holds exactly are tested. The FLT_MAX bound keeps the float cast in
        // range and also drops NaN and infinities. The equality drops doubles such as a true 0.4,
        // which no float holds. A widened 0.4000000059604645 passes this filter, and decimal then
        // yields 0.4, so EXPECT_EQ fails for it.
        if (std::fabs(v) <= FLT_MAX && static_cast<float>(v) == v) {
          EXPECT_EQ(v, decimal(static_cast<float>(v)));
        }
      }
    }
  }
  // Spot-checks one parameter whose bounds would betray widening. With 0.4 and 1.6, a
  // float-widened value differs from the literal in its low bits, so exact vector equality catches
  // it.
  auto all = variant("all")->parameters();
  ASSERT_TRUE(all);
  const ParamInfo* cluster = find_param(*all, "grainClusterSize");
  ASSERT_NE(cluster, nullptr);
  EXPECT_EQ(cluster->min, std::vector<double>{0.4});
  EXPECT_EQ(cluster->displayMin, std::vector<double>{0.4});
  EXPECT_EQ(cluster->numericDefault, std::vector<double>{1.6});
}

TEST(PluginContexts, GroupsAndLabelsThatDiffer) {
  Plugin* plugin = variant("all");
  ASSERT_NE(plugin, nullptr);
  const struct {
    const char* name;
    const char* label, *short_label, *long_label;
    int open;  // groups: 1 open, 0 closed; -1 for a parameter
  } cases[] = {
      {"grainGroup", "Film Grain", "Film Grain Emulation", "Film Grain Emulation", 1},
      {"bloomGroup", "Bloom", "Bloom", "Bloom", 1},
      {"vignetteGroup", "Vignette", "Vignette", "Vignette", 1},
      {"expandGroup", "Expand", "Expand", "Expand", 1},
      {"filmBreath", "Film Breath", "Film Breath", "Film Breath", 1},
      {"gateWeave", "Gate Weave", "Gate Weave", "Gate Weave", 1},
      {"falseColorGroup", "False Color", "False Color", "False Color", 0},  // default-on 0x200 is not 0x2000
      {"outputGroup", "Output", "Output", "Output", 0},
      {"blurGroup", "Blur", "Blur", "Blur", 1},
      {"cc_Group", "Color Checker Generator", "Color Checker Generator", "Color Checker Generator", 1},
      {"gateWeaveKeepSize", "Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size", -1},
      {"falseColorEnabled", "IRE, 16 zones", "Check False Colors", "Check False Colors", -1},
      {"vignettePosition", "Center", "vignettePosition", "vignettePosition", -1},  // label only
  };
  // Each name is read from the plug-in's descriptor properties rather than from an instance, so
  // these are the described labels.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto props = plugin->parameterProperties(c.name);
    ASSERT_TRUE(props) << props.error().message;
    EXPECT_EQ(props->getString(kOfxPropLabel), c.label);
    EXPECT_EQ(props->getString(kOfxPropShortLabel), c.short_label);
    EXPECT_EQ(props->getString(kOfxPropLongLabel), c.long_label);
    // An open value of -1 marks a plain parameter, which has no group-open property to check.
    if (c.open >= 0) {
      EXPECT_EQ(props->getInt(kOfxParamPropGroupOpen), c.open);
    }
  }
  // The position is described as an absolute XY double in normalised coordinates, and it asks for
  // no host overlay handle.
  auto position = plugin->parameterProperties("vignettePosition");
  ASSERT_TRUE(position);
  EXPECT_EQ(position->getString(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
  EXPECT_EQ(position->getString(kOfxParamPropDefaultCoordinateSystem), kOfxParamCoordinatesNormalised);
  EXPECT_EQ(position->getInt(kOfxParamPropUseHostOverlayHandle), 0);  // this host draws no handle
}

TEST(PluginContexts, PageOrderOfTheAllVariant) {
  Plugin* plugin = variant("all");
  ASSERT_NE(plugin, nullptr);
  auto params = plugin->parameters();
  ASSERT_TRUE(params);
  const ParamInfo* page = find_param(*params, "main_page");
  ASSERT_NE(page, nullptr);
  // The groups in the order their parameters stand on the page.
  std::vector<std::string> groups;
  // Walks the page's children in order and records a group only when it differs from the last one
  // recorded. If a group's parameters were split by another group, that group would appear twice
  // and the expected list would not match.
  for (const std::string& child : page->children) {
    const ParamInfo* p = find_param(*params, child);
    ASSERT_NE(p, nullptr) << child;
    if (p->parent.empty()) continue;  // "updatedAt" stands on the page outside any group
    if (groups.empty() || groups.back() != p->parent) groups.push_back(p->parent);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"inputGroup", "profilesGroup", "expandGroup", "printCorrectionGroup",
                                              "colorHeadGroup", "grainGroup", "halationGroup", "bloomGroup",
                                              "vignetteGroup", "filmBreath", "gateWeave", "falseColorGroup",
                                              "outputGroup", "exportGroup", "blurGroup", "cc_Group",
                                              "propertiesGroup"}));
  // Within a group, the parameters stand in the order of the descriptor table above.
  std::vector<std::string> described;
  // Keeps only the page children that have a row in all_variant, in page order. Children of groups
  // the table does not cover, such as inputGroup, are left out.
  for (const std::string& child : page->children) {
    if (std::any_of(std::begin(all_variant), std::end(all_variant),
                    [&](const Described& d) { return child == d.name; })) {
      described.push_back(child);
    }
  }
  // Rebuilds the same names from the table, group by group, in the page's group order. A table row
  // whose parent is not on the page never enters this list, so the comparison below fails on it.
  std::vector<std::string> grouped_table_order;
  for (const std::string& group : groups) {
    for (const Described& d : all_variant) {
      if (d.parent == group) grouped_table_order.push_back(d.name);
    }
  }
  // Equal lists mean two things: the groups appear on the page in the order found above, and
  // within each group the parameters follow the table's row order.
  EXPECT_EQ(described, grouped_table_order);
}

TEST(PluginContexts, EnabledDefaultsAcrossVariants) {
  const struct {
    const char* variant;
    const char* name;
    double expected;
  } cases[] = {
      // on by bit: the default-on mask has the section's bit
      {"all", "grainEnabled", 0},          {"look", "grainEnabled", 1},
      {"all", "bloomCorrectionEnabled", 0}, {"look", "bloomCorrectionEnabled", 1},
      {"all", "vignetteEnabled", 0},       {"look", "vignetteEnabled", 1},
      {"all", "filmBreathEnabled", 0},     {"look", "filmBreathEnabled", 1},
      {"all", "gateWeaveEnabled", 0},      {"look", "gateWeaveEnabled", 1},
      {"all", "halationEnabled", 1},       {"all", "expandEnabled", 1},  // the default State has expand on
      // blur: on only for a default-on mask of exactly 0x40000
      {"blur", "blurEnabled", 1},          {"all", "blurEnabled", 0},
      // the false colours' switch is off whatever the mask; the colour checker's follows the State
      {"false-colour", "falseColorEnabled", 0}, {"checker", "cc_Enabled", 0},
  };
  // Boolean switches report their default as a single number, so a one-element vector of 0 or 1 is
  // expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << " " << c.name);
    Plugin* plugin = variant(c.variant);
    ASSERT_NE(plugin, nullptr);
    auto params = plugin->parameters();
    ASSERT_TRUE(params);
    const ParamInfo* p = find_param(*params, c.name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->numericDefault, std::vector<double>{c.expected});
  }
  // The false-colour group opens only for a default-on mask of exactly 0x2000.
  for (const auto& [name, open] : {std::pair{"false-colour", 1}, std::pair{"all", 0}, std::pair{"look", 0}}) {
    auto group = variant(name)->parameterProperties("falseColorGroup");
    ASSERT_TRUE(group) << name;
    EXPECT_EQ(group->getInt(kOfxParamPropGroupOpen), open) << name;
  }
}

TEST(PluginContexts, IncludeFlagsFollowTheMask) {
  // The names are keys of the "include" object that VorantelTestInstanceState writes. The included
  // vectors below follow this order index by index.
  const std::vector<std::string> flags = {"input", "camera", "ca_reduction", "film", "expand", "print", "print_media",
                                          "color_head", "grain", "halation", "bloom", "vignette", "false_colors",
                                          "film_breath", "gate_weave", "output", "blur", "color_checker"};
  const struct {
    const char* variant;
    std::vector<int> included;  // in the order of flags
  } cases[] = {
      // all (0xFFFFF): every section.
      {"all", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"blur", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"checker", {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      // breath without the print bits still includes print and colour head, never the print media
      {"breath", {0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    auto instance = make(c.variant);
    ASSERT_NE(instance, nullptr);
    // get<bool> on a key the object lacks throws, and gtest reports that as a failure of this
    // test.
    const json include = state_of(*instance)["include"];
    for (std::size_t i = 0; i < flags.size(); ++i) {
      EXPECT_EQ(include[flags[i]].get<bool>(), c.included[i] != 0) << flags[i];
    }
  }
}

// ---------------------------------------------------------------- update_state

// A State field by its path of keys in the test export's JSON (cereal names array elements "value0", ...).
json at(const json& j, const std::vector<std::string>& path) {
  // Each key is a single JSON member name, so "value.mode" is looked up whole and not split at the
  // dot.
  const json* node = &j;
  for (const std::string& key : path) {
    // A missing key records a non-fatal failure and returns a null json. The caller's later get<>
    // on it then throws, and gtest reports that.
    EXPECT_TRUE(node->is_object() && node->contains(key)) << key;
    if (!node->is_object() || !node->contains(key)) return {};
    node = &(*node)[key];
  }
  return *node;
}

TEST(PluginContexts, UpdateStateWritesTheValuesAtTheRenderTime) {
  const struct {
    const char* name;
    double value;                    // set at time 0 ...
    double key_value;                // ... and keyed to this at time 10 (NaN: not keyed)
    double time;                     // assembled at this time
    std::vector<std::string> field;  // then holds this
    double expected;
  } cases[] = {
      {"grainAmount", 30, NAN, 0, {"state", "grain_options", "amount", "value"}, 30},
      {"grainAmount", 0, 100, 5, {"state", "grain_options", "amount", "value"}, 50},
      {"grainSizeScale", 3.5, NAN, 0, {"state", "grain_options", "scale", "value"}, 3.5},
      // the film resolution keeps its reversed State range: the kernel value runs from 8 at 0 to 0.01 at 100
      {"grainResolutionFactor", 25, NAN, 0, {"state", "grain_options", "resolution_factor", "value"}, 25},
      {"grainResolutionFactor", 25, NAN, 0, {"state", "grain_options", "resolution_factor", "min"}, 100},
      {"grainClusterSize", 2.5, NAN, 0, {"state", "grain_options", "cluster_size"}, 2.5},
      // two tone amounts that share their default, so that each must reach its own field
      {"grainShadows", 20, NAN, 0, {"state", "grain_options", "shadows", "value"}, 20},
      {"grainHighlights", 90, NAN, 0, {"state", "grain_options", "highlights", "value"}, 90},
      {"bloomHighlightsThreshold", 90, NAN, 0, {"state", "bloom_options", "bloom", "thresholds", "upper_value"}, 90},
      {"bloomDetails", 10, 30, 10, {"state", "bloom_options", "edges_mask", "details_radius", "value"}, 30},
      {"bloomImpact", 20, NAN, 0, {"state", "bloom_options", "impact", "value"}, 20},
      {"vignetteGradientFeather", 40, NAN, 0, {"state", "vignette_options", "gradient", "value1", "value"}, 40},
      {"vignetteRatio", -50, NAN, 0, {"state", "vignette_options", "ratio", "value"}, -50},
      {"blackPoint", -10, NAN, 0, {"state", "expand", "blacks", "value"}, -10},
      {"whitePoint", 90, NAN, 0, {"state", "expand", "whites", "value"}, 90},
      {"filmBreathPeriod", 7, NAN, 0, {"state", "film_breath", "period"}, 7},
      {"filmBreathContrast", 60, NAN, 0, {"state", "film_breath", "contrast", "impact", "value"}, 60},
      {"gateWeaveRotate", 40, NAN, 0, {"state", "gate_weave", "rotate", "impact", "value"}, 40},
      {"gateWeaveImpact", 0, 80, 10, {"state", "gate_weave", "impact", "value"}, 80},
      {"outputImpact", 70, NAN, 0, {"state", "output", "opacity", "value"}, 70},
      {"blurGRadius", 9, NAN, 0, {"blur", "radius_g"}, 9},
  };
  // Each case uses a fresh "all" instance, so earlier cases' values and keys never carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.time);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    // A NaN key_value marks a case set with one plain value. Any other value sets keys at times 0
    // and 10 instead. Example: grainAmount keyed 0 and 100, assembled at time 5, must read 50, the
    // midpoint of the two keys.
    if (std::isnan(c.key_value)) {
      ASSERT_TRUE(instance->setParam(c.name, c.value));
    } else {
      ASSERT_TRUE(instance->setKey(c.name, 0, c.value));
      ASSERT_TRUE(instance->setKey(c.name, 10, c.key_value));
    }
    // EXPECT_DOUBLE_EQ allows a few units in the last place, which absorbs rounding in the
    // interpolation and in the JSON round trip.
    EXPECT_DOUBLE_EQ(at(assembled(*instance, c.time), c.field).get<double>(), c.expected);
  }
}

TEST(PluginContexts, ChoicesAndSwitchesAsTheStateHoldsThem) {
  const struct {
    const char* name;
    int value;
    std::vector<std::string> field;
    json expected;
  } cases[] = {
      {"colorMode", 1, {"state", "expand", "value.mode"}, 1},  // "Luma"
      {"grainTypeGenerator", 1, {"state", "grain_options", "type"}, 1},  // "Digital (experimental)"
      {"grainResolutionType", 1, {"state", "grain_options", "resolution_type"}, 1},  // "Positive"
      {"cc_Selector", 2, {"color_checker", "kind"}, 2},  // "CC24 Passport"
      {"grainIsClustered", 0, {"state", "grain_options", "is_clustered"}, false},
      {"vignetteEnabled", 1, {"state", "vignette_options", "enabled"}, true},
      {"gateWeaveKeepSize", 0, {"state", "gate_weave", "auto_zoom"}, false},
      {"blurLegacy", 1, {"blur", "legacy"}, true},
      {"cc_Enabled", 1, {"color_checker", "enabled"}, true},
      {"falseColorEnabled", 1, {"state", "output", "false_colors", "enabled"}, true},
      {"expandEnabled", 0, {"state", "expand", "enabled"}, false},
  };
  // setParam takes the integer for choices and switches alike. The expected json then fixes how
  // the State stores it: a number for choices, a boolean for switches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setParam(c.name, c.value));
    // nlohmann json equality does not treat true and 1 as equal. A switch stored as a number would
    // therefore fail against a boolean expectation.
    EXPECT_EQ(at(assembled(*instance), c.field), c.expected);
  }
}

// Keyed from 0 at time 0 to 1 at time 10 and assembled at time 10: a parameter read at the render time gives
// 1, one read as it stands (the host's current time, 0) gives 0.
TEST(PluginContexts, CurrentValueAgainstTheValueAtTheRenderTime) {
  const struct {
    const char* name;
    std::vector<std::string> field;
    bool at_render_time;
  } cases[] = {
      {"cc_Selector", {"color_checker", "kind"}, true},
      {"halationEnabled", {"state", "halation_options", "enabled"}, true},
      {"bloomCorrectionEnabled", {"state", "bloom_options", "enabled"}, true},
      {"grainEnabled", {"state", "grain_options", "enabled"}, true},
      {"grainTypeGenerator", {"state", "grain_options", "type"}, false},
      {"colorMode", {"state", "expand", "value.mode"}, false},
      {"vignetteEnabled", {"state", "vignette_options", "enabled"}, false},
      {"filmBreathEnabled", {"state", "film_breath", "enabled"}, false},
      {"gateWeaveKeepSize", {"state", "gate_weave", "auto_zoom"}, false},
      {"blurEnabled", {"blur", "enabled"}, false},
      {"cc_Enabled", {"color_checker", "enabled"}, false},
      {"falseColorEnabled", {"state", "output", "false_colors", "enabled"}, false},
  };
  // Every case is keyed from 0 at time 0 to 1 at time 10 and assembled at 10, so only a read at
  // the render time can yield 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto instance = make("all");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->setKey(c.name, 0, 0));
    ASSERT_TRUE(instance->setKey(c.name, 10, 1));
    const json value = at(assembled(*instance, 10), c.field);
    // Booleans are turned into 0 or 1 so that switches and choice indices share one comparison.
    EXPECT_EQ(value.is_boolean() ? int(value.get<bool>()) : value.get<int>(), c.at_render_time ? 1 : 0);
  }
}

TEST(PluginContexts, FixedValuesOfTheAssembly) {
  // Nothing is set before the assembly, so these are the values the assembly writes on its own.
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  const json s = assembled(*instance)["state"];
  EXPECT_EQ(s["expand"]["value.impact"].get<double>(), 1.0);  // always 1
  EXPECT_FALSE(s["vignette_options"]["mask_view"]["mode"].get<bool>());  // the vignette has no mask view
}

// A project saved with an index the option list no longer has (the host hands it back unchecked).
TEST(PluginContexts, ChoiceIndexOutsideItsOptionsWritesOptionZero) {
  // Index 1 is a valid option and is kept. Index 7 is past the two options and -1 is below zero,
  // and both must come out as option 0 ("Normal").
  for (const auto& [index, mode] : {std::pair{1, 1}, std::pair{7, 0}, std::pair{-1, 0}}) {
    SCOPED_TRACE(index);
    SavedValues saved;
    // Only colorMode is saved, so every other parameter of the new instance starts from its
    // described default.
    saved.params.push_back({"colorMode", {kOfxParamTypeChoice, {double(index)}, "", {}}});
    auto instance = variant("all")->createInstance(saved);
    ASSERT_TRUE(instance) << instance.error().message;
    EXPECT_EQ(assembled(**instance)["state"]["expand"]["value.mode"].get<int>(), mode);
  }
}

TEST(PluginContexts, GateWeaveTranslationLosesToXAndY) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  // The shared translation is set first, to a value unlike either axis, so a result of 70 would
  // show it had won over the per-axis values.
  ASSERT_TRUE(instance->setDouble("gateWeaveOffset", 70));
  ASSERT_TRUE(instance->setDouble("gateWeaveOffset_x", 20));
  ASSERT_TRUE(instance->setDouble("gateWeaveOffset_y", 30));
  const json g = assembled(*instance)["state"]["gate_weave"];
  EXPECT_EQ(g["translate_curve_x"]["impact"]["value"].get<double>(), 20);
  EXPECT_EQ(g["translate_curve_y"]["impact"]["value"].get<double>(), 30);
}

TEST(PluginContexts, GateWeaveThroughTheAssembly) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  // With gate weave off by default, the assembly gives no translation and a scale of exactly 1.
  json g = assembled(*instance)["state"]["gate_weave"];
  EXPECT_EQ(g["translate_x"].get<double>(), 0);
  EXPECT_EQ(g["translate_y"].get<double>(), 0);
  EXPECT_EQ(g["scale"].get<double>(), 1);
  ASSERT_TRUE(instance->setBool("gateWeaveEnabled", true));  // auto zoom is on by default
  // The instance is assembled at times 1 to 4 in turn, and only the result of the last assembly is
  // kept and checked.
  for (double t = 1; t <= 4; ++t) g = assembled(*instance, t)["state"]["gate_weave"];
  // A scale below 1 after enabling the weave is the auto zoom at work; it is on by its described
  // default of 1.
  EXPECT_LT(g["scale"].get<double>(), 1);
}

TEST(PluginContexts, FixedOptionChoicesSurviveReopening) {
  auto instance = make("all");
  ASSERT_NE(instance, nullptr);
  const std::pair<const char*, int> choices[] = {
      {"grainResolutionType", 1}, {"grainTypeGenerator", 1}, {"colorMode", 1}, {"cc_Selector", 2}};
  // The non-zero indices chosen differ from every default, which is 0 for these choices, so a
  // value lost on reopening would show up as a mismatch.
  for (const auto& [name, index] : choices) ASSERT_TRUE(instance->setChoice(name, index)) << name;
  ASSERT_TRUE(instance->setDouble("grainAmount", 33));
  const SavedValues saved = instance->saveValues();
  // The first instance is destroyed before reopening, so the second one can draw only on the saved
  // values.
  instance.reset();

  auto reopened = variant("all")->createInstance(saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  for (const auto& [name, index] : choices) EXPECT_EQ(*(*reopened)->getInt(name), index) << name;
  EXPECT_EQ(*(*reopened)->getDouble("grainAmount"), 33);
  // Assembling the reopened instance checks that the restored indices reach the State, not only
  // the parameters.
  const json s = assembled(**reopened);
  EXPECT_EQ(s["state"]["expand"]["value.mode"].get<int>(), 1);
  EXPECT_EQ(s["color_checker"]["kind"].get<int>(), 2);
}

}  // namespace
}  // namespace context_test
