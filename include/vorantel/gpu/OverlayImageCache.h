#pragma once

// Process-wide caches of pictures embedded in the deliverable as encoded bytes (PNG). A derived
// class lists its pictures, one per size class (overlay::resolution_index); the base decodes one
// with a TextureInput on first request and keeps it for the life of the process.
//
// Entries are keyed by the device context of the requesting queue, the size class and the stream
// type: a picture is decoded, uploaded and waited for once per context, then shared by every
// queue of that context (a device's pooled queues all get the same texture). The texture holds
// no queue (TextureHolder::detach_from_queue): a host's queues end with the host's references,
// the context lives as long as the texture. One mutex is held for the whole of get, decoding and
// upload included. A picture that cannot be decoded is logged (" **** overlay cache error: ..."),
// stored nothing and yields null, so the next request tries again; texture memory failures
// propagate (after the lock is released).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace vorantel {

class TextureHolder;
class TextureInput;
struct StreamSpace;

namespace overlay {

// One embedded picture and the size class it serves.
struct image_entry {
  int id = 0;
  std::string name;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

std::vector<image_entry> make_image_list(std::initializer_list<image_entry> entries);

class image_cache {
 public:
  explicit image_cache(std::uint64_t key_base);
  image_cache(const image_cache&) = delete;
  image_cache& operator=(const image_cache&) = delete;

  virtual const std::vector<image_entry>& get_images() const = 0;
  // Size class 0, default stream space (type 0).
  virtual std::shared_ptr<TextureHolder> get_image(const void* command_queue);
  // The default stream space (type 0).
  virtual std::shared_ptr<TextureHolder> get_image(const void* command_queue, int size_class);
  // The texture of the entry whose id is the size class; null when there is none or it cannot
  // be decoded.
  virtual std::shared_ptr<TextureHolder> get_image(const void* command_queue, int size_class,
                                                   const StreamSpace& space) = 0;

  // Decodes `length` bytes at `data` on the queue unless this context, size class and stream type
  // already have a texture; null for null or empty data and for undecodable bytes.
  std::shared_ptr<TextureHolder> get(const void* command_queue, int size_class, const void* data, std::size_t length,
                                     const StreamSpace& space);

 protected:
  // Instances are function-local statics destroyed as their own class.
  ~image_cache();

  // What derived get_image does: the listed entry for the size class, through get.
  std::shared_ptr<TextureHolder> get_listed(const void* command_queue, int size_class, const StreamSpace& space);

 private:
  // Device context identity (impl::Command::get_context_id), size class, stream type.
  using key = std::tuple<std::uint64_t, int, int>;

  std::map<key, std::shared_ptr<TextureInput>> entries_;
  std::mutex lock_;
  std::uint64_t key_base_;
};

}  // namespace overlay

}  // namespace vorantel
