/*
 * Checks how vorantel::Error joins a numeric code of the Vorantel category with an optional text,
 * how ErrorCode values turn into std::error_code, and how the formatting helpers and the expected
 * alias behave. The tests build each Error on its own, so they need no call order and share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include "vorantel/Expected"

namespace {

using vorantel::Error;
using vorantel::ErrorCode;
using vorantel::make_error_code;

// An empty text falls back to the category's text for the code, so 400 and 502 both read "Unknown
// error". Truth follows the code, not the text: {0, "kept"} keeps its text and still tests false.
TEST(ErrorTest, MessageFallsBackToCategoryText) {
  struct Case {
    int code;
    std::string text;
    std::string message;
    bool failure;
  };
  const Case cases[] = {
      {0, "", "OK", false},
      {300, "", "Not supported format", true},
      {400, "", "Unknown error", true},
      {502, "", "Unknown error", true},
      {505, "Vorantel error: File x could not be found", "Vorantel error: File x could not be found", true},
      {0, "kept", "kept", false},
  };
  for (const auto& c : cases) {
    const Error error(make_error_code(c.code), c.text);
    EXPECT_EQ(error.message(), c.message) << c.code;
    EXPECT_EQ(static_cast<bool>(error), c.failure) << c.code;
    EXPECT_EQ(error.value(), c.code);
    EXPECT_EQ(&error.code().category(), &vorantel::error_category());
  }
}

TEST(ErrorTest, EnumerationConvertsToCategoryCodes) {
  const Error error(ErrorCode::not_found, "");
  EXPECT_EQ(error.value(), 502);
  EXPECT_STREQ(error.code().category().name(), "Vorantel");
  // Enumerators and raw ints meet in one category, so file_not_accessible compares equal to 505.
  EXPECT_EQ(make_error_code(ErrorCode::file_not_accessible), make_error_code(505));
  std::error_code converted = ErrorCode::unsupported_format;
  EXPECT_EQ(converted.message(), "Not supported format");
}

TEST(ErrorTest, EquivalentComparesValueWhateverTheCategory) {
  const auto& category = vorantel::error_category();
  // equivalent looks only at the value: a generic_category 505 counts as 505.
  EXPECT_TRUE(category.equivalent(make_error_code(505), 505));
  EXPECT_TRUE(category.equivalent(std::error_code(505, std::generic_category()), 505));
  EXPECT_FALSE(category.equivalent(make_error_code(505), 502));
}

TEST(ErrorTest, CopyOwnsItsText) {
  Error source(make_error_code(503), "buffer");
  Error copy = source;
  // The reassigned source reads "OK" from code 0 while the copy still reads "buffer".
  source = Error(make_error_code(0), "");
  EXPECT_EQ(copy.value(), 503);
  EXPECT_EQ(copy.message(), "buffer");
  EXPECT_EQ(source.message(), "OK");
}

TEST(ErrorTest, FormattingCutsAt1023Characters) {
  const std::string long_text(2000, 'x');
  const std::string prefixed = vorantel::format_error_message("%s", long_text.c_str());
  // The 1023-character cut applies to the formatted text; "Vorantel error: " is added outside it.
  EXPECT_EQ(prefixed, "Vorantel error: " + long_text.substr(0, 1023));
  EXPECT_EQ(vorantel::format_message("%s", long_text.c_str()), long_text.substr(0, 1023));
  EXPECT_EQ(vorantel::format_message("plain text"), "plain text");
  EXPECT_EQ(vorantel::format_error_message("CreateProcess failed for %s", "tool \"a\""),
            "Vorantel error: CreateProcess failed for tool \"a\"");
  EXPECT_EQ(vorantel::format_message("%d-%s", 7, "x"), "7-x");
}

nonstd::expected_lite::expected<int, Error> parse(bool ok) {
  if (!ok) return nonstd::make_unexpected(Error(ErrorCode::not_found, "missing"));
  return 42;
}

TEST(ExpectedTest, HoldsValueOrError) {
  const auto good = parse(true);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good.value(), 42);
  const auto bad = parse(false);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().value(), 502);
  EXPECT_EQ(bad.error().message(), "missing");

  // An unexpected holding code ok still leaves no value: has_value depends on which alternative is
  // held, not on the error's code.
  const vorantel::expected<std::string> wrapped = nonstd::unexpected_type<Error>(Error(ErrorCode::ok, ""));
  EXPECT_FALSE(wrapped.has_value());
  static_assert(std::is_same_v<nonstd::expected<int, Error>, std::expected<int, Error>>);
}

}  // namespace
