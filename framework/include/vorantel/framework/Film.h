#pragma once

// The effect chains built from the State for every rendered frame.
//
//   processor::Base  the film-emulation chain: one kernel per included section, in a fixed order
//                    (the input stream to the working encoding, camera exposure and profile,
//                    chromatic-aberration reduction, white balance, halation and bloom or their
//                    mixer, vignette, film or scan grain, print, normalize, film profile,
//                    print-media profile, the Cineon print log, expand, colour head, saturation, the
//                    working encoding back to the stream), each switched on or off from its
//                    section's flags at every update; the stream transforms run only while an
//                    effect does
//   processor::Post  the output chain: the output blend with the unprocessed frame, gate weave,
//                    false colours (between two stream transforms of the input stream space when
//                    the camera section exists)
//   processor::Film  runs Base and then Post, both in place, and hands its own source to Post
//                    as the unprocessed frame
//
// Base and Post are built and updated from one table each in Film.cpp (`base_items`, `post_items`):
// one row per item, in run order, with its include test, its enabled flag and its constructor.
// A new effect is a row there and its member here.

#include "vorantel/State.h"
#include "vorantel/framework/CAReductionKernel.h"
#include "vorantel/framework/CameraExposureComp.h"
#include "vorantel/framework/CameraProfileKernel.h"
#include "vorantel/framework/ColorHeadKernel.h"
#include "vorantel/framework/FalseColorsKernel.h"
#include "vorantel/framework/FilmBaseProfileKernel.h"
#include "vorantel/framework/FilmBloomKernel.h"
#include "vorantel/framework/FilmExpandKernel.h"
#include "vorantel/framework/FilmGrainKernel.h"
#include "vorantel/framework/FilmNormalizeKernel.h"
#include "vorantel/framework/FilmPrintKernel.h"
#include "vorantel/framework/FilmSaturationKernel.h"
#include "vorantel/framework/Filter.h"
#include "vorantel/framework/GateWeaveKernel.h"
#include "vorantel/framework/HalationBloomMixer.h"
#include "vorantel/framework/HalationKernel.h"
#include "vorantel/framework/ScanGrainKernel.h"
#include "vorantel/framework/VignetteKernel.h"
#include "vorantel/framework/WBKernel.h"
#include "vorantel/gpu/OutputBlendKernel.h"
#include "vorantel/gpu/StreamTransform.h"

#include <memory>
#include <string>

namespace vorantel::processor {

class Base : public Filter {
 public:
  Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed, const std::string& library_path);
  ~Base() override;

  // Refreshes the kernels' State copies and switches the items.
  void update(const State& state);

  // At least one effect section is on (vignette, bloom, CA reduction, halation, print, film breath,
  // grain, film, expand); the camera and white balance do not count. The stream transforms run
  // only then.
  static bool effects_active(const State& state);

  // The Cineon film-log encoding the print media may run in: the embedded Cineon table pair
  // without a transfer function, id "cineon_print_log". Made on the first call (the first chain
  // that includes the print media), kept for the process.
  static const StreamSpace& cineon_print_log_space();

  // Null for a section that is not included.
  std::shared_ptr<StreamTransform> input_transform;
  std::shared_ptr<StreamTransform> output_transform;
  std::shared_ptr<StreamTransform> cineon_transform;
  std::shared_ptr<CameraExposureComp> camera_exposure;
  std::shared_ptr<CameraProfileKernel> camera_profile;
  std::shared_ptr<CAReductionKernel> ca_reduction;
  std::shared_ptr<WBKernel> white_balance;
  std::shared_ptr<FilmGrainKernel> film_grain;
  std::shared_ptr<ScanGrainKernel> scan_grain;
  std::shared_ptr<HalationKernel> halation;
  std::shared_ptr<FilmBloomKernel> bloom;
  std::shared_ptr<HalationBloomMixer> halation_bloom_mixer;
  std::shared_ptr<FilmNormalizeKernel> film_normalize;
  std::shared_ptr<FilmProfileKernel> film_profile;
  std::shared_ptr<FilmPrintProfileKernel> print_profile;
  std::shared_ptr<FilmExpandKernel> film_expand;
  std::shared_ptr<FilmPrintKernel> film_print;
  std::shared_ptr<FilmSaturationKernel> film_saturation;
  std::shared_ptr<ColorHeadKernel> color_head;
  std::shared_ptr<VignetteKernel> vignette;
};

class Post : public Filter {
 public:
  Post(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& blend_source, const std::shared_ptr<TextureHolder>& destination,
       bool wait_until_completed, const std::string& library_path);
  ~Post() override;

  void update(const State& state);
  // The unprocessed frame for the output blend; nothing happens without one.
  void set_blend_source(const std::shared_ptr<TextureHolder>& texture);

  std::shared_ptr<StreamTransform> false_colors_input_transform;
  std::shared_ptr<StreamTransform> false_colors_output_transform;
  std::shared_ptr<FalseColorsKernel> false_colors;
  std::shared_ptr<OutputBlendKernel> output_blend;
  std::shared_ptr<GateWeaveKernel> gate_weave;
};

class Film : public Filter {
 public:
  Film(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed, const std::string& library_path);
  ~Film() override;

  // The Filter's set_source, then the same texture as Post's blend source.
  void set_source(const std::shared_ptr<TextureHolder>& source) override;

  using Filter::process;
  // The Filter's run, except that with no item of Post enabled (Post would only copy Base's
  // result) Base writes the destination itself when the source and destination descriptions
  // match: the same kernels, one scratch frame and one copy fewer.
  void process(bool emplace) override;

  std::shared_ptr<Base> base;
  std::shared_ptr<Post> post;
};

}  // namespace vorantel::processor
