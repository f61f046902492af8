#pragma once

// The process-wide cache of stream-transform LUT textures: one CLutCubeInput per device context,
// stream space and direction, shared by every queue of the context, made on first use from the
// space's descriptor for the direction and kept until the process ends. Its texture holds no
// queue (TextureHolder::detach_from_queue): a host that hands over a new queue per render keeps
// none of them alive. Every lookup runs under one mutex, the upload of a new table included, so
// concurrent first uses upload once.
//
// Descriptor of a lookup: the forward one for direction 0 and the inverse one for direction 1 when
// enabled, with data and a size; otherwise the placeholder identity cube
// (StreamSpace::placeholder_lut). make_key covers the queue, id, direction, type, the gamma and log
// bases and the expandable, log and gamma flags only: spaces that agree in those share a table.
// Lookups key by the context and make_key without a queue.

#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/CLutInput.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vorantel {

namespace impl {
class Command;
}

class StreamTransformLutCache {
 public:
  struct Lookup {
    std::shared_ptr<CLutCubeInput> lut;  // null when the upload reported an error
    bool own_table = false;              // the direction's own enabled descriptor was used
  };

  static StreamTransformLutCache& instance();

  // The table for the command's context. Texture-memory failures propagate; nothing is
  // stored then or when the load reports an error, so the next lookup tries again.
  Lookup lookup(const impl::Command& command, const StreamSpace& space, int direction);
  // The same for a queue alone (its context is asked of the back end).
  std::shared_ptr<CLutCubeInput> get(const void* command_queue, const StreamSpace& space, int direction);

  static std::uint64_t make_key(const void* command_queue, const StreamSpace& space, int direction) noexcept;
  // The descriptor a lookup uploads, and whether it is the direction's own.
  static std::pair<const StreamSpace::LutDescriptor*, bool> select(const StreamSpace& space, int direction) noexcept;

  std::size_t size() const;

 private:
  StreamTransformLutCache() = default;

  mutable std::mutex lock_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<CLutCubeInput>> entries_;
};

}  // namespace vorantel
