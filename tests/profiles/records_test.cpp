/*
 * Tests check how film and camera records convert to and from JSON: which keys the writers emit
 * and in what order, which keys the readers require, and how wrong types and out-of-range numbers
 * fail with exact exception text. A shared minimal film object is the base for each case. A helper
 * turns any thrown std::exception into its message, so each case compares strings with one
 * expectation. Camera records are read through the template camera::from_json, which gives default
 * records for empty or non-object input and reads catalogue lists that are not arrays by their
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "Support.h"
#include "vorantel/platform/camera/Records.h"
#include "vorantel/platform/film/Profile.h"

namespace {

using nlohmann::json;
namespace film = vorantel::platform::film;
namespace camera = vorantel::platform::camera;

// Just enough keys for a film profile to be read; the tests below erase keys from it to find which
// are required, or overwrite one with a bad value.
json minimal_film_json() {
  return json{{"id", "kodak"}, {"author", "a"},  {"caption", "c"},        {"maintainer", "m"},
              {"revision", 2}, {"url", "u"},     {"file_size", 10},       {"datetime", 5}};
}

// Returns the message of any std::exception the action throws, or "no exception" when it returns
// normally; other thrown types pass through uncaught.
std::string what_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

TEST(FilmProfileJson, DefaultRecordWritesEveryKeyInByteOrder) {
  json j = film::Profile{};
  // A default record is written with every key, including ones a minimal reader input may leave
  // out.
  EXPECT_EQ(j["expand_mode"], -1);
  EXPECT_EQ(j["is_photo_enabled"], true);
  EXPECT_EQ(j["is_video_enabled"], true);
  EXPECT_EQ(j["is_published"], false);
  EXPECT_EQ(j["exports"], (json{{"count", 0}, {"files", 0}}));
  // 22 top-level keys, with "exports" counted once as a nested object.
  EXPECT_EQ(j.size(), 22u);
  // The library's default object keeps keys sorted by byte, so the uppercase "ISO_index" sorts
  // before every lowercase key.
  EXPECT_EQ(j.begin().key(), "ISO_index");
  // The writer keeps each field's number kind (unsigned, signed, float), so a MessagePack round
  // trip keeps them too.
  EXPECT_TRUE(j["file_size"].is_number_unsigned());
  EXPECT_TRUE(j["revision"].is_number_integer());
  EXPECT_TRUE(j["expand_impact"].is_number_float());
}

TEST(FilmProfileJson, RoundTripsThroughJsonAndMessagePack) {
  film::Profile p = profiles_test::film_profile("fuji", 7);
  // 2^40 does not fit in 32 bits, so this checks that file_size survives as a 64-bit unsigned
  // value.
  p.file_size = 1ull << 40;
  p.updated_at = -3;
  // A two-byte UTF-8 sequence, so the string is checked through MessagePack as well as JSON.
  p.description = "d\xC3\xA9";
  p.tags = "t1,t2";
  p.is_photo_enabled = false;
  p.download_count = 9;
  p.ISO_index = 400;
  p.expand_impact = 0.25f;
  p.color_type = 3;
  p.film_type = -2;
  p.exports = {4, 8};

  EXPECT_EQ(film::Profile(json(p)), p);
  const auto packed = json::to_msgpack(json(p));
  // strict and allow_exceptions are both true, so trailing or malformed bytes throw instead of
  // giving a discarded value.
  EXPECT_EQ(film::Profile(json::from_msgpack(packed, true, true)), p);

  // Copy construction and assignment must give records that compare equal field by field.
  film::Profile copy = p;
  film::Profile assigned;
  assigned = p;
  EXPECT_EQ(copy, p);
  EXPECT_EQ(assigned, p);
}

TEST(FilmProfileJson, OptionalKeysKeepDefaults) {
  const film::Profile p(minimal_film_json());
  EXPECT_EQ(p.id, "kodak");
  EXPECT_EQ(p.revision, 2);
  EXPECT_EQ(p.expand_mode, -1);
  EXPECT_TRUE(p.is_video_enabled);
  EXPECT_TRUE(p.local_path.empty());
  // With no "exports" key, both counters stay at zero.
  EXPECT_EQ(p.exports, (film::Profile::Exports{0, 0}));
}

TEST(FilmProfileJson, MissingRequiredKeysFailInReadingOrder) {
  struct Case {
    std::vector<std::string> removed;
    std::string key;
  };
  // With two keys removed, the one named is the one read first: without both "id" and "datetime"
  // the error names "id", so "id" is read before "datetime".
  const Case cases[] = {
      {{"datetime"}, "datetime"},
      {{"id", "datetime"}, "id"},
      {{"file_size"}, "file_size"},
      {{"url", "file_size"}, "url"},
      {{"maintainer", "revision"}, "maintainer"},
  };
  for (const Case& c : cases) {
    json j = minimal_film_json();
    for (const auto& key : c.removed) j.erase(key);
    EXPECT_EQ(what_of([&] { film::Profile p(j); }), "[json.exception.out_of_range.403] key '" + c.key + "' not found")
        << c.key;
  }
  // Once "exports" is present, both of its members are required: "count" alone fails on "files".
  json partial_exports = minimal_film_json();
  partial_exports["exports"] = json{{"count", 1}};
  EXPECT_EQ(what_of([&] { film::Profile p(partial_exports); }), "[json.exception.out_of_range.403] key 'files' not found");
}

TEST(FilmProfileJson, ConversionsFollowTheJsonLibrary) {
  json j = minimal_film_json();
  // A float revision is truncated, 3.7 reading as 3, as the library converts numbers.
  j["revision"] = 3.7;
  EXPECT_EQ(film::Profile(j).revision, 3);

  struct Case {
    const char* key;
    json value;
    const char* message;
  };
  // The library does not coerce between types: 1 is not a boolean, and a null for the optional
  // "local_path" fails rather than keeping its default.
  const Case cases[] = {
      {"is_published", 1, "[json.exception.type_error.302] type must be boolean, but is number"},
      {"caption", 5, "[json.exception.type_error.302] type must be string, but is number"},
      {"local_path", nullptr, "[json.exception.type_error.302] type must be string, but is null"},
      {"revision", "3", "[json.exception.type_error.302] type must be number, but is string"},
  };
  for (const Case& c : cases) {
    json bad = minimal_film_json();
    bad[c.key] = c.value;
    EXPECT_EQ(what_of([&] { film::Profile p(bad); }), c.message) << c.key;
  }
}

TEST(FilmProfileJson, IntegerFieldsTakeOnlyNumbersTheirTypeHolds) {
  struct Case {
    const char* key;
    json value;
    bool fits;
  };
  // revision holds a 32-bit signed value: 2147483647 fits and 2147483648 does not; -2147483648.5
  // truncates toward zero to -2147483648 and fits, while NaN and infinity never fit. ISO_index
  // takes 0 to 4294967295, file_size the whole 64-bit unsigned range (2^64 as a double fails), and
  // datetime the 64-bit signed range, about ±9.22e18.
  const Case cases[] = {
      {"revision", 2147483647, true},           {"revision", 2147483648u, false},
      {"revision", -2147483648ll, true},        {"revision", -2147483649ll, false},
      {"revision", -2147483648.5, true},        {"revision", 2147483648.0, false},
      {"revision", 1e300, false},               {"revision", -1e300, false},
      {"revision", std::nan(""), false},        {"revision", INFINITY, false},
      {"ISO_index", 4294967295u, true},         {"ISO_index", 4294967296u, false},
      {"ISO_index", -1, false},                 {"file_size", 18446744073709551615u, true},
      {"file_size", 18446744073709551616.0, false}, {"datetime", -9.2e18, true},
      {"datetime", 9.3e18, false},
  };
  for (const Case& c : cases) {
    json j = minimal_film_json();
    j[c.key] = c.value;
    const std::string what = what_of([&] { film::Profile p(j); });
    if (c.fits) {
      EXPECT_EQ(what, "no exception") << c.key << " " << c.value;
    } else {
      EXPECT_EQ(what, std::string("[json.exception.type_error.302] number out of range for '") + c.key + "'")
          << c.value;
    }
  }
  // Camera formats apply the same range check, with the same message naming the key.
  EXPECT_EQ(what_of([] { (void)camera::from_json<camera::Format>(json{{"revision", 1e300}}); }),
            "[json.exception.type_error.302] number out of range for 'revision'");
}

TEST(FilmProfileJson, FailedReadLeavesTheTargetUntouched) {
  film::Profile target = profiles_test::film_profile("keep", 4);
  const film::Profile before = target;
  json bad = minimal_film_json();
  bad["tags"] = 1;
  // The "tags" value is not a string, so the read throws partway through.
  EXPECT_ANY_THROW(from_json(bad, target));
  // None of the target's fields change, so a caller keeps the old record after a failed read.
  EXPECT_EQ(target, before);
}

TEST(FilmProfileText, ListsTheFieldsWithPaddedLabels) {
  film::Profile p = profiles_test::film_profile("x", 3);
  p.expand_impact = 0.5f;
  p.exports = {2, 6};
  const std::string text = to_string(p);
  // Takes the first two lines: the second find starts after the first newline, and the +1 keeps
  // the trailing newline. Labels are padded to 17 characters before ": ".
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1), "id               : x\nrevision         : 3\n");
  // Floats print with six decimals and booleans as 1 or 0.
  EXPECT_NE(text.find("expand_impact    : 0.500000\n"), std::string::npos);
  EXPECT_NE(text.find("is_video_enabled : 1\n"), std::string::npos);
  // The two export counters print under the labels "developing count" and "developing files".
  EXPECT_NE(text.find("developing count : 2\ndeveloping files : 6\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
}

TEST(CameraRecordsJson, EmptyObjectAndNonObjectsGiveDefaults) {
  // An empty object gives default records, such as a format with revision 1.
  EXPECT_EQ(camera::from_json<camera::Format>(json::object()).revision, 1);
  const auto profile = camera::from_json<camera::Profile>(json::object());
  EXPECT_TRUE(profile.is_photo_enabled);
  EXPECT_TRUE(profile.is_video_enabled);
  EXPECT_FALSE(profile.is_published);
  // Arrays and strings give default records too, rather than throwing.
  EXPECT_EQ(camera::from_json<camera::Vendor>(json::array({1, 2})), camera::Vendor{});
  EXPECT_EQ(camera::from_json<camera::Model>(json("text")), camera::Model{});
}

TEST(CameraRecordsJson, WrongTypesFailWithTheLibraryText) {
  struct Case {
    std::function<void()> read;
    const char* message;
  };
  const Case cases[] = {
      {[] { camera::from_json<camera::Profile>(json{{"is_published", 1}}); },
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {[] { camera::from_json<camera::Model>(json{{"formats", "f"}}); },
       "[json.exception.type_error.302] type must be array, but is string"},
      {[] { camera::from_json<camera::Vendor>(json{{"name", 3}}); },
       "[json.exception.type_error.302] type must be string, but is number"},
      {[] { camera::from_json<camera::Format>(json{{"revision", "2"}}); },
       "[json.exception.type_error.302] type must be number, but is string"},
  };
  for (const Case& c : cases) EXPECT_EQ(what_of(c.read), c.message);

  // A float revision truncates to 3, and a boolean reads as a number, true giving 1.
  EXPECT_EQ(camera::from_json<camera::Format>(json{{"revision", 3.7}}).revision, 3);
  EXPECT_EQ(camera::from_json<camera::Format>(json{{"revision", true}}).revision, 1);
}

TEST(CameraRecordsJson, WritersSetEveryKeySorted) {
  const json vendor = camera::Vendor{};
  // Every key is written even when empty, in sorted order.
  EXPECT_EQ(vendor.dump(), R"({"caption":"","description":"","id":"","name":""})");
  const json profile = camera::Profile{};
  EXPECT_EQ(profile.size(), 17u);
  const json catalogue = camera::Catalogue{};
  EXPECT_EQ(catalogue.dump(), R"({"camera_formats":[],"camera_models":[],"camera_vendors":[]})");
}

TEST(CameraRecordsJson, EveryRecordRoundTrips) {
  camera::Vendor vendor{"v", "Vendor", "Cap", "Desc"};
  camera::Model model{"m", "Model", "c", "d", {"f1", "f2"}, "v"};
  camera::Format format{"f1", 4, "v", {"log", "raw"}, "F", "fd"};
  camera::Profile profile;
  profile.id = "p";
  profile.url = "u";
  profile.file_size = 1ull << 33;
  profile.revision = 6;
  profile.updated_at = 1234;
  profile.local_path = "/LUTs/camera/1.clut";
  profile.tags = "a b";
  profile.is_published = true;
  profile.is_photo_enabled = false;
  profile.vendor_id = "v";
  profile.model_id = "m";
  profile.format_id = "f1";
  // The vendor list holds a duplicate; the round trip keeps both entries.
  const camera::Catalogue catalogue{{vendor, vendor}, {model}, {format}};

  EXPECT_EQ(camera::from_json<camera::Vendor>(json(vendor)), vendor);
  EXPECT_EQ(camera::from_json<camera::Model>(json(model)), model);
  EXPECT_EQ(camera::from_json<camera::Format>(json(format)), format);
  EXPECT_EQ(camera::from_json<camera::Profile>(json::from_msgpack(json::to_msgpack(json(profile)))), profile);
  EXPECT_EQ(camera::from_json<camera::Catalogue>(json(catalogue)), catalogue);
}

TEST(CameraRecordsJson, CatalogueListsThatAreNotArraysAreWalkedAsValues) {
  // A null list reads as empty, and the models object is walked by its values in key order, "a"
  // before "b", so the second model is "m2".
  const json j{{"camera_vendors", nullptr},
               {"camera_models", json{{"a", json{{"id", "m1"}}}, {"b", json{{"id", "m2"}}}}},
               {"camera_formats", json{{"id", "f"}}}};
  const auto catalogue = camera::from_json<camera::Catalogue>(j);
  EXPECT_TRUE(catalogue.camera_vendors.empty());
  ASSERT_EQ(catalogue.camera_models.size(), 2u);
  EXPECT_EQ(catalogue.camera_models[1].id, "m2");
  // An object is walked by its member values: the string "f" reads as a default format.
  ASSERT_EQ(catalogue.camera_formats.size(), 1u);
  EXPECT_EQ(catalogue.camera_formats[0], camera::Format{});
}

}  // namespace
