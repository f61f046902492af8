/*
 * Tests the general helpers in Utils.h: base64 decoding and line-broken encoding, and file-name
 * and extension splitting on both separator styles. It also covers the clock and local-time
 * formatting, time parsing, bounded random integers, URL encoding, file copying and directory
 * creation. bytes_of and text_of move test strings in and out of byte vectors. The file tests run
 * inside FileUtilsTest's per-process temp directory, which is emptied before each test and removed
 * afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorantel/Utils.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64Test, DecodeSkipsForeignCharactersAndKeepsPartialGroups) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Characters outside the base64 alphabet, such as spaces and CRLF, are skipped. A trailing
  // partial group keeps every whole byte it carries: "TWE" holds 18 bits and gives two bytes, "TW"
  // holds 12 and gives one, and a lone "T" holds only 6, too few for a byte.
  const Case cases[] = {
      {"TWFu", "Man"}, {"TWE=", "Ma"}, {"TWE", "Ma"}, {"TW", "M"}, {"T", ""}, {"", ""},
      {"TW\r\nFu", "Man"}, {" T W F u ", "Man"}, {"TWFu\r\nTWE=\r\n", "ManMa"},
  };
  std::vector<uint8_t> out = {1, 2, 3};  // cleared first
  for (const auto& c : cases) {
    vorantel::base64_decode(bytes_of(c.text), out);
    EXPECT_EQ(text_of(out), c.bytes) << c.text;
  }
}

TEST(Base64Test, EncodeBreaksLinesAndRoundTrips) {
  struct Case {
    std::string bytes;
    int line_length;
    std::string text;
  };
  // These cases pin where CRLF goes: after a full line, and after the last complete group even
  // when the line is short ("Man" at 76). A padded tail gets a break here only when the line
  // length is below 4.
  const Case cases[] = {
      {"Man", 76, "TWFu\r\n"},
      {"Ma", 76, "TWE="},
      {"M", 76, "TQ=="},
      {"", 76, ""},
      {"ManMan", 4, "TWFu\r\nTWFu\r\n"},
      {"ManMa", 2, "TWFu\r\nTWE=\r\n"},  // below 4: a break after every group
      {"ManManMa", 8, "TWFuTWFu\r\nTWE="},
  };
  std::vector<uint8_t> out;
  for (const auto& c : cases) {
    vorantel::base64_encode(bytes_of(c.bytes), out, c.line_length);
    EXPECT_EQ(text_of(out), c.text) << c.bytes << " / " << c.line_length;
  }

  std::vector<uint8_t> all(1000);
  // The multiplier 7 is odd, so the first 256 entries walk through every byte value and the round
  // trip covers them all.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> text, unbroken, decoded, decoded_unbroken;
  vorantel::base64_encode(all, text, 76);
  // A line length of 1 << 20 exceeds the 1336 characters that 1000 bytes encode to, so no full
  // line is ever reached.
  vorantel::base64_encode(all, unbroken, 1 << 20);
  // With length 76 the first break follows exactly 19 groups of four characters.
  EXPECT_EQ(text[76], '\r');
  EXPECT_EQ(text[77], '\n');
  vorantel::base64_decode(text, decoded);
  vorantel::base64_decode(unbroken, decoded_unbroken);
  EXPECT_EQ(decoded, all);
  EXPECT_EQ(decoded_unbroken, all);
}

TEST(PathNameTest, FileNameAndExtension) {
  struct Case {
    std::string path;
    std::string file_name;
    std::string without_extension;
  };
  // Whichever of '\\' and '/' comes last ends the directory part. The extension cut uses the last
  // dot in the whole path, so "dir.v2/file" loses ".v2/file".
  const Case cases[] = {
      {"C:\\luts\\film.clut", "film.clut", "C:\\luts\\film"},
      {"/data/luts/film.clut", "film.clut", "/data/luts/film"},
      {"/data\\mixed/name.a.b", "name.a.b", "/data\\mixed/name.a"},
      {"luts\\", "", "luts\\"},
      {"luts/", "", "luts/"},
      {"bare", "bare", "bare"},
      {"bare.mlut", "bare.mlut", "bare"},
      {"dir.v2/file", "file", "dir"},  // the last dot anywhere in the path
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorantel::platform::path_file_name(c.path), c.file_name) << c.path;
    EXPECT_EQ(vorantel::platform::path_without_extension(c.path), c.without_extension) << c.path;
  }
  // Taking the file name first keeps directory dots out of the cut, so "Kodak.v1.clut" loses only
  // ".clut".
  EXPECT_EQ(vorantel::platform::path_without_extension(vorantel::platform::path_file_name("/l/Kodak.v1.clut")),
            "Kodak.v1");
}

TEST(TimeTest, NowIsTheSystemClockAndFormatsAsLocalTime) {
  // Bracketed by the system clock itself: std::time() reads a coarse clock that can still show the
  // previous second just after the precise one has moved on.
  const auto seconds_now = [] {
    return static_cast<vorantel::platform::time_value>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  const auto before = seconds_now();
  const auto now = vorantel::platform::time_now();
  const auto after = seconds_now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);

  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "ABC-3", 1);  // three hours east of UTC
  ::tzset();
  // 2021-03-04 05:06:07 UTC
  EXPECT_EQ(vorantel::platform::format_time(1614834367), "2021-03-04 08:06:07 ABC");
  EXPECT_EQ(vorantel::platform::format_date(1614834367), "2021-03-04");
  // 1614834367 is 05:06:07 UTC. Adding 16 hours gives 21:06:07 UTC, which is 00:06:07 local time
  // three hours east, so the date rolls over to 03-05.
  EXPECT_EQ(vorantel::platform::format_date(1614834367 + 16 * 3600), "2021-03-05");
  // Restores the caller's TZ, or removes it if it was unset, and tzset re-reads it so later tests
  // see the original zone.
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(TimeTest, ParseReadsFieldsItUnderstands) {
  // std::tm counts years from 1900 and months from 0, so 2021 reads as 121 and March as 2.
  const std::tm iso = vorantel::platform::parse_iso_time("2021-03-04T05:06:07+0000");
  EXPECT_EQ(iso.tm_year, 121);
  EXPECT_EQ(iso.tm_mon, 2);
  EXPECT_EQ(iso.tm_mday, 4);
  const std::tm plain = vorantel::platform::parse_time("2021-Mar-04 05:06:07 UTC", false);
  EXPECT_EQ(plain.tm_year, 121);
  EXPECT_EQ(plain.tm_mon, 2);
  EXPECT_EQ(plain.tm_hour, 5);
  // With the second argument true, tm_year holds the full year instead.
  EXPECT_EQ(vorantel::platform::parse_time("2021-Mar-04 05:06:07 UTC", true).tm_year, 121 + 1900);
  const std::tm broken = vorantel::platform::parse_time("garbage", false);
  // Text that matches no field leaves tm_year at zero.
  EXPECT_EQ(broken.tm_year, 0);
}

TEST(RandomTest, StaysInRange) {
  for (int i = 0; i < 200; ++i) {
    // Both bounds are inclusive, and equal bounds return that single value.
    const int value = vorantel::platform::random_int(-2, 3);
    EXPECT_GE(value, -2);
    EXPECT_LE(value, 3);
  }
  EXPECT_EQ(vorantel::platform::random_int(5, 5), 5);
}

TEST(UrlTest, EncodeAndDecode) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  // Unreserved characters such as '-', '_', '.' and '~' pass through unchanged. Everything else,
  // including each byte of a UTF-8 sequence, becomes %XX in upper-case hex.
  const Case cases[] = {
      {" ", "%20"}, {"~", "~"}, {"a-b_c.d", "a-b_c.d"}, {"a/b", "a%2Fb"}, {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorantel::platform::url_encode(c.plain), c.encoded);
    EXPECT_EQ(vorantel::platform::url_decode(c.encoded), c.plain);
  }
  // Decoding also turns '+' into a space, drops a '%' with no digits after it, keeps the digit of
  // a half escape as a plain character, and accepts lower-case hex.
  EXPECT_EQ(vorantel::platform::url_decode("a+b%2Fc"), "a b/c");
  EXPECT_EQ(vorantel::platform::url_decode("abc%"), "abc");
  EXPECT_EQ(vorantel::platform::url_decode("abc%4"), "abc4");
  EXPECT_EQ(vorantel::platform::url_decode("%2f%2F"), "//");
}

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() / ("vorantel-utils-" + std::to_string(::getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  fs::path directory_;
};

TEST_F(FileUtilsTest, CopyFileReplacesTheDestination) {
  const auto source = (directory_ / "source.bin").string();
  const auto target = (directory_ / "target.bin").string();
  const std::string content("a\0b\r\nc", 6);
  { std::ofstream(source, std::ios::binary) << content; }
  { std::ofstream(target, std::ios::binary) << "much longer old content"; }
  // None of the longer old content may remain past the copied bytes, and embedded NUL and CRLF
  // bytes must come through unchanged.
  EXPECT_TRUE(vorantel::platform::copy_file(source.c_str(), target.c_str()));
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);

  const auto empty = (directory_ / "empty").string();
  { std::ofstream(empty, std::ios::binary); }
  // An empty source leaves the destination empty too.
  EXPECT_TRUE(vorantel::platform::copy_file(empty.c_str(), target.c_str()));
  EXPECT_EQ(fs::file_size(target), 0u);

  // A missing source, or a destination inside a missing directory, makes copy_file return false.
  EXPECT_FALSE(vorantel::platform::copy_file((directory_ / "missing").c_str(), target.c_str()));
  EXPECT_FALSE(vorantel::platform::copy_file(source.c_str(), (directory_ / "no/dir/x").c_str()));
}

TEST_F(FileUtilsTest, MakeDirectories) {
  const auto nested = directory_ / "a" / "b" / "c";
  // make_directories returns 0 on success and creates every missing level; a trailing slash is
  // accepted, and an existing directory also yields 0.
  EXPECT_EQ(vorantel::platform::make_directories((nested.string() + "/").c_str(), 0), 0);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(vorantel::platform::make_directories(nested.c_str(), 0), 0);

  const auto file = directory_ / "file";
  { std::ofstream(file) << "x"; }
  // -1 marks failure: a path through a regular file, a path naming an existing file, or an empty
  // path.
  EXPECT_EQ(vorantel::platform::make_directories((file / "sub").c_str(), 0), -1);
  EXPECT_EQ(vorantel::platform::make_directories(file.c_str(), 0), -1);
  EXPECT_EQ(vorantel::platform::make_directories("", 0), -1);

  // Pads the path with 'd' to exactly 256 characters. That length is rejected, and nothing is
  // created on the way.
  const std::string too_long = directory_.string() + "/" + std::string(256 - directory_.string().size() - 1, 'd');
  ASSERT_EQ(too_long.size(), 256u);
  EXPECT_EQ(vorantel::platform::make_directories(too_long.c_str(), 0), -1);
  EXPECT_FALSE(fs::exists(too_long));
}

}  // namespace
