#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "PosixLauncher.h"
#include "vorantel/Utf8.h"

extern char** environ;

namespace vorantel::platform {

namespace posix {

Error Launcher::set_path(const std::string& path) {
  if (check_file(path, 4)) return Error(make_error_code(ErrorCode::not_found), "");
  path_ = path;
  return Error(make_error_code(ErrorCode::ok), "");
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) {
  arguments_ = arguments;
  arguments_text_.clear();
  for (const auto& argument : arguments) arguments_text_ += " \"" + argument + "\"";
}

std::string Launcher::command_line() const { return path_ + arguments_text_; }

namespace {

// Exit code of a normal exit; 128 + the signal number for a tool killed by a signal.
int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return unknown_exit_status;
}

}  // namespace

Error Launcher::launch(bool /*wait*/) {
  std::vector<char*> argv;
  argv.reserve(arguments_.size() + 2);
  argv.push_back(path_.data());
  for (auto& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The tool starts as a fresh program, not with the host's signal state: a SIGCHLD the host ignores
  // would hide the exit statuses of the tool's own children, and a blocked signal could not stop it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, path_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);

  if (result != 0) {
    if (completion_handler_) completion_handler_(-1, -1);
    return Error(make_error_code(ErrorCode::launch_failed),
                 format_error_message("CreateProcess failed for %s", command_line().c_str()));
  }

  int wait_status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &wait_status, 0);
  } while (waited == -1 && errno == EINTR);
  // Where the host ignores SIGCHLD, waitpid returns only once the tool has ended and been reaped, and
  // fails (ECHILD): the tool ran, its status is unknown.
  const int code = waited == pid ? exit_status(wait_status) : unknown_exit_status;
  if (completion_handler_) completion_handler_(static_cast<int>(pid), code);
  return Error(make_error_code(ErrorCode::ok), "");
}

void Launcher::set_completion_handler(const LauncherCompletionHandler& handler) { completion_handler_ = handler; }

int Launcher::get_status() const { return status_; }

bool Launcher::is_running(std::uint32_t /*process_id*/) { return false; }

}  // namespace posix

Launcher::Launcher() : impl_(std::make_unique<impl::Launcher>()) {}

Launcher::~Launcher() = default;

Error Launcher::set_path(const std::string& path) { return impl_->set_path(path); }

void Launcher::set_arguments(const std::vector<std::string>& arguments) { impl_->set_arguments(arguments); }

Error Launcher::launch(bool wait) { return impl_->launch(wait); }

void Launcher::set_completion_handler(const LauncherCompletionHandler& handler) {
  impl_->set_completion_handler(handler);
}

int Launcher::get_status() const { return impl_->get_status(); }

bool Launcher::is_running(std::uint32_t process_id) { return impl::Launcher::is_running(process_id); }

}  // namespace vorantel::platform
