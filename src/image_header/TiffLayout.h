#pragma once

// The first image directory of a TIFF (classic or BigTIFF, either byte order) walked from its raw
// bytes, before libtiff opens the file. libtiff reads and keeps a copy of every tag's data on open,
// each bounded but not their total: tags that all point at the same large blob would cost the file's
// size once a tag. Here the tag data together takes no more bytes than the file holds, so what
// libtiff copies on open never exceeds the file; tag data may share bytes with other tag data (as
// writers share one value between two tags), never with the header or the directory.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorantel::image_header::detail {

// More entries than any real writer puts in one directory (camera raw files, the fullest, hold about
// a hundred); libtiff's own limit is 4096, and it makes a field description for each unknown tag.
constexpr std::uint64_t max_directory_entries = 512;

struct TiffEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint64_t count = 0;
  std::uint64_t at = 0;     // where its values stand: inside the entry, or where the entry points
  std::uint64_t bytes = 0;  // their size; 0 for a type libtiff does not read
};

// A stretch of the file and what it holds: the header, the directory, a tag's data (`index` the tag)
// or a strip or tile (`index` its number). Named only when refused, so that a file of many strips
// costs no string a strip.
struct TakenBytes {
  enum class Owner : std::uint8_t { header, directory, tag, strip, tile };
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  Owner owner = Owner::header;
  std::uint64_t index = 0;
};

// For a person: "the file header", "the first image directory", "tag 270's data", "strip 4".
std::string name_of(const TakenBytes& taken);

struct TiffLayout {
  std::span<const std::uint8_t> bytes;
  bool big_endian = false;
  bool bigtiff = false;
  std::vector<TiffEntry> entries;  // in the file's order
  std::vector<TakenBytes> taken;   // the header, the directory and each tag's data that is not inside its entry

  // The first entry of `tag`, the one libtiff keeps.
  const TiffEntry* find(std::uint16_t tag) const;
  // Value `index` of the entry as an unsigned integer, for the types libtiff takes for sizes and
  // offsets (SHORT, LONG, LONG8 and the IFD types); none for another type or an index past its count.
  // The walk has kept the values in the file.
  std::optional<std::uint64_t> integer(const TiffEntry& entry, std::uint64_t index) const;
  // Value `index` of an entry of any integer type, BYTE to SLONG8, signed or not, its bits as stored
  // (a signed value's read unsigned): as libtiff takes such a tag's value; none for another type.
  std::optional<std::uint64_t> any_integer(const TiffEntry& entry, std::uint64_t index) const;
};

// The first directory's entries and the bytes they take. An error names what is refused: too many
// entries, tag data past the end of the file, tag data that together is larger than the file, or tag
// data sharing bytes with the directory or the header. A directory that does not stand whole in the file is left to libtiff,
// which refuses it before it reads any tag data (the walk then holds no entries).
std::expected<TiffLayout, std::string> walk_first_directory(std::span<const std::uint8_t> bytes);

// The first two of `taken` that share bytes, named ("strip 3 shares bytes with tag 270's data"; of two
// that start together, the later in `taken` first), two tags' data apart; empty when none do. Sorts
// `taken`.
std::string first_overlap(std::vector<TakenBytes>& taken);

}  // namespace vorantel::image_header::detail
