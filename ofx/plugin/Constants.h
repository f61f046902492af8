#pragma once

// Build constants of the deliverable: identity, feature masks and the bundle it ships in.
// Both deliverables compile the same sources; VORANTEL_CUDA_BUILD selects the CUDA names.

#include "StrChoice.h"
#include "vorantel/State.h"

#include <string>

namespace vorantel::ofx {

inline constexpr const char* plugin_identifier = "com.vorantel.halation.v5";
inline constexpr const char* product_name = "Vorantel Halation";
inline constexpr const char* product_description =
    "Vorantel Halation OFX Plugin is a tool for create realistic film halation emulation.";
inline constexpr unsigned plugin_version_major = 5;
inline constexpr unsigned plugin_version_minor = 3;
inline constexpr int plugin_version_micro = 2;
inline constexpr int plugin_version_build = 614;

// Sections this plug-in builds (input with purple-fringe reduction, halation with blue
// compensation) and the sections switched on by default (halation).
inline constexpr int plugin_feature_mask =
    static_cast<int>(feature::input | feature::ca_reduction | feature::halation | feature::halation_blue_compensation);
inline constexpr int plugin_default_on_mask = static_cast<int>(feature::halation);

// Options of the common quality choice "precisionComputation", in order: value and label.
inline constexpr ChoiceOption precision_options[] = {{"half", "Normal - fast"}, {"normal", "High - slow"}};

#if defined(VORANTEL_CUDA_BUILD)
inline constexpr const char* bundle_name = "VorantelHalationCuda_x86_64_v5";
#else
inline constexpr const char* bundle_name = "VorantelHalationOpenCL_x86_64_v5";
#endif

// Folder where OFX hosts look for plug-ins on this platform.
inline constexpr const char* standard_plugin_folder = "/usr/OFX/Plugins";

// The bundle directory (NAME.ofx.bundle) that holds the loaded plug-in library, found from the
// library's own address; the standard location when the library is not inside a bundle.
// A new string on every call.
std::string bundle_path();

}  // namespace vorantel::ofx
