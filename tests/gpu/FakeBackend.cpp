/*
 * Implements the GPU library's back-end entry points by appending one text line per request to the
 * FakeQueue that the command-queue handle points at, with no device involved. Command and Function
 * factories create objects whose launches go through Encoder, which turns every bound argument
 * into text keyed by its index, so execute can log the kernel name, the arguments in index order,
 * the grid and the wait flag. Textures and buffers draw ids from the queue's shared next_id
 * counter, so on one queue they number together: texture#1, buffer#2, and so on. The queue's
 * missing_kernels, texture labels, device_buffer_length and refused_read fields decide which calls
 * fail. A two-entry device cache maps handles to ids by pointing into a static id table.
 */
#include "FakeBackend.h"

#include "vorantel/gpu/Command.h"
#include "vorantel/gpu/DeviceCache.h"
#include "vorantel/gpu/Function.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fake {

namespace {

// Every command-queue handle the library passes in is taken to be the address of a FakeQueue; the
// const is cast away so calls can append to its log.
FakeQueue* queue_of(const void* command_queue) {
  return static_cast<FakeQueue*>(const_cast<void*>(command_queue));
}

// Indexed by the enum value, so the names must stay in the declaration order of PixelFormat; the
// result appears in every "make texture" log line.
std::string format_name(vorantel::TextureDesc::PixelFormat format) {
  static const char* names[] = {"rgba16float", "rgba32float", "rgba8uint", "rgba16uint", "rgba32uint"};
  return names[format];
}

// Keeps only the queue handle; the wait flag goes to the base class, where Function::execute reads
// it back at each launch.
class Command final : public vorantel::impl::Command {
 public:
  Command(const void* queue, bool wait) : vorantel::impl::Command(wait), queue_(queue) {}
  const void* get_command_queue() const override { return queue_; }

 private:
  const void* queue_;
};

// Collects the arguments a launch block binds. The std::map keeps them sorted by index whatever
// the binding order, and binding the same index twice keeps the last text.
class Encoder final : public vorantel::CommandEncoder {
 public:
  std::map<int, std::string> args;

  void put(int index, std::string text) { args[index] = std::move(text); }
  template <typename T>
  void scalar(const char* type, T value, int index) {
    std::ostringstream s;
    s << type << ' ' << +value;
    put(index, s.str());
  }

  // Vector, matrix and stream-space arguments record only their type name, so a log shows which
  // overload was chosen but not the value.
  void set(const vorantel::StreamSpace&, int index) override { put(index, "stream_space"); }
  void set(const vorantel::bool4&, int index) override { put(index, "bool4"); }
  void set(const vorantel::bool3&, int index) override { put(index, "bool3"); }
  void set(const vorantel::bool2&, int index) override { put(index, "bool2"); }
  void set(const vorantel::int4&, int index) override { put(index, "int4"); }
  void set(const vorantel::int3&, int index) override { put(index, "int3"); }
  void set(const vorantel::int2&, int index) override { put(index, "int2"); }
  void set(const vorantel::uint4&, int index) override { put(index, "uint4"); }
  void set(const vorantel::uint3&, int index) override { put(index, "uint3"); }
  void set(const vorantel::uint2&, int index) override { put(index, "uint2"); }
  void set(const vorantel::float4x4&, int index) override { put(index, "float4x4"); }
  void set(const vorantel::float3x3&, int index) override { put(index, "float3x3"); }
  void set(const vorantel::float2x2&, int index) override { put(index, "float2x2"); }
  void set(const vorantel::float4&, int index) override { put(index, "float4"); }
  void set(const vorantel::float3&, int index) override { put(index, "float3"); }
  void set(const vorantel::float2&, int index) override { put(index, "float2"); }
  void set(float value, int index) override { scalar("float", value, index); }
  void set(std::uint32_t value, int index) override { scalar("uint32", value, index); }
  void set(std::uint16_t value, int index) override { scalar("uint16", value, index); }
  void set(std::uint8_t value, int index) override { scalar("uint8", value, index); }
  void set(int value, int index) override { scalar("int", value, index); }
  void set(std::int16_t value, int index) override { scalar("int16", value, index); }
  void set(std::int8_t value, int index) override { scalar("int8", value, index); }
  void set(char value, int index) override { scalar("char", value, index); }
  void set(bool value, int index) override { scalar("bool", value, index); }
  // Raw byte blocks record their size only.
  void set(const void*, std::size_t size, int index) override { put(index, "bytes " + std::to_string(size)); }
  // The static_cast assumes every holder handed to this encoder was made by this back end.
  void set(const std::shared_ptr<vorantel::MemoryHolder>& buffer, int index) override {
    put(index, static_cast<const Buffer&>(*buffer).name());
  }
  void set(const std::shared_ptr<vorantel::TextureHolder>& texture, int index) override {
    put(index, static_cast<const Texture&>(*texture).name());
  }
};

class Function final : public vorantel::impl::Function {
 public:
  Function(const std::shared_ptr<vorantel::impl::Command>& command, const std::string& name, const std::string& path)
      : vorantel::impl::Function(command, name, path) {}

  // Runs the launch block to bind arguments and get the grid, then logs one line such as "launch
  // kernel_probe [0:texture#1 1:float 0.5 ] 5x3x1". Each argument is followed by a space, hence
  // the space before the bracket, and " wait" is appended when the command's wait flag is set at
  // the moment of launch.
  void execute(const vorantel::LaunchBlock& block) override {
    Encoder encoder;
    const auto size = block(encoder);
    auto* queue = queue_of(get_command()->get_command_queue());
    std::string line = "launch " + get_kernel_name() + " [";
    for (const auto& [index, text] : encoder.args) line += std::to_string(index) + ":" + text + " ";
    line += "] " + std::to_string(size.width) + "x" + std::to_string(size.height) + "x" + std::to_string(size.depth);
    if (get_command()->get_wait_completed()) line += " wait";
    queue->log.push_back(line);
  }
};

}  // namespace

// A host buffer shorter than the texture fails with code 503 and logs nothing; a non-empty
// refused_read fails with code 400 and that message; otherwise the read is logged with the
// requested length and code 0 is returned as success.
vorantel::Error Texture::get_bytes(void* buffer, std::size_t length) const {
  if (length < get_length())
    return vorantel::Error(vorantel::make_error_code(503), "Texture length greater then buffer length");
  if (!queue_->refused_read.empty()) return vorantel::Error(vorantel::make_error_code(400), queue_->refused_read);
  queue_->log.push_back("read " + name() + (buffer ? " to host" : " to null") + " " + std::to_string(length));
  return vorantel::Error(vorantel::make_error_code(0), "");
}

// Same refusal rule as get_bytes, but a null target fails before it.
vorantel::Error Texture::copy_to_buffer(void* device_buffer) const {
  if (!device_buffer) return vorantel::Error(vorantel::make_error_code(503), "Target buffer is undefined");
  if (!queue_->refused_read.empty()) return vorantel::Error(vorantel::make_error_code(400), queue_->refused_read);
  queue_->log.push_back("copy " + name() + " to device");
  return vorantel::Error(vorantel::make_error_code(0), "");
}

// Unlike the texture read, the requested length is not compared with the buffer's own length.
vorantel::Error Buffer::get_bytes(void*, std::size_t length) const {
  if (!queue_->refused_read.empty()) return vorantel::Error(vorantel::make_error_code(400), queue_->refused_read);
  queue_->log.push_back("read " + name() + " " + std::to_string(length));
  return vorantel::Error(vorantel::make_error_code(0), "");
}

}  // namespace fake

namespace vorantel::impl {

// A null queue throws, so every Command made here holds a queue handle.
std::shared_ptr<Command> Command::Make(const void* command_queue, bool wait_until_completed) {
  if (!command_queue) throw std::runtime_error("no queue");
  return std::make_shared<fake::Command>(command_queue, wait_until_completed);
}

// Throws for names listed in the queue's missing_kernels, which is how tests make kernel lookup
// fail.
std::shared_ptr<Function> Function::Make(const std::shared_ptr<Command>& command, const std::string& kernel_name,
                                         const std::string& library_path) {
  auto* queue = fake::queue_of(command->get_command_queue());
  if (std::ranges::find(queue->missing_kernels, kernel_name) != queue->missing_kernels.end())
    throw std::runtime_error("Unable to create kernel for: " + kernel_name);
  return std::make_shared<fake::Function>(command, kernel_name, library_path);
}

// The three trigger labels throw before an id is taken or a line logged, so a failed creation
// leaves both the counter and the log untouched. Otherwise the line tells whether contents came
// from the host, from a device buffer, or were absent.
std::shared_ptr<TextureHolder> make_texture_holder(const void* command_queue, const TextureDesc& desc,
                                                   const float* contents, bool is_device_buffer) {
  auto* queue = fake::queue_of(command_queue);
  if (desc.label == "throw-memory") throw texture::memory_exception("no memory left");
  if (desc.label == "throw-runtime") throw std::runtime_error("Unable to create texture: -40");
  if (desc.label == "throw-other") throw 42;
  auto texture = std::make_shared<fake::Texture>(queue, desc, queue->next_id++);
  queue->log.push_back("make " + texture->name() + " " + std::to_string(desc.width) + "x" +
                       std::to_string(desc.height) + "x" + std::to_string(desc.depth) + " " +
                       fake::format_name(desc.pixel_format) +
                       (contents ? (is_device_buffer ? " from device" : " from host") : ""));
  return texture;
}

// Host-side buffer: logs its length, whether initial contents were given and the memory flags.
std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, const void* buffer, std::size_t length,
                                                 std::uint32_t mem_flags) {
  auto* queue = fake::queue_of(command_queue);
  auto memory = std::make_shared<fake::Buffer>(queue, length, queue->next_id++);
  queue->log.push_back("make " + memory->name() + " " + std::to_string(length) + (buffer ? " from host" : "") +
                       " flags " + std::to_string(mem_flags));
  return memory;
}

// Wraps device memory; its length is the queue's device_buffer_length, so tests can make a device
// buffer too short for a frame.
std::shared_ptr<MemoryHolder> make_memory_holder(const void* command_queue, void* device_memory) {
  auto* queue = fake::queue_of(command_queue);
  auto memory = std::make_shared<fake::Buffer>(queue, queue->device_buffer_length, queue->next_id++);
  queue->log.push_back("wrap " + memory->name() + (device_memory ? "" : " null"));
  return memory;
}

// Nothing is cached here, so there is nothing to release.
void release_idle_device_memory() {}

// A cache of two devices: a GPU (id 10) and a CPU (id 20); device handles point at the ids.
namespace {
// Device handles are addresses of these entries, which lets get_device_id recover the id by
// dereferencing a handle.
const std::uint64_t device_ids[] = {10, 20};

class DeviceCache final : public gpu_device_cache {
 public:
  // Mask bit 2 adds the id-10 entry and bit 4 the id-20 entry, in that order.
  std::vector<const void*> get_device_list(int mask) const override {
    std::vector<const void*> list;
    if (mask & 2) list.push_back(&device_ids[0]);
    if (mask & 4) list.push_back(&device_ids[1]);
    return list;
  }
  const void* get_device(std::uint64_t id) const override {
    for (const auto& d : device_ids)
      if (d == id) return &d;
    return nullptr;
  }
  const void* get_default_device() const override { return &device_ids[1]; }
  // Every request is recorded in lent, even for an unknown id, which yields nullptr; the queue
  // handle returned is the device handle itself.
  const void* get_command_queue(std::uint64_t id) override {
    lent.push_back(id);
    return get_device(id);
  }
  // The default queue is the one for id 20, the same entry get_default_device returns.
  const void* get_default_command_queue() override { return get_command_queue(20); }
  // Returned handles are recorded, not checked.
  void return_command_queue(const void* queue) override { returned.push_back(queue); }

  std::vector<std::uint64_t> lent;
  std::vector<const void*> returned;
};
}  // namespace

std::shared_ptr<gpu_device_cache> gpu_device_cache::Make() { return std::make_shared<DeviceCache>(); }

// Valid only for handles that point into device_ids.
std::uint64_t gpu_device_cache::get_device_id(const void* device) {
  return *static_cast<const std::uint64_t*>(device);
}

}  // namespace vorantel::impl
