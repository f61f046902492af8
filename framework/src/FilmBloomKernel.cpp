/*
 * Builds a glow over the source by running a fixed chain of GPU passes on reduced-size scratch
 * textures. process first calls prepare, which derives this run's parameters into run_ and reuses
 * or creates the working, blur, edges and emitter textures. It then downsamples into working_,
 * detects edges, extracts the light emitter, masks the emitter by the edges back into working_,
 * blurs that, and blends the blur with the source into destination_. The two owned blender kernels
 * read run_ and the texture members through their setup handlers, so those members must be current
 * before each blender runs. release drops every scratch texture at the end.
 */
#include "vorantel/framework/FilmBloomKernel.h"

#include "vorantel/framework/WorkingSize.h"
#include "vorantel/gpu/FastBlur.h"

namespace vorantel {

namespace {

// Written into mem_flags of every scratch descriptor derived here, so the working and emitter
// descriptors carry the same flag.
constexpr std::uint32_t scratch_texture_flags = 8;

}  // namespace

// With a null source the texture descriptors stay default-constructed and only the numeric pass
// parameters are filled in. The emitter texture has the working size but uses
// intermediate_pixel_format.
FilmBloomKernel::Derived FilmBloomKernel::derive(const State& state, const TextureDesc* source) {
  const auto& b = state.bloom_options;
  Derived d;
  if (source != nullptr) {
    d.working = working_description(*source, b.basic_size);
    d.working.mem_flags = scratch_texture_flags;
    d.emitter = d.working;
    d.emitter.pixel_format = intermediate_pixel_format;
  }
  d.edges.detail = b.edges_mask.details_radius.kernel_value();
  d.edges.smoothing = b.edges_mask.edge_radius;
  d.edges.radius = b.edges_mask.edge_width;
  d.edges.edge_strength = b.edges_mask.edge_strength;
  auto& e = d.emitter_options;
  e.upper = State::Bloom::threshold_level(b.bloom);
  e.diffusion_radius = State::Bloom::diffusion_radius(b.bloom);
  e.brightness_amplify = b.bloom.brightness_amplify.kernel_value();
  // The inverse mask radius scales with the diffusion radius: an edge_radius of 0.5 with a
  // diffusion radius of 20 gives 10.
  e.inverse_mask_radius = b.bloom.inverse_mask.edge_radius * e.diffusion_radius;
  e.falloff = b.falloff.kernel_value();
  d.final_blur_radius = State::Bloom::diffusion_extent(b);
  d.mask_mode = b.mask_view.mode;
  d.lights_mask_level = b.lights_mask_level.kernel_value();
  d.impact = b.impact.kernel_value();
  d.saturation = b.saturation.kernel_value();
  return d;
}

void FilmBloomKernel::bind_mask_blender(CommandEncoder& encoder, const std::shared_ptr<TextureHolder>& edges) {
  bind(encoder, MaskBlenderArg::mask, edges);
}

void FilmBloomKernel::bind_blender(CommandEncoder& encoder, const Derived& d,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& emitter) {
  bind(encoder, BlenderArg::source, source);
  bind(encoder, BlenderArg::mask, emitter);
  bind(encoder, BlenderArg::mode, d.mask_mode);
  bind(encoder, BlenderArg::lights_mask_level, d.lights_mask_level);
  bind(encoder, BlenderArg::impact, d.impact);
  bind(encoder, BlenderArg::saturation, d.saturation);
}

FilmBloomKernel::FilmBloomKernel(const void* command_queue, const State& state,
                                 const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                 const std::string& library_path)
    : WorkingTextureKernel(command_queue, state, source, destination, wait_until_completed, library_path,
                           VRTL_BoxAverage) {
  // Each blender is built with the textures as they are at construction, but process passes the
  // current textures to it explicitly.
  mask_blender_ = std::make_shared<Kernel>(command_queue, "kernel_glowMaskBlender", emitter_texture_, working_,
                                           wait_until_completed, library_path);
  glow_blender_ = std::make_shared<Kernel>(command_queue, "kernel_glowBlender", blur_texture_, destination,
                                           wait_until_completed, library_path);
  // The handlers capture this and read edges_texture_, run_ and emitter_texture_ at encode time,
  // so they see whatever prepare last set. Each dispatch covers the blender's destination.
  mask_blender_->setup_handler = [this](CommandEncoder& encoder) {
    bind_mask_blender(encoder, edges_texture_);
    return size_of(mask_blender_->get_destination());
  };
  glow_blender_->setup_handler = [this](CommandEncoder& encoder) {
    bind_blender(encoder, run_, get_source(), emitter_texture_);
    return size_of(glow_blender_->get_destination());
  };
  aim_at_working();
}

FilmBloomKernel::~FilmBloomKernel() = default;

// run_ is refreshed only when a source exists, so without one the previous parameters remain.
// Three textures share the working descriptor, and only the emitter uses the intermediate format.
void FilmBloomKernel::prepare() {
  const auto& source = get_source();
  if (source) {
    const TextureDesc desc = source->get_desc();
    run_ = derive(state_, &desc);
    const void* queue = get_command_queue();
    reuse_or_make(working_, queue, run_.working);
    reuse_or_make(blur_texture_, queue, run_.working);
    reuse_or_make(edges_texture_, queue, run_.working);
    reuse_or_make(emitter_texture_, queue, run_.emitter);
  }
  aim_at_working();
}

// Scratch textures are dropped after every process, and the blenders are detached, so no GPU
// memory is held between runs.
void FilmBloomKernel::release() {
  working_.reset();
  blur_texture_.reset();
  edges_texture_.reset();
  emitter_texture_.reset();
  aim_at_working();
  detach({mask_blender_, glow_blender_});
}

// The order is fixed: the edges and the emitter must exist before the mask blender binds them,
// FastBlur reads the working_ that the mask blender writes, and the glow blender reads
// blur_texture_.
void FilmBloomKernel::process() {
  prepare();
  downsample();
  const Derived& d = run_;
  const void* queue = get_command_queue();
  const bool wait = get_wait_completed();
  const std::string& library = get_library_path();

  EdgesDetector(queue, d.edges, working_, edges_texture_, wait, library).process();
  FilmBloomEmitterKernel(queue, d.emitter_options, working_, emitter_texture_, wait, library).process();
  // This overwrites the downsampled copy in working_, which is safe because the edge and emitter
  // passes have already read it.
  mask_blender_->process(emitter_texture_, working_);
  FastBlur(queue, working_, blur_texture_, d.final_blur_radius, wait, library).process();
  glow_blender_->process(blur_texture_, destination_);
  release();
}

}  // namespace vorantel
