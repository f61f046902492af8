#pragma once

// An image kernel: a Function with a source and a destination texture and a fixed argument
// layout. process() binds the source at argument 0 and the destination at the next index, then
// lets setup() bind the kernel's own arguments (from 2 when both textures are set), and launches
// one work item per destination texel (the source's size without a destination, get_encoder_size()
// without either). Every GPU kernel run this way starts with its source and destination images.

#include "vorantel/gpu/Function.h"

#include <memory>
#include <string>

namespace vorantel {

class TextureHolder;

namespace impl {

// The textures of a kernel; either may be null. A kernel keeps what it was given alive.
struct Kernel {
  std::shared_ptr<TextureHolder> source;
  std::shared_ptr<TextureHolder> destination;
};

}  // namespace impl

class Kernel : public Function {
 public:
  Kernel(const void* command_queue, const std::string& kernel_name, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
         const std::string& library_path);
  ~Kernel() override = default;

  // set_source, set_destination, then process(); the textures stay replaced. Subclasses that
  // override one process overload bring the other back with `using Kernel::process;`.
  virtual void process(const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination);
  // One standard launch from the current textures and state.
  virtual void process();
  // Binds the kernel's own arguments; the base runs setup_handler when set (its size is ignored).
  virtual void setup(CommandEncoder& encoder);

  virtual const std::shared_ptr<TextureHolder>& get_source() const;
  virtual const std::shared_ptr<TextureHolder>& get_destination() const;
  virtual void set_source(const std::shared_ptr<TextureHolder>& source);
  virtual void set_destination(const std::shared_ptr<TextureHolder>& destination);

  // Grid of a kernel without textures; the base throws std::runtime_error
  // "get_encoder_size must be defined for kernel: <name>".
  virtual CommandEncoder::Size get_encoder_size();

  // Binds the extra arguments of a plain Kernel built for a sub-pass of a multi-pass kernel.
  LaunchBlock setup_handler;

 private:
  std::shared_ptr<impl::Kernel> kernel_;
};

}  // namespace vorantel
