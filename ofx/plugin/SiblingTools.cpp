/*
 * Locates the bundled helper executables, builds their command lines, and runs them, turning the
 * exit status into a ToolOutcome. A ToolRun resolves its path from the bundle directory when
 * constructed. check() is the only place that hands that path to the launcher, so it comes before
 * run(). run() sets the arguments, launches, and reads the status the completion handler stored.
 */
#include "SiblingTools.h"

#include "vorantel/Error.h"

#if defined(VORANTEL_CUDA_BUILD)
#include "vorantel/cuda/Context.h"
#endif

namespace vorantel::ofx {

namespace {

struct ToolFile {
  const char* name;
  const char* relative_path;
};

constexpr ToolFile tool_files[] = {
    {"Cubewright", "/Contents/apps/Cubewright"},
    {"Stockrunner", "/Contents/apps/Stockrunner"},
};

// The tool's integer value indexes tool_files directly, so each SiblingTool value must match its
// row's position.
const ToolFile& file_of(SiblingTool tool) { return tool_files[static_cast<int>(tool)]; }

}  // namespace

std::string sibling_tool_path(const std::string& bundle_dir, SiblingTool tool) {
  // Every relative path starts with a slash, so bundle_dir is joined without one: "/x/Bundle"
  // gives "/x/Bundle/Contents/apps/Cubewright".
  return bundle_dir + file_of(tool).relative_path;
}

std::string gpu_library_argument() {
#if defined(VORANTEL_CUDA_BUILD)
  return cuda::get_default_library_path();
#else
  // An OpenCL build passes an empty library path.
  return {};
#endif
}

std::vector<std::string> lut_generator_arguments(const std::string& container_name, const std::string& gpu_library,
                                                 const std::string& bundle_dir, const std::string& state_file) {
  return {"-c",       container_name,          "--title",   "Vorantel LUT Generator", "--gpu-lib-path",
          gpu_library, "--installation-path", bundle_dir, "--profile-state-file",   state_file};
}

std::vector<std::string> profile_fetcher_arguments(const std::string& container_name, bool print_media) {
  std::vector<std::string> arguments{"--container", container_name, "--title", "Vorantel Halation"};
  // The flag is appended only when print media is off; otherwise the list holds just the four
  // container and title values.
  if (!print_media) arguments.emplace_back("--disable-print-media");
  return arguments;
}

ToolRun::ToolRun(const std::string& bundle_dir, SiblingTool tool)
    : path_(sibling_tool_path(bundle_dir, tool)), name_(file_of(tool).name) {}

std::string ToolRun::check() {
  // The launcher's own answer carries no text; the user needs to know which file is missing.
  if (launcher_.set_path(path_)) {
    return format_error_message("%s is missing or cannot be read: %s", name_.c_str(), path_.c_str());
  }
  return {};
}

ToolOutcome ToolRun::run(const std::vector<std::string>& arguments) {
  launcher_.set_arguments(arguments);
  // Starts at -1 and is overwritten by the completion handler with the tool's exit status.
  int status = -1;
  launcher_.set_completion_handler([&status](int, int exit_status) { status = exit_status; });
  if (const Error error = launcher_.launch(true)) return {false, error.message(), "failed to start"};
  // The tool ran; how it ended is hidden from us (see unknown_exit_status), which is no failure to report.
  if (status == platform::unknown_exit_status) return {true, {}, "ended with an unknown status"};
  if (status != 0) {
    // A tool killed by a signal reports 128 + the signal number.
    const std::string summary = format_message("ended with status %d", status);
    // The summary appears both after the tool's name in the error text and alone as the third
    // field: status 3 gives "Cubewright ended with status 3".
    return {false, format_error_message("%s %s", name_.c_str(), summary.c_str()), summary};
  }
  return {true, {}, "done"};
}

}  // namespace vorantel::ofx
