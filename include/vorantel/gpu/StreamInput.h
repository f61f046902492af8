#pragma once

// An ordered list of stream spaces (the encodings frames may arrive in) with lookups by position,
// id and name. Lookups that find nothing give the list's default space: a default-constructed
// StreamSpace ("rec_709_g22", "Rec.709", every other field zero), not the first entry.

#include "vorantel/StreamSpace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorantel::processor {

class StreamInput {
 public:
  StreamInput() = default;
  StreamInput(const StreamInput&) = default;
  StreamInput& operator=(const StreamInput&) = default;
  virtual ~StreamInput() = default;

  // The entry at index; the default space for -1 (all bits set) and for any index past the end.
  virtual const StreamSpace& get_space(std::size_t index) const;
  // Position of the first entry whose id (or name) equals the text byte for byte; -1 for none.
  virtual std::int64_t index_of_id(const std::string& id) const;
  virtual std::int64_t index_of_name(const std::string& name) const;

  std::size_t get_count() const noexcept { return spaces_.size(); }
  const StreamSpace& get_default_space() const noexcept { return default_space_; }

  // Appends a copy; false, adding nothing, when an entry with the same id exists.
  bool add_space(const StreamSpace& space);

 private:
  StreamSpace default_space_{};
  std::vector<StreamSpace> spaces_;
};

}  // namespace vorantel::processor
