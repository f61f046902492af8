#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorantel/Launcher.h"

namespace vorantel::platform {

namespace posix {

// Process start with posix_spawn and an argument vector (no shell, no joined command
// string, descriptors above stderr not inherited, default signal dispositions and an empty
// signal mask), blocking wait with waitpid.
class Launcher : public LauncherProtocol {
 public:
  Error set_path(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch(bool wait) override;
  void set_completion_handler(const LauncherCompletionHandler& handler) override;
  int get_status() const override;

  static bool is_running(std::uint32_t process_id);

  // The command line as it is shown in messages: the path, then for every argument a
  // blank and the argument in double quotes.
  std::string command_line() const;

 private:
  std::string path_;
  std::vector<std::string> arguments_;
  std::string arguments_text_;
  int status_ = -1;
  LauncherCompletionHandler completion_handler_;
};

}  // namespace posix

namespace impl {

class Launcher : public posix::Launcher {};

}  // namespace impl

}  // namespace vorantel::platform
