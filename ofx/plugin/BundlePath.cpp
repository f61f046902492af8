/*
 * Finds the bundle directory of the loaded plug-in by asking the dynamic loader which file holds
 * bundle_path's own code, then walking up from that library. When the library is not laid out
 * inside a bundle, the standard plug-in folder path is used instead.
 */
#include "Constants.h"

#include <dlfcn.h>

#include <filesystem>

namespace vorantel::ofx {

namespace {

// <bundle>/Contents/<architecture>/<name>.ofx -> <bundle>, when the path has that shape.
std::string bundle_of_library(const std::filesystem::path& library) {
  const std::filesystem::path arch_dir = library.parent_path();
  const std::filesystem::path contents = arch_dir.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  // For example, "/x/Foo.ofx.bundle/Contents/Linux-x86-64/Foo.ofx" gives "/x/Foo.ofx.bundle",
  // since the extension of "Foo.ofx.bundle" is ".bundle".
  if (contents.filename() != "Contents" || bundle.extension() != ".bundle") return {};
  return bundle.string();
}

}  // namespace

std::string bundle_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&bundle_path), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    const std::filesystem::path library = std::filesystem::weakly_canonical(info.dli_fname, ec);
    // If canonicalising fails, the path exactly as the loader reported it is tried instead.
    std::string bundle = bundle_of_library(ec ? std::filesystem::path(info.dli_fname) : library);
    if (!bundle.empty()) return bundle;
  }
  return std::string(standard_plugin_folder) + "/" + bundle_name + ".ofx.bundle";
}

}  // namespace vorantel::ofx
