#pragma once

// The base of the multi-pass effects (halation, chromatic-aberration reduction, bloom), whose inner passes
// run on a working texture at a reduced size. Its own launch (the resampling base) reduces the
// source into working_; the real output is destination_, which get_destination and
// set_destination address.

#include "vorantel/State.h"
#include "vorantel/gpu/ResampleKernel.h"
#include "vorantel/gpu/Texture.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace vorantel {

class WorkingTextureKernel : public ResampleKernel {
 public:
  ~WorkingTextureKernel() override;

  const std::shared_ptr<TextureHolder>& get_destination() const override;
  void set_destination(const std::shared_ptr<TextureHolder>& destination) override;

  void set_state(const State& state) { state_ = state; }
  const State& get_state() const { return state_; }

  // The source reduced into the working texture.
  void downsample();

 protected:
  // The resampling launch starts without a target; the effect aims it at working_. mode is the
  // reduction's VRTL_InterpolationMode.
  WorkingTextureKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path, int mode = VRTL_Bilinear);

  // Keeps texture when it already has desc's width and height, else makes a new one.
  static void reuse_or_make(std::shared_ptr<TextureHolder>& texture, const void* queue, const TextureDesc& desc);
  // The grid of a launch writing t; empty without t.
  static CommandEncoder::Size size_of(const std::shared_ptr<TextureHolder>& t);
  // Sub-kernels keep the textures of their last launch alive; this lets them go.
  static void detach(std::initializer_list<std::shared_ptr<Kernel>> kernels);

  // Aims the resampling launch at the working texture.
  void aim_at_working() { Kernel::set_destination(working_); }

  State state_;
  std::shared_ptr<TextureHolder> destination_;
  std::shared_ptr<TextureHolder> working_;
};

}  // namespace vorantel
