#pragma once

// The test bundle (one plug-in per variant of the masks), loaded once per test program, its instances
// and the State an instance works with, read through the bundle's test-only export.

#include "vorantel/ofxhost/Host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace context_test {

using namespace vorantel::ofxhost;
using nlohmann::json;

inline std::string variant_id(const std::string& variant) { return "com.vorantel.halation.v5.test-" + variant; }

struct LoadedBundle {
  std::unique_ptr<Host> host;
  std::unique_ptr<Bundle> bundle;
};

// A host of the given options with the test bundle; hosts of the same options share one.
inline LoadedBundle& test_bundle(const HostOptions& options = {}) {
  // Kept loaded for the whole run and never torn down (unloading at exit races the driver's threads);
  // the map outlives static destruction, so what it holds stays reachable.
  static auto* loaded = new std::map<std::tuple<bool, bool, bool, bool>, LoadedBundle*>;
  LoadedBundle*& l =
      (*loaded)[{options.announceWritesInside, options.hostOverlayHandle, options.enforceRanges, options.keyframes}];
  if (l == nullptr) {
    l = new LoadedBundle;
    l->host = std::make_unique<Host>(options);
    auto b = l->host->load(TEST_BUNDLE);
    if (b) {
      l->bundle = std::move(*b);
    } else {
      ADD_FAILURE() << b.error().message;
    }
  }
  return *l;
}

inline Plugin* variant(const std::string& name, const HostOptions& options = {}) {
  LoadedBundle& l = test_bundle(options);
  Plugin* plugin = l.bundle ? l.bundle->find(variant_id(name)) : nullptr;
  EXPECT_NE(plugin, nullptr) << name;
  return plugin;
}

inline std::unique_ptr<Instance> make(const std::string& name, const HostOptions& options = {}) {
  Plugin* plugin = variant(name, options);
  if (plugin == nullptr) return nullptr;
  auto i = plugin->createInstance();
  EXPECT_TRUE(i) << (i ? "" : i.error().message);
  return i ? std::move(*i) : nullptr;
}

// The instance's working State as the plug-in holds it, or after one assembly at the time.
inline json state_of(const Instance& instance, const double* assemble_at = nullptr) {
  using Export = int (*)(OfxImageEffectHandle, int, double, char*, int);
  static Export read = [] {
    void* module = dlopen(test_bundle().bundle->binaryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    return module != nullptr ? reinterpret_cast<Export>(dlsym(module, "VorantelTestInstanceState")) : nullptr;
  }();
  if (read == nullptr) {
    ADD_FAILURE() << "the test bundle exports no VorantelTestInstanceState";
    return {};
  }
  std::vector<char> text(1 << 16);
  const int n = read(instance.handle(), assemble_at != nullptr, assemble_at != nullptr ? *assemble_at : 0, text.data(),
                     static_cast<int>(text.size()));
  if (n < 0 || n >= static_cast<int>(text.size())) {
    ADD_FAILURE() << "no State for this instance";
    return {};
  }
  return json::parse(std::string(text.data(), static_cast<std::size_t>(n)));
}

inline json assembled(const Instance& instance, double time = 0) { return state_of(instance, &time); }

inline const ParamInfo* find_param(const std::vector<ParamInfo>& params, const std::string& name) {
  const auto it = std::find_if(params.begin(), params.end(), [&](const ParamInfo& p) { return p.name == name; });
  return it != params.end() ? &*it : nullptr;
}

// ---------------------------------------------------------------- descriptors

// One parameter as a context describes it.
struct Described {
  const char* name;
  const char* type;
  const char* label;
  const char* hint;
  const char* parent;
  std::vector<double> value;  // default (numeric kinds)
  std::vector<double> range;  // min, max (= display range); empty: not checked
  double increment;           // doubles only
  const char* flags;          // s secret, a animates, p persistent, e evaluate on change
};

inline constexpr const char* dbl = kOfxParamTypeDouble;
inline constexpr const char* boolean = kOfxParamTypeBoolean;
inline constexpr const char* choice = kOfxParamTypeChoice;
inline constexpr const char* integer = kOfxParamTypeInteger;

inline bool has_flag(const char* flags, char f) { return std::string(flags).find(f) != std::string::npos; }

// Checks p against d, numbers as written (the plug-in declares the decimals, also where the State holds
// floats); a double is also checked for double_type.
inline void expect_described(const ParamInfo& p, const Described& d, const std::string& double_type) {
  EXPECT_EQ(p.type, d.type);
  EXPECT_EQ(p.label, d.label);
  EXPECT_EQ(p.hint, d.hint);
  EXPECT_EQ(p.parent, d.parent);
  EXPECT_EQ(p.numericDefault, d.value);
  if (!d.range.empty()) {
    EXPECT_EQ(p.min, std::vector<double>{d.range[0]});
    EXPECT_EQ(p.max, std::vector<double>{d.range[1]});
    EXPECT_EQ(p.displayMin, p.min);
    EXPECT_EQ(p.displayMax, p.max);
  }
  if (p.type == dbl) {
    EXPECT_DOUBLE_EQ(p.increment, d.increment);
    EXPECT_EQ(p.doubleType, double_type);
  }
  EXPECT_EQ(p.secret, has_flag(d.flags, 's'));
  EXPECT_EQ(p.animates, has_flag(d.flags, 'a'));
  EXPECT_EQ(p.persistent, has_flag(d.flags, 'p'));
  EXPECT_EQ(p.evaluateOnChange, has_flag(d.flags, 'e'));
}

}  // namespace context_test
