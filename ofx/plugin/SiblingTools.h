#pragma once

// The sibling tools shipped in the bundle's Contents/apps folder: the LUT generator Cubewright and
// the profile fetcher Stockrunner. They are started through the Launcher with an argument vector
// (every argument reaches the tool unchanged) and waited for; what the host and the log are told
// follows the real outcome: a missing tool, a failed start, or a non-zero exit status or signal; a status
// that cannot be learned is logged as such and not reported.

#include "vorantel/Launcher.h"

#include <string>
#include <vector>

namespace vorantel::ofx {

enum class SiblingTool { lut_generator, profile_fetcher };

// bundle + "/Contents/apps/Cubewright" or "/Contents/apps/Stockrunner".
std::string sibling_tool_path(const std::string& bundle_dir, SiblingTool tool);

// The value after "--gpu-lib-path": the CUDA module file in the CUDA deliverable, empty in the
// OpenCL one.
std::string gpu_library_argument();

// "-c" container "--title" "Vorantel LUT Generator" "--gpu-lib-path" gpu_library
// "--installation-path" bundle "--profile-state-file" state_file.
std::vector<std::string> lut_generator_arguments(const std::string& container_name, const std::string& gpu_library,
                                                 const std::string& bundle_dir, const std::string& state_file);
// "--container" container "--title" "Vorantel Halation", then "--disable-print-media" without print media.
std::vector<std::string> profile_fetcher_arguments(const std::string& container_name, bool print_media);

struct ToolOutcome {
  bool succeeded = false;  // false only for a known failure: a tool whose ending is unknown counts as run
  std::string message;     // the one host error message; empty on success
  // The outcome for the log line: "done", "failed to start", "ended with status 3", "ended with an
  // unknown status".
  std::string summary;
};

// One start of one tool: check() first, then run() once.
class ToolRun {
 public:
  ToolRun(const std::string& bundle_dir, SiblingTool tool);

  const std::string& path() const { return path_; }
  // Empty when the executable can be read; else the host message naming the file.
  std::string check();
  // Starts the tool with the arguments and blocks until it ends.
  ToolOutcome run(const std::vector<std::string>& arguments);

 private:
  std::string path_;
  std::string name_;
  platform::Launcher launcher_;
};

}  // namespace vorantel::ofx
