#pragma once

// A test back end that records what the GPU library asks of it, so the host-side logic can be
// checked without a device. Queues are FakeQueue pointers; every call appends one line to the
// queue's log.

#include "vorantel/gpu/CommandEncoder.h"
#include "vorantel/gpu/Memory.h"
#include "vorantel/gpu/Texture.h"

#include <string>
#include <vector>

namespace fake {

struct FakeQueue {
  std::vector<std::string> log;
  // Kernel names whose lookup fails at construction.
  std::vector<std::string> missing_kernels;
  // Texture creation fails when the label is "throw-memory", "throw-runtime" or "throw-other".
  bool wait_seen_at_launch = false;
  // Length the device reports for a wrapped device buffer.
  std::size_t device_buffer_length = 1 << 20;
  // Reads and copies out of the device are refused with this message when it is not empty.
  std::string refused_read;
  int next_id = 1;
};

class Texture final : public vorantel::TextureHolder {
 public:
  Texture(FakeQueue* queue, const vorantel::TextureDesc& desc, int id) : TextureHolder(desc), queue_(queue), id_(id) {}
  void* get_memory() override { return this; }
  const void* get_memory() const override { return this; }
  vorantel::Error get_bytes(void* buffer, std::size_t length) const override;
  vorantel::Error copy_to_buffer(void* device_buffer) const override;
  std::string name() const { return "texture#" + std::to_string(id_); }

 private:
  FakeQueue* queue_;
  int id_;
};

class Buffer final : public vorantel::MemoryHolder {
 public:
  Buffer(FakeQueue* queue, std::size_t length, int id) : queue_(queue), length_(length), id_(id) {}
  std::size_t get_length() const override { return length_; }
  void* get_memory() override { return this; }
  const void* get_memory() const override { return this; }
  void* get_pointer() override { return &self_; }
  const void* get_pointer() const override { return &self_; }
  vorantel::Error get_bytes(void* buffer, std::size_t length) const override;
  std::string name() const { return "buffer#" + std::to_string(id_); }

 private:
  FakeQueue* queue_;
  std::size_t length_;
  int id_;
  void* self_ = this;
};

}  // namespace fake
