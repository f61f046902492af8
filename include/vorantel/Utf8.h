#pragma once

// Text is UTF-8 everywhere, file paths included. This layer offers the UTF-8 <-> UTF-16
// codec (malformed input becomes U+FFFD), environment and command-line access, path
// splitting, file checks and file streams opened from UTF-8 paths.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vorantel/Error.h"

namespace utf8 {

// UTF-8 -> UTF-16 code units (one unit per wchar_t; characters above U+FFFF become
// surrogate pairs). A null pointer gives the empty string; count 0 means up to the NUL.
std::wstring to_wide(const std::string& text);
std::wstring to_wide(const char* text, size_t count = 0);
std::u16string to_utf16(const std::string& text);

// UTF-16 -> UTF-8. Unpaired surrogates become U+FFFD; a wchar_t above U+FFFF is taken
// as a code point of its own.
std::string to_utf8(const std::wstring& text);
std::string to_utf8(const wchar_t* text, size_t count = 0);
std::string to_utf8(const std::u16string& text);

// Code points -> UTF-8; count 0 means up to the first zero code point.
std::string to_utf8(const char32_t* text, size_t count = 0);
std::string to_utf8(const std::u32string& text);

// UTF-8 -> code points; count is a number of characters, 0 meaning up to the NUL.
std::u32string to_utf32(const char* text, size_t count = 0);
std::u32string to_utf32(const std::string& text);

// Code point of the character starting at the position (expects well-formed input).
char32_t decode_at(const char* position);
char32_t decode_at(std::string::const_iterator position, const std::string& text);

// Moves past one character; false when it was malformed.
bool skip_char(const char*& position);
bool skip_char(std::string::const_iterator& position, const std::string& text);

// Whether the bytes are well-formed UTF-8 by lead and continuation bytes (overlong forms,
// surrogates and values above U+10FFFF are not rejected); length 0 means up to the NUL.
bool is_valid(const char* text, size_t length = 0);

// Number of characters: the bytes that are not continuation bytes.
size_t char_count(const std::string& text);
size_t char_count(const char* text);

// Value of an environment variable; empty when unset or empty.
std::string getenv(const std::string& name);

// Current directory (at most 260 units); empty on failure.
std::string current_directory();

// Drive ("C:" style prefix), directory (with its trailing separator), file name and
// extension (with its dot). Both "/" and "\" separate. Char buffers are of sizes 3, 256,
// 256 and 256 and optional (null). False when a part does not fit its buffer.
bool split_path(const std::string& path, char* drive, char* directory, char* file_name, char* extension);
bool split_path(const std::string& path, std::string& drive, std::string& directory, std::string& file_name,
                std::string& extension);

// The reverse of split_path; false when the result exceeds 259 units.
bool make_path(std::string& result, const std::string& drive, const std::string& directory,
               const std::string& file_name, const std::string& extension);

// The process's own arguments; null (or empty) when they cannot be read.
char** command_line_argv(int* count);
void free_command_line_argv(int count, char** argv);
std::vector<std::string> command_line_arguments();

class ifstream : public std::ifstream {
 public:
  ifstream() = default;
  explicit ifstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::in);
  explicit ifstream(const char* path, std::ios_base::openmode mode = std::ios_base::in);
  // protection is the sharing mode of the Windows runtime; other readers and writers may
  // always open the file here.
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::in, int protection = 0);
  void open(const char* path, std::ios_base::openmode mode = std::ios_base::in, int protection = 0);
};

class ofstream : public std::ofstream {
 public:
  ofstream() = default;
  explicit ofstream(const std::string& path, std::ios_base::openmode mode = std::ios_base::out);
  explicit ofstream(const char* path, std::ios_base::openmode mode = std::ios_base::out);
  void open(const std::string& path, std::ios_base::openmode mode = std::ios_base::out, int protection = 0);
  void open(const char* path, std::ios_base::openmode mode = std::ios_base::out, int protection = 0);
};

}  // namespace utf8

namespace vorantel::platform {

// access() check; modes 0 existence, 2 write, 4 read, 6 read and write.
bool is_accessible(const std::string& path, int mode);

// Code 0 when accessible in that mode, else 505 "Vorantel error: File <path> could not be
// found or has no certain permissions".
Error check_file(const std::string& path, int mode);

// Creates the directory and its missing parents; an existing directory is success;
// failure is code 400 with the system's text.
Error create_directories(const std::string& path);

// C stream from a UTF-8 path; null on failure.
std::FILE* fopen(const std::string& path, const std::string& mode);

}  // namespace vorantel::platform
