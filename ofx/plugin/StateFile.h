#pragma once

// The state file handed to the LUT generator: "<stem>_<seconds>.vtpreset" in a given folder,
// with "_<n>" before the extension while the name is taken (two instances exporting within the
// same second). The content goes into a file created exclusively in that folder (mode 0600, no
// link followed), is flushed and closed with every error checked, and only then is moved to its
// name without replacing anything there. A failure leaves no file behind; the object removes its
// file when it is destroyed (once the tool has ended).

#include "vorantel/Error.h"
#include "vorantel/Expected"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace vorantel::ofx {

class StateFile {
 public:
  // Writes the content; a failure is handed back unchanged and nothing is created.
  using Writer = std::function<Error(std::ostream&)>;

  static constexpr const char* extension = ".vtpreset";

  // `directory` with or without its closing "/"; `stem` must not contain "/".
  static expected<StateFile> create(const std::string& directory, const std::string& stem, std::int64_t seconds,
                                    const Writer& write);
  // The same at the current calendar time.
  static expected<StateFile> create(const std::string& directory, const std::string& stem, const Writer& write);

  StateFile(StateFile&& other) noexcept;
  StateFile& operator=(StateFile&& other) noexcept;
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  ~StateFile();

  // The full path: directory + name.
  const std::string& path() const { return path_; }

 private:
  explicit StateFile(std::string path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::string path_;
};

}  // namespace vorantel::ofx
