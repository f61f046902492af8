#pragma once

// One host and one bundle loaded by it, for a whole test program: made at first use and never freed, so
// that the module stays loaded while the program's statics go.

#include "vorantel/ofxhost/Host.h"

#include <gtest/gtest.h>

#include <memory>

namespace test_support {

struct Loaded {
  vorantel::ofxhost::Host host;
  std::unique_ptr<vorantel::ofxhost::Bundle> bundle;
  vorantel::ofxhost::Plugin* plugin = nullptr;  // the one of the identifier asked for
};

inline Loaded* load_bundle(const char* path, const char* plugin_id) {
  auto* l = new Loaded;
  auto b = l->host.load(path);
  if (b) {
    l->bundle = std::move(*b);
    l->plugin = l->bundle->find(plugin_id);
  } else {
    ADD_FAILURE() << b.error().message;
  }
  return l;
}

}  // namespace test_support
