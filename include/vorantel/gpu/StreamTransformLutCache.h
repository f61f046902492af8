#pragma once

// The process-wide cache of stream-transform LUT textures: one CLutCubeInput per device context,
// key (queue, stream space, direction), made on first use from the space's descriptor for the
// direction and kept until the process ends. Every lookup runs under one mutex, the upload of a
// new table included, so concurrent first uses upload once.
//
// Descriptor of a lookup: the forward one for direction 0 and the inverse one for direction 1 when
// enabled, with data and a size; otherwise the placeholder identity cube
// (StreamSpace::placeholder_lut). make_key covers the queue, id, direction, type, the gamma and log
// bases and the expandable, log and gamma flags only: spaces that agree in those share a table.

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

  // The table for the command's queue and context. Texture-memory failures propagate; nothing is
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
