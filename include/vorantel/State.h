#pragma once

// The effect state: one flat value record holding every setting of the effect.
// It travels by value between parameter contexts, renders and kernels; profile
// files are referred to by 64-bit hashes whose strings live in the hashed-string
// registry, so copies stay cheap and self-contained.

#include "vorantel/Error.h"
#include "vorantel/StreamSpace.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace vorantel {

namespace platform {
class User;
}

struct State {
  // A continuous setting: the user value with its range, and the range the GPU
  // kernels receive. The mapping is linear and deliberately unclamped.
  struct Slider {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float kernel_min = 0.0f;
    float kernel_max = 0.0f;

    // Single precision in this order of operations, so kernels and tests agree bit for bit.
    constexpr float kernel_value() const noexcept {
      const float t = (value - min) / (max - min);
      return (kernel_max - kernel_min) * t + kernel_min;
    }
    constexpr float ui_value() const noexcept { return value; }

    friend constexpr bool operator==(const Slider&, const Slider&) = default;
  };

  // Black and white points of the expand section; used as plain numbers.
  struct Cut {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    friend constexpr bool operator==(const Cut&, const Cut&) = default;
  };

  // Grain settings; used as plain numbers.
  struct Segment {
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    friend constexpr bool operator==(const Segment&, const Segment&) = default;
  };

  // Strength of one animated film-breath or gate-weave curve.
  struct TimeCurve {
    Slider impact{};
    friend constexpr bool operator==(const TimeCurve&, const TimeCurve&) = default;
  };

  // Reference to a profile and its LUT file. Each hash is the 64-bit FNV-1a hash
  // of a string kept in the hashed-string registry; all bits set means "none".
  struct CLutFile {
    static constexpr std::uint64_t unset_hash = ~std::uint64_t{0};

    bool is_exist = false;
    bool normalize = true;
    std::uint64_t id_hash = unset_hash;
    std::uint64_t path_hash = unset_hash;
    std::uint64_t cache_dir_hash = unset_hash;
    std::uint64_t storage_dir_hash = unset_hash;

    // Registry accessors (defined with the hashed-string registry).
    // A profile record is any description with `id` and `local_path` strings
    // (film, print or camera profile of the profile storages).
    template <class ProfileRecord>
    void set_profile(const ProfileRecord& profile) {
      set_id_and_path(profile.id, profile.local_path);
    }
    void set_id_and_path(const std::string& id, const std::string& path);
    void set_cache_dir(const std::string& directory);
    void set_storage_dir(const std::string& directory);
    std::string get_id() const;
    std::string get_cache_dir() const;
    // The storage directory immediately followed by the stored path, or the path alone.
    std::string get_path() const;

    friend constexpr bool operator==(const CLutFile&, const CLutFile&) = default;
  };

  // Mask display switch and level of halation, bloom and vignette.
  struct MaskView {
    bool mode = false;
    float level = 1.0f;
    friend constexpr bool operator==(const MaskView&, const MaskView&) = default;
  };

  struct Camera {
    struct Exposure {
      bool enabled = true;
      float compensation = 0.0f;  // stops
      float min = -3.0f;
      float max = 3.0f;
      float delim = 4.0f;  // step divisor of the host slider
      friend constexpr bool operator==(const Exposure&, const Exposure&) = default;
    };

    bool include = true;
    bool enabled = true;
    CLutFile profile{};
    Exposure exposure{};
    friend constexpr bool operator==(const Camera&, const Camera&) = default;
  };

  struct WhiteBalance {
    Slider temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    Slider tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
    friend constexpr bool operator==(const WhiteBalance&, const WhiteBalance&) = default;
  };

  // Chromatic-aberration (purple-fringe) reduction.
  struct CAReduction {
    bool include = true;
    bool enabled = false;
    float basic_size = 720.0f;  // reference frame height of the working resolution
    Slider amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};
    friend constexpr bool operator==(const CAReduction&, const CAReduction&) = default;
  };

  struct Input {
    bool include = true;
    bool enabled = false;
    bool precision_half = true;
    bool space_active = true;
    StreamSpace space;  // encoding of the incoming frames; the identity space by default
    Camera camera{};
    WhiteBalance wb{};
    CAReduction ca_reduction{};

    Input();
    friend bool operator==(const Input&, const Input&) = default;
  };

  // Negative film profile; also the print stock profile of the print section.
  struct FilmProfile {
    bool include = true;
    bool enabled = true;
    bool compensate_paper = false;
    float iso_index = 0.0f;
    Slider opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    bool compression_enabled = true;
    Slider compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    CLutFile profile{};
    friend constexpr bool operator==(const FilmProfile&, const FilmProfile&) = default;
  };

  // Automatic levels.
  struct Expand {
    struct Value {
      int mode = 0;  // 0 "Normal", 1 "Luma"
      float impact = 1.0f;
      friend constexpr bool operator==(const Value&, const Value&) = default;
    };
    struct Clipping {
      float low = 0.001f;
      float high = 0.001f;
      friend constexpr bool operator==(const Clipping&, const Clipping&) = default;
    };

    bool include = true;
    bool enabled = true;
    bool auto_enabled = false;
    Cut blacks{0.0f, -20.0f, 30.0f};
    Cut whites{100.0f, 30.0f, 120.0f};
    Value value{};
    Clipping clipping{};
    friend constexpr bool operator==(const Expand&, const Expand&) = default;
  };

  // Colour head of the printer.
  struct ColorHead {
    struct Blending {
      int mode = 0;  // VRTL_BlendingMode, 0 normal
      Slider opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
      friend constexpr bool operator==(const Blending&, const Blending&) = default;
    };

    bool include = true;
    bool enabled = true;
    Slider yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    Slider magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    Slider cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
    Slider preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Blending blending{};
    bool preserve_density = false;
    bool colors_gang = false;
    friend constexpr bool operator==(const ColorHead&, const ColorHead&) = default;
  };

  // Print exposure models (VRTL_PrintExposureModel).
  static constexpr int contrast_print_model = 100;
  static constexpr int normal_print_model = 200;

  struct Print {
    bool include = true;
    bool enabled = true;
    bool cineon_print_space = false;
    FilmProfile print_media = print_media_defaults();
    float print_density = 4.0f;
    float exposure = 0.0f;
    Slider tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
    Slider color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
    Slider saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    bool print_film_emulation = false;
    int print_model = normal_print_model;
    ColorHead color_head{};
    friend constexpr bool operator==(const Print&, const Print&) = default;

   private:
    static constexpr FilmProfile print_media_defaults() {
      FilmProfile media{};
      media.compression_enabled = false;
      return media;
    }
  };

  struct Grain {
    struct CanvasSize {
      float width = 5200.0f;
      float height = 3100.0f;
      friend constexpr bool operator==(const CanvasSize&, const CanvasSize&) = default;
    };

    bool include = true;
    bool enabled = false;
    CanvasSize canvas_size{};
    Segment scale{1.0f, 1.0f, 12.0f};
    Segment amount{20.0f, 0.0f, 100.0f};
    Segment shadows{50.0f, 0.0f, 100.0f};
    Segment midtones{75.0f, 0.0f, 100.0f};
    Segment highlights{50.0f, 0.0f, 100.0f};
    Segment color{50.0f, 0.0f, 100.0f};
    // The user range runs from 100 down to 0, which reverses the mapping.
    Slider resolution_factor{50.0f, 100.0f, 0.0f, 0.01f, 8.0f};
    float cluster_size = 1.6f;
    float rotation = 1.0f;
    bool is_colored = true;
    bool is_clustered = true;
    int resolution_type = 0;  // 0 optical-resolution pre-blur, otherwise the fast blur
    int type = 0;
    friend constexpr bool operator==(const Grain&, const Grain&) = default;
  };

  struct Halation {
    // Exposure window of the light sources: `low` limits the sources, `high` is the background gain.
    struct Exposure {
      Slider threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
      Slider low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
      Slider high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};
      friend constexpr bool operator==(const Exposure&, const Exposure&) = default;
    };

    bool include = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view{};
    Exposure exposure{};
    Slider local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
    Slider hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
    Slider smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
    Slider opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const Halation&, const Halation&) = default;
  };

  struct Bloom {
    struct EdgesMask {
      float edge_radius = 5.0f;
      float edge_width = 4.0f;
      float edge_strength = 2.0f;
      Slider details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
      friend constexpr bool operator==(const EdgesMask&, const EdgesMask&) = default;
    };
    // Not a slider: no kernel range, its own mapping in threshold_level.
    struct Thresholds {
      float upper_value = 80.0f;
      float min = 0.0f;
      float max = 100.0f;
      friend constexpr bool operator==(const Thresholds&, const Thresholds&) = default;
    };
    struct InverseMask {
      float edge_radius = 32.0f;
      friend constexpr bool operator==(const InverseMask&, const InverseMask&) = default;
    };
    // The emitter block; the thresholds must stay its first member.
    struct Block {
      Thresholds thresholds{};
      Slider diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
      Slider brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
      InverseMask inverse_mask{};
      friend constexpr bool operator==(const Block&, const Block&) = default;
    };

    bool include = true;
    bool enabled = false;
    float basic_size = 1080.0f;
    MaskView mask_view{};
    Slider lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    EdgesMask edges_mask{};
    Block bloom{};
    Slider falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    Slider impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};

    // Maps the user range of the thresholds onto 1 .. 0.5 (the highest user value gives 0.5).
    static constexpr float threshold_level(const Block& block) noexcept {
      const Thresholds& t = block.thresholds;
      const float f = (t.upper_value - t.min) / (t.max - t.min);
      return (1.0f - f) * 0.5f + 0.5f;
    }
    static constexpr float diffusion_radius(const Block& block) noexcept {
      return block.diffusion_amount.kernel_value() * 12.0f;
    }
    static constexpr float diffusion_extent(const Bloom& record) noexcept {
      return record.bloom.diffusion_amount.kernel_value() * 36.0f;
    }

    friend constexpr bool operator==(const Bloom&, const Bloom&) = default;
  };

  struct Vignette {
    struct Position {
      std::array<float, 2> coord{0.0f, 0.0f};
      bool in_progress = false;
      friend constexpr bool operator==(const Position&, const Position&) = default;
    };

    bool include = true;
    bool enabled = false;
    MaskView mask_view{};
    std::array<Slider, 2> gradient{Slider{50.0f, 0.0f, 100.0f, 0.0f, 1.0f},
                                   Slider{100.0f, 0.0f, 100.0f, 0.0f, 1.0f}};
    Slider exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
    Position position{};
    Slider ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
    Slider opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const Vignette&, const Vignette&) = default;
  };

  // Frame-to-frame flicker.
  struct FilmBreath {
    bool include = false;
    bool enabled = false;
    int period = 3;   // frames between random keys
    int length = 24;  // number of keys
    TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
    TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
    TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
    Slider impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const FilmBreath&, const FilmBreath&) = default;
  };

  // Frame shake.
  struct GateWeave {
    bool include = false;
    bool enabled = false;
    bool auto_zoom = true;
    int period = 3;
    int length = 24;
    // Current transform, written per frame from the time curves.
    float scale = 1.0f;
    float translate_x = 0.0f;
    float translate_y = 0.0f;
    float angle = 0.0f;
    TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
    TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
    Slider impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const GateWeave&, const GateWeave&) = default;
  };

  struct Blur {
    bool include = false;  // while set, the render runs the blur chain instead of the film chain
    bool enabled = false;
    bool legacy = false;   // Gaussian blur instead of the fast blur
    bool gang = true;
    Slider radius_r{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
    Slider radius_g{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
    Slider radius_b{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const Blur&, const Blur&) = default;
  };

  struct ColorChecker {
    bool include = false;
    bool enabled = false;
    int kind = 0;  // chart index
    friend constexpr bool operator==(const ColorChecker&, const ColorChecker&) = default;
  };

  struct FalseColors {
    bool include = true;
    bool enabled = false;
    friend constexpr bool operator==(const FalseColors&, const FalseColors&) = default;
  };

  struct Output {
    bool include = true;
    bool space_active = true;
    FalseColors false_colors{};
    Slider opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    friend constexpr bool operator==(const Output&, const Output&) = default;
  };

  // LUT export choices; no include flag of its own.
  struct Export {
    struct Options {
      int resolution = 1;  // 0 "Small (17x17x17)", 1 "Normal (33x33x33)"
      friend constexpr bool operator==(const Options&, const Options&) = default;
    };
    struct Enabled {
      bool grain = false;
      bool bloom = false;
      bool halation = false;
      bool vignette = false;
      bool auto_expand = false;
      bool film_breath = false;
      bool gate_weave = false;
      bool camera_profile = true;
      friend constexpr bool operator==(const Enabled&, const Enabled&) = default;
    };

    Options options{};
    Enabled enabled{};
    friend constexpr bool operator==(const Export&, const Export&) = default;
  };

  bool enabled = true;  // while false the render runs no chain at all
  Input input{};
  FilmProfile film{};
  Expand expand{};
  Print print_options{};
  Grain grain_options{};
  Halation halation_options{};
  Bloom bloom_options{};
  Vignette vignette_options{};
  FilmBreath film_breath{};
  GateWeave gate_weave{};
  Blur blur_options{};
  ColorChecker color_checker_options{};
  Output output{};
  Export export_options{};

  State() = default;
  friend bool operator==(const State&, const State&) = default;

  // Writes the state file handed to the LUT generator: the JSON form of a copy of this State
  // whose profile references are resolved against the user's storages (film and print media
  // marked present or absent, the found profile's id, path and folders registered). This State
  // is not changed. A camera stream whose profile the camera storage lacks answers that lookup's
  // error before anything is written; a stream that fails answers 400. Defined with the profile
  // storages, so that the core library does not depend on them.
  Error write_profile_state(std::ostream& out, const std::shared_ptr<platform::User>& user) const;
};

// Bits of the feature mask: which sections a plug-in builds.
namespace feature {
inline constexpr std::uint32_t input = 0x1;
inline constexpr std::uint32_t camera = 0x2;
inline constexpr std::uint32_t ca_reduction = 0x4;
inline constexpr std::uint32_t film = 0x8;
inline constexpr std::uint32_t expand = 0x10;
inline constexpr std::uint32_t print = 0x20;
inline constexpr std::uint32_t print_media = 0x40;
inline constexpr std::uint32_t color_head = 0x80;
inline constexpr std::uint32_t grain = 0x100;
inline constexpr std::uint32_t halation = 0x200;
inline constexpr std::uint32_t halation_blue_compensation = 0x400;
inline constexpr std::uint32_t bloom = 0x800;
inline constexpr std::uint32_t vignette = 0x1000;
inline constexpr std::uint32_t false_colors = 0x2000;
inline constexpr std::uint32_t film_breath = 0x4000;  // also includes print and colour head
inline constexpr std::uint32_t gate_weave = 0x8000;
inline constexpr std::uint32_t output = 0x10000;
inline constexpr std::uint32_t lut_export = 0x20000;
inline constexpr std::uint32_t blur = 0x40000;
inline constexpr std::uint32_t color_checker = 0x80000;
}  // namespace feature

// Writes the include flags (and the input switch) that the feature mask decides;
// every other field is returned unchanged.
State apply_feature_mask(State state, std::uint32_t feature_mask) noexcept;

// The process-wide default State: built once on first use (thread-safe), then only read.
const State& default_state();

}  // namespace vorantel
