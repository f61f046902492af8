#pragma once

// A GPU object bound to one native command queue (OpenCL: a cl_command_queue; CUDA: a CUstream),
// always passed as const void*. Nothing here owns or releases the queue: whoever supplied it
// keeps it alive for the life of every object made on it.
//
// Back-end contract. The back end derives its queue context from vorantel::impl::Command and
// defines
//
//   std::shared_ptr<vorantel::impl::Command>
//   vorantel::impl::Command::Make(const void* command_queue, bool wait_until_completed);
//
// which reads what it needs of the queue (device, context) and throws std::runtime_error when the
// queue cannot be queried. The wait flag lives in the common base; the back end's launch reads it
// with get_wait_completed() at every launch.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorantel {

class TextureHolder;

// The wait flag of objects whose caller passes none; it never changes.
inline constexpr bool default_wait_until_completed = false;

namespace impl {

class Command {
 public:
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  virtual ~Command() = default;

  // The queue the command was made with.
  virtual const void* get_command_queue() const = 0;

  // Identity of the device context the queue works in, for process-wide caches of device objects,
  // which are only valid in the context that made them (OpenCL: the cl_context, which the cached
  // objects keep alive; CUDA: the driver's id of the context, so a later context at the same
  // address differs). 0 for a back end without contexts.
  virtual std::uint64_t get_context_id() const { return 0; }

  // What process-wide caches share device objects by: the context id, or the queue itself for a
  // back end without contexts.
  std::uint64_t get_cache_context() const;

  void set_wait_completed(bool wait) noexcept { wait_until_completed_ = wait; }
  bool get_wait_completed() const noexcept { return wait_until_completed_; }

  // A new, uninitialised rgba32float texture on this queue (4 channels, type from the sizes,
  // read-write, empty label); fails as TextureHolder::Make.
  std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height, std::size_t depth) const;

  // Defined by the back end (see the top of this file).
  static std::shared_ptr<Command> Make(const void* command_queue, bool wait_until_completed);

 protected:
  explicit Command(bool wait_until_completed) noexcept : wait_until_completed_(wait_until_completed) {}

 private:
  bool wait_until_completed_;
};

}  // namespace impl

class Command : public std::enable_shared_from_this<Command> {
 public:
  Command(const void* command_queue, bool wait_until_completed);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Governs every later launch: set, a launch returns only after the kernel finished.
  virtual void set_wait_completed(bool wait);
  virtual bool get_wait_completed() const;
  virtual ~Command() = default;

  const void* get_command_queue() const;

  // A new, uninitialised rgba32float texture on this command's queue (see impl::Command).
  std::shared_ptr<TextureHolder> make_texture(std::size_t width, std::size_t height, std::size_t depth) const;

 protected:
  const std::shared_ptr<impl::Command>& get_command_impl() const noexcept { return impl_; }

 private:
  std::shared_ptr<impl::Command> impl_;
};

// impl::Command::get_cache_context of a queue (which the back end queries).
std::uint64_t cache_context(const void* command_queue);

}  // namespace vorantel
