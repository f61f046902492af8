// A loadable module with its own copy of the log, which writes one line while it is unloaded.

#include "vorantel/Log.h"

namespace {

struct WritesAtUnload {
  ~WritesAtUnload() { vorantel::log::info("unload line"); }
};

// Made before the log's own objects, so torn down after them: its line is written once the log
// has released what it holds.
__attribute__((init_priority(101))) WritesAtUnload writes_at_unload;

}  // namespace

extern "C" __attribute__((visibility("default"))) void write_log_line(const char* text) {
  vorantel::log::info("%s", text);
}
