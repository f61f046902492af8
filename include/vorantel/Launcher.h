#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/Error.h"

namespace vorantel::platform {

// Called after the launched tool has ended with (process id, exit status),
// or with (-1, -1) when it could not be started.
using LauncherCompletionHandler = std::function<void(int, int)>;

// The exit status handed over with a real process id when the tool ran and ended but how it ended cannot
// be learned: a host that ignores SIGCHLD has the system reap its children before they can be waited for.
inline constexpr int unknown_exit_status = -1;

// Starts a sibling tool of the bundle as a separate process and waits for it.
class LauncherProtocol {
 public:
  // 0 when the file is readable and is kept as the executable; 502 (empty text) otherwise,
  // leaving the stored path unchanged.
  virtual Error set_path(const std::string& path) = 0;
  // Replaces the argument list; each argument reaches the tool unchanged, as one argument.
  virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
  // Starts the tool and blocks until it ends (the flag is accepted and ignored). 0 once the
  // tool has run (its exit status goes to the handler), 500 "CreateProcess failed for ..."
  // when it could not be started.
  virtual Error launch(bool wait) = 0;
  virtual void set_completion_handler(const LauncherCompletionHandler& handler) = 0;
  // Always -1: the tool's outcome reaches the completion handler only.
  virtual int get_status() const = 0;
  virtual ~LauncherProtocol() = default;
};

class Launcher final : public LauncherProtocol {
 public:
  Launcher();
  ~Launcher() override;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  Error set_path(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch(bool wait) override;
  void set_completion_handler(const LauncherCompletionHandler& handler) override;
  int get_status() const override;

  // Whether a process of that id is a running tool; not tracked, always false.
  static bool is_running(std::uint32_t process_id);

 private:
  std::unique_ptr<LauncherProtocol> impl_;
};

}  // namespace vorantel::platform
