/*
 * Runs a chain of kernels and nested filters over GPU textures. process walks the enabled items in
 * order; each reads the previous output and writes to ping, pong or the destination. When the
 * final output did not land in the destination, a closing PassKernel copy puts it there. All state
 * lives in the shared impl, and the ping and pong textures persist between runs only when
 * cache_textures is set.
 */
#include "vorantel/framework/Filter.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "vorantel/gpu/PassKernel.h"

namespace vorantel {

namespace {

constexpr std::uint32_t scratch_texture_flags = 8;

}  // namespace

Filter::Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
               const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
               const std::string& library_path)
    : impl(std::make_shared<impl::FilterImpl>()) {
  impl->command_queue = command_queue;
  impl->source = source;
  impl->destination = destination;
  impl->wait_until_completed = wait_until_completed;
  impl->library_path = library_path;
}

Filter::~Filter() = default;

void Filter::process() { process(false); }

void Filter::process(const std::shared_ptr<TextureHolder>& source, const std::shared_ptr<TextureHolder>& destination,
                     bool emplace) {
  set_source(source);
  set_destination(destination);
  process(emplace);
}

void Filter::process(bool emplace) {
  auto& s = *impl;
  // Without a source the call does nothing.
  if (!s.source) return;

  // With no items the source is copied to the destination when they differ; otherwise nothing
  // happens.
  if (s.items.empty()) {
    if (s.source != s.destination && s.destination) {
      PassKernel(s.command_queue, s.source, s.destination, s.wait_until_completed, s.library_path).process();
    }
    return;
  }
  // A missing destination throws only when there are items to run.
  if (!s.destination) throw std::runtime_error("Filter[" + get_name() + "]: no destination texture");

  std::shared_ptr<TextureHolder> current = s.source;
  TextureDesc working = s.destination->get_desc();

  const auto scratch = [&](const char* which) {
    working.label = "Filter[" + get_name() + "] " + which + " texture";
    return TextureHolder::Make(s.command_queue, working);
  };

  if (emplace) {
    // In emplace mode every item reads and writes the destination itself, and no scratch texture
    // is made, since the working descriptor equals the destination's.
    s.ping = s.destination;
    s.pong = s.destination;
  } else {
    // Work at the smaller of source and destination; the closing copy resamples.
    if (s.source->get_length() < s.destination->get_length()) working = s.source->get_desc();
    // Scratch textures carry the scratch flag, so a cached one compares equal to the next run's.
    working.mem_flags = scratch_texture_flags;
    // The ping texture is recreated only when it is missing or its descriptor no longer matches.
    if (!s.ping || s.ping->get_desc() != working) s.ping = scratch("ping");
  }

  // Matching descriptors let the last item write straight into the destination and skip the
  // closing copy.
  const bool same_desc = s.destination->get_desc() == s.source->get_desc();
  // last counts disabled items too, while run counts only the items that actually run. If any item
  // is disabled, run never reaches last, and the closing copy happens.
  const std::size_t last = s.items.size() - 1;
  bool pending = true;
  std::size_t run = 0;
  for (const auto& item : s.items) {
    if (!item->enabled) continue;
    // Enabled items alternate: runs 0, 2 and 4 use ping, and runs 1 and 3 use pong. Three items
    // with differing descriptors therefore go ping, pong, ping, followed by a copy.
    std::shared_ptr<TextureHolder> target = run % 2 == 0 ? s.ping : s.pong;
    if (run == last && same_desc) {
      target = s.destination;
      pending = false;
    } else if (!target || target->get_desc() != working) {
      // pong is created lazily on the first target that is missing or has the wrong descriptor.
      s.pong = scratch("pong");
      target = s.pong;
    }
    if (item->kernel) {
      item->kernel->process(current, target);
    } else if (item->filter) {
      item->filter->process(current, target, item->emplace);
    }
    current = target;
    ++run;
  }

  // The copy runs when no item ran, or when outside emplace mode the last result is still in a
  // scratch texture.
  if ((run == 0 || !emplace) && pending && s.destination) {
    PassKernel(s.command_queue, current, s.destination, s.wait_until_completed, s.library_path).process();
  }
  if (!cache_textures) {
    s.ping.reset();
    s.pong.reset();
  }
}

const std::shared_ptr<TextureHolder>& Filter::get_source() const { return impl->source; }
const std::shared_ptr<TextureHolder>& Filter::get_destination() const { return impl->destination; }
void Filter::set_source(const std::shared_ptr<TextureHolder>& source) { impl->source = source; }
void Filter::set_destination(const std::shared_ptr<TextureHolder>& destination) { impl->destination = destination; }

void Filter::add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace) {
  auto item = std::make_shared<impl::Item>();
  item->kernel = kernel;
  item->enabled = enabled;
  item->emplace = emplace;
  impl->items.push_back(std::move(item));
}

void Filter::add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace) {
  auto item = std::make_shared<impl::Item>();
  item->filter = filter;
  item->enabled = enabled;
  item->emplace = emplace;
  impl->items.push_back(std::move(item));
}

// Only direct kernel items are searched, and only the first match changes. The call returns false
// for a null kernel or one that is not found.
bool Filter::set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled) {
  if (!kernel) return false;
  for (auto& item : impl->items) {
    if (item->kernel == kernel) {
      item->enabled = enabled;
      return true;
    }
  }
  return false;
}

std::string Filter::get_name() const {
  if (!name.empty()) return name;
  // The dynamic type, demangled when the runtime can ("vorantel::processor::Base").
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer that unique_ptr frees; on failure the raw mangled
  // name is returned.
  const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                             &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

const void* Filter::get_command_queue() const { return impl->command_queue; }

const std::vector<std::shared_ptr<impl::Item>>& Filter::get_items() const { return impl->items; }
const std::shared_ptr<TextureHolder>& Filter::get_ping() const { return impl->ping; }
const std::shared_ptr<TextureHolder>& Filter::get_pong() const { return impl->pong; }

}  // namespace vorantel
