/*
 * Renders a 3D print LUT on the GPU. The kernel reads an identity LUT of lut_size as its source
 * and writes a second LUT texture, using arguments derived from the print options at each setup.
 * Both LUTs are created in the constructor. process re-points the source and destination at them
 * on every run, so textures passed to the two-argument overload are ignored.
 */
#include "vorantel/framework/FilmPrintKernelProfile.h"

#include "vorantel/gpu/CLutIdentity.h"

namespace vorantel::impl {

FilmPrintKernelProfile::Derived FilmPrintKernelProfile::derive(const State& state) {
  const auto& p = state.print_options;
  Derived d;
  d.exposure = p.exposure;
  d.print_film_emulation = p.print_film_emulation;
  d.contrast = p.tonal_contrast.kernel_value();
  d.print_density = p.print_density;
  d.color_density = p.color_density.kernel_value();
  d.model = p.print_model;
  return d;
}

void FilmPrintKernelProfile::bind_print_lut(CommandEncoder& encoder, const Derived& d) {
  bind(encoder, Arg::exposure, d.exposure);
  bind(encoder, Arg::print_film_emulation, d.print_film_emulation);
  bind(encoder, Arg::contrast, d.contrast);
  bind(encoder, Arg::print_density, d.print_density);
  bind(encoder, Arg::color_density, d.color_density);
  bind(encoder, Arg::model, d.model);
}

FilmPrintKernelProfile::FilmPrintKernelProfile(const void* command_queue, const State& state,
                                               bool wait_until_completed, const std::string& library_path)
    : vorantel::Kernel(command_queue, "kernel_film_print_lut", nullptr, nullptr, wait_until_completed, library_path),
      state_(state),
      identity_lut_(std::make_shared<CLut3DIdentity>(command_queue, lut_size, wait_until_completed, library_path)),
      print_lut_(std::make_shared<CLut3DIdentity>(command_queue, lut_size, wait_until_completed, library_path)) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

// The given textures are ignored; the call renders identity into the print LUT like process().
void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>& /*source*/,
                                     const std::shared_ptr<TextureHolder>& /*destination*/) {
  process();
}

void FilmPrintKernelProfile::process() {
  // These are re-pointed on every run so the pass reads the identity LUT and writes the print LUT
  // even if the textures were changed since the last run.
  set_source(identity_lut_->get_texture());
  set_destination(print_lut_->get_texture());
  vorantel::Kernel::process();
}

// The state is re-derived at each setup, so a set_state made before process takes effect on the
// next render.
void FilmPrintKernelProfile::setup(CommandEncoder& encoder) { bind_print_lut(encoder, derive(state_)); }

}  // namespace vorantel::impl
