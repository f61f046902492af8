/*
 * Public Command wrappers that forward to impl::Command, plus a float RGBA texture factory and a
 * per-context cache key.
 */
#include "vorantel/gpu/Command.h"

#include "vorantel/gpu/Texture.h"

namespace vorantel {

// The texture has no initial data, and float_rgba picks its type from the sizes, so a height or
// depth of 1 gives a lower-dimension texture.
std::shared_ptr<TextureHolder> impl::Command::make_texture(std::size_t width, std::size_t height,
                                                           std::size_t depth) const {
  return TextureHolder::Make(get_command_queue(), TextureDesc::float_rgba(width, height, depth), nullptr, false);
}

// Uses the context id when it is non-zero, otherwise the queue's address, so contexts without an
// id are still told apart by their queue.
std::uint64_t impl::Command::get_cache_context() const {
  const std::uint64_t id = get_context_id();
  return id != 0 ? id : reinterpret_cast<std::uintptr_t>(get_command_queue());
}

// Builds a throwaway impl::Command, without waiting, only to read the key for this queue.
std::uint64_t cache_context(const void* command_queue) {
  return impl::Command::Make(command_queue, false)->get_cache_context();
}

Command::Command(const void* command_queue, bool wait_until_completed)
    : impl_(impl::Command::Make(command_queue, wait_until_completed)) {}

void Command::set_wait_completed(bool wait) { impl_->set_wait_completed(wait); }

bool Command::get_wait_completed() const { return impl_->get_wait_completed(); }

const void* Command::get_command_queue() const { return impl_->get_command_queue(); }

std::shared_ptr<TextureHolder> Command::make_texture(std::size_t width, std::size_t height, std::size_t depth) const {
  return impl_->make_texture(width, height, depth);
}

}  // namespace vorantel
