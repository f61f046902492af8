/*
 * Small shared helpers: base64 coding over byte vectors, local-time formatting and parsing in
 * whole seconds, path splitting, a seeded random integer, file copying, recursive directory
 * creation and percent-coding for URLs. Each function stands alone. The only shared state is the
 * once-flag that seeds random_int. time_now feeds both the formatting helpers and that seed.
 */
#include "vorantel/Utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace vorantel {

namespace {

// Index n gives the character for the 6-bit value n; base64_value below is its inverse.
constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a base64 character to its 6-bit value. Anything else gives -1, including the padding '='.
int base64_value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Collects four 6-bit values into group and emits three bytes for each full group. Characters
// outside the alphabet, such as line breaks and '=' padding, are skipped, so the CRLF-broken text
// of base64_encode decodes as it is.
void base64_decode(const std::vector<uint8_t>& text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // Three bytes for every four characters, plus room for a partial tail.
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t group[4] = {};
  int count = 0;
  for (uint8_t c : text) {
    const int value = base64_value(c);
    if (value < 0) continue;
    group[count++] = static_cast<uint32_t>(value);
    if (count == 4) {
      // For 'TWFu' the values 19, 22, 5, 46 give 19<<2|1 = 77, (352|1) cut to 8 bits = 97 and
      // (320|46) cut to 8 bits = 110, that is 'Man'.
      bytes.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
      bytes.push_back(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
      bytes.push_back(static_cast<uint8_t>((group[2] << 6) | group[3]));
      count = 0;
    }
  }
  // A tail of two values carries one byte and a tail of three carries two. A single leftover value
  // holds fewer than 8 bits and is dropped.
  if (count >= 2) bytes.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
  if (count >= 3) bytes.push_back(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
}

// Encodes each 3-byte chunk as four characters and pads with '=' when the last chunk is short. A
// line ends with CRLF after groups_per_line groups and after the final group.
void base64_encode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& text, int line_length) {
  text.clear();
  // Lines are cut only between whole groups: a line_length of 76 gives 19 groups, and below 4 it
  // gives 0, so every group ends its own line.
  const int groups_per_line = line_length / 4;
  int groups_on_line = 0;
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size; i += 3) {
    // real counts the genuine bytes in this chunk. Missing bytes read as zero, so no index passes
    // the end of bytes.
    const std::size_t real = std::min<std::size_t>(3, size - i);
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = real > 1 ? bytes[i + 1] : 0;
    const uint32_t b2 = real > 2 ? bytes[i + 2] : 0;
    text.push_back(static_cast<uint8_t>(base64_alphabet[b0 >> 2]));
    text.push_back(static_cast<uint8_t>(base64_alphabet[((b0 & 3) << 4) | (b1 >> 4)]));
    text.push_back(real > 1 ? static_cast<uint8_t>(base64_alphabet[((b1 & 15) << 2) | (b2 >> 6)]) : '=');
    text.push_back(real > 2 ? static_cast<uint8_t>(base64_alphabet[b2 & 63]) : '=');
    ++groups_on_line;
    // The final group always ends with CRLF, even on a short line. Empty input yields empty text.
    if (groups_on_line >= groups_per_line || i + 3 == size) {
      text.push_back('\r');
      text.push_back('\n');
      groups_on_line = 0;
    }
  }
}

}  // namespace vorantel

namespace vorantel::platform {

// Whole seconds since the system clock's epoch.
time_value time_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Converts to local broken-down time with the reentrant localtime_r and prints it with put_time. A
// time that cannot be converted yields an empty string.
std::string format_local(time_value value, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(value);
  std::tm broken{};
  if (localtime_r(&seconds, &broken) == nullptr) return {};
  std::ostringstream stream;
  stream << std::put_time(&broken, format);
  return stream.str();
}

}  // namespace

// %Z appends the local zone's abbreviation.
std::string format_time(time_value value) { return format_local(value, "%Y-%m-%d %H:%M:%S %Z"); }

std::string format_date(time_value value) { return format_local(value, "%Y-%m-%d"); }

// Both '/' and '\' count as separators. A path ending in a separator gives an empty name.
std::string path_file_name(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Cuts at the last dot anywhere in the string, which is why callers pass it a bare file name:
// 'look.cube' gives 'look', and a name without a dot comes back whole.
std::string path_without_extension(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

// The C generator is seeded once, with the current second, on the first call from any thread. The
// result lies in min..max inclusive: (1, 6) gives 1 + rand() % 6.
int random_int(int min, int max) {
  static std::once_flag seeded;
  std::call_once(seeded, [] { std::srand(static_cast<unsigned>(time_now())); });
  return min + std::rand() % (max - min + 1);
}

// Reads a date, a 'T', the time and a zone offset. mktime then normalises the fields as local
// time, and the result is broken down again in local time. If that last conversion fails, the
// fields as mktime left them are returned. tzset runs first so the current TZ applies.
std::tm parse_iso_time(const std::string& text) {
  tzset();
  std::tm broken{};
  std::istringstream stream(text);
  stream >> std::get_time(&broken, "%Y-%m-%dT%T%z");
  std::time_t seconds = std::mktime(&broken);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return broken;
  return local;
}

time_value parse_iso_timestamp(const std::string& text) {
  std::tm broken = parse_iso_time(text);
  return static_cast<time_value>(std::mktime(&broken));
}

// Expects year, abbreviated month name, day, time and zone name. With full_year set, 1900 is added
// to tm_year.
std::tm parse_time(const std::string& text, bool full_year) {
  static const std::string format = "%Y-%h-%d %H:%M:%S %Z";
  std::tm broken{};
  std::istringstream stream(text);
  stream >> std::get_time(&broken, format.c_str());
  if (full_year) broken.tm_year += 1900;
  return broken;
}

// full_year stays false because mktime expects years since 1900.
time_value parse_timestamp(const std::string& text) {
  std::tm broken = parse_time(text, false);
  return static_cast<time_value>(std::mktime(&broken));
}

// Both streams are opened before either is checked, so the destination is created or emptied even
// when the source cannot be read.
bool copy_file(const char* source, const char* destination) {
  std::ifstream input(source, std::ios::binary);
  std::ofstream output(destination, std::ios::binary | std::ios::trunc);
  if (!input || !output) return false;
  // Copy by blocks: streaming an empty source with operator<< would flag the copy as failed.
  char buffer[65536];
  // The last, partial read fails but gcount still holds its size, so that block is written and the
  // next pass, which reads nothing, ends the loop.
  while (input.read(buffer, sizeof buffer) || input.gcount() > 0) {
    output.write(buffer, input.gcount());
    if (!output) return false;
  }
  output.flush();
  // Reaching end of file sets failbit but not badbit, so only bad() marks a read error.
  return !input.bad() && static_cast<bool>(output);
}

namespace {

// 0 when path is (now) a directory, -1 otherwise.
int ensure_directory(const std::string& path) {
  struct stat info {};
  // An existing entry that is not a directory blocks the path.
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : -1;
  // New directories get 0777, narrowed by the process umask.
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // Another process may have made it meanwhile.
  return (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ? 0 : -1;
}

}  // namespace

// Ensures each ancestor, shortest first, and then the path itself. Returns 0 when the path ends as
// a directory. Returns -1 on null or empty input, on paths of 256 bytes or more, and on any failed
// step.
int make_directories(const char* path, int /*mode*/) {
  if (path == nullptr) return -1;
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= 256) return -1;
  std::string copy(path, length);
  // One trailing slash is dropped so the last step names the directory itself; '/' alone is kept.
  if (copy.size() > 1 && copy.back() == '/') copy.pop_back();
  struct stat info {};
  if (::stat(copy.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  // Starting at 1 skips the leading slash of an absolute path. A slash right after ':' never ends
  // a prefix. For '/a/b/c' the prefixes '/a' and '/a/b' are ensured, then '/a/b/c' after the loop.
  for (std::size_t i = 1; i < copy.size(); ++i) {
    if (copy[i] != '/' || copy[i - 1] == ':') continue;
    if (ensure_directory(copy.substr(0, i)) != 0) return -1;
  }
  return ensure_directory(copy);
}

// Percent-encodes every byte outside letters, digits, '-', '_', '.' and '~', using uppercase hex.
// A space becomes '%20', and a UTF-8 byte 0xC3 becomes '%C3'.
std::string url_encode(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      result.push_back(static_cast<char>(c));
    } else {
      result.push_back('%');
      result.push_back(hex[c >> 4]);
      result.push_back(hex[c & 15]);
    }
  }
  return result;
}

namespace {

// Gives the value of '0'-'9' and of either case of 'a'-'f'.
int url_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower - 'a' + 10;
}

}  // namespace

// Turns '+' into a space and '%XY' into the byte 16*X+Y: '%2F' gives 16*2+15 = 47.
std::string url_decode(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      result.push_back(' ');
    } else if (c == '%') {
      // A '%' with fewer than two characters after it is dropped.
      if (i + 2 < text.size()) {
        result.push_back(static_cast<char>(16 * url_digit_value(text[i + 1]) + url_digit_value(text[i + 2])));
        i += 2;
      }
    } else {
      result.push_back(c);
    }
  }
  return result;
}

}  // namespace vorantel::platform
