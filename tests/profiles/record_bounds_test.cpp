#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profiles/MessagePack.h"

namespace {

namespace storage = vorantel::platform::storage;
using Bytes = std::vector<std::uint8_t>;

// MessagePack written out by hand, one format family a helper.
Bytes header16(std::uint8_t family, std::size_t value) {
  return {family, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xff)};
}

Bytes text16(std::size_t length) {  // str 16: 3 bytes, then the text
  Bytes bytes = header16(0xda, length);
  bytes.insert(bytes.end(), length, 't');
  return bytes;
}

Bytes binary16(std::size_t length) {  // bin 16
  Bytes bytes = header16(0xc5, length);
  bytes.insert(bytes.end(), length, 0);
  return bytes;
}

Bytes nested_arrays(std::size_t depth) {  // fixarrays of one element, a nil innermost
  Bytes bytes(depth, 0x91);
  bytes.push_back(0xc0);
  return bytes;
}

Bytes nils(std::size_t count) {  // array 16 of nils: 1 + count elements
  Bytes bytes = header16(0xdc, count);
  bytes.insert(bytes.end(), count, 0xc0);
  return bytes;
}

Bytes map_with_key(const Bytes& key, const Bytes& value = {0xc0}) {  // fixmap of one entry, its value nil unless given
  Bytes bytes = {0x81};
  bytes.insert(bytes.end(), key.begin(), key.end());
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

Bytes fixtext(const std::string& text) {  // fixstr: up to 31 bytes
  Bytes bytes = {static_cast<std::uint8_t>(0xa0 | text.size())};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

Bytes two_members(const Bytes& key1, const Bytes& value1, const Bytes& key2, const Bytes& value2) {  // fixmap of two
  Bytes bytes = {0x82};
  for (const Bytes* part : {&key1, &value1, &key2, &value2}) bytes.insert(bytes.end(), part->begin(), part->end());
  return bytes;
}

Bytes array_of(const Bytes& element) {  // fixarray of two: nil, then the element
  Bytes bytes = {0x92, 0xc0};
  bytes.insert(bytes.end(), element.begin(), element.end());
  return bytes;
}

// 64 texts, 63 of 16,384 bytes and the last of `last` bytes: 3 + 63 x 16,387 + 3 + last = 1,032,387 + last
// bytes, each text within the text bound.
Bytes texts_of_size(std::size_t last) {
  Bytes bytes = header16(0xdc, 64);
  for (int i = 0; i < 63; ++i) {
    const Bytes text = text16(16384);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  const Bytes text = text16(last);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The question the writers ask before storing a record has the answer the readers give when decoding
// it: at each bound's last value the data decodes, at its first value past it both refuse with one text,
// in the project's words, naming the field whose text passes the bound.
TEST(RecordBounds, WritersAndReadersDrawTheSameLine) {
  const std::string past_text = "record data holds a string of 16385 bytes, more than 16384";
  const struct {
    const char* name;
    Bytes data;
    std::optional<std::string> refusal;
  } cases[] = {
      {"64 levels", nested_arrays(64), std::nullopt},
      {"65 levels", nested_arrays(65), "record data holds containers nested deeper than 64 levels"},
      {"4096 elements", nils(4095), std::nullopt},
      {"4097 elements", nils(4096), "record data holds more than 4096 elements"},
      {"text of 16384 bytes", text16(16384), std::nullopt},
      {"text of 16385 bytes", text16(16385), past_text},
      {"key of 16384 bytes", map_with_key(text16(16384)), std::nullopt},
      {"key of 16385 bytes", map_with_key(text16(16385)), past_text},
      {"member of 16385 bytes", map_with_key(fixtext("caption"), text16(16385)),
       "record data field \"caption\" holds a string of 16385 bytes, more than 16384"},
      {"element of 16385 bytes",
       map_with_key(fixtext("a"), map_with_key(fixtext("tags"), array_of(binary16(16385)))),
       "record data field \"tags\" holds a string of 16385 bytes, more than 16384"},
      {"member after a nested one", two_members(fixtext("a"), array_of(map_with_key(fixtext("b"))), fixtext("c"), text16(16385)),
       "record data field \"c\" holds a string of 16385 bytes, more than 16384"},
      {"binary of 16384 bytes", binary16(16384), std::nullopt},
      {"binary of 16385 bytes", binary16(16385), past_text},
      {"1048576 bytes", texts_of_size(16189), std::nullopt},
      {"1048577 bytes", texts_of_size(16190), "record data of 1048577 bytes exceeds the limit of 1048576"},
      {"invalid", Bytes{0xc1},
       "record data does not decode: [json.exception.parse_error.112] parse error at byte 1: syntax error while "
       "parsing MessagePack value: invalid byte: 0xC1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storage::record_data_refusal(c.data), c.refusal) << c.name;
    std::optional<std::string> decoder_failure;
    try {
      storage::decode_record_data(c.data);
    } catch (const nlohmann::json::exception& e) {
      decoder_failure = e.what();
    }
    ASSERT_EQ(decoder_failure.has_value(), c.refusal.has_value()) << c.name;
    if (!c.refusal) continue;
    const std::string invalid = "record data does not decode: ";
    if (c.refusal->starts_with(invalid)) {
      EXPECT_EQ(invalid + *decoder_failure, *c.refusal) << c.name;
    } else {
      EXPECT_EQ(*decoder_failure, *c.refusal) << c.name;
    }
  }
  EXPECT_EQ(texts_of_size(16189).size(), 1048576u);
}

}  // namespace
