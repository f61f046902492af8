#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vorantel {

// Characters outside the base64 alphabet (padding, line breaks, blanks) are skipped;
// a final partial group yields its whole bytes.
void base64_decode(const std::vector<uint8_t>& text, std::vector<uint8_t>& bytes);

// Padded base64 with CR LF after every line_length / 4 groups and after a group that ends
// exactly at the end of the input.
void base64_encode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& text, int line_length);

}  // namespace vorantel

namespace vorantel::platform {

using time_value = std::int64_t;

// Current time in whole seconds since 1970-01-01 UTC.
time_value time_now();

// Local time as "%Y-%m-%d %H:%M:%S %Z"; empty when the value cannot be broken down.
std::string format_time(time_value value);
// Local date as "%Y-%m-%d"; empty when the value cannot be broken down.
std::string format_date(time_value value);

// The part after the last "/" or "\"; the whole path when it has none.
std::string path_file_name(const std::string& path);
// The part before the last "."; the whole path when it has none.
std::string path_without_extension(const std::string& path);

// min + rand() % (max - min + 1); the generator is seeded from the clock on first use.
int random_int(int min, int max);

std::tm parse_iso_time(const std::string& text);
time_value parse_iso_timestamp(const std::string& text);
std::tm parse_time(const std::string& text, bool full_year);
time_value parse_timestamp(const std::string& text);

// Binary copy replacing the destination's content; true when both streams stayed good.
bool copy_file(const char* source, const char* destination);

// Creates the directory and its missing parents ("/" separates levels); 0 or -1.
// Paths of 256 bytes or more are refused. mode is ignored.
int make_directories(const char* path, int mode);

std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text);

}  // namespace vorantel::platform
