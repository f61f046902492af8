/*
 * Turns a LUT file that carries an XMP packet into attributes and LUT byte items, served from a
 * side cache when one matches the file. open() takes a file through open_lut_file and read_whole,
 * keeping the stamp of the open descriptor, and tries read_cache first; parse() starts from a
 * packet the caller already holds. Both end in parse_stamped, which runs packet_refusal, then
 * decode under the one process-wide toolkit mutex, sorts items by the caller's LutSlot, and, given
 * a stamp, builds meta_text and hands it to write_cache. write_cache renames item files into place
 * before the ".meta", and read_cache trusts items only through that record.
 */
#include "profiles/LutXmp.h"

#include <exiv2/error.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

#include "profiles/CacheDirectory.h"
#include "profiles/JsonNesting.h"
#include "profiles/XmpMarkup.h"
#include "vorantel/Log.h"
#include "vorantel/Utf8.h"
#include "vorantel/Utils.h"
#include "vorantel/platform/ProfileHash.h"

namespace vorantel::lut_xmp {

namespace {

using nlohmann::json;

// A function-local static, so it is built once on first use, and every decode in the process
// shares this single mutex.
std::mutex& toolkit_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Exiv2 reports through a process-wide handler that writes to stderr by default.
void log_exiv2_message(int level, const char* text) {
  // A null text logs as an empty message; trailing CR and LF are stripped so each message ends at
  // its last character of text.
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Levels from error upward go to the error log; debug, info and warning levels go to the warning
  // log.
  if (level >= Exiv2::LogMsg::error) {
    log::error(true, "Exiv2: %s", line.c_str());
  } else {
    log::warning(true, "Exiv2: %s", line.c_str());
  }
}

// Shuts the XMP toolkit down when a decode ends, however it ends.
struct ToolkitSession {
  ToolkitSession() = default;
  ToolkitSession(const ToolkitSession&) = delete;
  ToolkitSession& operator=(const ToolkitSession&) = delete;
  // Running in the destructor, the shutdown happens on every way out of decode: a normal return, a
  // rejected packet or a thrown Exiv2 error.
  ~ToolkitSession() { Exiv2::XmpParser::terminate(); }
};

// The system's message text for an errno value, e.g. for EMFILE.
std::string system_text(int code) { return std::system_category().message(code); }

std::int64_t nanoseconds(const timespec& time) {
  // Seconds and nanoseconds in one count, e.g. tv_sec 2 and tv_nsec 500 give 2000000500.
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Size, modification time, inode and change time, compared field by field through Stamp's
// defaulted operator==.
Stamp stamp_of(const struct stat& info) {
  return Stamp{static_cast<std::uintmax_t>(info.st_size), nanoseconds(info.st_mtim),
               static_cast<std::uint64_t>(info.st_ino), nanoseconds(info.st_ctim)};
}

// ok: opened or read whole; missing: absent, not a regular file, failed or shrank; too_large: over
// the limit; unsized: size 0 but holds data; grew: longer than its stat; no_resources: out of
// descriptors or memory.
enum class ReadStatus { ok, missing, too_large, unsized, grew, no_resources };

// A regular file opened for reading, with the stat of its descriptor.
struct OpenFile {
  int fd = -1;
  int open_error = 0;  // errno of a failed open
  struct stat info {};
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes over an opened descriptor (-1 with errno set when the open failed). Opening never blocks:
// a FIFO in place of the file is refused, not waited on. Running out of descriptors or memory says
// nothing of the file.
ReadStatus open_regular(int fd, std::uintmax_t limit, OpenFile& file) {
  // errno is saved at once, before fstat or any other call can overwrite it; open_error stays 0
  // when the open succeeded.
  file.fd = fd;
  if (file.fd < 0) file.open_error = errno;
  // Resource errors are checked before the generic failure so that they are not reported as a
  // missing file.
  if (file.open_error == EMFILE || file.open_error == ENFILE || file.open_error == ENOMEM) return ReadStatus::no_resources;
  // fstat on the descriptor, not the path, so the file checked is the one that will be read;
  // directories, FIFOs and devices all count as missing.
  if (file.fd < 0 || ::fstat(file.fd, &file.info) != 0 || !S_ISREG(file.info.st_mode)) return ReadStatus::missing;
  if (static_cast<std::uintmax_t>(file.info.st_size) > limit) return ReadStatus::too_large;
  return ReadStatus::ok;
}

// Reads the opened file whole, as long as its stat says.
template <class Buffer>
ReadStatus read_whole(const OpenFile& file, Buffer& out) {
  // The buffer takes the size the stat reported; a size of 0 skips the loop entirely and leaves
  // the extra read below to decide.
  out.resize(static_cast<std::size_t>(file.info.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(file.fd, reinterpret_cast<char*>(out.data()) + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 before the buffer is full means the file ended early, so it shrank after the
    // stat; any other error is treated the same way.
    if (n <= 0) return ReadStatus::missing;  // shrank or failed while being read
    done += static_cast<std::size_t>(n);
  }
  // More to read would be cut off: a file that grew, or one whose size reads 0 whatever it holds
  // (as in /proc).
  char extra = 0;
  ssize_t more = 0;
  do {
    more = ::read(file.fd, &extra, 1);
  } while (more < 0 && errno == EINTR);
  // One byte more is probed for. A stat size of 0 with a byte found gives unsized; a stat of 100
  // bytes with a 101st byte gives grew.
  if (more > 0) return out.empty() ? ReadStatus::unsized : ReadStatus::grew;
  return ReadStatus::ok;
}

// A LUT file is opened through symbolic links: users link LUT libraries in.
ReadStatus open_lut_file(const std::string& path, OpenFile& file) {
  // O_NONBLOCK makes the open return at once on a FIFO, which open_regular then refuses as not
  // regular; O_CLOEXEC keeps the descriptor out of executed children. No O_NOFOLLOW, so links are
  // followed.
  return open_regular(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), max_lut_file_size, file);
}

// Reads a regular file of the cache directory of at most limit bytes whole.
template <class Buffer>
ReadStatus read_cache_file(const CacheDirectory& dir, const std::string& name, std::uintmax_t limit, Buffer& out) {
  OpenFile file;
  // open_regular reads errno itself when the descriptor is negative, so a failed open_file must
  // leave errno set.
  const ReadStatus opened = open_regular(dir.open_file(name), limit, file);
  return opened == ReadStatus::ok ? read_whole(file, out) : opened;
}

// The message format is "<kind> xmp file %s <what>", with the path filled in; the numeric code
// goes through make_error_code.
Error kind_error(const Kind& kind, int code, const char* what, const std::string& path) {
  const std::string format = std::string(kind.name) + " xmp file %s " + what;
  return Error(make_error_code(code), format_error_message(format.c_str(), path.c_str()));
}

Error not_found(const Kind& kind, const std::string& path) {
  return kind_error(kind, 502, "could not be opened or found", path);
}

Error too_large(const Kind& kind, const std::string& path) {
  const std::string format = std::string(kind.name) + " xmp file %s is larger than %llu bytes";
  return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
               format_error_message(format.c_str(), path.c_str(), static_cast<unsigned long long>(max_lut_file_size)));
}

// open_error is used only for no_resources; ok and missing fall through to the 502 not-found
// error.
Error read_error(const Kind& kind, ReadStatus status, const std::string& path, int open_error = 0) {
  switch (status) {
    case ReadStatus::no_resources: {
      // The system's own code, so that a cache can tell it from a fault of the file.
      const std::string format = std::string(kind.name) + " xmp file %s could not be opened: %s";
      // The errno value is kept in the generic category, so a caller can tell exhausted
      // descriptors from a bad file.
      return Error(std::error_code(open_error, std::generic_category()),
                   format_error_message(format.c_str(), path.c_str(), system_text(open_error).c_str()));
    }
    case ReadStatus::too_large:
      return too_large(kind, path);
    case ReadStatus::unsized:
      return kind_error(kind, 504, "is not a plain file: its size reads 0 but it holds data", path);
    case ReadStatus::grew:
      return kind_error(kind, 504, "grew while it was read", path);
    case ReadStatus::ok:
    case ReadStatus::missing:
      break;
  }
  return not_found(kind, path);
}

// Refuses a packet that the decoder would take too long over or refuse, before it sees it.
std::optional<Error> packet_refusal(const Kind& kind, const std::string& packet, const std::string& path) {
  const std::string file = std::string(kind.name) + " xmp file %s ";
  // Each refusal is the bad-metadata code with the bound inserted through %zu.
  const auto refused = [&](const std::string& what, std::size_t bound) {
    return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                 format_error_message((file + what).c_str(), path.c_str(), bound));
  };
  if (packet.size() > max_packet_size) return refused("holds an XMP packet of more than %zu bytes", max_packet_size);
  const Markup markup = measure_markup(packet);
  if (markup.nodes > max_packet_nodes) return refused("holds more than %zu XML elements and attributes", max_packet_nodes);
  if (markup.bytes > max_packet_markup) return refused("holds more than %zu bytes of XML markup", max_packet_markup);
  if (markup.text_pieces > max_packet_text_pieces) {
    return refused("holds more than %zu runs of XML text, line breaks and references", max_packet_text_pieces);
  }
  if (markup.text_bytes > max_packet_text) return refused("holds more than %zu bytes of XML text", max_packet_text);
  if (markup.depth > max_packet_depth) return refused("nests XML elements more than %zu deep", max_packet_depth);
  if (markup.paths > max_packet_paths) return refused("holds more than %zu bytes of property paths", max_packet_paths);
  if (!markup.misread_encoding.empty()) {
    return Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                 format_error_message((file + "declares the encoding %s; only UTF-8 and UTF-16 are read, ISO-8859-1 and US-ASCII in ASCII only").c_str(),
                                      path.c_str(), markup.misread_encoding.c_str()));
  }
  if (markup.fault != nullptr) {
    // The XML fault and its line go only to the log; the caller gets the same 504 "could not be
    // parsed" that a decoder rejection gives.
    log::error(true, "%s xmp file %s is not well-formed XML: %s at line %zu", kind.name, path.c_str(), markup.fault,
               markup.fault_line);
    return kind_error(kind, 504, "could not be parsed", path);
  }
  return std::nullopt;
}

// find does the lookup, so a missing key gives null rather than an inserted member or an
// exception.
const json* field(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The parser stores non-negative integers as unsigned, so 5 passes while -1, 2.5 or "5" fail.
bool is_count(const json* value) { return value != nullptr && value->is_number_unsigned(); }

}  // namespace

std::unique_ptr<Exiv2::Value> clone(const Exiv2::Value& value) {
  // clone() hands out Exiv2's own smart pointer; only its raw pointer is taken over.
  auto copy = value.clone();
  return std::unique_ptr<Exiv2::Value>(copy.release());
}

Attributes clone(const Attributes& attributes) {
  Attributes copy;
  // A null value stays null in the copy; every other value is cloned, so the copy shares nothing
  // with the source.
  for (const auto& [key, value] : attributes) copy.emplace(key, value ? clone(*value) : nullptr);
  return copy;
}

std::optional<std::vector<Item>> decode(const std::string& packet) {
  // The guard is declared before the session, so it is destroyed after it: the toolkit shutdown
  // also runs under the lock.
  std::lock_guard<std::mutex> guard(toolkit_mutex());
  // The static initializer runs once, inside the lock, so the handler is installed on the first
  // decode only.
  static const bool handler_set = [] {
    Exiv2::LogMsg::setHandler(log_exiv2_message);
    return true;
  }();
  (void)handler_set;

  ToolkitSession session;
  // data is declared after the session and so destroyed before the toolkit shuts down.
  Exiv2::XmpData data;
  try {
    if (Exiv2::XmpParser::decode(data, packet) != 0) return std::nullopt;
  } catch (const Exiv2::AnyError& e) {
    log::error(true, "Exiv2: %s", e.what());
    return std::nullopt;
  }
  std::vector<Item> items;
  items.reserve(data.count());
  // Each value is cloned so that the returned items outlive data and the toolkit session.
  for (const Exiv2::Xmpdatum& datum : data) items.push_back(Item{datum.key(), clone(datum.value())});
  return items;
}

expected<Stamp> stamp_lut_file(const Kind& kind, const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, as the open does; an empty path is refused without a system call.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(not_found(kind, path));
  }
  if (static_cast<std::uintmax_t>(info.st_size) > max_lut_file_size) return std::unexpected(too_large(kind, path));
  return stamp_of(info);
}

Stamp current_stamp(const std::string& path) {
  struct stat info {};
  // A path that cannot be looked at yields the all-zero default Stamp.
  return ::stat(path.c_str(), &info) == 0 ? stamp_of(info) : Stamp{};
}

std::string cache_stem(const Kind& kind, const std::string& path) {
  return std::string(kind.name) + "_" + std::to_string(platform::profile_hash(path));
}

std::string cache_base_path(const Kind& kind, const std::string& cache_dir, const std::string& path) {
  std::string base = cache_dir;
  // A separator is added only when it is missing, so "dir" and "dir/" give the same base.
  if (base.empty() || base.back() != '/') base += '/';
  return base + cache_stem(kind, path);
}

std::string meta_path(const std::string& base) { return base + ".meta"; }

std::string item_path(const Kind& kind, const std::string& base, int index) {
  // For a clut the index is ignored and the one item is always ".clut".
  return kind.counted ? base + ".clut" + std::to_string(index) : base + ".clut";
}

std::unique_ptr<CacheDirectory> open_cache_dir(const Kind& kind, const std::string& cache_dir) {
  auto dir = std::make_unique<CacheDirectory>(cache_dir);
  // On refusal the reason is logged and null is returned, so callers read without a side cache.
  if (dir->is_open()) return dir;
  log::error(true, "%s xmp cache directory %s is not used: %s; reading without cache", kind.name, cache_dir.c_str(),
             dir->refusal().c_str());
  return nullptr;
}

std::optional<Content> read_cache(const Kind& kind, const CacheDirectory& dir, const std::string& stem,
                                  const Stamp& stamp) {
  std::string text;
  // The size limit makes a larger ".meta" read as too_large before anything of it is parsed.
  if (read_cache_file(dir, meta_path(stem), max_meta_size, text) != ReadStatus::ok) return std::nullopt;
  // Nothing is built from a record nested deeper than the writer nests.
  if (!platform::storage::check_nesting(text, json::input_format_t::json, max_meta_depth).within) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const json record = json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;

  // Records written before the inode and change time were kept lack them: stale.
  const json* size = field(record, "source_size");
  const json* inode = field(record, "source_inode");
  const json* mtime = field(record, "source_mtime");
  const json* ctime = field(record, "source_ctime");
  if (!is_count(size) || size->get<std::uintmax_t>() != stamp.size) return std::nullopt;
  if (!is_count(inode) || inode->get<std::uint64_t>() != stamp.inode) return std::nullopt;
  // Both times must be present as integers and equal to the stamp's nanoseconds; one mismatch
  // makes the whole cache stale.
  for (const auto& [time, expected_ns] : {std::pair{mtime, stamp.mtime_ns}, std::pair{ctime, stamp.ctime_ns}}) {
    if (time == nullptr || !time->is_number_integer() || time->get<std::int64_t>() != expected_ns) return std::nullopt;
  }

  const json* lengths = field(record, "lut_lengths");
  if (lengths == nullptr || !lengths->is_array()) return std::nullopt;
  std::size_t count = 1;
  if (kind.counted) {
    const json* lut_count = field(record, "lut_count");
    if (!is_count(lut_count)) return std::nullopt;
    const auto n = lut_count->get<std::uint64_t>();
    // A mlut records 1 to 3 items; a clut has no "lut_count" and always counts 1.
    if (n < 1 || n > 3) return std::nullopt;
    count = static_cast<std::size_t>(n);
  }
  if (lengths->size() != count) return std::nullopt;

  const json* meta = field(record, "meta");
  if (meta == nullptr || !meta->is_array()) return std::nullopt;
  Content cached;
  // Any entry that is not an object, or whose key and value are not strings, rejects the whole
  // cache.
  for (const json& element : *meta) {
    if (!element.is_object()) return std::nullopt;
    const json* key = field(element, "key");
    const json* type_id = field(element, "type_id");
    const json* value = field(element, "value");
    if (key == nullptr || !key->is_string() || value == nullptr || !value->is_string() || type_id == nullptr ||
        !type_id->is_number_integer()) {
      return std::nullopt;
    }
    // Every restored value is a simple text value holding the text form that was written.
    cached.attributes.insert_or_assign(key->get<std::string>(),
                                       std::make_unique<Exiv2::XmpTextValue>(value->get<std::string>()));
  }

  // No more than a packet within its bounds carries, all items together.
  std::uintmax_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const json& length = (*lengths)[i];
    if (!is_count(&length)) return std::nullopt;
    const auto expected_size = length.get<std::uintmax_t>();
    // The bound is tested as expected_size > max - total, which cannot overflow. With a bound of
    // 300 and 200 already counted, an item of 150 exceeds the 100 left and is refused; a length of
    // 0 is refused as well.
    if (expected_size == 0 || expected_size > max_item_bytes - total) return std::nullopt;
    total += expected_size;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto expected_size = (*lengths)[i].get<std::uintmax_t>();
    Bytes bytes;
    // The recorded length is the read limit, so a longer file is too_large, and the size
    // comparison catches a shorter one.
    if (read_cache_file(dir, item_path(kind, stem, static_cast<int>(i)), expected_size, bytes) != ReadStatus::ok ||
        bytes.size() != expected_size) {
      return std::nullopt;
    }
    cached.luts.push_back(std::move(bytes));
  }
  return cached;
}

std::string meta_text(const Kind& kind, const Attributes& attributes, const std::vector<Bytes>& luts, const Stamp& stamp) {
  json record = json::object();
  json meta = json::array();
  for (const auto& [key, value] : attributes) {
    // Null values are left out of the record, so they do not come back from the cache.
    if (!value) continue;
    meta.push_back(json{{"key", key}, {"type_id", static_cast<int>(value->typeId())}, {"value", value->toString()}});
  }
  record["meta"] = std::move(meta);
  // Only a counted kind records lut_count, matching what read_cache asks of each kind.
  if (kind.counted) record["lut_count"] = luts.size();
  json lengths = json::array();
  for (const Bytes& lut : luts) lengths.push_back(lut.size());
  record["lut_lengths"] = std::move(lengths);
  record["source_size"] = stamp.size;
  record["source_mtime"] = stamp.mtime_ns;
  record["source_inode"] = stamp.inode;
  record["source_ctime"] = stamp.ctime_ns;
  return record.dump();
}

void write_cache(const Kind& kind, const std::string& path, const CacheDirectory& dir, const std::string& stem,
                 const std::string& meta, const std::vector<Bytes>& luts) {
  struct Pending {
    std::string temporary;
    std::string target;
  };
  std::vector<Pending> pending;
  std::string reason;
  const auto fail = [&] {
    // Only temporaries not yet renamed are still pending, so a failure removes just those.
    for (const Pending& p : pending) dir.remove(p.temporary);
    log::error(true, "%s xmp file %s could not be writen to cache: %s", kind.name, path.c_str(), reason.c_str());
  };

  // These bounds mirror read_cache, so no cache is written that a reader would refuse.
  if (meta.size() > max_meta_size) {
    reason = "the attributes are too large";
    return fail();
  }
  std::uintmax_t total = 0;
  for (const Bytes& lut : luts) total += lut.size();
  if (total > max_item_bytes) {
    reason = "the LUT items are too large";
    return fail();
  }
  const auto stage = [&](const std::string& target, const void* data, std::size_t size) {
    std::string temporary;
    const bool written = dir.write_temporary(target, data, size, temporary, reason);
    // A temporary is recorded even when its write failed, so fail() can remove it.
    if (!temporary.empty()) pending.push_back({temporary, target});
    return written;
  };
  for (std::size_t i = 0; i < luts.size(); ++i) {
    if (!stage(item_path(kind, stem, static_cast<int>(i)), luts[i].data(), luts[i].size())) return fail();
  }
  if (!stage(meta_path(stem), meta.data(), meta.size())) return fail();

  // Until the new ".meta" is in place no reader may pair the old one with new items.
  dir.remove(meta_path(stem));
  while (!pending.empty()) {
    // Items are renamed front first, in the order staged, so the ".meta" is always renamed last; a
    // failure here keeps the errno text as the reason.
    if (!dir.rename(pending.front().temporary, pending.front().target)) {
      reason = system_text(errno);
      return fail();
    }
    pending.erase(pending.begin());
  }
}

namespace {

// Decodes the packet into the content; with a stamp the side cache in cache_dir is rewritten.
expected<Content> parse_stamped(const Kind& kind, const std::string& packet, const std::string& path,
                                const CacheDirectory* dir, LutSlot slot, const std::optional<Stamp>& stamp) {
  // Refused packets never reach the decoder and keep their specific bound message.
  if (std::optional<Error> refusal = packet_refusal(kind, packet, path)) return std::unexpected(std::move(*refusal));
  std::optional<std::vector<Item>> items = decode(packet);
  if (!items) return std::unexpected(kind_error(kind, 504, "could not be parsed", path));

  Content content;
  // A clut always has one LUT entry, left empty when no item maps to it.
  if (!kind.counted) content.luts.resize(1);
  for (Item& item : *items) {
    // Without a slot function every item becomes an attribute.
    const int index = slot != nullptr ? slot(item.key) : -1;
    if (index < 0 || !item.value) {
      content.attributes.insert_or_assign(std::move(item.key), std::move(item.value));
      continue;
    }
    const std::string text = item.value->toString();
    Bytes bytes;
    // The item's text form is base64-decoded into the LUT bytes.
    base64_decode(Bytes(text.begin(), text.end()), bytes);
    if (kind.counted) {
      // For a counted kind the slot index is not used: LUTs are appended in the decoder's order.
      content.luts.push_back(std::move(bytes));
    } else {
      content.luts[static_cast<std::size_t>(index)] = std::move(bytes);
    }
  }

  if (dir != nullptr && stamp) {
    std::string meta;
    try {
      // If meta_text throws, the decoded content is dropped and the parse itself fails.
      meta = meta_text(kind, content.attributes, content.luts, *stamp);
    } catch (const std::exception& e) {
      const std::string format = std::string(kind.name) + " xmp file %s could not be writen to cache: %s";
      return std::unexpected(Error(make_error_code(ErrorCode::read_only_or_bad_metadata),
                                   format_error_message(format.c_str(), path.c_str(), e.what())));
    }
    // Cache write failures are only logged; the decoded content is still returned.
    write_cache(kind, path, *dir, cache_stem(kind, path), meta, content.luts);
  }
  return content;
}

}  // namespace

expected<Content> open(const Kind& kind, const std::string& path, const std::string& cache_dir, bool forced,
                       LutSlot slot) {
  try {
    OpenFile file;
    if (const ReadStatus opened = open_lut_file(path, file); opened != ReadStatus::ok) {
      return std::unexpected(read_error(kind, opened, path, file.open_error));
    }
    // The stamp comes from fstat of this descriptor, so it describes the file that is read below.
    const Stamp stamp = stamp_of(file.info);
    const std::unique_ptr<CacheDirectory> dir = cache_dir.empty() ? nullptr : open_cache_dir(kind, cache_dir);
    // A forced open skips the cache read but still rewrites the cache afterwards.
    if (dir && !forced) {
      if (std::optional<Content> cached = read_cache(kind, *dir, cache_stem(kind, path), stamp)) {
        return std::move(*cached);
      }
    }
    std::string text;
    if (const ReadStatus read = read_whole(file, text); read != ReadStatus::ok) {
      return std::unexpected(read_error(kind, read, path));
    }
    // The cache is stamped with what was read: a file changed during the read gets none.
    struct stat after {};
    // A second fstat of the same descriptor; if any stamp field differs, the file changed during
    // the read and no cache is written.
    const bool unchanged = ::fstat(file.fd, &after) == 0 && stamp_of(after) == stamp;
    return parse_stamped(kind, text, path, dir.get(), slot, unchanged ? std::optional<Stamp>(stamp) : std::nullopt);
  } catch (const std::bad_alloc& e) {
    // Memory exhaustion keeps its system code; any other exception becomes not_found with its
    // text.
    return std::unexpected(Error(std::make_error_code(std::errc::not_enough_memory), e.what()));
  } catch (const std::exception& e) {
    return std::unexpected(Error(make_error_code(ErrorCode::not_found), e.what()));
  }
}

expected<Content> parse(const Kind& kind, const std::string& packet, const std::string& path,
                        const std::string& cache_dir, LutSlot slot) {
  std::optional<Stamp> stamp;
  const std::unique_ptr<CacheDirectory> dir = cache_dir.empty() ? nullptr : open_cache_dir(kind, cache_dir);
  if (dir) {
    // The stamp comes from the path's current stat, not from the source of the packet; if the path
    // is not a readable regular file within the size bound, there is no stamp and nothing is
    // written.
    if (const expected<Stamp> found = stamp_lut_file(kind, path)) stamp = *found;
  }
  return parse_stamped(kind, packet, path, dir.get(), slot, stamp);
}

}  // namespace vorantel::lut_xmp
