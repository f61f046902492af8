#pragma once

// What the MLut and CLut readers share: the XMP decode, the checks on a LUT file before it is
// read, and the side cache (a ".meta" JSON record plus one file per LUT item) with its
// validation and its atomic writes.
//
// Hostile files: a LUT file must be a regular file of at most max_lut_file_size bytes, opened
// without blocking, and its packet within the bounds of XmpMarkup.h before it is decoded. The side
// cache lies inside the user container and is read and written only there (CacheDirectory.h); its
// files are gated as the file is: a ".meta" no larger and no deeper than the writer makes it, items
// no larger than a packet within its bounds carries, each then decoded as an item of the file is.
// A side cache serves a read only when its ".meta" is well formed and records the LUT file's current
// size, modification time, inode and change time (a copy that keeps the size and times still
// has another inode or change time) and the exact length of every item file; anything else,
// records of older versions included, counts as no cache, so the file is parsed and the cache
// rewritten. The record stamps the file with what was read: the stat of the descriptor the
// packet came from, and no cache is written when that stat changed during the read. Cache files
// go to a temporary file unique to the writer and are renamed over their names, items first and
// ".meta" last, so no reader ever sees a half-written file. No file name comes from packet or
// ".meta" text.

#include <exiv2/value.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/XmpMarkup.h"
#include "vorantel/Error.h"
#include "vorantel/Expected"

namespace vorantel::lut_xmp {

using Attributes = std::map<std::string, std::unique_ptr<Exiv2::Value>>;
using Bytes = std::vector<std::uint8_t>;

// Larger LUT files are refused before they are read.
inline constexpr std::uintmax_t max_lut_file_size = 256ull << 20;
// The most item bytes a packet within its bounds carries: all its text, base64 at 3 bytes a 4.
// Cached items beyond it, each or together, are not read (and not written).
inline constexpr std::uintmax_t max_item_bytes = max_packet_text / 4 * 3;
// Larger ".meta" files are not read (and not written). The plug-in writes 1.4 KB for the tests'
// film LUT file and 3.3 KB for every attribute a film LUT file names with long texts (a 400-byte
// description, eight tags); 16 MB of "[" cost a read 1.9 s and 1.2 GB before it was refused.
inline constexpr std::uintmax_t max_meta_size = 16ull << 10;
// A ".meta" is an object holding an array of objects: one nested deeper is not parsed.
inline constexpr std::size_t max_meta_depth = 3;

// Owned copy of an XMP value.
std::unique_ptr<Exiv2::Value> clone(const Exiv2::Value& value);
Attributes clone(const Attributes& attributes);

// One decoded XMP item: its full key and an owned copy of its value.
struct Item {
  std::string key;
  std::unique_ptr<Exiv2::Value> value;
};

// Decodes an XMP packet into its items in the decoder's order; nothing when the decoder
// rejects it. The toolkit's state is process-wide: every decode in the process runs under one
// mutex, together with the walk that copies the items out and the toolkit's shutdown.
// Exiv2's own messages go to the log, never to stderr.
std::optional<std::vector<Item>> decode(const std::string& packet);

// The kind of LUT file: "mlut" or "clut". It names the messages and the side-cache files.
struct Kind {
  const char* name;
  // mlut: up to three items named ".clut0" to ".clut2" and a "lut_count"; clut: one ".clut".
  bool counted;
};
inline constexpr Kind mlut{"mlut", true};
inline constexpr Kind clut{"clut", false};

// What tells one version of a LUT file from another, as the side cache records it.
struct Stamp {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The stamp of a regular LUT file within the size bound; otherwise the 502 "could not be
// opened or found" error or the 504 "too large" error of the kind.
expected<Stamp> stamp_lut_file(const Kind& kind, const std::string& path);

// The stamp of whatever the path names now, all zero when it cannot be looked at: what tells the
// profile caches that a file which failed to load was replaced.
Stamp current_stamp(const std::string& path);

// The kind's name, "_" and the decimal 64-bit FNV-1a hash of the path: the cache files' names
// without their extension.
std::string cache_stem(const Kind& kind, const std::string& path);
// cache_dir, "/" unless it already ends with one, and the stem.
std::string cache_base_path(const Kind& kind, const std::string& cache_dir, const std::string& path);
std::string meta_path(const std::string& base);
// mlut: base + ".clut" + index; clut: base + ".clut".
std::string item_path(const Kind& kind, const std::string& base, int index);

class CacheDirectory;

// Opens the cache directory inside its container, creating what is missing; null (and a log line
// naming why) when it cannot be opened there or is not writable, in which case the read goes on
// without side cache.
std::unique_ptr<CacheDirectory> open_cache_dir(const Kind& kind, const std::string& cache_dir);

// What a file or its side cache holds: for a clut exactly one LUT entry, empty when the packet
// has no LUT item.
struct Content {
  Attributes attributes;
  std::vector<Bytes> luts;
};

// The side cache "<stem>.*" of the file when it is complete, within its bounds and matches the
// stamp; nothing otherwise.
std::optional<Content> read_cache(const Kind& kind, const CacheDirectory& dir, const std::string& stem,
                                  const Stamp& stamp);

// Builds the ".meta" text. Throws what the JSON writer throws (a value that is not UTF-8).
std::string meta_text(const Kind& kind, const Attributes& attributes, const std::vector<Bytes>& luts, const Stamp& stamp);

// Writes the items and then the ".meta" text atomically. A failure removes the temporaries,
// logs "<kind> xmp file <path> could not be writen to cache: <reason>" and is otherwise
// ignored: the read has its record already.
void write_cache(const Kind& kind, const std::string& path, const CacheDirectory& dir, const std::string& stem,
                 const std::string& meta, const std::vector<Bytes>& luts);

// Where a decoded item goes: the LUT slot (0 based) of a LUT item, -1 for an attribute.
using LutSlot = int (*)(const std::string& key);

// The open of both readers: checks the file, serves a usable side cache unless forced,
// otherwise reads and parses the file and rewrites the side cache. With an empty cache_dir no
// side cache is read or written. Exceptions become 502 with their text. What says nothing of the
// file carries the system's own code (std::generic_category): a file that could not be opened for
// want of descriptors or memory (EMFILE, ENFILE, ENOMEM), and memory exhaustion (ENOMEM).
expected<Content> open(const Kind& kind, const std::string& path, const std::string& cache_dir, bool forced,
                       LutSlot slot);

// The parse of both readers for a packet of the file at path; with a cache directory the side
// cache is written, stamped with the file's current stamp (nothing is written when the path is
// not a readable regular file). A packet beyond the bounds of XmpMarkup.h, or one that declares an
// encoding the decoder misreads it in (XmpMarkup.h), is refused with 504 before it is decoded.
expected<Content> parse(const Kind& kind, const std::string& packet, const std::string& path,
                        const std::string& cache_dir, LutSlot slot);

}  // namespace vorantel::lut_xmp
