/*
 * Exercises the utf8 helpers that convert between UTF-8, wide, UTF-16 and UTF-32 strings, count
 * and step through code points, and validate bytes. It also covers the environment, command-line,
 * path-splitting, file-check, directory and stream wrappers that take UTF-8 names. Conversions
 * replace malformed sequences with U+FFFD rather than failing. The file tests share Utf8FileTest,
 * which gives each run its own empty directory under the system temp path and removes it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "vorantel/Utf8.h"

namespace {

namespace fs = std::filesystem;

TEST(Utf8Test, WideConversionRoundTrips) {
  // Empty strings and null pointers both convert to empty results.
  EXPECT_EQ(utf8::to_wide(std::string()), L"");
  EXPECT_EQ(utf8::to_wide(nullptr), L"");
  EXPECT_EQ(utf8::to_utf8(static_cast<const wchar_t*>(nullptr)), "");

  const std::string e_acute = "\xC3\xA9";
  const std::wstring wide = utf8::to_wide(e_acute);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0], L'\u00E9');
  EXPECT_EQ(utf8::to_utf8(wide), e_acute);

  // The length overloads read only that many units even when more follow.
  EXPECT_EQ(utf8::to_wide("abcdef", 3), L"abc");
  EXPECT_EQ(utf8::to_utf8(L"abcdef", 3), "abc");

  // Characters above U+FFFF travel as a surrogate pair of UTF-16 units.
  const std::string clef = "\xF0\x9D\x84\x9E";
  // U+1D11E minus 0x10000 is 0xD11E. Its top ten bits, 0x34, added to 0xD800 give 0xD834, and its
  // low ten bits, 0x11E, added to 0xDC00 give 0xDD1E.
  const std::u16string utf16 = utf8::to_utf16(clef);
  ASSERT_EQ(utf16.size(), 2u);
  EXPECT_EQ(utf16[0], 0xD834);
  EXPECT_EQ(utf16[1], 0xDD1E);
  EXPECT_EQ(utf8::to_utf8(utf16), clef);
  EXPECT_EQ(utf8::to_utf8(utf8::to_wide(clef)), clef);
}

TEST(Utf8Test, MalformedInputBecomesReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string input;
    std::string output;
  };
  // A byte that cannot start or continue a valid sequence becomes its own U+FFFD, and an ASCII
  // byte after a cut sequence is kept. An overlong pair, an encoded surrogate and a value above
  // U+10FFFF give one replacement per byte.
  const Case cases[] = {
      {"a\x80" "b", "a" + fffd + "b"},           // lone continuation byte
      {"a\xC3", "a" + fffd},                       // lead at the end
      {"\xC3" "A", fffd + "A"},                    // lead followed by ASCII
      {"\xC0\xAF", fffd + fffd},                   // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},        // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::to_utf8(utf8::to_wide(c.input)), c.output) << c.input;

  // An unpaired UTF-16 surrogate, high or low, becomes U+FFFD, and the unit after it is kept.
  EXPECT_EQ(utf8::to_utf8(std::u16string(1, char16_t(0xD800))), fffd);
  EXPECT_EQ(utf8::to_utf8(std::u16string{char16_t(0xDC00), u'x'}), fffd + "x");
}

TEST(Utf8Test, CodePointsEncodeAtTheirWidth) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  // Each pair sits where the encoded length grows: 0x7F is the last one-byte value, 0x7FF the last
  // two-byte, 0xFFFF the last three-byte, and 0x10FFFF the highest code point.
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::to_utf8(std::u32string(1, c.code_point)), c.bytes) << std::hex << static_cast<uint32_t>(c.code_point);
    EXPECT_EQ(utf8::decode_at(c.bytes.c_str()), c.code_point);
    EXPECT_EQ(utf8::to_utf32(c.bytes), std::u32string(1, c.code_point));
  }
  const char32_t terminated[] = {U'a', 0xE9, 0, U'b'};
  // The pointer overload stops at the first zero code point, so 'b' is never reached; the length
  // overload stops after one unit.
  EXPECT_EQ(utf8::to_utf8(terminated), "a\xC3\xA9");
  EXPECT_EQ(utf8::to_utf8(terminated, 1), "a");
}

TEST(Utf8Test, CountingStepsAndValidation) {
  const std::string text = "a\xC3\xA9";
  // char_count counts code points, so the two-byte é makes the count 2 while the string holds 3
  // bytes.
  EXPECT_EQ(utf8::char_count(text), 2u);
  EXPECT_EQ(utf8::char_count(text.c_str()), 2u);
  EXPECT_EQ(text.size(), 3u);

  const std::u32string points = utf8::to_utf32(text);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], U'a');
  EXPECT_EQ(points[1], 0xE9u);
  // Here the count limits code points rather than bytes: 2 yields 'a' and é and leaves 'z' out.
  EXPECT_EQ(utf8::to_utf32("a\xC3\xA9z", 2), points);

  const char* position = text.c_str();
  // skip_char moves the pointer past one whole code point: one byte for 'a', two for é.
  EXPECT_TRUE(utf8::skip_char(position));
  EXPECT_EQ(position, text.c_str() + 1);
  EXPECT_TRUE(utf8::skip_char(position));
  EXPECT_EQ(position, text.c_str() + 3);
  EXPECT_TRUE(utf8::skip_char(position));  // at the end: no move
  EXPECT_EQ(position, text.c_str() + 3);

  const char* stray = "\x80";
  // A stray continuation byte, or a sequence cut short by the terminator, makes skip_char return
  // false.
  EXPECT_FALSE(utf8::skip_char(stray));
  const char* cut = "\xE2\x82";
  EXPECT_FALSE(utf8::skip_char(cut));

  auto iterator = text.cbegin();
  // The iterator overloads take the string so they know where it ends, which is why stepping past
  // é lands exactly on cend().
  EXPECT_TRUE(utf8::skip_char(iterator, text));
  EXPECT_EQ(utf8::decode_at(iterator, text), 0xE9u);
  EXPECT_TRUE(utf8::skip_char(iterator, text));
  EXPECT_EQ(iterator, text.cend());

  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true}, {"plain", true}, {text, true}, {"\xF0\x9D\x84\x9E", true},
      {"\x80", false}, {"a\xC3", false}, {"\xC3" "A", false}, {"\xE2\x82", false},
  };
  // is_valid takes an explicit byte count; the one-argument call relies on the terminator and
  // accepts the empty string.
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.bytes.c_str(), c.bytes.size()), c.valid) << c.bytes;
  EXPECT_TRUE(utf8::is_valid(""));
}

TEST(Utf8Test, EnvironmentAndCommandLine) {
  ::unsetenv("VORANTEL_TEST_UNSET_VARIABLE");
  // An unset variable reads as an empty string.
  EXPECT_EQ(utf8::getenv("VORANTEL_TEST_UNSET_VARIABLE"), "");
  ::setenv("VORANTEL_TEST_VARIABLE", "x\xC3\xA9", 1);
  EXPECT_EQ(utf8::getenv("VORANTEL_TEST_VARIABLE"), "x\xC3\xA9");
  ::unsetenv("VORANTEL_TEST_VARIABLE");

  EXPECT_EQ(utf8::current_directory(), fs::current_path().string());

  const auto arguments = utf8::command_line_arguments();
  ASSERT_FALSE(arguments.empty());
  // Only the file name of argv[0] is compared, which keeps the check independent of the path used
  // to start the test binary.
  EXPECT_EQ(fs::path(arguments[0]).filename(), fs::read_symlink("/proc/self/exe").filename());
  int count = 0;
  // command_line_argv returns an allocated char** array and writes its length to count; it is
  // released with free_command_line_argv using that same count.
  char** argv = utf8::command_line_argv(&count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size()));
  EXPECT_EQ(std::string(argv[0]), arguments[0]);
  utf8::free_command_line_argv(count, argv);
}

TEST(Utf8Test, SplitAndMakePath) {
  struct Case {
    std::string path, drive, directory, name, extension;
  };
  // A drive is split off only for a letter-colon prefix, the extension keeps its dot and starts at
  // the last dot, and directories keep their trailing separator. That is what lets make_path
  // rebuild each path byte for byte.
  const Case cases[] = {
      {"/data/luts/film.clut", "", "/data/luts/", "film", ".clut"},
      {"C:\\luts\\a.b.mlut", "C:", "\\luts\\", "a.b", ".mlut"},
      {"name", "", "", "name", ""},
      {"dir/", "", "dir/", "", ""},
  };
  for (const auto& c : cases) {
    std::string drive, directory, name, extension;
    ASSERT_TRUE(utf8::split_path(c.path, drive, directory, name, extension)) << c.path;
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(extension, c.extension);
    std::string rebuilt;
    ASSERT_TRUE(utf8::make_path(rebuilt, drive, directory, name, extension));
    EXPECT_EQ(rebuilt, c.path);
  }
  char directory[256];
  char extension[256];
  // The character-buffer overload skips any output passed as nullptr.
  ASSERT_TRUE(utf8::split_path("/a/b.txt", nullptr, directory, nullptr, extension));
  EXPECT_STREQ(directory, "/a/");
  EXPECT_STREQ(extension, ".txt");

  std::string drive, dir, name, ext;
  // An over-long path makes split_path fail.
  EXPECT_FALSE(utf8::split_path("/" + std::string(300, 'n'), drive, dir, name, ext));
  std::string made = "unchanged";
  // make_path adds the separator the directory lacks and the dot before the extension.
  EXPECT_TRUE(utf8::make_path(made, "", "dir", "file", "txt"));
  EXPECT_EQ(made, "dir/file.txt");
  made = "unchanged";
  // When the result would be too long, make_path fails and leaves the output string untouched.
  EXPECT_FALSE(utf8::make_path(made, "", "/d/", std::string(270, 'f'), ""));
  EXPECT_EQ(made, "unchanged");
}

class Utf8FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory after the process id keeps concurrent test processes apart. It is
    // cleared first so that files left by an earlier run with the same id do not count.
    directory_ = fs::temp_directory_path() / ("vorantel-utf8-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  std::string path(const std::string& name) const { return (directory_ / name).string(); }
  fs::path directory_;
};

TEST_F(Utf8FileTest, CheckFileReportsMissingOrForbiddenFiles) {
  const std::string missing = path("missing.clut");
  // A missing file yields code 505 and a message that names the path.
  const auto error = vorantel::platform::check_file(missing, 4);
  EXPECT_EQ(error.value(), 505);
  EXPECT_EQ(error.message(),
            "Vorantel error: File " + missing + " could not be found or has no certain permissions");
  EXPECT_FALSE(vorantel::platform::is_accessible(missing, 0));

  const std::string present = path("f\xC3\xA9.txt");
  { utf8::ofstream(present) << "x"; }
  const auto ok = vorantel::platform::check_file(present, 4);
  // Success is an empty error: false in a boolean test, value 0 and message "OK".
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.value(), 0);
  EXPECT_EQ(ok.message(), "OK");
  EXPECT_FALSE(vorantel::platform::check_file(present, 6));
  EXPECT_FALSE(vorantel::platform::check_file(directory_.string(), 6));  // directories pass too

  if (::geteuid() != 0) {  // root reads everything
    // With only owner write permission, the check with 4 fails with 505 while the check with 2
    // passes.
    fs::permissions(present, fs::perms::owner_write);
    EXPECT_EQ(vorantel::platform::check_file(present, 4).value(), 505);
    EXPECT_FALSE(vorantel::platform::check_file(present, 2));
  }
}

TEST_F(Utf8FileTest, CreateDirectories) {
  const std::string nested = path("a/b\xC3\xA9/c");
  // A falsy result means success; the intermediate directories, including the one with a UTF-8
  // name, are created as well.
  EXPECT_FALSE(vorantel::platform::create_directories(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  const auto again = vorantel::platform::create_directories(nested);
  // Repeating the call on an existing tree still succeeds.
  EXPECT_EQ(again.value(), 0);
  EXPECT_EQ(again.message(), "OK");

  const std::string file = path("plain");
  { utf8::ofstream(file) << "x"; }
  // A regular file in the middle of the path stops creation with code 400 and a real system
  // message.
  const auto blocked = vorantel::platform::create_directories(file + "/sub");
  EXPECT_EQ(blocked.value(), 400);
  EXPECT_FALSE(blocked.message().empty());
  EXPECT_NE(blocked.message(), "Unknown error");
}

TEST_F(Utf8FileTest, StreamsAndCStreamOpenUtf8Paths) {
  const std::string file = path("\xC3\xA9t\xC3\xA9.meta");
  {
    utf8::ofstream out(file, std::ios::binary);
    ASSERT_TRUE(out.is_open());
    out << "line1\n";
  }
  {
    utf8::ofstream out;
    // The const char* open with std::ios::app appends to what the binary write left.
    out.open(file.c_str(), std::ios::app);
    out << "line2\n";
  }
  utf8::ifstream in(file);
  ASSERT_TRUE(in.is_open());
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "line1");
  EXPECT_EQ(second, "line2");

  utf8::ifstream missing(path("none"), std::ios::binary);
  EXPECT_FALSE(missing.is_open());
  EXPECT_TRUE(missing.fail());
  utf8::ifstream throwing;
  // With failbit in the exception mask, a failed open throws std::ios_base::failure instead of
  // only setting the flag.
  throwing.exceptions(std::ios::failbit);
  EXPECT_THROW(throwing.open(path("none")), std::ios_base::failure);

  std::FILE* stream = vorantel::platform::fopen(file, "rb");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  // Even a creating mode such as "a+" cannot open a file inside a directory that does not exist,
  // so fopen returns nullptr.
  EXPECT_EQ(vorantel::platform::fopen(path("no/such/dir"), "a+"), nullptr);
}

}  // namespace
