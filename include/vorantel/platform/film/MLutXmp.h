#pragma once

// Reader of multi-LUT files (".mlut") and the record it produces. A file is one XMP packet:
// attributes under mlut_attributes_prefix and up to three LUT items, each the base64 text of an
// encoded square 3D-LUT image, under mlut_clut_list_prefix + "clutList[k]" (k = 1, 2, 3, the
// whole key byte for byte). Every other item is kept as an attribute under its full key.
//
// With a cache directory the reader keeps a side cache there ("mlut_<FNV-1a of the path>"
// ".meta" plus ".clut0".."clut2") and serves later reads from it while the LUT file keeps its
// size and modification time; see profiles/LutXmp.h for what makes a cache usable. A missing
// cache directory is created; one that cannot be used only costs the cache.
//
// Errors: 502 "mlut xmp file <path> could not be opened or found" (also for a path that is
// not a regular file), 504 "... could not be parsed", 504 "... is larger than <n> bytes",
// 504 "... could not be writen to cache: <reason>" when building the cache record throws,
// 502 with an exception's own text for anything else thrown during an open.

#include <exiv2/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Expected"

namespace vorantel {

inline const std::string mlut_attributes_prefix = "Xmp.Vorantel.mlutAttributes.undo[1]/rdf:";
inline const std::string mlut_clut_list_prefix = "Xmp.Vorantel.mlutClutList.undo[1]/rdf:";

class MLutXmp {
 public:
  using Attributes = std::map<std::string, std::unique_ptr<Exiv2::Value>>;

  MLutXmp() = default;
  MLutXmp(const std::string& path, const std::string& cache_dir);
  MLutXmp(const MLutXmp& other);
  MLutXmp& operator=(const MLutXmp& other);
  MLutXmp(MLutXmp&&) noexcept = default;
  MLutXmp& operator=(MLutXmp&&) noexcept = default;
  ~MLutXmp() = default;

  // Reads the file, or its side cache when one is usable and forced is false. A forced read
  // parses the file and rewrites the side cache.
  static expected<MLutXmp> open(const std::string& path, const std::string& cache_dir, bool forced);
  // Attributes only, without side cache: the LUT items stay attributes (their base64 text).
  static expected<MLutXmp> open(const std::string& path);
  // Decodes a packet read from path; writes the side cache when cache_dir is not empty.
  static expected<MLutXmp> parse(const std::string& packet, const std::string& path, const std::string& cache_dir);

  // Owned copy of mlut_attributes_prefix + name; null when absent.
  std::unique_ptr<Exiv2::Value> get_attribute(const std::string& name) const;
  // "nsid" when present (even empty), else the caption, else the file stem.
  std::string get_id() const;
  std::string get_caption() const;
  // File name of path ("/" and "\" separate folders) without its last extension.
  std::string get_file_stem() const;
  // "nsexpandBlendingMode", 0 when absent.
  int get_expand_blending_mode() const;
  // "nsexpandImpact", 1.0 when absent.
  float get_expand_impact() const;

  std::string get_cache_base_path() const;
  std::string get_meta_path() const;
  // Item file of the index; a negative index is written with its "-".
  std::string get_lut_path(int index) const;

  std::string path;
  std::string cache_dir;
  Attributes attributes;
  std::vector<std::vector<std::uint8_t>> luts;
};

}  // namespace vorantel
