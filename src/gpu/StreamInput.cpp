/*
 * Holds an ordered list of stream spaces that can be read by position or searched by id or name;
 * add_space keeps ids unique, but names may repeat.
 */
#include "vorantel/gpu/StreamInput.h"

#include <algorithm>

namespace vorantel::processor {

namespace {

template <class Field>
std::int64_t index_where(const std::vector<StreamSpace>& spaces, const std::string& text, Field field) {
  const auto found =
      std::find_if(spaces.begin(), spaces.end(), [&](const StreamSpace& space) { return space.*field == text; });
  // Gives -1 when no space matches; when several match, the first one wins.
  return found == spaces.end() ? -1 : static_cast<std::int64_t>(found - spaces.begin());
}

}  // namespace

const StreamSpace& StreamInput::get_space(std::size_t index) const {
  // A position past the end gets the default space instead of an error.
  return index < spaces_.size() ? spaces_[index] : default_space_;
}

std::int64_t StreamInput::index_of_id(const std::string& id) const { return index_where(spaces_, id, &StreamSpace::id); }

std::int64_t StreamInput::index_of_name(const std::string& name) const {
  return index_where(spaces_, name, &StreamSpace::name);
}

bool StreamInput::add_space(const StreamSpace& space) {
  if (index_of_id(space.id) >= 0) return false;
  spaces_.push_back(space);
  return true;
}

}  // namespace vorantel::processor
