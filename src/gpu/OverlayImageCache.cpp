#include "vorantel/gpu/OverlayImageCache.h"

#include <algorithm>

#include "vorantel/Log.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/PassKernel.h"
#include "vorantel/gpu/Texture.h"
#include "vorantel/gpu/TextureInput.h"

namespace vorantel::overlay {

namespace {

// Returns once the texture's upload has finished on its queue, so that other queues of the
// context may read it (uploads may be asynchronous): a one-texel copy launched with the wait flag
// completes after everything queued before it.
void wait_for_upload(const void* command_queue, const std::shared_ptr<TextureHolder>& texture) {
  const TextureDesc one_texel{1, 1, 1, 4, TextureDesc::rgba32float, TextureDesc::texture_2d, TextureDesc::read_write,
                              ""};
  PassKernel(command_queue, texture, TextureHolder::Make(command_queue, one_texel), true).process();
}

}  // namespace

std::vector<image_entry> make_image_list(std::initializer_list<image_entry> entries) { return entries; }

image_cache::image_cache(std::uint64_t key_base) : key_base_(key_base) {}

image_cache::~image_cache() = default;

std::shared_ptr<TextureHolder> image_cache::get_image(const void* command_queue) {
  return get_image(command_queue, 0);
}

std::shared_ptr<TextureHolder> image_cache::get_image(const void* command_queue, int size_class) {
  return get_image(command_queue, size_class, StreamSpace{});
}

std::shared_ptr<TextureHolder> image_cache::get_listed(const void* command_queue, int size_class,
                                                       const StreamSpace& space) {
  const auto& images = get_images();
  const auto entry = std::find_if(images.begin(), images.end(), [&](const image_entry& e) { return e.id == size_class; });
  if (entry == images.end()) return nullptr;
  return get(command_queue, size_class, entry->data, entry->length, space);
}

std::shared_ptr<TextureHolder> image_cache::get(const void* command_queue, int size_class, const void* data,
                                                std::size_t length, const StreamSpace& space) {
  if (data == nullptr) return nullptr;
  const auto* bytes_begin = static_cast<const std::uint8_t*>(data);
  const std::vector<std::uint8_t> bytes(bytes_begin, bytes_begin + length);

  std::lock_guard<std::mutex> guard(lock_);
  const key k{cache_context(command_queue), size_class, static_cast<int>(space.type)};
  if (const auto found = entries_.find(k); found != entries_.end()) return found->second->get_texture();

  auto loader = std::make_shared<TextureInput>(command_queue);
  if (bytes.empty()) return nullptr;
  if (const Error error = loader->load_from_image(bytes)) {
    // The number the log has always shown for an entry: queue address + class + base + 1000 x type.
    const auto number = reinterpret_cast<std::uintptr_t>(command_queue) + static_cast<std::uint64_t>(size_class) +
                        key_base_ + 1000u * static_cast<std::uint64_t>(static_cast<int>(space.type));
    log::error(true, " **** overlay cache error: %i: image buffer is not VALID. message = %s",
               static_cast<int>(number), error.message().c_str());
    return nullptr;
  }
  wait_for_upload(command_queue, loader->get_texture());
  // Kept for the process and read from every queue of the context: it holds none of them.
  loader->get_texture()->detach_from_queue();
  entries_.emplace(k, loader);
  return loader->get_texture();
}

}  // namespace vorantel::overlay
