#pragma once

// Reader of single-LUT files (".clut", camera profiles) and the record it produces: the MLut
// reader's format and side cache (vorantel/platform/film/MLutXmp.h) with one LUT item, the key
// clut_list_prefix + "clutList[1]"; "clutList[2]" and higher stay attributes. The side cache is
// "clut_<FNV-1a of the path>" ".meta" plus one ".clut" item file, and serves a read only when
// that item is not empty. Messages are those of the MLut reader with "clut" for "mlut".

#include <exiv2/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/Error.h"
#include "vorantel/Expected"

namespace vorantel {

inline const std::string clut_attributes_prefix = "Xmp.Vorantel.clutAttributes.undo[1]/rdf:";
inline const std::string clut_list_prefix = "Xmp.Vorantel.mlutClutList.undo[1]/rdf:";

class CLutXmp {
 public:
  using Attributes = std::map<std::string, std::unique_ptr<Exiv2::Value>>;

  CLutXmp() = default;
  CLutXmp(const std::string& path, const std::string& cache_dir);
  CLutXmp(const CLutXmp& other);
  CLutXmp& operator=(const CLutXmp& other);
  CLutXmp(CLutXmp&&) noexcept = default;
  CLutXmp& operator=(CLutXmp&&) noexcept = default;
  ~CLutXmp() = default;

  static expected<CLutXmp> open(const std::string& path, const std::string& cache_dir, bool forced);
  static expected<CLutXmp> parse(const std::string& packet, const std::string& path, const std::string& cache_dir);

  std::string get_cache_base_path() const;
  std::string get_meta_path() const;
  std::string get_lut_path() const;

  std::string path;
  std::string cache_dir;
  Attributes attributes;
  // The decoded LUT item; empty when the packet has none.
  std::vector<std::uint8_t> lut;
};

}  // namespace vorantel
