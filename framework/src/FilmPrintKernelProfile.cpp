#include "vorantel/framework/FilmPrintKernelProfile.h"

#include "vorantel/gpu/Texture.h"

#include <vector>

namespace vorantel::impl {

namespace {

// The texels of the identity LUT: texel (i, j, k) holds (i, j, k) / (size - 1) with alpha 1, red
// along x. Computed once; every renderer uploads them.
const std::vector<float>& identity_texels() {
  static const std::vector<float> texels = [] {
    constexpr std::size_t size = FilmPrintKernelProfile::lut_size;
    std::vector<float> t(size * size * size * 4);
    const float last = static_cast<float>(size - 1);
    std::size_t at = 0;
    for (std::size_t k = 0; k < size; ++k)
      for (std::size_t j = 0; j < size; ++j)
        for (std::size_t i = 0; i < size; ++i) {
          t[at++] = static_cast<float>(i) / last;
          t[at++] = static_cast<float>(j) / last;
          t[at++] = static_cast<float>(k) / last;
          t[at++] = 1.0f;
        }
    return t;
  }();
  return texels;
}

std::shared_ptr<TextureHolder> make_identity_lut(const void* command_queue) {
  constexpr std::size_t size = FilmPrintKernelProfile::lut_size;
  const TextureDesc desc{size, size, size, 4, TextureDesc::rgba32float, TextureDesc::texture_3d,
                         TextureDesc::read_write, "print lut"};
  return TextureHolder::Make(command_queue, desc, identity_texels().data());
}

}  // namespace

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
      identity_lut_(make_identity_lut(command_queue)),
      print_lut_(make_identity_lut(command_queue)) {}

FilmPrintKernelProfile::~FilmPrintKernelProfile() = default;

void FilmPrintKernelProfile::process(const std::shared_ptr<TextureHolder>& /*source*/,
                                     const std::shared_ptr<TextureHolder>& /*destination*/) {
  process();
}

void FilmPrintKernelProfile::process() {
  set_source(identity_lut_);
  set_destination(print_lut_);
  vorantel::Kernel::process();
}

void FilmPrintKernelProfile::setup(CommandEncoder& encoder) { bind_print_lut(encoder, derive(state_)); }

}  // namespace vorantel::impl
