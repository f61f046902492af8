#include <dlfcn.h>

#include <filesystem>

#include "vorantel/cuda/Context.h"

namespace vorantel::cuda {

std::string module_path_for_library(const std::string& library_file) {
  if (library_file.empty()) return kStandardModulePath;
  std::error_code error;
  std::filesystem::path file = std::filesystem::absolute(library_file, error);
  if (error) return kStandardModulePath;
  const std::filesystem::path binaries = file.parent_path();
  const std::filesystem::path contents = binaries.parent_path();
  if (binaries.filename() != "Linux-x86-64" || contents.filename() != "Contents") return kStandardModulePath;
  return (contents / "Resources" / "default.fatbin").string();
}

std::string get_default_library_path() {
  // The object that holds this very function: the plug-in when loaded as a bundle. It does not
  // move while loaded, so it is looked up once.
  static const std::string path = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&get_default_library_path), &info) == 0 || info.dli_fname == nullptr) {
      return std::string(kStandardModulePath);
    }
    return module_path_for_library(info.dli_fname);
  }();
  return path;
}

}  // namespace vorantel::cuda
