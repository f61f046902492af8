/*
 * Converts text between UTF-8 and 16- or 32-bit code units, walks UTF-8 strings one character at a
 * time, and provides POSIX forms of path, environment, command-line and file helpers. Conversions
 * out of UTF-8 go through decode_strict, which rejects overlong, surrogate and out-of-range
 * sequences. Conversions into UTF-8 go through append_utf8, so malformed input in these
 * conversions becomes U+FFFD rather than an error. The walkers decode_at and skip_char instead
 * rely on a NUL after the text and check only the structure of continuation bytes; to_utf32 pairs
 * them, decoding at a position and then stepping past it. Path results are measured in wide units
 * against fixed limits of 3, 256 and 260 and refused when too long.
 */
#include "vorantel/Utf8.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace utf8 {

namespace {

// Returned or written in place of a sequence or value that cannot be decoded or encoded.
constexpr char32_t replacement = 0xFFFD;

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one well-formed character from [p, end) and advances p. A malformed sequence
// yields U+FFFD and consumes its maximal valid prefix (at least one byte), the usual
// practice of system converters.
char32_t decode_strict(const unsigned char*& p, const unsigned char* end) {
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t value = 0;
  // lower and upper bound only the first continuation byte; the loop resets them to 0x80..0xBF for
  // the rest. Example E2 82 AC: value 0x02, then 0x82, then 0x20AC.
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    // 0x80..0xC1 (continuation bytes and overlong two-byte leads) and 0xF5..0xFF never start a
    // character; only that one byte is consumed.
    return replacement;
  }
  for (int i = 0; i < needed; ++i) {
    // A failing byte is not consumed, so E2 82 41 spends E2 82 on one U+FFFD and decodes 41 next;
    // a sequence cut off by end also yields U+FFFD.
    if (p == end || *p < lower || *p > upper) return replacement;
    value = (value << 6) | (*p++ & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return value;
}

// Encodes c in one to four bytes; values above U+10FFFF and surrogates are written as U+FFFD (EF
// BF BD). Example U+00E9: 0xC0|3 = C3, then 0x80|0x29 = A9.
void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A count of zero means text is NUL-terminated. Characters above U+FFFF become a surrogate pair:
// U+1F600 gives v = 0xF600, then 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
template <class Out>
Out utf8_to_utf16(const char* text, size_t count) {
  Out out;
  if (text == nullptr) return out;
  if (count == 0) count = std::strlen(text);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + count;
  // A character of n bytes makes at most two units and never more than n, so count units are
  // always enough.
  out.reserve(count);
  while (p != end) {
    const char32_t c = decode_strict(p, end);
    if (c >= 0x10000) {
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<typename Out::value_type>(0xD800 + (v >> 10)));
      out.push_back(static_cast<typename Out::value_type>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<typename Out::value_type>(c));
    }
  }
  return out;
}

// A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600. A high surrogate at the end or before any other unit becomes U+FFFD, and the
// following unit is then decoded on its own. A count of zero scans for a zero unit.
template <class Unit>
std::string utf16_to_utf8(const Unit* text, size_t count) {
  std::string out;
  if (text == nullptr) return out;
  if (count == 0) {
    while (text[count] != 0) ++count;
  }
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<char32_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < count) {
        const auto next = static_cast<char32_t>(text[i + 1]);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          ++i;
          continue;
        }
      }
      append_utf8(out, replacement);
    } else {
      append_utf8(out, unit);  // lone low surrogates and out-of-range values become U+FFFD
    }
  }
  return out;
}

// Number of continuation bytes after a lead: 1 for 0xC0..0xDF, 2 for 0xE0..0xEF, 3 for any byte
// from 0xF0 up, and 0 for ASCII and continuation bytes.
int lead_length(unsigned char c) {
  if (c >= 0xC0 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0) return 3;
  return 0;
}

}  // namespace

// The string overloads pass the size, so embedded NULs are converted; an empty string takes the
// NUL-terminated path and gives an empty result.
std::wstring to_wide(const std::string& text) { return utf8_to_utf16<std::wstring>(text.data(), text.size()); }

std::wstring to_wide(const char* text, size_t count) { return utf8_to_utf16<std::wstring>(text, count); }

std::u16string to_utf16(const std::string& text) { return utf8_to_utf16<std::u16string>(text.data(), text.size()); }

std::string to_utf8(const std::wstring& text) { return utf16_to_utf8(text.data(), text.size()); }

std::string to_utf8(const wchar_t* text, size_t count) { return utf16_to_utf8(text, count); }

std::string to_utf8(const std::u16string& text) { return utf16_to_utf8(text.data(), text.size()); }

// With count zero the text is read up to its NUL; otherwise exactly count values are read, zeros
// included.
std::string to_utf8(const char32_t* text, size_t count) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; count == 0 ? text[i] != 0 : i < count; ++i) append_utf8(out, text[i]);
  return out;
}

// Every value goes through append_utf8, so surrogates and values above U+10FFFF become U+FFFD.
std::string to_utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Decodes the character at a NUL-terminated position without advancing. Unlike decode_strict it
// checks only that the expected continuation bytes are present, not overlong forms, surrogates or
// range. A continuation byte in lead position gives U+FFFD.
char32_t decode_at(const char* position) {
  const auto* p = reinterpret_cast<const unsigned char*>(position);
  const unsigned char lead = p[0];
  if (lead < 0x80) return lead;
  // Continuation bytes are only read while they are continuation bytes, so a short
  // sequence at the NUL never reads past it.
  auto tail = [p](int count, char32_t value) {
    for (int i = 1; i <= count; ++i) {
      if (!is_continuation(p[i])) return replacement;
      value = (value << 6) | (p[i] & 0x3F);
    }
    return value;
  };
  if (lead >= 0xC0 && lead <= 0xDF) return tail(1, lead & 0x1F);
  if (lead >= 0xE0 && lead <= 0xEF) return tail(2, lead & 0x0F);
  if (lead >= 0xF0) return tail(3, lead & 0x07);
  return replacement;
}

// At end the result is 0, as if the terminator had been read.
char32_t decode_at(std::string::const_iterator position, const std::string& text) {
  if (position == text.end()) return 0;
  // std::string keeps a NUL after its last byte, which stops the continuation reads.
  return decode_at(text.c_str() + std::distance(text.begin(), position));
}

// Moves position past one character and tells whether the character was well formed. At the NUL it
// returns true without moving. On a continuation byte where a lead is expected it returns false
// without moving. A sequence cut short by the NUL returns false with position on the NUL. Example
// E2 82 AC: expected becomes 2 at the lead and falls to 0 after the third byte.
bool skip_char(const char*& position) {
  if (*position == 0) return true;
  int expected = 0;
  do {
    const auto c = static_cast<unsigned char>(*position);
    if (is_continuation(c)) {
      if (expected == 0) return false;
      --expected;
    } else if (c >= 0xC0 && c <= 0xF7) {
      expected = lead_length(c);
    }
    ++position;
  } while (expected > 0 && *position != 0);
  return expected == 0;
}

// Works on the string's NUL-terminated buffer and moves the iterator by as many bytes as the
// pointer moved.
bool skip_char(std::string::const_iterator& position, const std::string& text) {
  if (position == text.end()) return true;
  const char* start = text.c_str() + std::distance(text.begin(), position);
  const char* p = start;
  const bool ok = skip_char(p);
  // An embedded NUL byte counts as one character of the string.
  if (p == start && position != text.end() && *position == 0) p = start + 1;
  std::advance(position, p - start);
  return ok;
}

// count limits characters, not bytes, and a NUL ends the text in every case. A malformed character
// is still pushed, as decode_at gives it, before skip_char's false ends the loop, so "a\x80b"
// gives a and U+FFFD.
std::u32string to_utf32(const char* text, size_t count) {
  std::u32string out;
  if (text == nullptr) return out;
  const char* p = text;
  for (size_t n = 0; *p != 0 && (count == 0 || n < count); ++n) {
    out.push_back(decode_at(p));
    if (!skip_char(p)) break;
  }
  return out;
}

// Reads through c_str, so the result stops at the first embedded NUL.
std::u32string to_utf32(const std::string& text) { return to_utf32(text.c_str(), 0); }

// Checks only that every lead byte is followed by its count of continuation bytes and that no
// continuation byte stands alone; ranges and overlong forms are not examined. A null text is
// valid, and length zero means NUL-terminated. Example: C3 alone ends with expected 1 and is
// invalid.
bool is_valid(const char* text, size_t length) {
  if (text == nullptr) return true;
  if (length == 0) length = std::strlen(text);
  int expected = 0;
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (expected > 0) {
      if (!is_continuation(c)) return false;
      --expected;
    } else if (c >= 0x80) {
      if (is_continuation(c)) return false;
      expected = lead_length(c);
    }
  }
  return expected == 0;
}

// Counts the bytes that are not continuation bytes, so C3 A9 counts as one and a stray
// continuation byte counts as none.
size_t char_count(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += is_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

// Counts up to the first NUL; null counts zero.
size_t char_count(const char* text) { return text == nullptr ? 0 : char_count(std::string(text)); }

// An unset variable and an empty one both give an empty string.
std::string getenv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

// A getcwd failure, including a directory longer than the buffer, gives an empty string.
std::string current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  std::string result(buffer);
  // The same 260-unit limit as the Windows form: a longer directory is a failure.
  return to_wide(result).size() < 260 ? result : std::string();
}

namespace {

struct PathParts {
  std::string drive, directory, file_name, extension;
};

// Example "C:/a/b.tar.gz" gives "C:", "/a/", "b.tar" and ".gz". The dot is searched for only after
// the last separator, so "/a.b/c" has no extension, and ".bashrc" is all extension with an empty
// file name.
PathParts split(const std::string& path) {
  PathParts parts;
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.erase(0, 2);
  }
  if (const auto separator = rest.find_last_of("/\\"); separator != std::string::npos) {
    parts.directory = rest.substr(0, separator + 1);
    rest.erase(0, separator + 1);
  }
  if (const auto dot = rest.rfind('.'); dot != std::string::npos) {
    parts.extension = rest.substr(dot);
    rest.erase(dot);
  }
  parts.file_name = rest;
  return parts;
}

// Requires strictly fewer units than the buffer, leaving room for a terminator; a drive fits in 2
// units.
bool fits(const std::string& part, size_t buffer_units) { return to_wide(part).size() < buffer_units; }

// Writes at most size - 1 bytes and then a NUL; size must be at least one.
void copy_out(char* target, size_t size, const std::string& value) {
  if (target == nullptr) return;
  const size_t length = std::min(value.size(), size - 1);
  std::memcpy(target, value.data(), length);
  target[length] = 0;
}

}  // namespace

// Each non-null target must hold 3 chars (drive) or 256 chars; when any part is too long, nothing
// is written.
bool split_path(const std::string& path, char* drive, char* directory, char* file_name, char* extension) {
  std::string d, dir, name, ext;
  if (!split_path(path, d, dir, name, ext)) return false;
  copy_out(drive, 3, d);
  copy_out(directory, 256, dir);
  copy_out(file_name, 256, name);
  copy_out(extension, 256, ext);
  return true;
}

// On failure the outputs are left unchanged.
bool split_path(const std::string& path, std::string& drive, std::string& directory, std::string& file_name,
                std::string& extension) {
  PathParts parts = split(path);
  if (!fits(parts.drive, 3) || !fits(parts.directory, 256) || !fits(parts.file_name, 256) ||
      !fits(parts.extension, 256)) {
    return false;
  }
  drive = std::move(parts.drive);
  directory = std::move(parts.directory);
  file_name = std::move(parts.file_name);
  extension = std::move(parts.extension);
  return true;
}

// Only the first character of drive is used, followed by ':'. A directory gets '/' when it lacks a
// trailing separator, and an extension gets '.' when it lacks one. Example ("C", "a", "b", "txt")
// gives "C:a/b.txt". A result of 260 units or more returns false and leaves result unchanged.
bool make_path(std::string& result, const std::string& drive, const std::string& directory,
               const std::string& file_name, const std::string& extension) {
  std::string path;
  if (!drive.empty()) {
    path += drive[0];
    path += ':';
  }
  if (!directory.empty()) {
    path += directory;
    if (directory.back() != '/' && directory.back() != '\\') path += '/';
  }
  path += file_name;
  if (!extension.empty()) {
    if (extension.front() != '.') path += '.';
    path += extension;
  }
  if (to_wide(path).size() >= 260) return false;
  result = std::move(path);
  return true;
}

// /proc/self/cmdline holds the arguments, each ended by a NUL, so getline with '\0' takes one per
// call and keeps empty arguments. Where the file cannot be opened, the list is empty.
std::vector<std::string> command_line_arguments() {
  std::ifstream input("/proc/self/cmdline", std::ios::binary);
  if (!input) return {};
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(input, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

// The array and each string are allocated with new[] and must be released by
// free_command_line_argv with the same count. The array ends with a null pointer. An empty list
// gives null and leaves count untouched.
char** command_line_argv(int* count) {
  const auto arguments = command_line_arguments();
  if (arguments.empty()) return nullptr;
  auto** argv = new char*[arguments.size() + 1];
  for (size_t i = 0; i < arguments.size(); ++i) {
    argv[i] = new char[arguments[i].size() + 1];
    std::memcpy(argv[i], arguments[i].c_str(), arguments[i].size() + 1);
  }
  argv[arguments.size()] = nullptr;
  if (count != nullptr) *count = static_cast<int>(arguments.size());
  return argv;
}

void free_command_line_argv(int count, char** argv) {
  if (argv == nullptr) return;
  for (int i = 0; i < count; ++i) delete[] argv[i];
  delete[] argv;
}

ifstream::ifstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }

ifstream::ifstream(const char* path, std::ios_base::openmode mode) { open(path, mode); }

// in is always added to mode. A successful open clears earlier failure bits, and a failed one sets
// failbit; protection is not used.
void ifstream::open(const std::string& path, std::ios_base::openmode mode, int /*protection*/) {
  if (rdbuf()->open(path, mode | std::ios_base::in) != nullptr) {
    clear();
  } else {
    setstate(std::ios_base::failbit);
  }
}

// A null path fails the stream without opening anything.
void ifstream::open(const char* path, std::ios_base::openmode mode, int protection) {
  if (path == nullptr) {
    setstate(std::ios_base::failbit);
    return;
  }
  open(std::string(path), mode, protection);
}

ofstream::ofstream(const std::string& path, std::ios_base::openmode mode) { open(path, mode); }

ofstream::ofstream(const char* path, std::ios_base::openmode mode) { open(path, mode); }

// out is always added to mode; the failure bits are handled as for ifstream.
void ofstream::open(const std::string& path, std::ios_base::openmode mode, int /*protection*/) {
  if (rdbuf()->open(path, mode | std::ios_base::out) != nullptr) {
    clear();
  } else {
    setstate(std::ios_base::failbit);
  }
}

void ofstream::open(const char* path, std::ios_base::openmode mode, int protection) {
  if (path == nullptr) {
    setstate(std::ios_base::failbit);
    return;
  }
  open(std::string(path), mode, protection);
}

}  // namespace utf8

namespace vorantel::platform {

// mode goes straight to access(), which checks with the real user and group IDs.
bool is_accessible(const std::string& path, int mode) { return ::access(path.c_str(), mode) == 0; }

Error check_file(const std::string& path, int mode) {
  if (is_accessible(path, mode)) return Error(make_error_code(ErrorCode::ok), "");
  return Error(make_error_code(ErrorCode::file_not_accessible),
               format_error_message("File %s could not be found or has no certain permissions", path.c_str()));
}

// A directory that already exists is not an error; a failure returns the filesystem message.
Error create_directories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path), code);
  if (code) return Error(make_error_code(ErrorCode::operation_failed), code.message());
  return Error(make_error_code(ErrorCode::ok), "");
}

std::FILE* fopen(const std::string& path, const std::string& mode) { return std::fopen(path.c_str(), mode.c_str()); }

}  // namespace vorantel::platform
