/*
 * Tests for how LUT XMP files become MLutXmp and CLutXmp records: the names of their side-cache
 * files, the JSON meta written to the cache, parsing from a file or from packet text, the size and
 * structure bounds that refuse a packet before decoding, and the attribute getters. Each test
 * builds a packet with the lut_fixtures helpers, writes it under a fresh TempDir, opens or parses
 * it, and compares attributes by their prefixed key. Results carry an error whose value is 502
 * when the file cannot be opened or found and 504 when it is unreadable as a packet or refused by
 * a bound.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "LutFixtures.h"
#include "Support.h"
#include "vorantel/Utf8.h"
#include "vorantel/platform/camera/CLutXmp.h"
#include "vorantel/platform/film/MLutXmp.h"

namespace {

using lut_fixtures::base64;
using lut_fixtures::colour_items;
using lut_fixtures::film_packet;
using lut_fixtures::first_items;
using lut_fixtures::Bytes;
using lut_fixtures::fnv1a;
using lut_fixtures::Packet;
using lut_fixtures::packet_text;
using lut_fixtures::read_file;
using lut_fixtures::uniform_png;
using lut_fixtures::write_file;
using nlohmann::json;
using profiles_test::LogCapture;
using profiles_test::TempDir;
using vorantel::CLutXmp;
using vorantel::MLutXmp;

// Attribute keys are a prefix plus the property name; only the prefix lengths, 40 and 38 bytes,
// are pinned below.
const std::string attr = vorantel::mlut_attributes_prefix;
const std::string list = vorantel::mlut_clut_list_prefix;

// Joins count copies of text into one string, reserving the full size first; the CR LF and &amp;
// cases use it to build 2^19 + 1 runs.
std::string repeated(const std::string& text, std::size_t count) {
  std::string result;
  result.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) result += text;
  return result;
}

// Yields the marker "<absent>" for a missing key or a null value, so a test can tell a dropped
// attribute from one holding empty text.
std::string text_of(const MLutXmp& record, const std::string& key) {
  const auto it = record.attributes.find(key);
  return it == record.attributes.end() || !it->second ? std::string("<absent>") : it->second->toString();
}

// Paths under a TempDir that is new for each test; the LUT sits two directories deep to check that
// missing parents are handled.
class LutFiles : public ::testing::Test {
 protected:
  std::string lut_path() const { return dir / "LUTs/film/night.mlut"; }
  std::string cache_dir() const { return dir / "cache"; }
  void write_lut(const Packet& packet) const { write_file(lut_path(), packet_text(packet)); }

  TempDir dir;
};

// The base name is the cache directory, a "/" unless the directory already ends in one, and then
// "mlut_" or "clut_" with the FNV-1a hash of the path string. A backslash does not count as a
// separator, so "C:\\cache\\" still gets "/" appended.
TEST(LutNames, SideCacheNamesFollowThePathHash) {
  const std::string hash = std::to_string(fnv1a("abc"));
  struct Case {
    std::string cache_dir;
    std::string base;
  };
  const Case cases[] = {
      {"C:\\cache", "C:\\cache/"},
      {"C/cache/", "C/cache/"},
      {"C:\\cache\\", "C:\\cache\\/"},
  };
  for (const Case& c : cases) {
    const MLutXmp mlut("abc", c.cache_dir);
    EXPECT_EQ(mlut.get_cache_base_path(), c.base + "mlut_" + hash) << c.cache_dir;
    EXPECT_EQ(mlut.get_meta_path(), c.base + "mlut_" + hash + ".meta") << c.cache_dir;
    EXPECT_EQ(mlut.get_lut_path(0), c.base + "mlut_" + hash + ".clut0") << c.cache_dir;
    // The item index is formatted as it stands, so -1 gives ".clut-1".
    EXPECT_EQ(mlut.get_lut_path(-1), c.base + "mlut_" + hash + ".clut-1") << c.cache_dir;
    const CLutXmp clut("abc", c.cache_dir);
    EXPECT_EQ(clut.get_meta_path(), c.base + "clut_" + hash + ".meta") << c.cache_dir;
    EXPECT_EQ(clut.get_lut_path(), c.base + "clut_" + hash + ".clut") << c.cache_dir;
  }
  EXPECT_EQ(vorantel::mlut_attributes_prefix.size(), 40u);
  EXPECT_EQ(vorantel::mlut_clut_list_prefix.size(), 38u);
  EXPECT_EQ(vorantel::clut_attributes_prefix.size(), 40u);
  // Both kinds share one list prefix, so clutList keys are compared through the same constant in
  // either kind.
  EXPECT_EQ(vorantel::clut_list_prefix, vorantel::mlut_clut_list_prefix);
}

// The five attributes cover each value kind: plain text, Alt, Bag, Seq and a language Alt.
TEST_F(LutFiles, MetaIsCompactJsonWithExiv2TypeIds) {
  Packet packet = film_packet(1);
  packet.attributes = {{"nstext", "plain"},
                       {"nsalt", "<rdf:Alt><rdf:li>x</rdf:li><rdf:li>y</rdf:li></rdf:Alt>"},
                       {"nsbag", "<rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag>"},
                       {"nsseq", "<rdf:Seq><rdf:li>p</rdf:li><rdf:li>q</rdf:li></rdf:Seq>"},
                       {"nslang", "<rdf:Alt><rdf:li xml:lang=\"x-default\">Desc</rdf:li></rdf:Alt>"}};
  write_lut(packet);
  const auto record = MLutXmp::open(lut_path(), cache_dir(), false);
  ASSERT_TRUE(record) << record.error().message();

  const std::string text = read_file(record->get_meta_path());
  const json meta = json::parse(text);
  EXPECT_EQ(meta.dump(), text);  // compact, keys in the library's sorted order
  EXPECT_EQ(meta.at("lut_count"), 1);
  EXPECT_EQ(meta.at("lut_lengths"), json::array({colour_items()[0].size()}));
  EXPECT_EQ(meta.at("source_size"), std::filesystem::file_size(lut_path()));
  EXPECT_TRUE(meta.at("source_mtime").is_number_integer());

  // Keyed by attribute key, so the size check below shows that the meta holds one entry per
  // attribute and no duplicates.
  std::map<std::string, std::pair<int, std::string>> entries;
  for (const json& e : meta.at("meta")) entries[e.at("key")] = {e.at("type_id"), e.at("value")};
  EXPECT_EQ(entries.size(), record->attributes.size());
  // Array values are joined with ", ", and the language Alt keeps its qualifier before the text;
  // the ids run from 65541 to 65545 in the order text, Alt, Bag, Seq, language Alt.
  const std::pair<std::string, std::pair<int, std::string>> expected[] = {
      {"nstext", {65541, "plain"}}, {"nsalt", {65542, "x, y"}},  {"nsbag", {65543, "a, b"}},
      {"nsseq", {65544, "p, q"}},   {"nslang", {65545, "lang=\"x-default\" Desc"}},
  };
  // operator[] inserts an empty pair for a missing key, so a key that is absent from the meta
  // fails the comparison instead of throwing.
  for (const auto& [name, entry] : expected) EXPECT_EQ(entries[attr + name], entry) << name;
  const Bytes item = colour_items()[0];
  // The per-item cache file holds the item's raw image bytes, not the base64 text that the packet
  // carries.
  EXPECT_EQ(read_file(record->get_lut_path(0)), std::string(item.begin(), item.end()));
}

// Each case writes its content to a path named after the case, then runs its own checks against
// that path.
TEST_F(LutFiles, ParseCases) {
  const std::vector<Bytes> items = colour_items();
  Packet plain = film_packet(2);
  plain.qualified_items = false;
  Packet camera = film_packet(2);
  // Naming the attribute array clutAttributes turns the film packet into a camera one, so CLutXmp
  // keys use its own attributes prefix.
  camera.attributes_array = "clutAttributes";

  struct Case {
    const char* name;
    std::string content;  // file content; empty with is_file false: no file
    bool is_file;
    std::function<void(const std::string& path)> check;
  };
  const Case cases[] = {
      {"items 1-4", packet_text(film_packet(4)), true,
       [&](const std::string& path) {
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_TRUE(r);
         // With four items, only the first three become LUTs here; item 4 stays behind as a base64
         // attribute, and consumed items leave no attribute.
         EXPECT_EQ(r->luts, first_items(3));
         EXPECT_EQ(text_of(*r, list + "clutList[4]"), base64(items[3]));
         EXPECT_EQ(text_of(*r, list + "clutList[1]"), "<absent>");
         EXPECT_EQ(text_of(*r, attr + "nscaption"), "Night");
       }},
      {"attributes only", packet_text(film_packet(3)), true,
       [&](const std::string& path) {
         const auto full = MLutXmp::open(path, "", false);
         const auto r = MLutXmp::open(path);
         ASSERT_TRUE(r && full);
         EXPECT_TRUE(r->luts.empty());
         // Opened with its defaults, the record keeps the three clutList items as attributes and
         // decodes none, hence three more attributes than in the full open.
         EXPECT_EQ(r->attributes.size(), full->attributes.size() + 3);
         for (int k = 1; k <= 3; ++k) EXPECT_EQ(text_of(*r, list + "clutList[" + std::to_string(k) + "]"), base64(items[k - 1]));
       }},
      {"clut items 1 and 2", packet_text(camera), true,
       [&](const std::string& path) {
         const auto r = CLutXmp::open(path, "", false);
         ASSERT_TRUE(r);
         EXPECT_EQ(r->lut, items[0]);
         ASSERT_EQ(r->attributes.count(list + "clutList[2]"), 1u);
         EXPECT_EQ(r->attributes.at(list + "clutList[2]")->toString(), base64(items[1]));
         EXPECT_EQ(r->attributes.at(vorantel::clut_attributes_prefix + "nscaption")->toString(), "Night");
       }},
      {"empty file", "", true,
       [&](const std::string& path) {
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_TRUE(r);
         EXPECT_TRUE(r->attributes.empty());
         EXPECT_TRUE(r->luts.empty());
       }},
      {"plain Seq", packet_text(plain), true,
       [&](const std::string& path) {
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_TRUE(r);
         EXPECT_TRUE(r->luts.empty());
         ASSERT_EQ(r->attributes.count(list + "clutList"), 1u);
         EXPECT_EQ(r->attributes.at(list + "clutList")->typeId(), Exiv2::xmpSeq);
       }},
      {"not XML", "this is not xml <", true,
       [&](const std::string& path) {
         LogCapture log;
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().value(), 504);
         EXPECT_EQ(r.error().message(), "Vorantel error: mlut xmp file " + path + " could not be parsed");
         const auto c = CLutXmp::open(path, "", false);
         EXPECT_EQ(c.error().message(), "Vorantel error: clut xmp file " + path + " could not be parsed");
         EXPECT_NE(log.text().find(path + " is not well-formed XML: "), std::string::npos) << log.text();
       }},
      {"XML but not RDF", "<a/>", true,
       [&](const std::string& path) {
         LogCapture log;
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().message(), "Vorantel error: mlut xmp file " + path + " could not be parsed");
         EXPECT_NE(log.text().find("Exiv2: "), std::string::npos);  // the toolkit's complaint went to the log
       }},
      {"missing file", "", false,
       [&](const std::string& path) {
         const auto r = MLutXmp::open(path, "", false);
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().value(), 502);
         EXPECT_EQ(r.error().message(), "Vorantel error: mlut xmp file " + path + " could not be opened or found");
         EXPECT_EQ(CLutXmp::open(path, "", false).error().message(),
                   "Vorantel error: clut xmp file " + path + " could not be opened or found");
         EXPECT_EQ(MLutXmp::open(path).error().value(), 502);
       }},
  };
  // The missing-file case writes nothing, so its path does not exist when it is checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".mlut");
    if (c.is_file) write_file(path, c.content);
    c.check(path);
  }

  // A directory is not a LUT file.
  const auto folder = MLutXmp::open(dir.str(), "", false);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Vorantel error: mlut xmp file " + dir.str() + " could not be opened or found");
}

// 256 MiB and one byte, 268435456 + 1, is one byte over the bound, so both kinds refuse the file
// from its size alone.
TEST_F(LutFiles, OversizedFileIsRefusedUnread) {
  const std::string path = dir / "huge.mlut";
  {
    std::ofstream out(path, std::ios::binary);
  }
  std::filesystem::resize_file(path, (256ull << 20) + 1);  // sparse
  for (const auto& error : {MLutXmp::open(path, cache_dir(), false).error(), CLutXmp::open(path, "", false).error()}) {
    EXPECT_EQ(error.value(), 504);
    EXPECT_NE(error.message().find(" xmp file " + path + " is larger than 268435456 bytes"), std::string::npos);
  }
}

// A real empty file and a file whose size merely reads 0 must be told apart: the first opens as an
// empty record, the second is refused.
TEST_F(LutFiles, FileWhoseSizeReadsZeroSaysWhatItIs) {
  write_file(lut_path(), "");
  const auto empty = MLutXmp::open(lut_path(), cache_dir(), false);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->luts.empty());

  const std::string special = "/proc/self/status";  // a regular file whose size reads 0
  // The special file exists only on Linux-like systems, so elsewhere the second half is skipped.
  if (!std::ifstream(special)) GTEST_SKIP() << special << " cannot be read here";
  for (const auto& error : {MLutXmp::open(special, cache_dir(), false).error(), CLutXmp::open(special, "", false).error()}) {
    EXPECT_EQ(error.value(), 504);
    EXPECT_NE(error.message().find(" xmp file " + special + " is not a plain file: its size reads 0 but it holds data"),
              std::string::npos)
        << error.message();
  }
}

// The decoder keeps every element, attribute and piece of text as a node of its own, and its time
// grows with the properties times their key length: packets beyond the bounds are refused before
// it sees them, counted by the XML parser it uses, in the encodings that parser reads.
TEST_F(LutFiles, PacketsBeyondTheBoundsAreRefusedUndecoded) {
  // Each property is named "ns", name_length x's and its index, with value "v"; with count 1000
  // the last one is ns999, the default key of the accepted cases.
  const auto with_attributes = [](std::size_t count, std::size_t name_length) {
    Packet packet = film_packet(1);
    for (std::size_t i = 0; i < count; ++i) packet.attributes.emplace_back("ns" + std::string(name_length, 'x') + std::to_string(i), "v");
    return packet_text(packet);
  };
  const auto with_text = [](const std::string& text) {
    Packet packet = film_packet(1);
    packet.attributes.emplace_back("nsdescription", text);
    return packet_text(packet);
  };
  // Properties as attributes of one element.
  const auto as_attributes = [](std::size_t count, const std::string& name, const std::string& value) {
    std::string packet = packet_text(film_packet(1));
    std::string extra;
    for (std::size_t i = 0; i < count; ++i) extra += " Vorantel:" + name + std::to_string(i) + "=\"" + value + "\"";
    packet.insert(packet.find("xmlns:Vorantel"), extra + " ");
    return packet;
  };
  // Big-endian UTF-16 with no byte order mark, the high byte of each code unit first.
  const auto utf16be = [](const std::string& text) {
    std::string bytes;
    for (const char16_t unit : utf8::to_utf16(text)) {
      bytes += static_cast<char>(unit >> 8);
      bytes += static_cast<char>(unit & 0xff);
    }
    return bytes;
  };
  const auto declared = [](const std::string& encoding, const std::string& packet) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + packet;
  };
  // An attribute whose value nests structs down to the given element depth (the attributes sit 7
  // deep, a real LUT file's items 9); the key of its innermost property.
  const auto nested = [](std::size_t depth) {
    std::string open = "<rdf:Description>";
    std::string close = "</rdf:Description>";
    std::string key = attr + "nsdeep";
    // The bare value already reaches depth 9 at its leaf, and each pass adds one level. nested(32)
    // wraps 23 rdf:a elements, from level 10 to 32, so the leaf sits at depth 32 and its key gains
    // 23 "/rdf:a" steps.
    for (std::size_t level = 10; level <= depth; ++level) {
      open += "<rdf:a rdf:parseType=\"Resource\">";
      close.insert(0, "</rdf:a>");
      key += "/rdf:a";
    }
    Packet packet = film_packet(1);
    packet.attributes.emplace_back("nsdeep", open + "<rdf:leaf>v</rdf:leaf>" + close);
    return std::pair{packet_text(packet), key + "/rdf:leaf"};
  };
  // Properties in a struct of a long name: each one's key holds the name.
  const auto under_long_name = [](std::size_t count, std::size_t name_length) {
    std::string fields;
    for (std::size_t i = 0; i < count; ++i) fields += " rdf:a" + std::to_string(i) + "=\"v\"";
    Packet packet = film_packet(1);
    const std::string name = "ns" + std::string(name_length, 'x');
    packet.attributes.emplace_back(name, "<rdf:Description" + fields + "/>");
    // The key of the last field, index count - 1, so the test checks that the whole struct was
    // decoded.
    return std::pair{packet_text(packet), attr + name + "/rdf:a" + std::to_string(count - 1)};
  };
  const auto [at_the_depth, deepest_key] = nested(32);
  const auto [under_short_name, short_name_key] = under_long_name(2000, 200);
  const std::string unread = "; only UTF-8 and UTF-16 are read, ISO-8859-1 and US-ASCII in ASCII only";
  const std::string nodes = "holds more than 2048 XML elements and attributes";
  const std::string markup = "holds more than 262144 bytes of XML markup";
  const std::string pieces = "holds more than 524288 runs of XML text, line breaks and references";

  struct Case {
    const char* name;
    std::string packet;
    // An accepted case defaults to key ns999 with value "v", the last property from
    // with_attributes.
    std::string refusal;  // after "mlut xmp file <path> "; empty: decoded, with this key and value
    std::string key = attr + "ns999";
    std::string value = "v";
  };
  const Case cases[] = {
      {"24,000 properties in 600 kB", with_attributes(24000, 0), nodes},
      {"2,100 properties as attributes", as_attributes(2100, "a", ">"), nodes},
      // In UTF-16BE the name's U+013E holds the byte ">".
      {"2,100 attributes in UTF-16BE", utf16be(as_attributes(2100, "\u013e", "v")), nodes},
      {"long property names", with_attributes(100, 2000), markup},
      {"a tag of 5 MiB", as_attributes(1, "a", std::string(std::size_t{5} << 20, 'v')), markup},
      {"line breaks", with_text(std::string((1u << 19) + 1, '\n')), pieces},
      {"CR LF line breaks", with_text(repeated("\r\n", (1u << 19) + 1)), pieces},
      {"&amp; references", with_text(repeated("&amp;", (1u << 19) + 1)), pieces},
      {"16 MiB and one byte of text", with_text(std::string((16u << 20) + 1, 'x')), "holds more than 16777216 bytes of XML text"},
      {"64 MiB and one byte", std::string((64u << 20) + 1, ' '), "holds an XMP packet of more than 67108864 bytes"},
      // The toolkit reads the bytes as cp1252 and then as declared: 0x80 grows to 6 bytes.
      {"ISO-8859-1 text of high bytes", declared("ISO-8859-1", with_text(std::string(1000, '\x80'))),
       "declares the encoding ISO-8859-1" + unread},
      {"US-ASCII over a high byte", declared("US-ASCII", with_text("caf\xe9")), "declares the encoding US-ASCII" + unread},
      // Read as cp1252 too: the mark's bytes become three characters before the declaration.
      {"ISO-8859-1 after a byte order mark", "\xef\xbb\xbf" + declared("ISO-8859-1", with_attributes(1000, 0)),
       "declares the encoding ISO-8859-1" + unread},
      {"windows-1252", declared("windows-1252", with_text("caf\xe9")), "declares the encoding windows-1252" + unread},
      {"windows-1252 in ASCII", declared("windows-1252", with_attributes(1000, 0)),
       "declares the encoding windows-1252" + unread},
      {"nesting one deeper than the bound", nested(33).first, "nests XML elements more than 32 deep"},
      {"2,000 properties under a name of 2,000 bytes", under_long_name(2000, 2000).first,
       "holds more than 4194304 bytes of property paths"},
      {"1,000 properties", with_attributes(1000, 0), ""},
      {"1,000 properties in UTF-16BE", utf16be(with_attributes(1000, 0)), ""},
      {"1,000 properties and trailing NULs", with_attributes(1000, 0) + std::string(3, '\0'), ""},
      // ASCII reads the same under either declaration.
      {"iso-8859-1 in ASCII", declared("iso-8859-1", with_attributes(1000, 0)), ""},
      {"US-ASCII in ASCII", declared("US-ASCII", with_text("caf&#233;")), "", attr + "nsdescription", "caf\u00e9"},
      {"declared utf-8 in lower case", declared("utf-8", with_text("caf\u00e9")), "", attr + "nsdescription", "caf\u00e9"},
      {"declared UTF-16 in UTF-16BE", utf16be(declared("UTF-16", with_text("caf\u00e9"))), "", attr + "nsdescription",
       "caf\u00e9"},
      {"nesting at the bound", at_the_depth, "", deepest_key},
      {"2,000 properties under a name of 200 bytes", under_short_name, "", short_name_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // parse takes the packet text directly; the path appears only in messages, and an empty cache
    // directory writes nothing.
    const auto record = MLutXmp::parse(c.packet, lut_path(), "");
    if (c.refusal.empty()) {
      ASSERT_TRUE(record) << record.error().message();
      EXPECT_EQ(text_of(*record, c.key), c.value);
      continue;
    }
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().value(), 504);
    EXPECT_EQ(record.error().message(), "Vorantel error: mlut xmp file " + lut_path() + " " + c.refusal);
  }
  // The same from a file, for either kind.
  write_file(lut_path(), cases[0].packet);
  EXPECT_EQ(MLutXmp::open(lut_path(), cache_dir(), false).error().message(),
            "Vorantel error: mlut xmp file " + lut_path() + " " + cases[0].refusal);
  EXPECT_EQ(CLutXmp::open(lut_path(), "", false).error().message(),
            "Vorantel error: clut xmp file " + lut_path() + " " + cases[0].refusal);
}

// The id is the nsid attribute when it is present, even if empty; otherwise the caption; otherwise
// the file stem. The stem drops only the last extension and splits on both separators, so a path
// ending in "/" gives empty strings.
TEST(LutGetters, IdCaptionStemAndExpandSettings) {
  struct Case {
    const char* path;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string id, caption, stem;
    int mode;
    float impact;
  };
  const Case cases[] = {
      {"C:\\LUTs\\film\\night.scene.mlut", {}, "night.scene", "", "night.scene", 0, 1.0f},
      {"/LUTs/film/night.scene.mlut", {}, "night.scene", "", "night.scene", 0, 1.0f},
      {"/LUTs/film/night.mlut", {{"nsid", ""}, {"nscaption", "Night"}}, "", "Night", "night", 0, 1.0f},
      {"/LUTs/film/night.mlut", {{"nscaption", "Night"}}, "Night", "Night", "night", 0, 1.0f},
      {"/LUTs/film/", {}, "", "", "", 0, 1.0f},
      {"x.mlut", {{"nsexpandBlendingMode", "1"}, {"nsexpandImpact", "0.75"}}, "x", "", "x", 1, 0.75f},
      {"x.mlut", {{"nsexpandBlendingMode", "luma"}, {"nsexpandImpact", "strong"}}, "x", "", "x", 0, 0.0f},
  };
  for (const Case& c : cases) {
    MLutXmp record(c.path, "");
    // Keys take the attributes prefix here, while get_attribute below takes the bare property
    // name.
    for (const auto& [name, value] : c.attributes) record.attributes[attr + name] = std::make_unique<Exiv2::XmpTextValue>(value);
    EXPECT_EQ(record.get_id(), c.id) << c.path;
    EXPECT_EQ(record.get_caption(), c.caption) << c.path;
    EXPECT_EQ(record.get_file_stem(), c.stem) << c.path;
    EXPECT_EQ(record.get_expand_blending_mode(), c.mode) << c.path;
    EXPECT_FLOAT_EQ(record.get_expand_impact(), c.impact) << c.path;
  }
  MLutXmp record("x.mlut", "");
  EXPECT_EQ(record.get_attribute("nsid"), nullptr);
  record.attributes[attr + "nsid"] = std::make_unique<Exiv2::XmpTextValue>("id");
  const MLutXmp copy = record;  // owns its own values
  // Clearing the original after the copy shows that the copy's values do not share the original's
  // storage.
  record.attributes.clear();
  ASSERT_NE(copy.get_attribute("nsid"), nullptr);
  EXPECT_EQ(copy.get_attribute("nsid")->toString(), "id");
}

}  // namespace
