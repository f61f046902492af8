#pragma once

// The runner of the film pipeline: an ordered list of kernels and sub-filters, each with its own
// enabled flag, run from one source texture into one destination texture through two scratch
// textures used in turn ("ping" and "pong"). The last operation writes straight into the
// destination when the descriptions allow; otherwise a closing pass copies (and resamples) the
// result there. In place, every operation writes the destination and no scratch texture is made.

#include "vorantel/gpu/Kernel.h"
#include "vorantel/gpu/Texture.h"

#include <memory>
#include <string>
#include <vector>

namespace vorantel {

class Filter;

namespace impl {

// One operation: exactly one of kernel and filter is set.
struct Item {
  std::shared_ptr<vorantel::Kernel> kernel;
  std::shared_ptr<vorantel::Filter> filter;
  bool enabled = true;
  bool emplace = false;  // handed to a sub-filter when it runs; kernel items never consult it
};

struct FilterImpl {
  const void* command_queue = nullptr;  // not owned
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
  bool wait_until_completed = false;
  std::string library_path;
  std::vector<std::shared_ptr<Item>> items;
  std::shared_ptr<TextureHolder> ping;
  std::shared_ptr<TextureHolder> pong;
};

}  // namespace impl

class Filter : public std::enable_shared_from_this<Filter> {
 public:
  Filter(const void* command_queue, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  virtual ~Filter();

  // process(false).
  virtual void process();
  // set_source, set_destination (both virtual), then process(emplace).
  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool emplace);
  // Runs the enabled items. Nothing happens without a source; items without a destination throw
  // std::runtime_error. Texture-memory and launch failures pass through.
  virtual void process(bool emplace);

  virtual const std::shared_ptr<TextureHolder>& get_source() const;
  virtual const std::shared_ptr<TextureHolder>& get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  // Append one item; nothing is validated.
  void add(const std::shared_ptr<Kernel>& kernel, bool enabled, bool emplace);
  void add(const std::shared_ptr<Filter>& filter, bool enabled, bool emplace);

  // Switches the first item that holds this kernel; false when none does.
  bool set_enabled(const std::shared_ptr<Kernel>& kernel, bool enabled);

  // The name, or the name of the object's own class (the subclass) when it is empty.
  std::string get_name() const;
  const void* get_command_queue() const;

  // The operations and the scratch textures, as they stand.
  const std::vector<std::shared_ptr<impl::Item>>& get_items() const;
  const std::shared_ptr<TextureHolder>& get_ping() const;
  const std::shared_ptr<TextureHolder>& get_pong() const;

  std::string name;
  // Set: the scratch textures survive a run and are reused while their descriptions match.
  bool cache_textures = false;

 protected:
  std::shared_ptr<impl::FilterImpl> impl;
};

}  // namespace vorantel
