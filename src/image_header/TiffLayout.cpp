/*
 * Walks the first image directory of a TIFF straight from its bytes, in either byte order and with
 * the BigTIFF widths, recording each entry's type, count and where its values stand. The walk also
 * lists the stretches that the header, the directory and each tag's data held outside its entry
 * take; first_overlap sorts those stretches and names the first two that share bytes. find,
 * integer and any_integer then read values from the entries through read_unsigned, relying on the
 * walk having kept every value inside the file.
 */
#include "TiffLayout.h"

#include <algorithm>

namespace vorantel::image_header::detail {

namespace {

// The bytes one value of a TIFF type takes, as libtiff sizes them; 0 for a type it does not know,
// whose data it never reads.
std::uint64_t type_size(std::uint16_t type) {
  // An unknown type sizes to 0, so the walk bounds no count for it and records no bytes for its
  // data.
  switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
      return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
      return 8;
    default:
      return 0;
  }
}

// Assembles `size` bytes at `at` in the file's byte order: bytes 01 02 read as 0x0102 big-endian
// and 0x0201 little-endian.
std::uint64_t read_unsigned(const TiffLayout& layout, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    const std::uint64_t byte = layout.bytes[at + static_cast<std::uint64_t>(i)];
    value |= byte << (8 * (layout.big_endian ? size - 1 - i : i));
  }
  return value;
}

std::string tag_data(std::uint16_t tag) { return "tag " + std::to_string(tag) + "'s data"; }

}  // namespace

// A linear search in file order, so a repeated tag yields its first entry.
const TiffEntry* TiffLayout::find(std::uint16_t tag) const {
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == tag; });
  return entry == entries.end() ? nullptr : &*entry;
}

std::optional<std::uint64_t> TiffLayout::integer(const TiffEntry& entry, std::uint64_t index) const {
  int size = 0;
  switch (entry.type) {
    case 3:
      size = 2;
      break;
    case 4:
    case 13:
      size = 4;
      break;
    case 16:
    case 18:
      size = 8;
      break;
    default:
      return std::nullopt;
  }
  // The value's offset is entry.at plus index times the value size.
  if (index >= entry.count) return std::nullopt;
  return read_unsigned(*this, entry.at + index * size, size);
}

std::optional<std::uint64_t> TiffLayout::any_integer(const TiffEntry& entry, std::uint64_t index) const {
  // Signed types are included with their bits read unsigned: an SSHORT of -1 gives 65535.
  const bool integral = entry.type == 1 || entry.type == 3 || entry.type == 4 || entry.type == 6 || entry.type == 8 ||
                        entry.type == 9 || entry.type == 16 || entry.type == 17;
  if (!integral || index >= entry.count) return std::nullopt;
  const auto size = static_cast<int>(type_size(entry.type));
  return read_unsigned(*this, entry.at + index * static_cast<std::uint64_t>(size), size);
}

std::string name_of(const TakenBytes& taken) {
  switch (taken.owner) {
    case TakenBytes::Owner::header:
      return "the file header";
    case TakenBytes::Owner::directory:
      return "the first image directory";
    case TakenBytes::Owner::tag:
      return tag_data(static_cast<std::uint16_t>(taken.index));
    case TakenBytes::Owner::strip:
      return "strip " + std::to_string(taken.index);
    case TakenBytes::Owner::tile:
      return "tile " + std::to_string(taken.index);
  }
  // Reached only for an owner outside the enumerators, giving an empty name.
  return {};
}

std::string first_overlap(std::vector<TakenBytes>& taken) {
  std::stable_sort(taken.begin(), taken.end(),
                   [](const TakenBytes& a, const TakenBytes& b) { return a.begin < b.begin; });
  // Whatever shares bytes with a stretch shares them with the one reaching furthest before it.
  std::size_t reach = 0;
  // With stretches sorted by start, the header at [0,8), the directory at [8,200) and a tag's data
  // at [100,120), the tag starts before the directory's end and is named against it.
  for (std::size_t i = 1; i < taken.size(); ++i) {
    // Two tags' data may share bytes; any other pair may not.
    const bool both_tags = taken[i].owner == TakenBytes::Owner::tag && taken[reach].owner == TakenBytes::Owner::tag;
    if (taken[i].begin < taken[reach].end && !both_tags) {
      return name_of(taken[i]) + " shares bytes with " + name_of(taken[reach]);
    }
    if (taken[i].end > taken[reach].end) reach = i;
  }
  return {};
}

std::expected<TiffLayout, std::string> walk_first_directory(std::span<const std::uint8_t> bytes) {
  TiffLayout layout;
  layout.bytes = bytes;
  const std::uint64_t size = bytes.size();
  // A file too short for a header, or one whose directory or entries do not stand in it, comes
  // back with no entries and no error, for libtiff to refuse.
  if (size < 8) return layout;
  layout.big_endian = bytes[0] == 'M';
  // A version word of 43 marks BigTIFF, which widens offsets and counts to 8 bytes and entries to
  // 20.
  layout.bigtiff = read_unsigned(layout, 2, 2) == 43;
  const std::uint64_t header = layout.bigtiff ? 16 : 8;
  const int word = layout.bigtiff ? 8 : 4;  // an offset, a count, or the values held in an entry
  const int count_size = layout.bigtiff ? 8 : 2;
  const std::uint64_t entry_size = layout.bigtiff ? 20 : 12;
  if (size < header) return layout;
  const std::uint64_t directory = read_unsigned(layout, layout.bigtiff ? 8 : 4, word);
  if (directory >= size || size - directory < static_cast<std::uint64_t>(count_size)) return layout;
  const std::uint64_t entries = read_unsigned(layout, directory, count_size);
  // The count is refused before any entry is read, so a huge claimed count costs nothing.
  if (entries > max_directory_entries) {
    return std::unexpected("the first image directory holds " + std::to_string(entries) + " entries, more than " +
                           std::to_string(max_directory_entries));
  }
  const std::uint64_t first_entry = directory + count_size;
  // Without its next-directory offset libtiff reads the directory all the same, as the last one.
  const std::uint64_t directory_end = std::min(first_entry + entries * entry_size + word, size);
  // The entries themselves must fit whole; only the next-directory offset after them may be cut
  // off.
  if (first_entry + entries * entry_size > size) return layout;
  std::uint64_t tag_bytes = 0;  // below 512 times the file's size
  layout.taken.push_back({0, header, TakenBytes::Owner::header});
  layout.taken.push_back({directory, directory_end, TakenBytes::Owner::directory});
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t at = first_entry + i * entry_size;
    TiffEntry entry{.tag = static_cast<std::uint16_t>(read_unsigned(layout, at, 2)),
                    .type = static_cast<std::uint16_t>(read_unsigned(layout, at + 2, 2)),
                    .count = read_unsigned(layout, at + 4, word),
                    .at = at + 4 + word};
    const std::uint64_t value_size = type_size(entry.type);
    // Dividing instead of multiplying keeps count times size from overflowing: a LONG count above
    // a quarter of the file's size is refused.
    if (value_size != 0 && entry.count > size / value_size) {
      return std::unexpected(tag_data(entry.tag) + " (" + std::to_string(entry.count) +
                             " values) is larger than the file");
    }
    entry.bytes = entry.count * value_size;
    // Values that fit in the entry's word stay inline (a classic SHORT count 2 takes 4 bytes);
    // larger ones are read from the offset that word holds, and their stretch is recorded.
    if (entry.bytes > static_cast<std::uint64_t>(word)) {
      entry.at = read_unsigned(layout, entry.at, word);
      if (entry.at > size || size - entry.at < entry.bytes) {
        return std::unexpected(tag_data(entry.tag) + " runs past the end of the file");
      }
      layout.taken.push_back({entry.at, entry.at + entry.bytes, TakenBytes::Owner::tag, entry.tag});
      tag_bytes += entry.bytes;
    }
    layout.entries.push_back(entry);
  }
  // Tag data may share bytes (two resolutions in one RATIONAL) while it all stays within the file's
  // size, which bounds what libtiff copies.
  if (tag_bytes > size) {
    return std::unexpected("the first image directory's tag data takes " + std::to_string(tag_bytes) +
                           " bytes, more than the file's " + std::to_string(size));
  }
  // The overlap search sorts a copy, so layout.taken keeps the walk's order.
  std::vector<TakenBytes> sorted = layout.taken;
  if (auto overlap = first_overlap(sorted); !overlap.empty()) return std::unexpected(overlap);
  return layout;
}

}  // namespace vorantel::image_header::detail
