// The registration of the test bundle, linked in place of the shipped one: one factory per variant,
// each with its own identifier and masks, so that tests load, describe, change and render the contexts
// that the shipped masks never create. Also exports VorantelTestInstanceState, which hands a test an
// instance's working State, and VorantelTestSeedGrain, which makes the grains repeat. Never installed.

#include "Constants.h"
#include "Factory.h"
#include "Interaction.h"
#include "vorantel/StateJson.h"
#include "vorantel/framework/FilmGrainGenerator.h"
#include "vorantel/framework/ScanGrainKernel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace v = vorantel::ofx;
using Factory = v::VorantelHalationOpenCL_x86_64::v5::Factory;

struct Variant {
  const char* suffix;
  int feature_mask;
  int default_on_mask;
};

// Identifier: the shipped one followed by ".test-" and the suffix.
constexpr Variant variants[] = {
    {"all", 0xFFFFF, 0x200},   {"look", 0x3FFFF, 0x3FFFF},    {"blur", 0x40000, 0x40000},
    {"checker", 0x80000, 0x200}, {"false-colour", 0x2000, 0x2000}, {"breath", 0x4000, 0x200},
    {"head", 0x80, 0x200},  // the colour head without the print
    {"no-media", 0x2060D, 0x200},  // film download and LUT export, no print media
};

}  // namespace

namespace OFX::Plugin {

void getPluginIDs(OFX::PluginFactoryArray& ids) {
  static std::vector<std::unique_ptr<Factory>> factories;  // freed when the module unloads
  for (const Variant& variant : variants) {
    const std::string id = std::string(v::plugin_identifier) + ".test-" + variant.suffix;
    factories.push_back(std::make_unique<Factory>(id, v::product_name, v::product_description, variant.feature_mask,
                                                  variant.default_on_mask));
    ids.push_back(factories.back().get());
  }
}

}  // namespace OFX::Plugin

// Writes the instance's working State (after one assembly at `time` when `assemble` is non-zero) as one
// JSON object into the buffer: "state", the State's JSON form, then "blur" and "color_checker", the two
// sections that form leaves out, and "include", every section's include flag by the feature bit's name.
// Returns the length of the text, or -1 for a handle that is no instance
// of this bundle; the text is cut (and terminated) at the buffer's size.
extern "C" __attribute__((visibility("default"))) int VorantelTestInstanceState(OfxImageEffectHandle handle,
                                                                                 int assemble, double time,
                                                                                 char* buffer, int size) {
  auto* instance = dynamic_cast<v::Interaction*>(OFX::Private::retrieveImageEffectPointer(handle));
  if (instance == nullptr) return -1;
  const vorantel::State state = instance->snapshot_state(assemble != 0 ? &time : nullptr);
  const vorantel::State::Blur& b = state.blur_options;
  const vorantel::State::ColorChecker& c = state.color_checker_options;
  nlohmann::json out;
  out["state"] = nlohmann::json::parse(vorantel::state_to_json(state))["state"];
  out["blur"] = {{"include", b.include}, {"enabled", b.enabled}, {"legacy", b.legacy}, {"gang", b.gang},
                 {"radius_r", b.radius_r.value}, {"radius_g", b.radius_g.value}, {"radius_b", b.radius_b.value}};
  out["color_checker"] = {{"include", c.include}, {"enabled", c.enabled}, {"kind", c.kind}};
  out["include"] = {{"input", state.input.include},
                    {"camera", state.input.camera.include},
                    {"ca_reduction", state.input.ca_reduction.include},
                    {"film", state.film.include},
                    {"expand", state.expand.include},
                    {"print", state.print_options.include},
                    {"print_media", state.print_options.print_media.include},
                    {"color_head", state.print_options.color_head.include},
                    {"grain", state.grain_options.include},
                    {"halation", state.halation_options.include},
                    {"bloom", state.bloom_options.include},
                    {"vignette", state.vignette_options.include},
                    {"false_colors", state.output.false_colors.include},
                    {"film_breath", state.film_breath.include},
                    {"gate_weave", state.gate_weave.include},
                    {"output", state.output.include},
                    {"blur", b.include},
                    {"color_checker", c.include}};
  const std::string text = out.dump();
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(text.size());
}

// Re-seeds both grain timers, so that the next renders draw the same grain as after any other call
// with the same seed.
extern "C" __attribute__((visibility("default"))) void VorantelTestSeedGrain(unsigned seed) {
  vorantel::FilmGrainGenerator::timer().seed(seed);
  vorantel::ScanGrainKernel::timer().seed(seed);
}
