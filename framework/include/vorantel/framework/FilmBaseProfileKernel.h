#pragma once

// Film and print-media profiles: "kernel_vorantel_film_profile" (device header shared/FilmProfile.h)
// reads the profile's under-, normal and over-exposure 3D LUTs at the frame's colour, blends the
// normal one towards the under or over one by the ISO index, optionally inside a tone compression
// and followed by the paper compensation, and mixes the result with the frame by the opacity.
// FilmProfileKernel binds it to the State's film record, FilmPrintProfileKernel to the print media.
//
// Without a profile (unset reference, unreadable LUT file) the kernel copies its source into its
// destination instead of launching. A profile with fewer than three LUTs has its missing slots
// filled (resolve_luts): with the normal LUT when present, else with the first present one.
//
// The profiles come from the process-wide film profile cache (owned here, shared by both kernels),
// keyed by the reference's file path and cache directory, the input stream and the type (2). An
// unset reference, an unreadable or undecodable file give no profile (the cache logs why).

#include "vorantel/State.h"
#include "vorantel/StreamSpace.h"
#include "vorantel/framework/KernelArguments.h"
#include "vorantel/gpu/Kernel.h"
#include "vorantel/platform/film/FilmProfileCache.h"

#include <array>
#include <memory>
#include <optional>

namespace vorantel {

class FilmBaseProfileKernel : public Kernel {
 public:
  // Under-, normal and over-exposure LUT textures; any may be null.
  using Luts = std::array<std::shared_ptr<TextureHolder>, 3>;

  // The arguments of the launch from index 5.
  struct Derived {
    float opacity = 1.0f;  // kernel value
    float iso_index = 0.0f;
    float mixing_opacity = 1.0f;  // exp(-0.5 (2 iso_index)^2)
    bool compression_enabled = false;
    float compression_impact = 1.0f;  // kernel value
    bool compensate_paper = false;
  };
  static Derived derive(const State::FilmProfile& options);
  // The three textures bound at 2, 3 and 4, every slot filled; none when no LUT is present.
  static std::optional<Luts> resolve_luts(const Luts& luts);

  // Arguments of "kernel_vorantel_film_profile".
  enum class Arg {
    under = first_argument,
    normal,
    over,
    opacity,
    iso_index,
    mixing_opacity,
    compression_enabled,
    compression_impact,
    compensate_paper
  };
  // luts as resolve_luts returns them.
  static void bind_profile(CommandEncoder& encoder, const Derived& d, const Luts& luts);

  FilmBaseProfileKernel(const void* command_queue, const State::FilmProfile& record, const StreamSpace& stream_space,
                        int type, const std::shared_ptr<TextureHolder>& source,
                        const std::shared_ptr<TextureHolder>& destination,
                        bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  ~FilmBaseProfileKernel() override;

  // Copies the record, the stream and the type, then replaces the profile with the cache's answer.
  void load_profile(const State::FilmProfile& record, const StreamSpace& stream_space, int type);

  const State::FilmProfile& get_options() const { return options_; }
  const StreamSpace& get_stream_space() const { return stream_space_; }
  int get_type() const { return type_; }
  const std::shared_ptr<FilmProfile>& get_film_profile() const { return film_profile_; }
  // The textures of the profile's first three LUTs, or those installed by set_luts.
  const Luts& get_luts() const { return luts_; }
  // Installs LUT textures as a loaded profile would give them (LUTs made in memory); the next load_profile
  // replaces them.
  void set_luts(const Luts& luts) { luts_ = luts; }

  using Kernel::process;
  // The profile pass with at least one LUT, else a copy of the source.
  void process() override;
  // bind_profile with derive() of the record and the resolved LUTs (nothing without LUTs).
  void setup(CommandEncoder& encoder) override;

 private:
  State::FilmProfile options_{};
  StreamSpace stream_space_{};
  int type_ = 2;
  std::shared_ptr<FilmProfile> film_profile_;
  Luts luts_{};
};

class FilmProfileKernel : public FilmBaseProfileKernel {
 public:
  // The State's film record and input stream, type 2.
  FilmProfileKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination,
                    bool wait_until_completed = default_wait_until_completed, const std::string& library_path = "");
  void set_state(const State& state);
};

class FilmPrintProfileKernel : public FilmBaseProfileKernel {
 public:
  // The State's print-media record and input stream, type 2.
  FilmPrintProfileKernel(const void* command_queue, const State& state,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination,
                         bool wait_until_completed = default_wait_until_completed,
                         const std::string& library_path = "");
  // Loads the print media without compression: after a refresh the print-media pass never
  // compresses, whatever the State says.
  void set_state(const State& state);
};

}  // namespace vorantel
